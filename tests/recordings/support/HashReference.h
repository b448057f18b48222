// The python references of the hash and key tests (hash_reference.py beside
// this file), run without a shell with every path as an argument.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace rovana::test {

// Lower-case hex of bytes.
std::string Hex(const uint8_t* bytes, size_t length);
std::string HexOf(std::string_view bytes);

struct HashReference {
    // The script's output lines, each split at spaces. Fails the calling test
    // (ADD_FAILURE) and returns nothing when the script fails.
    static std::vector<std::vector<std::string>> Lines(const std::vector<std::string>& args);
    // The script's output lines.
    static std::vector<std::string> Column(const std::vector<std::string>& args);
    // Fills the first 32 payload bytes of each file's first top-level "MD5J"
    // with the words m^e mod n of its zero-state MD5 digest.
    static bool Sign(const std::vector<std::filesystem::path>& files, int64_t n, int64_t e);
};

} // namespace rovana::test
