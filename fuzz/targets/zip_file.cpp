// Zip archives opened from a file on disk: the input is the archive.
#include "fuzz/fuzz_support.h"
#include "fuzz/zip_exercise.h"
#include "platform/base/text.h"
#include "zip/ZipBaseException.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const CZipString path = platform::from_utf8(
        fuzz::write_input("archive.zip", { reinterpret_cast<const char*>(data), size }).string());
    try {
        CZipArchive::HasZipSignature(path);
    } catch (const CZipBaseException&) {
    }
    fuzz::open_exercise_close([&](CZipArchive& zip) { return zip.Open(path, CZipArchive::zipOpenReadOnly, 0); });
    return 0;
}
