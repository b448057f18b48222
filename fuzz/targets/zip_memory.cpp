// Zip archives opened from memory: the input is the archive.
#include "fuzz/fuzz_support.h"
#include "fuzz/zip_exercise.h"
#include "zip/ZipBaseException.h"
#include "zip/ZipMemFile.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    CZipMemFile file;
    // Write leaves the position at the end of the data, so the rewind lets the signature check
    // read from the first byte.
    file.Write(data, static_cast<std::uint32_t>(size));
    file.SeekToBegin();
    try {
        CZipArchive::HasZipSignature(file);
        // The check may move the position; rewinding again lets Open read the archive from its
        // start.
        file.SeekToBegin();
    } catch (const CZipBaseException&) {
    }
    fuzz::open_exercise_close([&](CZipArchive& zip) { return zip.Open(file, CZipArchive::zipOpenReadOnly, false); });
    return 0;
}
