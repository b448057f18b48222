/*
 * Builds AVI files in memory from picture, sound and raw chunks, with helpers that shape
 * camera-style text records and split an H.265 Annex B stream into per-frame chunks. Each add call
 * appends a chunk to the movi body and an entry to the index, and header counts grow as it goes.
 * build then lays the file out as pieces: the RIFF header with its stream lists, the movi chunks,
 * then the trailing lists. Each piece is data followed by a run of zero bytes. bytes joins the
 * pieces in memory; write places them at their offsets in a ".partial" file, skipping the zero
 * runs, and renames that file into place.
 */
#include "recordings/writers/AviWriter.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace recordings {

namespace {

// Little-endian bytes: le32(0x12345678) gives 78 56 34 12.
std::string le16(uint16_t v)
{
    return { char(v), char(v >> 8) };
}

std::string le32(uint32_t v)
{
    return { char(v), char(v >> 8), char(v >> 16), char(v >> 24) };
}

// A RIFF chunk: a four-byte id (exactly four bytes of id are read), the payload length, then the
// payload.
std::string chunk(const char* id, const std::string& data)
{
    return std::string(id, 4) + le32(uint32_t(data.size())) + data;
}

std::string list(const char* type, const std::string& data)
{
    // The LIST size counts the four-byte type as well as the data, so an empty list has size 4.
    return "LIST" + le32(uint32_t(4 + data.size())) + type + data;
}

constexpr uint32_t AVIF_HASINDEX = 0x10;
constexpr uint32_t AVIIF_KEYFRAME = 0x10;

} // namespace

// Fills a zeroed 432-byte record: a marker and two check bytes, a fixed 13-byte text at 6, up to
// 256 sentence bytes at 34, and x, y, z as little-endian words at 290, 294 and 298.
std::string AviTextChunk(const std::string& sentence, int32_t x, int32_t y, int32_t z, bool shifted, const char* check)
{
    std::string text(432, '\0');
    std::memcpy(&text[0], "GPS:", 4);
    std::memcpy(&text[4], check, 2);
    std::memcpy(&text[6], "240101 120000", 13);
    // Longer sentences are cut to 256 bytes, so they never reach the word at 290; replace swaps
    // equal counts, so the record stays 432 bytes.
    text.replace(34, std::min<size_t>(sentence.size(), 256), sentence.substr(0, 256));
    text.replace(290, 4, le32(uint32_t(x)));
    text.replace(294, 4, le32(uint32_t(y)));
    text.replace(298, 4, le32(uint32_t(z)));
    if (!shifted)
        return text;
    // The shifted form puts 32 'h' bytes first, moving every field 32 bytes later; 32 + 432 = 464,
    // so substr cuts nothing.
    std::string prefix(32, 'h');
    return (prefix + text).substr(0, 464);
}

std::vector<std::string> AviCameraFrames(const std::string& annexB)
{
    const std::string startCode("\0\0\1", 3);
    std::vector<size_t> starts;
    // Each start is the offset just past a three-byte 00 00 01, so a four-byte start code is found
    // by its last three bytes.
    for (size_t at = annexB.find(startCode); at != std::string::npos; at = annexB.find(startCode, at + 3))
        starts.push_back(at + 3);
    std::vector<std::string> frames;
    std::string pending;
    for (size_t n = 0; n < starts.size(); ++n) {
        // A unit ends where the next start code begins; trimming trailing zeros there also drops
        // the leading zero of a four-byte code.
        size_t end = n + 1 < starts.size() ? starts[n + 1] - 3 : annexB.size();
        while (end > starts[n] && annexB[end - 1] == '\0')
            --end; // the zero byte of a four-byte start code
        std::string nal = annexB.substr(starts[n], end - starts[n]);
        if (nal.empty())
            continue;
        // The unit type is bits 1 to 6 of the first header byte; the rewrite below keeps the bits
        // under mask 0x81 and sets type 19.
        int type = (uint8_t(nal[0]) >> 1) & 0x3F;
        if (type == 20) // IDR_N_LP: the same slice syntax as the camera's IDR_W_RADL
            nal[0] = char((19 << 1) | (nal[0] & 0x81));
        if (type == 19 || type == 20) {
            // Header (2 bytes), 0xFF bytes and the stop bit, after its four-byte start code.
            if (pending.size() + 8 + 3 <= 103) {
                size_t fill = 103 - 4 - 4 - pending.size();
                pending += std::string("\0\0\0\1\x4C\x01", 6) + std::string(fill - 3, '\xFF') + "\x80";
            }
        }
        pending += std::string("\0\0\0\1", 4) + nal;
        // Types below 32 are slice units, so each frame holds one slice together with every
        // non-slice unit seen since the previous slice.
        if (type < 32) {
            frames.push_back(std::move(pending));
            pending.clear();
        }
    }
    return frames;
}

// A rate of 0 or less becomes 1, so the division in build never divides by zero.
AviWriter::AviWriter(int width, int height, std::string frame, int framesPerSecond)
    : m_width(width)
    , m_height(height)
    , m_frame(std::move(frame))
    , m_framesPerSecond(std::max(framesPerSecond, 1))
{
}

void AviWriter::setSound(const AviSoundFormat& format)
{
    m_hasSound = true;
    m_sound = format;
}

// A picture chunk id carries its stream as one digit, so the count is held to 1..9.
void AviWriter::setVideoStreams(int count) { m_videoStreams = std::clamp(count, 1, 9); }

void AviWriter::addFrame(int stream, std::string jpeg)
{
    // A stream outside 0..9 is clamped to the nearest digit: stream 12 writes 09dc.
    const char id[5] = { '0', char('0' + std::clamp(stream, 0, 9)), 'd', 'c', '\0' };
    addChunk(id, std::move(jpeg));
}

// The camera layout adds a sound stream and a text stream after its video streams, so it turns
// sound on.
void AviWriter::setCameraLayout(int videoStreams)
{
    m_cameraVideoStreams = std::clamp(videoStreams, 1, 10);
    m_hasSound = true;
}

void AviWriter::addSound(std::string pcm)
{
    m_soundBytes += pcm.size();
    // In the camera layout sound is stream 1; otherwise it follows the video streams, so with two
    // video streams its chunks are 02wb.
    const char id[5] = { '0', char('0' + (m_cameraVideoStreams > 0 ? 1 : m_videoStreams)), 'w', 'b', '\0' };
    addChunk(id, std::move(pcm));
}

void AviWriter::addChunk(const char* id, std::string data)
{
    // Any "0<digit>dc" id is a picture; its digit selects the per-stream count used as that
    // stream's length in build.
    const bool picture = id[0] == '0' && id[1] >= '0' && id[1] <= '9' && std::strncmp(id + 2, "dc", 2) == 0;
    // Every MJPEG picture is a key frame; the camera layout flags its first stream's chunks only.
    const bool key = std::strcmp(id, "00dc") == 0 || (picture && id[1] - '0' < m_videoStreams);
    // idx1 offsets count from the movi list's type field, so the first chunk is at 4; m_moviBytes
    // holds the chunk headers and payloads added so far.
    m_index += std::string(id, 4) + le32(key ? AVIIF_KEYFRAME : 0) + le32(uint32_t(4 + m_moviBytes))
        + le32(uint32_t(data.size()));
    if (picture)
        ++m_streamChunks[id[1] - '0'];
    // Only stream 0's pictures add to the main header's frame count and to the largest-frame size.
    if (std::strcmp(id, "00dc") == 0) {
        ++m_frames;
        m_largestFrame = std::max(m_largestFrame, uint32_t(data.size()));
    }
    std::string c = chunk(id, data);
    m_moviBytes += c.size();
    m_movi.push_back({ std::move(c), 0 });
}

void AviWriter::addHole(uint64_t bytes)
{
    // A hole is a JUNK chunk whose payload is a run of zeros: the bytes piece fills it in memory,
    // and write leaves it unwritten.
    m_movi.push_back({ "JUNK" + le32(uint32_t(bytes)), 0 });
    m_movi.push_back({ {}, bytes });
    m_moviBytes += 8 + bytes;
}

void AviWriter::addIndexEntry(const char* id, int32_t offset)
{
    // An entry with no flags and a fixed size of 16, at an offset the caller chooses, which need
    // not match any chunk.
    m_index += std::string(id, 4) + le32(0) + le32(uint32_t(offset)) + le32(16);
}

std::vector<AviWriter::Piece> AviWriter::build()
{
    // At 25 frames per second this gives 40000 microseconds per frame.
    uint32_t usPerFrame = uint32_t(1000000 / m_framesPerSecond);
    // The suggested buffer is the larger of the constructor's frame and the largest stream-0
    // chunk, plus 8 bytes of chunk header.
    uint32_t frameBuffer = uint32_t(std::max<size_t>(m_frame.size(), m_largestFrame) + 8);
    const bool camera = m_cameraVideoStreams > 0;
    const char* fourcc = camera ? "hev1" : "MJPG";
    const int videoStreams = camera ? m_cameraVideoStreams : m_videoStreams;
    // The camera layout counts its video streams plus the sound and text streams; otherwise one is
    // added for sound, so two video streams with sound give 3.
    uint32_t streamCount = camera ? uint32_t(m_cameraVideoStreams + 2) : uint32_t(m_videoStreams + (m_hasSound ? 1 : 0));
    std::string avih = le32(usPerFrame) + le32(1000000) + le32(0) + le32(AVIF_HASINDEX) + le32(m_frames) + le32(0)
        + le32(streamCount) + le32(frameBuffer) + le32(uint32_t(m_width)) + le32(uint32_t(m_height))
        + std::string(16, '\0');
    // The fields behind a stream header's type and handler, with its length.
    auto streamFields = [&](uint32_t length) {
        return le32(0) + le16(0) + le16(0) + le32(0) + le32(1) + le32(uint32_t(m_framesPerSecond)) + le32(0)
            + le32(length) + le32(frameBuffer) + le32(0xFFFFFFFF) + le32(0) + le16(0) + le16(0)
            + le16(uint16_t(m_width)) + le16(uint16_t(m_height));
    };
    // One 40-byte BITMAPINFOHEADER-shaped format, shared by every video stream, with an image size
    // of width * height * 3 for 24 bits.
    std::string strf = le32(40) + le32(uint32_t(m_width)) + le32(uint32_t(m_height)) + le16(1) + le16(24) + fourcc
        + le32(uint32_t(m_width * m_height * 3)) + le32(0) + le32(0) + le32(0) + le32(0);
    std::string streams;
    for (int k = 0; k < videoStreams; ++k) {
        std::string strh = std::string("vids") + fourcc + streamFields(m_streamChunks[k]);
        streams += list("strl", chunk("strh", strh) + chunk("strf", strf));
    }
    if (m_hasSound) {
        // PCM counts in blocks of one sample per channel.
        uint16_t blockAlign = uint16_t(m_sound.channels * 2);
        uint32_t bytesPerSecond = m_sound.sampleRate * blockAlign;
        std::string soundHeader = std::string("auds") + le32(0) + le32(0) + le16(0) + le16(0) + le32(0)
            + le32(blockAlign) + le32(bytesPerSecond) + le32(0) + le32(uint32_t(m_soundBytes / blockAlign))
            + le32(bytesPerSecond) + le32(0xFFFFFFFF) + le32(blockAlign) + std::string(8, '\0');
        std::string waveFormat = le16(1) + le16(m_sound.channels) + le32(m_sound.sampleRate) + le32(bytesPerSecond)
            + le16(blockAlign) + le16(16) + le16(0);
        streams += list("strl", chunk("strh", soundHeader) + chunk("strf", waveFormat));
    }
    // The camera layout ends with a text stream whose format chunk is empty.
    if (camera)
        streams += list("strl", chunk("strh", std::string("txts") + "XBLB" + streamFields(0)) + chunk("strf", ""));
    std::string hdrl = list("hdrl", chunk("avih", avih) + streams);

    std::string after;
    // The INFO lists and idx1 follow the movi list, inside the RIFF but outside movi.
    for (int i = 0; i < listsBeforeIndex; ++i)
        after += list("INFO", chunk("ISFT", std::string("rovana\0\0", 8)));
    if (writeIndex)
        after += chunk("idx1", m_index);

    uint64_t moviListSize = 4 + m_moviBytes;
    // The RIFF size counts the "AVI " type, hdrl, the movi list with its 8-byte header, and the
    // trailing chunks; it is computed in 64 bits, and its low 32 bits are written.
    uint64_t riffSize = 4 + hdrl.size() + 8 + moviListSize + after.size();
    std::vector<Piece> pieces;
    std::string head = "RIFF" + le32(uint32_t(riffSize)) + "AVI " + hdrl + "LIST" + le32(uint32_t(moviListSize)) + "movi";
    // The file offset of "movi", the point the idx1 offsets count from.
    m_moviTypeOffset = head.size() - 4;
    pieces.push_back({ head, 0 });
    pieces.insert(pieces.end(), m_movi.begin(), m_movi.end());
    pieces.push_back({ after, 0 });
    return pieces;
}

std::string AviWriter::bytes()
{
    std::string out;
    for (const Piece& piece : build()) {
        out += piece.data;
        // Holes become real zero bytes here, so this form needs memory for the whole file.
        out.append(piece.hole, '\0');
    }
    return out;
}

bool AviWriter::write(const std::filesystem::path& path)
{
    std::filesystem::path partial = path;
    partial += ".partial";
    // Writing to a ".partial" file and renaming it only on success means a failed write never
    // replaces path.
    int fd = ::open(partial.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    bool ok = true;
    off_t at = 0;
    for (const Piece& piece : build()) {
        if (!piece.data.empty())
            ok = ok && ::pwrite(fd, piece.data.data(), piece.data.size(), at) == ssize_t(piece.data.size());
        // The offset moves past holes without writing them, so they read back as zeros.
        at += off_t(piece.data.size() + piece.hole);
    }
    // When the file ends in a hole, ftruncate gives it its full length, which pwrite alone would
    // not.
    ok = ok && ::ftruncate(fd, at) == 0;
    // close runs even after a failed write, so the descriptor is always released.
    ok = ::close(fd) == 0 && ok;
    ok = ok && std::rename(partial.c_str(), path.c_str()) == 0;
    // On any failure the partial file is removed and path is left as it was.
    if (!ok) {
        const int error = errno; // the failure's, for the caller
        ::unlink(partial.c_str());
        errno = error;
    }
    return ok;
}

} // namespace recordings
