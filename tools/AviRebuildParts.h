// The rest of the AVI rebuild module, beside RepairAviFile: the readers of
// one stream list of the camera's rigid layout (the rebuild's header walk
// uses them), a writer of new files in that layout with "h264" streams, and
// an extractor of the camera's text chunks. Nothing in the program writes or
// extracts today; the pieces are kept whole and bounded like the rebuild.
//
// Layout (little-endian, no pad byte after an odd chunk): an 88-byte main
// header, one 124-byte list per video stream, a 102-byte sound list, an
// optional 84-byte text list ("txts"/"XBLB", empty format), then the "movi"
// list; with one video stream and the text stream the first chunk lies at
// offset 410.
//
// Any thread; nothing is shared between objects or calls.
#pragma once

#include "platform/system/files.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// Sizes of the rigid layout's header pieces, in bytes.
inline constexpr size_t kAviMainHeaderBytes = 88;
inline constexpr size_t kAviVideoListBytes = 124;
inline constexpr size_t kAviAudioListBytes = 102;
inline constexpr size_t kAviTextListBytes = 84;

// Where a stream header's rate and length fields lie in its stream list.
inline constexpr size_t kAviRateInList = 44;
inline constexpr size_t kAviLengthInList = 52;

// Where video stream `k`'s length field lies in the file: the video lists
// come first, right behind the main header.
constexpr uint64_t AviVideoLengthAt(int k)
{
    return kAviMainHeaderBytes + kAviVideoListBytes * uint64_t(k) + kAviLengthInList;
}

// Where one stream's rate and length fields lie, as file offsets.
struct AviStreamFields {
    uint64_t rateAt = 0;
    uint64_t lengthAt = 0;
};

// Reads one stream list lying at file offset `at`, whose bytes are `list`:
// where its rate and length fields lie, or nothing when fewer bytes than the
// list's size are there or an identifier is not the camera's (video: "vids",
// "hev1" as handler and compression; sound: "auds", any handler; text:
// "txts"/"XBLB"). The text format's size is not read: the caller finds the
// data list's "LIST" right behind it, or not.
std::optional<AviStreamFields> ReadVideoStreamList(std::span<const uint8_t> list, uint64_t at);
std::optional<AviStreamFields> ReadAudioStreamList(std::span<const uint8_t> list, uint64_t at);
std::optional<AviStreamFields> ReadTextStreamList(std::span<const uint8_t> list, uint64_t at);

// Ends a file of the rigid layout whose chunks run from the "movi" type word
// at `moviAt` to `dataEnd`: writes "idx1" with `index` (16-byte entries, chunk
// order) at dataEnd, then patches the RIFF and "movi" sizes, the main
// header's frame count and each video stream's length (`videoCounts`, one per
// video stream, at least one). The file's end; 0 when a write fails.
uint64_t WriteAviEnd(int fd, uint64_t moviAt, uint64_t dataEnd, std::span<const uint8_t> index,
    std::span<const uint32_t> videoCounts);

// Writes a new file of the rigid layout: the header from a fixed template
// with "h264" video, chunks appended in order, and at Finish the lengths
// patched and a fresh "idx1" written. The file is written into a temp file
// beside the target and takes the target's name only when Finish succeeds;
// an unfinished writer removes its temp file. Every call returns 0 or -1; a
// failed write makes every later call fail.
class AviRecordingWriter {
public:
    AviRecordingWriter() = default;
    ~AviRecordingWriter();
    AviRecordingWriter(const AviRecordingWriter&) = delete;
    AviRecordingWriter& operator=(const AviRecordingWriter&) = delete;

    // Starts the file: 1 or 2 video streams of `width` x `height` (1..65535),
    // the sound stream, and the text stream when `textStream`.
    int Create(const std::wstring& target, int width, int height, int videoStreams, bool textStream);
    // Appends one chunk ("%02d" stream number and "dc", "wb" or "tx") and its
    // index record. A chunk that would push an offset or size of the file past
    // 32 bits is refused (-1) and the file stays as it was.
    int AddVideoChunk(int stream, std::string_view data, bool key);
    int AddAudioChunk(std::string_view data);
    int AddTextChunk(std::string_view data);
    // Patches the main header's frame count and each video stream's length
    // with its chunk count, the "movi" and RIFF sizes, writes "idx1" and puts
    // the file in place.
    int Finish();

private:
    int Append(int streamNumber, const char* type, std::string_view data, uint32_t flags);
    int Fail();

    std::wstring m_target;
    std::wstring m_tempPath;
    platform::UniqueFd m_fd;
    bool m_failed = false;
    int m_videoStreams = 0;
    bool m_textStream = false;
    uint64_t m_moviAt = 0; // the "movi" type word
    uint64_t m_end = 0;    // where the next chunk goes
    std::vector<uint8_t> m_index; // 16-byte entries, chunk order
    uint32_t m_videoCounts[2] = {};
};

// Copies the data of every "02tx" and "03tx" chunk in `source`'s "movi" list
// into `target`, one after the other (through a temp file, renamed when all
// was written). A "movi" size of 0 or past the end of the file means "to the
// end"; a chunk cut by the end of the file is left out. The number of text
// chunks copied, or -1 when the source is no RIFF AVI file or cannot be read,
// or the target cannot be written (then it is as it was).
int ExtractAviText(const std::wstring& source = L"normal.avi", const std::wstring& target = L"subtitle.dat");
