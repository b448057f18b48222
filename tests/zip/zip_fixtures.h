// Archives for the zip tests: made by Debian's zip and python's zipfile at
// test time, and by our own writer, patched for what no tool writes.
#pragma once

#include "platform/system/files.h"
#include "tests/support/fixtures.h"
#include "tests/support/zip_patch.h"
#include "zip/ZipArchive.h"

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace ziptest {

namespace fs = std::filesystem;

// Files of a tree or an archive: name -> bytes, in order.
using Files = std::vector<std::pair<std::string, std::string>>;

// A path as the library takes it.
inline CZipString W(const fs::path& path) { return platform::from_native(path); }

// A table row's label as a test name (letters and digits, '_' for the rest).
std::string test_name(const char* label);

// Runs a program in a folder (the arguments go as they stand, no shell reads
// them); returns its exit status.
int run_in(const fs::path& folder, std::vector<std::string> argv, std::string* output = nullptr);
// Runs a program with its standard input read from a file (python's subprocess).
int run_with_input(const fs::path& input, std::vector<std::string> argv, std::string* output = nullptr);
// Deterministic bytes: text-like when compressible, else noise.
std::string sample_bytes(size_t size, uint32_t seed, bool compressible = true);
// The bytes `unzip -p` gives for one entry ("" and false when it fails).
bool unzip_p(const fs::path& archive, const std::string& name, std::string& bytes, const std::string& password = "");
// Writes files (name -> bytes) under a folder, creating subfolders.
void write_tree(const fs::path& folder, const Files& files);

std::string raw_deflate(const std::string& data, int level = 6);
uint32_t crc32_of(const std::string& data);

// One entry of a fixture archive. The library writes it honestly; the
// forgeries are then byte patches at the offsets the library reports.
struct FixtureEntry {
    std::string name;
    std::string data;
    uint16_t method = 0;          // 0 stored, 8 deflated; another value: stored, then this method patched in
    int madeBy = -1;              // >= 0: the central header's made-by field
    uint16_t dosTime = 0x6000;    // 12:00:00
    uint16_t dosDate = 0x5A21;    // 2025-01-01
    int64_t externalAttributes = -1; // >= 0: the central header's external attributes
    std::string password;         // traditional encryption when not empty
    std::string centralExtra;     // raw bytes (at least a 4-byte record header), size word as given
    // Forgeries.
    bool forgeCrc = false;
    uint32_t crc = 0;
    bool forgeSizes = false;
    uint32_t compressedSize = 0;
    uint32_t uncompressedSize = 0;
    bool forgeLocalMethod = false;
    uint16_t localMethod = 0;
};

struct Fixture {
    std::string bytes;
    rovana::test::ZipLayout layout;
};

struct FixtureOptions {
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

// The archive our library writes for the entries (system 0, names as
// given), with the forgeries patched in; the layout is the honest one's.
Fixture make_archive(const std::vector<FixtureEntry>& entries, const FixtureOptions& options = {});

// What other readers make of an archive: `unzip -tq` and python's zipfile
// (testzip() finds nothing, every entry equals the file of its name under
// `expected`, no name climbs out or starts at a root).
struct ToolView {
    bool unzipOk = false;
    bool pythonOk = false;
    std::map<std::string, std::string> methodAndFlags; // name -> "method flags"
};
ToolView judge(const fs::path& archive, const fs::path& expected, const std::string& password = "");
// Every file extracts byte for byte with `unzip -p` too.
void expect_unzip_p_identical(const fs::path& archive, const std::vector<std::pair<std::string, std::string>>& files,
                              const std::string& password = "");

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
