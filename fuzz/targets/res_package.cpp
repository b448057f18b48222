// The resource package store on whole packages: the input is the package
// file. The seeds are small packages of the project's builder.
#include "fuzz/fuzz_support.h"
#include "fuzz/package_load.h"
#include "platform/base/text.h"
#include "recordings/CameraModel.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::wstring path
        = platform::from_utf8(fuzz::write_input("ResStorage.dat", { reinterpret_cast<const char*>(data), size }).string());
    // Every start begins with the Wexa/Wexa2 model.
    SetCameraModel(CAMERA_MODEL_WEXA);
    fuzz::load_package(path);
    return 0;
}
