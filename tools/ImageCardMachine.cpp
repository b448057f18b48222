/*
 * Builds a temporary tree that imitates a Linux machine with one USB card reader. It holds sysfs
 * entries for the reader and its disk, a dev node linked to an image file, and a mountinfo that
 * lists the card as mounted vfat. roots() hands out the tree's proc, sys and dev folders,
 * unmount() rewrites mountinfo without the card, and the destructor deletes the tree.
 */
#include "tools/ImageCardMachine.h"

#include "platform/system/files.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace tools {

namespace {

// Truncates and writes; success is the stream's state after the write.
bool write_text(const fs::path& file, const std::string& text)
{
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << text;
    return static_cast<bool>(out);
}

} // namespace

namespace {
// A mountinfo line for the root alone, which is all that unmount leaves.
constexpr const char* kRootMount = "1 0 8:2 / / rw - ext4 /dev/root rw\n";
} // namespace

ImageCardMachine::ImageCardMachine(const std::string& image_path, int partition, const std::string& mount_at)
{
    std::string pattern = platform::native_path(platform::path_join(platform::temp_folder(), L"rovana-card-XXXXXX")).string();
    // mkdtemp fills in the XXXXXX in place. On failure m_dir stays empty, so unmount fails and the
    // destructor removes nothing.
    if (!::mkdtemp(pattern.data()))
        return;
    m_dir = pattern;
    std::error_code ec;
    fs::path root(m_dir);
    // Made absolute so the dev link resolves wherever it is read from.
    fs::path image = fs::absolute(image_path, ec);
    // A card reader on USB (the camera's reader ids) with one disk.
    fs::path reader = root / "sys/devices/pci0000:00/0000:00:14.0/1-1";
    fs::path disk = reader / "1-1:1.0/host6/target6:0:0/6:0:0:0/block/sdz";
    fs::path device = partition > 0 ? disk / ("sdz" + std::to_string(partition)) : disk;
    std::string number = partition > 0 ? "8:241" : "8:240";
    std::string node = partition > 0 ? "sdz" + std::to_string(partition) : "sdz";
    fs::create_directories(device, ec);
    fs::create_directories(root / "sys/dev/block", ec);
    fs::create_directories(root / "proc/self", ec);
    fs::create_directories(root / "dev", ec);
    bool ok = !ec && write_text(reader / "idVendor", "058f\n") && write_text(reader / "idProduct", "6387\n")
        && write_text(disk / "removable", "1\n");
    if (partition > 0) {
        ok = ok && write_text(device / "partition", std::to_string(partition) + "\n");
        // With a partition, the whole disk also gets its own device-number link.
        fs::create_symlink(fs::relative(disk, root / "sys/dev/block"), root / "sys/dev/block/8:240", ec);
    }
    fs::create_symlink(fs::relative(device, root / "sys/dev/block"), root / "sys/dev/block" / number, ec);
    // The disk's node is the image; a partition has no node of its own.
    fs::create_symlink(image, root / "dev/sdz", ec);
    // The card's line names its node, sdz or sdz plus the partition number, mounted at mount_at.
    ok = ok && !ec
        && write_text(root / "proc/self/mountinfo",
            kRootMount + std::string("30 1 ") + number + " / " + mount_at + " rw - vfat /dev/" + node
                + " rw\n");
    m_ok = ok;
}

ImageCardMachine::~ImageCardMachine()
{
    if (m_dir.empty())
        return;
    std::error_code ec;
    fs::remove_all(m_dir, ec);
}

bool ImageCardMachine::unmount() { return !m_dir.empty() && write_text(fs::path(m_dir) / "proc/self/mountinfo", kRootMount); }

platform::VolumeRoots ImageCardMachine::roots() const { return { m_dir + "/proc", m_dir + "/sys", m_dir + "/dev" }; }

} // namespace tools
