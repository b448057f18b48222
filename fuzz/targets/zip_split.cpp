// Zip archives split into pieces on disk (split -b): the input is the
// archive, cut into three pieces "archive.zip.001" to ".003", opened by its
// last piece as a binary split archive.
#include "fuzz/fuzz_support.h"
#include "fuzz/zip_exercise.h"
#include "platform/base/text.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const std::size_t cuts[] = { 0, size / 3, 2 * size / 3, size };
    std::filesystem::path last;
    for (int piece = 0; piece < 3; ++piece)
        last = fuzz::write_input("archive.zip.00" + std::to_string(piece + 1),
            bytes.substr(cuts[piece], cuts[piece + 1] - cuts[piece]));
    fuzz::open_exercise_close([&](CZipArchive& zip) { return zip.Open(platform::from_utf8(last.string()), CZipArchive::zipOpenReadOnly | CZipArchive::zipModeBinSplit, 0); });
    return 0;
}
