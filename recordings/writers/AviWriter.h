// Writes family-B AVI files as the camera does: a header list with one MJPEG
// stream (and, when asked, a PCM sound stream), the "movi" list directly
// after it, video, sound and text chunks, and an "idx1" index whose offsets
// count from the "movi" type word (first chunk at 4). Chunk sizes are
// written as they are; no pad byte is added between chunks, so callers keep
// chunks even. The tests' fixtures and the build's sample card use it; the
// program itself never writes recordings.
//
// One thread per writer; nothing is shared between writers.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace recordings {

// The bytes of a text chunk as the camera writes them: 432 bytes, "20"
// (or the given check characters) at bytes 4-5, the sentence at 34, the
// three axes in thousandths at 290. The shifted form puts 32 other bytes first.
std::string AviTextChunk(const std::string& sentence, int32_t x, int32_t y, int32_t z, bool shifted = false,
    const char* check = "20");

// The video chunks of the camera's layout from an Annex-B HEVC stream: one
// access unit each (the parameter sets go with the picture after them, one
// slice per picture), IDR slices typed 19 as the camera's are, and a filler
// NAL (type 38) before each IDR slice so that its NAL header lands on byte
// 103 of the chunk, where the camera has it.
std::vector<std::string> AviCameraFrames(const std::string& annexB);

// The sound stream of a recording: 16-bit little-endian PCM.
struct AviSoundFormat {
    uint32_t sampleRate = 16000;
    uint16_t channels = 1;
};

class AviWriter {
public:
    AviWriter(int width = 64, int height = 36, std::string frame = std::string(16, '\xAB'), int framesPerSecond = 30);

    // Adds the sound stream (after the video streams: "01wb" with one); call before write().
    void setSound(const AviSoundFormat& format);
    // MJPEG files carrying several channels: `count` picture streams (1-9),
    // stream k's frames added with addFrame(k, jpeg) as "0kdc" key frames.
    void setVideoStreams(int count);
    // The camera's own header, the only one the index repair accepts:
    // `videoStreams` streams with handler and compression "hev1" (stream k's
    // chunks are "0kdc"), the sound stream, then a "txts"/"XBLB" text stream
    // with an empty format; the stream count is videoStreams + 2. Adds the
    // sound stream when setSound was not called.
    void setCameraLayout(int videoStreams = 1);

    // A frame of the constructor's picture, or of the given JPEG.
    void addFrame() { addChunk("00dc", m_frame); }
    void addFrame(std::string jpeg) { addChunk("00dc", std::move(jpeg)); }
    void addFrame(int stream, std::string jpeg);
    // Interleaved samples of the sound stream.
    void addSound(std::string pcm);
    void addChunk(const char* id, std::string data);
    // A chunk in movi whose data is a hole in a sparse file (not indexed).
    void addHole(uint64_t bytes);
    // Index entries only, without chunks (entry counts beyond what is written).
    void addIndexEntry(const char* id, int32_t offset);

    // Lists put between "movi" and "idx1".
    int listsBeforeIndex = 0;
    bool writeIndex = true;

    // File offset of the "movi" type word (valid after write() or bytes()).
    uint64_t moviTypeOffset() const { return m_moviTypeOffset; }

    // Writes the file (a ".partial" name beside it, then rename); holes stay
    // sparse. False when any step fails; the partial file is then removed.
    bool write(const std::filesystem::path& path);
    // The whole file in memory; only for files without holes.
    std::string bytes();

private:
    struct Piece {
        std::string data;
        uint64_t hole = 0;
    };
    std::vector<Piece> build();

    int m_width;
    int m_height;
    std::string m_frame;
    int m_framesPerSecond;
    bool m_hasSound = false;
    int m_cameraVideoStreams = 0; // 0: the MJPEG layout
    int m_videoStreams = 1;       // of the MJPEG layout
    uint32_t m_streamChunks[10] = {}; // "0kdc" chunks per video stream k
    AviSoundFormat m_sound;
    std::vector<Piece> m_movi; // chunks, in order
    uint64_t m_moviBytes = 0;
    std::string m_index;
    uint64_t m_moviTypeOffset = 0;
    uint32_t m_frames = 0;
    uint32_t m_largestFrame = 0;
    uint64_t m_soundBytes = 0;
};

} // namespace recordings
