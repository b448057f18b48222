// The resource package store on valid packages whose one entry is fuzzed:
// the XML documents, a skin bitmap and the default configurations reach
// their readers without the archive in the way. Input: a selector byte
// (low bits: the entry, in kEntries order; bit 7: a family-A camera model),
// then the entry's bytes.
#include "fuzz/fuzz_support.h"
#include "fuzz/package_load.h"
#include "fuzz/small_package.h"
#include "platform/base/text.h"
#include "recordings/CameraModel.h"
#include "res/PackageWriter.h"

#include <algorithm>
#include <iterator>

namespace {

const std::string kSkin = fuzz::kSmallPackageSkinFolder;
// The entries the selector picks; the bitmap is the button's first image.
const std::string kEntries[] = { "cfg/cfg.xml", kSkin + "/skin.xml", "cfg/pidinfo.xml",
    kSkin + "/100000FF_normal.bmp", "default/def_config.txt", "default/default_k5.ini" };

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // Stored, not deflated: the package is written again on every run.
    static const std::vector<res::ZipEntry> base = fuzz::small_package_entries(false);
    fuzz::Input input(data, size);
    const std::uint8_t selector = input.take_byte();
    const std::string& fuzzed = kEntries[(selector & 0x7F) % std::size(kEntries)];
    std::vector<res::ZipEntry> entries = base;
    auto it = std::find_if(entries.begin(), entries.end(), [&](const res::ZipEntry& e) { return e.name == fuzzed; });
    if (it == entries.end())
        fuzz::fail("the small package lacks an entry the selector names");
    it->data = input.rest();

    const std::wstring path
        = platform::from_utf8(fuzz::write_input("ResStorage.dat", res::pack_package(entries)).string());
    SetCameraModel(selector & 0x80 ? CAMERA_MODEL_QUENDA : CAMERA_MODEL_WEXA);
    fuzz::load_package(path);
    return 0;
}
