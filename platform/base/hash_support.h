// What the hash routines (platform/base/sha2.cpp, recordings/Md5.cpp) share:
// big-endian loads and stores (little-endian ones are in byte_reader.h and
// byte_writer.h), the guard for a caller's null context or data,
// and digests written as lower-case hex.
#pragma once

#include "platform/base/trace.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace platform::hash {

inline uint32_t Load32be(const uint8_t* p)
{
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
}

inline void Store32be(uint8_t* p, uint32_t v)
{
    p[0] = uint8_t(v >> 24);
    p[1] = uint8_t(v >> 16);
    p[2] = uint8_t(v >> 8);
    p[3] = uint8_t(v);
}

inline uint64_t Load64be(const uint8_t* p) { return uint64_t(Load32be(p)) << 32 | Load32be(p + 4); }

inline void Store64be(uint8_t* p, uint64_t v)
{
    Store32be(p, uint32_t(v >> 32));
    Store32be(p + 4, uint32_t(v));
}

// An update of nothing returns at once, null data allowed; a null context or
// null data with a length is the caller's error, traced with the assertion
// text, and nothing is hashed.
inline bool UsableUpdate(const void* context, const void* data, size_t length, const char* caller)
{
    if (length == 0)
        return false;
    if (!context || !data) {
        platform::trace(std::string(caller) + ": context != NULL && data != NULL");
        return false;
    }
    return true;
}

inline bool UsableFinal(const void* context, const char* caller)
{
    if (!context)
        platform::trace(std::string(caller) + ": context != NULL");
    return context != nullptr;
}

// Lower-case hex of the bytes, two digits each.
inline std::string ToHex(const uint8_t* bytes, size_t size)
{
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(size * 2);
    for (size_t i = 0; i < size; ++i) {
        out += digits[bytes[i] >> 4];
        out += digits[bytes[i] & 15];
    }
    return out;
}

} // namespace platform::hash
