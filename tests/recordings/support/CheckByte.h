// The check byte that ends a family-B configuration file, worked out apart
// from the program's writer: the 8-bit sum of every byte before it.
#pragma once

#include <string>
#include <string_view>

namespace rovana::test {

inline char CheckByteOf(std::string_view bytes)
{
    unsigned char sum = 0;
    for (char c : bytes)
        sum = static_cast<unsigned char>(sum + static_cast<unsigned char>(c));
    return static_cast<char>(sum);
}

// The body followed by its check byte, as the camera's file holds it.
inline std::string WithCheckByte(std::string body)
{
    const char check = CheckByteOf(body);
    return body + check;
}

inline bool HasCheckByte(std::string_view file)
{
    return !file.empty() && CheckByteOf(file.substr(0, file.size() - 1)) == file.back();
}

} // namespace rovana::test
