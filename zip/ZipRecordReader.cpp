/*
 * Every getter takes its bytes from GetBytes, which advances the offset only on success. Once one
 * read fails, every later read fails too, and the typed getters return 0.
 */
#include "zip/ZipRecordReader.h"

#include "platform/base/byte_reader.h"

const uint8_t* CZipRecordReader::GetBytes(size_t count)
{
    // Comparing count with m_size - m_offset cannot overflow, unlike m_offset + count.
    if (!m_ok || count > m_size - m_offset) {
        m_ok = false;
        return nullptr;
    }
    const uint8_t* at = m_data + m_offset;
    m_offset += count;
    return at;
}

uint8_t CZipRecordReader::Get8()
{
    const uint8_t* p = GetBytes(1);
    return p ? p[0] : 0;
}

uint16_t CZipRecordReader::Get16()
{
    const uint8_t* p = GetBytes(2);
    return p ? platform::load16le(p) : 0;
}

uint32_t CZipRecordReader::Get32()
{
    const uint8_t* p = GetBytes(4);
    return p ? platform::load32le(p) : 0;
}
