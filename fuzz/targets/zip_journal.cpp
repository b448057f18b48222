// Zip archives opened for writing with the journal a change cut short left
// beside them, which the open replays before it reads the directory. The
// input: the archive's length (4 bytes, little-endian), the archive, then
// the journal.
#include "fuzz/fuzz_support.h"
#include "fuzz/zip_exercise.h"
#include "platform/base/text.h"

#include <algorithm>
#include <filesystem>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzz::Input input(data, size);
    std::size_t archiveLength = 0;
    for (int shift = 0; shift < 32; shift += 8)
        archiveLength |= static_cast<std::size_t>(input.take_byte()) << shift;
    const std::string_view rest = input.rest();
    archiveLength = std::min(archiveLength, rest.size());
    const std::filesystem::path archive = fuzz::write_input("journaled.zip", rest.substr(0, archiveLength));
    const std::filesystem::path journal = fuzz::write_input("journaled.zip-journal", rest.substr(archiveLength));
    fuzz::open_exercise_close(
        [&](CZipArchive& zip) { return zip.Open(platform::from_utf8(archive.string()), CZipArchive::zipOpen, 0); });
    // Replayed or refused, a journal never outlives an open for writing that read it.
    std::error_code error;
    if (std::filesystem::exists(journal, error) && std::filesystem::file_size(journal, error) > 0)
        std::filesystem::remove(journal, error);
    return 0;
}
