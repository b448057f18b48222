/*
 * Every read goes through take, which hands out a pointer and advances the offset only when no
 * earlier read has failed and enough bytes remain. After one failure every later read fails too,
 * so the getters return 0 and a parser reads a whole record before checking ok() once.
 */
#include "platform/base/byte_reader.h"

#include <cstring>

namespace platform {

const uint8_t* ByteReader::take(size_t count)
{
    // Comparing count with left() rather than offset + count with size keeps a huge count from
    // wrapping the sum; a refused take leaves the offset where it was.
    if (!m_ok || count > left()) {
        m_ok = false;
        return nullptr;
    }
    const uint8_t* p = m_data + m_offset;
    m_offset += count;
    return p;
}

void ByteReader::seek(size_t offset)
{
    // Seeking to exactly m_size is allowed and leaves zero bytes to read; seek never sets ok again
    // once it is cleared.
    if (offset > m_size) {
        m_ok = false;
        return;
    }
    m_offset = offset;
}

void ByteReader::skip(size_t count)
{
    take(count);
}

uint8_t ByteReader::get8()
{
    const uint8_t* p = take(1);
    return p ? p[0] : 0;
}

uint16_t ByteReader::get16be()
{
    const uint8_t* p = take(2);
    return p ? uint16_t((p[0] << 8) | p[1]) : 0;
}

uint32_t ByteReader::get32be()
{
    const uint8_t* p = take(4);
    return p ? (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3] : 0;
}

uint64_t ByteReader::get64be()
{
    uint64_t high = get32be();
    uint64_t low = get32be();
    // If either half ran short, the result is 0 rather than a half-assembled value.
    return m_ok ? (high << 32) | low : 0;
}

uint16_t ByteReader::get16le()
{
    const uint8_t* p = take(2);
    return p ? load16le(p) : 0;
}

uint32_t ByteReader::get32le()
{
    const uint8_t* p = take(4);
    return p ? load32le(p) : 0;
}

const uint8_t* ByteReader::bytes(size_t count)
{
    return take(count);
}

void ByteReader::copy(void* out, size_t count)
{
    const uint8_t* p = take(count);
    if (p)
        std::memcpy(out, p, count);
    else if (count)
        std::memset(out, 0, count);
}

std::string_view ByteReader::text(size_t count)
{
    const uint8_t* p = take(count);
    if (!p)
        return {};
    // With bytes "AB\0C" and a count of 4, the text is "AB" but all four bytes are consumed.
    const void* zero = std::memchr(p, 0, count);
    size_t length = zero ? static_cast<size_t>(static_cast<const uint8_t*>(zero) - p) : count;
    return { reinterpret_cast<const char*>(p), length };
}

} // namespace platform
