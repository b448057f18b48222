// Bounds-checked little-endian reading of an on-disk record. A read past the
// end returns 0 (or null) and clears the ok flag; the parser checks the flag
// once per record.
#pragma once

#include <cstddef>
#include <cstdint>

class CZipRecordReader {
public:
    CZipRecordReader(const void* data, size_t size)
        : m_data(static_cast<const uint8_t*>(data)), m_size(size) {}

    uint8_t Get8();
    uint16_t Get16();
    uint32_t Get32();
    // A pointer to the next count bytes, or null when fewer are left.
    const uint8_t* GetBytes(size_t count);
    void Skip(size_t count) { GetBytes(count); }

    bool Ok() const { return m_ok; }
    size_t Offset() const { return m_offset; }
    size_t Left() const { return m_size - m_offset; }

private:
    const uint8_t* m_data;
    size_t m_size;
    size_t m_offset = 0;
    bool m_ok = true;
};
