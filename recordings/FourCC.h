// Four-character codes of MP4 boxes and AVI chunks.
#pragma once

#include <cstdint>
#include <cstring>

// A four-character code as a 32-bit number, first character in the top byte
// ("mdat" is 0x6D646174).
constexpr uint32_t FourCC(const char (&code)[5])
{
    return (uint32_t(uint8_t(code[0])) << 24) | (uint32_t(uint8_t(code[1])) << 16) | (uint32_t(uint8_t(code[2])) << 8)
        | uint32_t(uint8_t(code[3]));
}

// Whether the four bytes at `at` (a chunk id or list type in memory) spell `code`.
inline bool IsFourCC(const void* at, const char (&code)[5]) { return std::memcmp(at, code, 4) == 0; }
