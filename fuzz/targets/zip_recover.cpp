// Zip archives opened for writing from memory, as a crash may have left
// them: without their directory, which the open rebuilds from the local
// headers (a damaged one is refused); then worked through and closed, which
// writes the directory again.
#include "fuzz/fuzz_support.h"
#include "fuzz/zip_exercise.h"
#include "zip/ZipMemFile.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    CZipMemFile file;
    file.Write(data, static_cast<std::uint32_t>(size));
    file.SeekToBegin();
    fuzz::open_exercise_close([&](CZipArchive& zip) { return zip.Open(file, CZipArchive::zipOpen, false); });
    return 0;
}
