// Writes family-B AVI files for tests: a header list with one MJPEG stream,
// the "movi" list directly after it, video and text chunks, and an "idx1"
// index whose offsets count from the "movi" type word (first chunk at 4).
// Chunk sizes are written as they are; no pad byte is added between chunks.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace rovana::test {

// The bytes of a text chunk as the camera writes them: 432 bytes, "20"
// (or the given check characters) at bytes 4-5, the sentence at 34, the
// three axes in thousandths at 290. The shifted form puts 32 other bytes first.
std::string AviTextChunk(const std::string& sentence, int32_t x, int32_t y, int32_t z, bool shifted = false,
    const char* check = "20");

class AviWriter {
public:
    AviWriter(int width = 64, int height = 36, std::string frame = std::string(16, '\xAB'));

    void addFrame() { addChunk("00dc", m_frame); }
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

    // Writes the file (temp name, then rename); holes stay sparse.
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
    std::vector<Piece> m_movi; // chunks, in order
    uint64_t m_moviBytes = 0;
    std::string m_index;
    uint64_t m_moviTypeOffset = 0;
    uint32_t m_frames = 0;
};

} // namespace rovana::test

namespace rovana::test {

// One 64x36 JPEG made by ffmpeg (cached), padded to an even size so that
// chunks stay even without pad bytes. Empty (with a test failure) when
// ffmpeg fails.
std::string MjpegFrame();

} // namespace rovana::test
