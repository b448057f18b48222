// .bmp files as the drawing layer loads them. The input is the file.
#include "fuzz/fuzz_support.h"
#include "platform/image/bmp_file.h"
#include "platform/gdi/gdi.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::string error;
    if (HBITMAP handle = platform::BmpFile::decode_handle(data, size, &error))
        DeleteObject(handle);
    auto bitmap = platform::BmpFile::decode(data, size, &error);
    if (!bitmap)
        return 0;
    // What we read we can write, and read back at the same size.
    for (int bits : { 24, 32 }) {
        const auto encoded = platform::BmpFile::encode(*bitmap, bits);
        auto back = platform::BmpFile::decode(encoded.data(), encoded.size(), &error);
        if (!back || back->width() != bitmap->width() || back->height() != bitmap->height())
            fuzz::fail("a decoded bitmap does not survive its own encoding");
    }
    return 0;
}
