/*
 * Finds who else uses a regular file or block device node on a machine: loop devices bound to it,
 * mounts of it or its partitions, swap areas on it and locks on a file. users_of_node stats the
 * node, builds a map from "major:minor" to mount points out of the VolumeTable, then calls
 * add_loops, add_mounts (block devices only), add_swap and add_locks (regular files only), so
 * entries always come in that order of kinds. The helpers read sysfs under machine.sys, the swap
 * list under machine.proc and open loop nodes under machine.dev, so tests can point all three at
 * made-up trees.
 */
#include "tools/NodeUsers.h"

#include <algorithm>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <linux/loop.h>
#include <map>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace tools {

namespace {

using MountPoints = std::map<std::string, std::vector<std::string>>; // "7:0" -> where it is mounted

// Returns only the first line of the file, or an empty string when the file is missing or
// unreadable, because getline on a failed stream leaves the fresh string empty.
std::string read_line(const fs::path& file)
{
    std::ifstream in(file);
    std::string line;
    std::getline(in, line);
    return line;
}

// Gives the "major:minor" form used by sysfs dev files and by the MountPoints keys, e.g. major 7
// and minor 0 give "7:0".
std::string number_of(dev_t device) { return std::to_string(major(device)) + ":" + std::to_string(minor(device)); }

// The same file, or a node of the same device.
bool same_node(const struct stat& a, const struct stat& b)
{
    // Two block nodes match by the device they stand for, so any node of 7:0 matches /dev/loop0;
    // any other pair must be the very same inode on the same filesystem.
    if (S_ISBLK(a.st_mode) && S_ISBLK(b.st_mode))
        return a.st_rdev == b.st_rdev;
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// A block device's sysfs folder and those of its partitions, as (name, "major:minor").
std::vector<std::pair<std::string, std::string>> device_and_partitions(const fs::path& device)
{
    // The device's own entry always comes first; subfolders that hold a "partition" file are its
    // partitions and follow in directory order. A folder that cannot be listed yields just the
    // device.
    std::vector<std::pair<std::string, std::string>> found = { { device.filename().string(), read_line(device / "dev") } };
    std::error_code ec;
    for (fs::directory_iterator it(device, ec), end; !ec && it != end; it.increment(ec))
        if (fs::exists(it->path() / "partition"))
            found.emplace_back(it->path().filename().string(), read_line(it->path() / "dev"));
    return found;
}

// "mounted at /a", "its partition /dev/loop0p1 mounted at /b" (the device
// first, then its partitions), joined by ", "; empty when none is mounted.
std::string where_mounted(const std::vector<std::pair<std::string, std::string>>& devices, const MountPoints& mounts)
{
    std::string text;
    for (size_t i = 0; i < devices.size(); ++i) {
        // A device number with no entry in the mount table adds nothing to the text.
        auto found = mounts.find(devices[i].second);
        if (found == mounts.end())
            continue;
        text += text.empty() ? "" : ", ";
        // Index 0 is the device itself, so only later entries are worded as partitions: loop0 at
        // /a and loop0p1 at /b and /c give "mounted at /a, its partition /dev/loop0p1 mounted at
        // /b and at /c".
        text += i == 0 ? "mounted at " : "its partition /dev/" + devices[i].first + " mounted at ";
        for (size_t m = 0; m < found->second.size(); ++m)
            text += (m == 0 ? "" : " and at ") + found->second[m];
    }
    return text;
}

// Whether loop device `name` reads from the node: the loop driver's own
// record (device and inode) where the device can be opened, else the path
// sysfs gives.
bool loop_backs(const platform::VolumeRoots& machine, const std::string& name, const std::string& backing_path,
    const struct stat& node)
{
    // The loop node is looked up under machine.dev, so a test tree can supply its own.
    int fd = ::open((machine.dev + "/" + name).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
        loop_info64 info {};
        // The kernel's record holds the backing file's filesystem device and inode, and for a
        // block device behind the loop its device number in lo_rdevice.
        bool known = ::ioctl(fd, LOOP_GET_STATUS64, &info) == 0;
        ::close(fd);
        if (known)
            return S_ISBLK(node.st_mode) ? info.lo_rdevice == node.st_rdev
                                         : info.lo_device == node.st_dev && info.lo_inode == node.st_ino;
    }
    // Reached when the loop node cannot be opened or the ioctl fails: the path sysfs recorded is
    // stat'ed and compared instead; a path that no longer exists matches nothing.
    struct stat backing {};
    return ::stat(backing_path.c_str(), &backing) == 0 && same_node(backing, node);
}

void add_loops(const platform::VolumeRoots& machine, const struct stat& node, const MountPoints& mounts,
    std::vector<NodeUser>& users)
{
    std::error_code ec;
    std::vector<fs::path> loops;
    // Every entry under sys/block whose name starts with "loop" is a candidate.
    for (fs::directory_iterator it(fs::path(machine.sys) / "block", ec), end; !ec && it != end; it.increment(ec))
        if (it->path().filename().string().starts_with("loop"))
            loops.push_back(it->path());
    // Sorting gives a fixed, lexicographic order of reports: loop0, loop1, loop10, loop2.
    std::sort(loops.begin(), loops.end());
    for (const fs::path& loop : loops) {
        // Only a bound loop device has a backing file.
        std::string backing = read_line(loop / "loop/backing_file");
        if (backing.empty())
            continue;
        std::string name = loop.filename().string();
        if (!loop_backs(machine, name, backing, node))
            continue;
        // The loop's own mounts and those of its partitions are reported together in one entry.
        std::string mounted = where_mounted(device_and_partitions(loop), mounts);
        users.push_back({ NodeUser::Kind::loop, "backs /dev/" + name + ", " + (mounted.empty() ? "not mounted" : mounted) });
    }
}

void add_mounts(const platform::VolumeRoots& machine, const struct stat& node, const MountPoints& mounts,
    std::vector<NodeUser>& users)
{
    std::error_code ec;
    // sys/dev/block/<major:minor> links to the device's sysfs folder; resolving the link lets its
    // partition subfolders be listed. A number sysfs does not know adds nothing.
    fs::path device = fs::canonical(fs::path(machine.sys) / "dev/block" / number_of(node.st_rdev), ec);
    if (ec)
        return;
    std::string mounted = where_mounted(device_and_partitions(device), mounts);
    // The text starts with "mounted at " only when the device itself is mounted, giving "is
    // mounted at ..."; otherwise only partitions are, and cutting "its " gives "has partition
    // /dev/sdb1 mounted at ...".
    if (mounted.starts_with("mounted at "))
        users.push_back({ NodeUser::Kind::mount, "is " + mounted });
    else if (!mounted.empty())
        users.push_back({ NodeUser::Kind::mount, "has " + mounted.substr(std::string("its ").size()) });
}

void add_swap(const platform::VolumeRoots& machine, const struct stat& node, std::vector<NodeUser>& users)
{
    std::ifstream in(machine.proc + "/swaps");
    std::string line;
    std::getline(in, line); // the column heads
    while (std::getline(in, line)) {
        // The first field is the area's path, escaped as in the mount table, so it is unescaped
        // before stat; one matching area is enough, hence the return.
        std::string path = platform::unescape_mount_text(line.substr(0, line.find_first_of(" \t")));
        struct stat area {};
        if (::stat(path.c_str(), &area) == 0 && same_node(area, node)) {
            users.push_back({ NodeUser::Kind::swap, "is a swap area" });
            return;
        }
    }
}

void add_locks(const std::string& path, std::vector<NodeUser>& users)
{
    // A file that cannot be opened is reported as unlocked.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return;
    // F_GETLK meets both the classic and the open-file locks (a virtual
    // machine's on its disk image); the latter have no process (-1).
    struct flock whole {};
    // A write lock over the whole file (l_start and l_len stay 0) conflicts with any lock, so
    // F_GETLK reports any holder and sets l_type to F_UNLCK when there is none.
    whole.l_type = F_WRLCK;
    whole.l_whence = SEEK_SET;
    if (::fcntl(fd, F_GETLK, &whole) == 0 && whole.l_type != F_UNLCK)
        users.push_back({ NodeUser::Kind::lock,
            whole.l_pid > 0 ? "is locked by process " + std::to_string(whole.l_pid) : "is locked by another program" });
    else if (::flock(fd, LOCK_EX | LOCK_NB) != 0)
        users.push_back({ NodeUser::Kind::lock, "is locked by another program" });
    ::close(fd); // releases the flock taken to look
}

} // namespace

std::vector<NodeUser> users_of_node(const std::string& node, const platform::VolumeRoots& machine)
{
    std::vector<NodeUser> users;
    struct stat st {};
    // A node that cannot be stat'ed, or is neither a regular file nor a block device, gives an
    // empty list.
    if (::stat(node.c_str(), &st) != 0 || (!S_ISREG(st.st_mode) && !S_ISBLK(st.st_mode)))
        return users;
    MountPoints mounts;
    // A device mounted in several places collects all of its mount points, in table order.
    for (const platform::MountEntry& mount : platform::VolumeTable(machine).mounts())
        mounts[mount.device_number].push_back(mount.mount_point);
    add_loops(machine, st, mounts, users);
    // Only a block device can be mounted directly; a regular file is reached only through the
    // loops found above.
    if (S_ISBLK(st.st_mode))
        add_mounts(machine, st, mounts, users);
    add_swap(machine, st, users);
    // Locks are looked for only on regular files.
    if (S_ISREG(st.st_mode))
        add_locks(node, users);
    return users;
}

} // namespace tools
