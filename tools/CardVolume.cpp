#include "tools/CardVolume.h"

#include "platform/base/text.h"
#include "platform/system/volumes.h"
#include "tools/NodeUsers.h"

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <set>
#include <sys/stat.h>

namespace fs = std::filesystem;

namespace tools {

namespace {

// Mount points whose disk is never the card's.
const char* const system_mount_points[] = { "/", "/boot", "/home" };

int read_partition_number(const fs::path& device)
{
    std::ifstream in(device / "partition");
    int number = 0;
    return (in >> number) ? number : 0;
}

// The device numbers of a disk and of its partitions.
std::set<std::string> disk_family(const fs::path& sys_root, const fs::path& disk)
{
    std::set<std::string> numbers;
    std::error_code ec;
    for (fs::directory_iterator it(sys_root / "dev/block", ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code link_error;
        fs::path device = fs::canonical(it->path(), link_error);
        if (!link_error && (device == disk || device.parent_path() == disk))
            numbers.insert(it->path().filename().string());
    }
    return numbers;
}

} // namespace

CardVolume open_card_volume(wchar_t letter, DWORD image_bytes_per_sector)
{
    auto volume = platform::VolumeTable::system().find(letter);
    if (!volume) {
        CardVolume card;
        card.target = VolumeTarget::refused(ENOENT);
        return card;
    }
    return open_card_volume(*volume, image_bytes_per_sector);
}

CardVolume open_card_volume(const platform::Volume& record, DWORD image_bytes_per_sector)
{
    CardVolume card;
    platform::VolumeTable& table = platform::VolumeTable::system();
    const platform::Volume* volume = &record;
    auto refused = [&](int error) {
        card.target = VolumeTarget::refused(error);
        return std::move(card);
    };
    card.mount_point = platform::to_utf8(volume->mount_point);

    fs::path sys_root = table.roots().sys;
    std::error_code ec;
    fs::path device = fs::canonical(sys_root / "dev/block" / volume->device_number, ec);
    if (ec)
        return refused(ENOENT);
    int partition = read_partition_number(device);
    fs::path disk = partition > 0 ? device.parent_path() : device;
    if (partition == 0) {
        // A whole disk that carries partitions is never formatted as one volume.
        for (fs::directory_iterator it(device, ec), end; !ec && it != end; it.increment(ec))
            if (fs::exists(it->path() / "partition"))
                return refused(EBUSY);
    }
    std::set<std::string> family = disk_family(sys_root, disk);
    family.insert(volume->device_number);
    for (const auto& mount : table.mounts()) {
        if (!family.count(mount.device_number))
            continue;
        bool system_mount = std::any_of(std::begin(system_mount_points), std::end(system_mount_points),
            [&](const char* p) { return mount.mount_point == p; });
        if (system_mount || mount.mount_point != card.mount_point)
            return refused(EBUSY);
    }

    std::string node = table.device_node(*volume);
    if (node.empty())
        return refused(ENOENT);
    struct stat st {};
    bool image_partition = false;
    if (::stat(node.c_str(), &st) != 0) {
        // A fake machine may give only the disk's node: the image of the whole card.
        std::string disk_node = table.roots().dev + "/" + disk.filename().string();
        if (partition == 0 || ::stat(disk_node.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
            return refused(ENOENT);
        node = disk_node;
        image_partition = true;
    }
    // Loop devices and swap areas show in no mount table; a lock is the lock step's.
    for (const NodeUser& user : users_of_node(node))
        if (user.kind == NodeUser::Kind::loop || user.kind == NodeUser::Kind::swap)
            return refused(EBUSY);
    if (image_partition)
        card.target = VolumeTarget::image_partition(node, partition, image_bytes_per_sector);
    else if (S_ISBLK(st.st_mode))
        card.target = VolumeTarget::block_device(node, table.roots().sys, table.roots().dev);
    else if (S_ISREG(st.st_mode))
        card.target = VolumeTarget::image(node, image_bytes_per_sector);
    else
        return refused(ENODEV);
    // A whole disk or image whose own first sectors hold a partition table,
    // whether or not the kernel (or a fake machine's sysfs) lists them.
    if (partition == 0 && card.target.problem() == TargetProblem::none
        && card.target.partition_table().style != PartitionStyle::raw)
        return refused(EBUSY);
    return card;
}

} // namespace tools
