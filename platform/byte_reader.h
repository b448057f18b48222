// Bounds-checked little-endian reading of a byte buffer: reading past the end
// returns zeros and clears ok(), so a parser checks once per record.
#pragma once

#include <cstddef>
#include <cstdint>

namespace platform {

// Reads from a buffer it does not own, so the caller must keep that buffer alive while reading.
class ByteReader {
public:
    // Null data gives a size of 0, so the first read fails.
    ByteReader(const void* data, std::size_t size) : m_data(static_cast<const std::uint8_t*>(data)), m_size(data ? size : 0) {}

    bool ok() const { return m_ok; }
    std::size_t position() const { return m_position; }
    std::size_t size() const { return m_size; }
    // Never underflows, because need and seek keep the position within the size.
    std::size_t remaining() const { return m_size - m_position; }

    std::uint8_t u8()
    {
        if (!need(1))
            return 0;
        return m_data[m_position++];
    }
    std::uint16_t u16()
    {
        if (!need(2))
            return 0;
        // For example the bytes 34 12 give 0x1234.
        const std::uint16_t v = static_cast<std::uint16_t>(m_data[m_position] | (m_data[m_position + 1] << 8));
        m_position += 2;
        return v;
    }
    std::uint32_t u32()
    {
        if (!need(4))
            return 0;
        const std::uint32_t v = static_cast<std::uint32_t>(m_data[m_position])
            | (static_cast<std::uint32_t>(m_data[m_position + 1]) << 8)
            | (static_cast<std::uint32_t>(m_data[m_position + 2]) << 16)
            | (static_cast<std::uint32_t>(m_data[m_position + 3]) << 24);
        m_position += 4;
        return v;
    }
    std::int32_t i32() { return static_cast<std::int32_t>(u32()); }
    // Pointer to the next `count` bytes, or null (and not ok) when there are fewer.
    const std::uint8_t* bytes(std::size_t count)
    {
        if (!need(count))
            return nullptr;
        const std::uint8_t* p = m_data + m_position;
        m_position += count;
        return p;
    }
    // skip(0) returns true even after an earlier failure.
    bool skip(std::size_t count) { return bytes(count) != nullptr || count == 0; }
    // A seek may go back; one within bounds does not clear an earlier failure.
    bool seek(std::size_t position)
    {
        if (position > m_size) {
            m_ok = false;
            return false;
        }
        m_position = position;
        return true;
    }

private:
    bool need(std::size_t count)
    {
        // The test is written as count > size - position so that a huge count cannot overflow, and
        // since m_ok is tested first, one failure makes every later read fail.
        if (!m_ok || count > m_size - m_position) {
            m_ok = false;
            return false;
        }
        return true;
    }

    const std::uint8_t* m_data;
    std::size_t m_size;
    std::size_t m_position = 0;
    bool m_ok = true;
};

} // namespace platform
