// Archives for the zip tests: made by Debian's zip and python's zipfile at
// test time, and by a raw record builder for what no tool writes.
#pragma once

#include "tests/support/fixtures.h"
#include "zip/ZipArchive.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace ziptest {

namespace fs = std::filesystem;

// A table row's label as a test name (letters and digits, '_' for the rest).
std::string test_name(const char* label);

// Runs a shell command line; returns its exit status.
int shell(const std::string& command, std::string* output = nullptr);
std::string quote(const fs::path& path);
// Deterministic bytes: text-like when compressible, else noise.
std::string sample_bytes(size_t size, uint32_t seed, bool compressible = true);
// The bytes `unzip -p` gives for one entry ("" and false when it fails).
bool unzip_p(const fs::path& archive, const std::string& name, std::string& bytes, const std::string& password = "");
// Writes files (name -> bytes) under a folder, creating subfolders.
void write_tree(const fs::path& folder, const std::vector<std::pair<std::string, std::string>>& files);

std::string raw_deflate(const std::string& data, int level = 6);
uint32_t crc32_of(const std::string& data);

// One entry of a raw-built archive. Every field can be forged.
struct RawEntry {
    std::string name;
    std::string data;
    uint16_t method = 0;          // 0 stored, 8 deflated (data compressed here)
    uint16_t flags = 0;
    uint16_t madeBy = 0x0314;     // Unix, zip format version 2.0
    uint16_t dosTime = 0x6000;    // 12:00:00
    uint16_t dosDate = 0x5A21;    // 2025-01-01
    uint32_t externalAttributes = 0x81A40000; // regular file, 0644
    std::string password;         // traditional encryption when not empty
    std::string centralExtra;
    std::string localExtra;
    std::string comment;
    // Forgeries (applied after the honest values are computed).
    bool forgeCrc = false;
    uint32_t crc = 0;
    bool forgeSizes = false;
    uint32_t compressedSize = 0;
    uint32_t uncompressedSize = 0;
    bool forgeLocalMethod = false;
    uint16_t localMethod = 0;
};

struct RawArchive {
    std::string bytes;
    std::vector<uint32_t> localOffsets;
    std::vector<uint32_t> centralOffsets;
    uint32_t directoryOffset = 0;
    uint32_t endOffset = 0;
};

struct RawOptions {
    std::string comment;
    std::string prefix;               // bytes before the archive
    bool forgeEntryCount = false;
    uint16_t entryCount = 0;
    bool forgeDirectorySize = false;
    uint32_t directorySize = 0;
    bool forgeDirectoryOffset = false;
    uint32_t directoryOffset = 0;
    bool forgeCommentLength = false;
    uint16_t commentLength = 0;
};

RawArchive build_raw(const std::vector<RawEntry>& entries, const RawOptions& options = {});

// Everything an archive holds, read through our library: name -> bytes.
// Throws what the library throws.
std::vector<std::pair<std::string, std::string>> read_all(const fs::path& archive, const std::string& password = "");

// The library's error code of a call: 0 when it returns normally, the
// CZipException cause, or -1 for a file exception.
template <typename F>
int error_of(F&& call)
{
    try {
        call();
        return 0;
    } catch (const CZipException& e) {
        return e.GetCause();
    } catch (const CZipFileException&) {
        return -1;
    }
}

} // namespace ziptest
