// Bounds-checked reading of on-disk records held in memory (MP4 boxes, AVI
// chunks, BMP and GIF files). Every getter returns 0 (or skips nothing) and
// clears the ok flag when the record is too short, so a parser reads all the
// fields of a record and checks ok() once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace platform {

// Little-endian fields read straight from memory the caller has checked is long enough.
inline uint16_t load16le(const void* at)
{
    const auto* p = static_cast<const uint8_t*>(at);
    return uint16_t(p[0] | (p[1] << 8));
}

inline uint32_t load32le(const void* at)
{
    const auto* p = static_cast<const uint8_t*>(at);
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

class ByteReader {
public:
    ByteReader() = default;
    ByteReader(const void* data, size_t size)
        : m_data(static_cast<const uint8_t*>(data))
        , m_size(data ? size : 0)
    {
    }

    bool ok() const { return m_ok; }
    size_t offset() const { return m_offset; }
    size_t size() const { return m_size; }
    size_t left() const { return m_size - m_offset; }

    // Moves to an absolute offset; past the end clears ok.
    void seek(size_t offset);
    void skip(size_t count);

    uint8_t get8();
    uint16_t get16be();
    uint32_t get32be();
    uint64_t get64be();
    uint16_t get16le();
    uint32_t get32le();
    // The next count bytes, or nullptr (and ok cleared) when fewer are left.
    const uint8_t* bytes(size_t count);
    // Copies count bytes out; on overrun the destination is zero-filled.
    void copy(void* out, size_t count);
    // The next count bytes as text, cut at the first zero byte.
    std::string_view text(size_t count);

private:
    const uint8_t* take(size_t count);

    const uint8_t* m_data = nullptr;
    size_t m_size = 0;
    size_t m_offset = 0;
    bool m_ok = true;
};

} // namespace platform
