// The list of card readers: the volume table read from a mount table, the
// attributes of one USB card reader in sysfs and the sectors of its device
// node (the FAT label), then the card-reader detection's ids over that table.
// The input is its parts in that order, each ended by a 0x1E byte: the mount
// table, the disk's "removable", the reader's idVendor, idProduct, serial,
// bNumInterfaces and bInterfaceNumber; the rest is the device node
// (dev/sdb1). The mount table's device "8:17" is that partition.
#include "fuzz/fuzz_support.h"
#include "platform/system/volumes.h"
#include "tools/CardReaderDetection.h"

#include <array>
#include <filesystem>

namespace fs = std::filesystem;

namespace {

constexpr char kPartEnd = '\x1E';

// The folder a part goes to, below the fake machine's root.
constexpr std::array<const char*, 7> kParts = {
    "proc/self/mountinfo",
    "sys/devices/usb1/1-1/1-1:1.0/host6/block/sdb/removable",
    "sys/devices/usb1/1-1/idVendor",
    "sys/devices/usb1/1-1/idProduct",
    "sys/devices/usb1/1-1/serial",
    "sys/devices/usb1/1-1/bNumInterfaces",
    "sys/devices/usb1/1-1/1-1:1.0/bInterfaceNumber",
};

// The fake /proc, /sys and /dev, made once: the partition's sysfs folder and
// the link that leads its device number to it.
const fs::path& machine()
{
    static const fs::path root = [] {
        const fs::path dir = fuzz::scratch() / "machine";
        fuzz::reset_folder(dir);
        const fs::path partition = dir / "sys/devices/usb1/1-1/1-1:1.0/host6/block/sdb/sdb1";
        fs::create_directories(partition);
        fuzz::write_input("machine/sys/devices/usb1/1-1/1-1:1.0/host6/block/sdb/sdb1/partition", "1\n");
        fs::create_directories(dir / "sys/dev/block");
        fs::create_symlink("../../devices/usb1/1-1/1-1:1.0/host6/block/sdb/sdb1", dir / "sys/dev/block/8:17");
        fs::create_directories(dir / "proc/self");
        fs::create_directories(dir / "dev");
        return dir;
    }();
    return root;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::string_view rest(reinterpret_cast<const char*>(data), size);
    const fs::path& root = machine();
    for (const char* part : kParts) {
        const size_t end = rest.find(kPartEnd);
        fuzz::write_input("machine/" + std::string(part), rest.substr(0, end));
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    }
    fuzz::write_input("machine/dev/sdb1", rest);

    platform::VolumeTable table({ (root / "proc").string(), (root / "sys").string(), (root / "dev").string() });
    platform::ScopedSystemVolumeTable installed(table);
    for (const platform::Volume& volume : table.volumes()) {
        if (volume.letter < L'D' || volume.letter > L'Z')
            fuzz::fail("a volume was given no drive letter of its own");
        const std::string node = table.device_node(volume);
        if (!node.empty() && fs::path(node).lexically_normal().string().rfind((root / "dev").string(), 0) != 0)
            fuzz::fail("a volume's device node lies outside the device folder");
        int vendor = 0, product = 0;
        tools::ScanAllUsbDrives(volume.letter, &vendor, &product);
    }
    int vendors[tools::drive_letter_count], products[tools::drive_letter_count];
    tools::ScanRemovableUsbDrives(vendors, products);
    return 0;
}
