// Little-endian fields of records built in memory (AVI and ZIP headers, BMP
// headers, FAT sectors): appended to the bytes built so far, or stored over
// bytes already there. The reading side is in byte_reader.h.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace platform {

inline void store16le(void* at, uint16_t value)
{
    auto* p = static_cast<uint8_t*>(at);
    p[0] = uint8_t(value);
    p[1] = uint8_t(value >> 8);
}

inline void store32le(void* at, uint32_t value)
{
    auto* p = static_cast<uint8_t*>(at);
    for (int i = 0; i < 4; ++i)
        p[i] = uint8_t(value >> (8 * i));
}

inline void put16le(std::string& out, uint16_t value)
{
    char bytes[2];
    store16le(bytes, value);
    out.append(bytes, 2);
}

inline void put32le(std::string& out, uint32_t value)
{
    char bytes[4];
    store32le(bytes, value);
    out.append(bytes, 4);
}

inline void put16le(std::vector<uint8_t>& out, uint16_t value)
{
    uint8_t bytes[2];
    store16le(bytes, value);
    out.insert(out.end(), bytes, bytes + 2);
}

inline void put32le(std::vector<uint8_t>& out, uint32_t value)
{
    uint8_t bytes[4];
    store32le(bytes, value);
    out.insert(out.end(), bytes, bytes + 4);
}

} // namespace platform
