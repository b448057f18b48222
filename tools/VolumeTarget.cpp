/*
 * Opens and describes one FAT volume as an offset and a length inside an image file, a partition
 * of an image file or a block device, and reads and writes whole sectors only within those bounds.
 * The three makers record the first failure through fail(), so a caller checks problem() before
 * use; a target with a problem still keeps whatever path and descriptor it got. A partition's
 * place comes from the image's own MBR or GPT or, for a block device, from sysfs, which also names
 * the parent disk whose MBR entry set_partition_type may rewrite. On a block device, lock() swaps
 * the descriptor for an exclusive one after checking that it still names the same device.
 */
#include "tools/VolumeTarget.h"

#include "tools/Fat32Layout.h"

#include "platform/base/byte_reader.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <optional>
#include <linux/fs.h>
#include <linux/hdreg.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#include <utility>

namespace fs = std::filesystem;

namespace tools {

namespace {

// Both the alignment of AlignedBuffer's memory and the step its size is rounded up to.
constexpr size_t buffer_alignment = 4096;
// The MBR's four 16-byte entries start here in sector 0: type byte at +4, first sector at +8 and
// sector count at +12, read little-endian.
constexpr size_t mbr_table_offset = 446;
constexpr size_t mbr_entry_size = 16;
// image_partition and block_device look for this type only in the first entry; partition_table
// looks in any of the four.
constexpr BYTE type_gpt_protective = 0xEE;
// A GPT with more entries than this is not one sfdisk or a camera would make.
constexpr uint32_t gpt_max_entries = 1024;
// Also the size of the stack buffer that image_partition reads one GPT entry into.
constexpr uint32_t gpt_max_entry_size = 4096;
constexpr uint64_t sysfs_sector = 512; // sysfs counts start and size in 512-byte units

// Little-endian 64-bit load from two 32-bit halves, low word first, as GPT headers and entries
// store their LBAs.
uint64_t get64(const uint8_t* at) { return platform::load32le(at) | (uint64_t { platform::load32le(at + 4) } << 32); }

// Reads exactly `size` bytes at `offset`, retrying after EINTR and after short reads; an end of
// file before then fails with errno EIO, so a partly filled buffer is never reported as success.
bool read_exact(int fd, uint64_t offset, void* buffer, size_t size)
{
    size_t done = 0;
    while (done < size) {
        ssize_t n = ::pread(fd, static_cast<uint8_t*>(buffer) + done, size - done, static_cast<off_t>(offset + done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            if (n == 0)
                errno = EIO;
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

// One unsigned decimal number from a sysfs attribute; nullopt when the file is missing or does not
// start with a number.
std::optional<uint64_t> read_number(const fs::path& file)
{
    std::ifstream in(file);
    uint64_t value = 0;
    if (!(in >> value))
        return std::nullopt;
    return value;
}

// The FAT32 MBR types (CHS and LBA); set_partition_type leaves either unchanged.
bool is_fat32_type(BYTE type) { return type == 0x0B || type == 0x0C; }

} // namespace

// Pairs with posix_memalign, whose memory is released with free.
void AlignedBuffer::Free::operator()(uint8_t* p) const { std::free(p); }

AlignedBuffer::AlignedBuffer(size_t size)
{
    // Rounded up to whole 4096-byte steps: 512 becomes 4096 and 4097 becomes 8192. A size of 0 or
    // a failed allocation leaves the buffer empty, which operator bool reports as false.
    size_t rounded = (size + buffer_alignment - 1) / buffer_alignment * buffer_alignment;
    void* p = nullptr;
    if (rounded == 0 || posix_memalign(&p, buffer_alignment, rounded) != 0)
        return;
    // The whole rounded size is zeroed, so the slack past the requested size holds no leftover
    // heap bytes when written out.
    std::memset(p, 0, rounded);
    m_data.reset(static_cast<uint8_t*>(p));
    m_size = rounded;
}

VolumeTarget::~VolumeTarget() { close(); }

// Delegates to move assignment; the default member values make its close() do nothing.
VolumeTarget::VolumeTarget(VolumeTarget&& other) noexcept { *this = std::move(other); }

VolumeTarget& VolumeTarget::operator=(VolumeTarget&& other) noexcept
{
    if (this != &other) {
        close();
        m_path = std::move(other.m_path);
        m_disk_path = std::move(other.m_disk_path);
        // The descriptor is exchanged, leaving the source at -1 so its destructor cannot close the
        // descriptor this object now owns; every other field is copied.
        m_fd = std::exchange(other.m_fd, -1);
        m_block_device = other.m_block_device;
        m_offset = other.m_offset;
        m_length = other.m_length;
        m_bytes_per_sector = other.m_bytes_per_sector;
        m_heads = other.m_heads;
        m_sectors_per_track = other.m_sectors_per_track;
        m_hidden_sectors = other.m_hidden_sectors;
        m_disk_start = other.m_disk_start;
        m_style = other.m_style;
        m_mbr_entry = other.m_mbr_entry;
        m_problem = other.m_problem;
        m_problem_errno = other.m_problem_errno;
    }
    return *this;
}

void VolumeTarget::close()
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
}

// Keeps only the first problem and the errno at that moment, so a later failure cannot replace the
// cause; makers set errno themselves just before calling when no system call failed.
void VolumeTarget::fail(TargetProblem problem)
{
    if (m_problem == TargetProblem::none) {
        m_problem = problem;
        m_problem_errno = errno;
    }
}

VolumeTarget VolumeTarget::refused(int error)
{
    VolumeTarget t;
    // Planted so fail() records it as the problem's errno.
    errno = error;
    t.fail(TargetProblem::open);
    return t;
}

VolumeTarget VolumeTarget::image(const std::string& path, DWORD bytes_per_sector)
{
    VolumeTarget t;
    t.m_path = path;
    t.m_disk_path = path;
    // Opened read-write at once, so an image that cannot be written fails here as an open problem.
    t.m_fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    struct stat st {};
    if (t.m_fd < 0 || ::fstat(t.m_fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        // A file that opened but is not regular reports ENODEV rather than whatever errno the
        // successful calls left.
        if (t.m_fd >= 0)
            errno = ENODEV;
        t.fail(TargetProblem::open);
        return t;
    }
    t.m_bytes_per_sector = bytes_per_sector;
    if (!valid_bytes_per_sector(bytes_per_sector)) {
        // No system call failed; the fault is the requested sector size.
        errno = 0;
        t.fail(TargetProblem::geometry);
        return t;
    }
    // A trailing part sector is not part of the volume.
    t.m_length = static_cast<uint64_t>(st.st_size) / bytes_per_sector * bytes_per_sector;
    return t;
}

VolumeTarget VolumeTarget::image_partition(const std::string& path, int partition, DWORD bytes_per_sector)
{
    VolumeTarget t = image(path, bytes_per_sector);
    if (t.m_problem != TargetProblem::none)
        return t;
    // The image's length bounds every table read below; the target's length stays 0 until a valid
    // entry sets it, so a failed lookup leaves a target whose reads and writes of any sector are
    // refused.
    uint64_t image_length = t.m_length;
    t.m_length = 0;
    // Every table fault is a partition problem with errno 0; the target is moved out so the
    // descriptor goes with the result.
    auto bad_table = [&] {
        errno = 0;
        t.fail(TargetProblem::partition);
        return std::move(t);
    };
    AlignedBuffer sector(bytes_per_sector);
    if (!sector || !read_exact(t.m_fd, 0, sector.data(), bytes_per_sector))
        return bad_table();
    const uint8_t* s = sector.data();
    // Sector 0 must end in the 0x55 0xAA signature before either table style is trusted.
    if (s[510] != 0x55 || s[511] != 0xAA)
        return bad_table();
    uint64_t first = 0, count = 0;
    // A protective first entry: the partition comes from the GPT header in sector 1, not from the
    // MBR.
    if (s[mbr_table_offset + 4] == type_gpt_protective) {
        AlignedBuffer header(bytes_per_sector);
        if (!header || !read_exact(t.m_fd, bytes_per_sector, header.data(), bytes_per_sector))
            return bad_table();
        const uint8_t* h = header.data();
        // Header fields at byte 72 (LBA of the entry array), 80 (entry count) and 84 (entry size).
        uint64_t entries_lba = get64(h + 72);
        uint32_t entry_count = platform::load32le(h + 80), entry_size = platform::load32le(h + 84);
        // The signature, an entry size from 128 to 4096, at most 1024 entries, a number within the
        // count and an array starting inside the image are all required before any offset is
        // computed, which keeps the sums below from overflowing.
        if (std::memcmp(h, "EFI PART", 8) != 0 || entry_size < 128 || entry_size > gpt_max_entry_size
            || entry_count > gpt_max_entries || partition < 1 || static_cast<uint32_t>(partition) > entry_count
            || entries_lba > image_length / bytes_per_sector)
            return bad_table();
        uint8_t entry[gpt_max_entry_size];
        // Entry n sits (n - 1) entry sizes after the array's start: with the array at LBA 2,
        // 512-byte sectors and 128-byte entries, partition 3 is read from byte 1024 + 256 = 1280.
        uint64_t at = entries_lba * bytes_per_sector + uint64_t { entry_size } * static_cast<uint64_t>(partition - 1);
        if (at + entry_size > image_length || !read_exact(t.m_fd, at, entry, entry_size))
            return bad_table();
        static const uint8_t unused[16] = {};
        uint64_t last = get64(entry + 40);
        first = get64(entry + 32);
        // An all-zero type GUID (bytes 0-15) marks an unused entry; the first LBA at 32 and the
        // last at 40 are inclusive, hence last - first + 1.
        if (std::memcmp(entry, unused, 16) == 0 || first == 0 || last < first)
            return bad_table();
        count = last - first + 1;
        t.m_style = PartitionStyle::gpt;
    } else {
        // Without a GPT only the four primary entries can be chosen; extended partitions are not
        // followed.
        if (partition < 1 || partition > 4)
            return bad_table();
        const uint8_t* entry = s + mbr_table_offset + mbr_entry_size * static_cast<size_t>(partition - 1);
        first = platform::load32le(entry + 8);
        count = platform::load32le(entry + 12);
        // A zero type byte marks an empty entry, and a partition at sector 0 would overlap the
        // table itself.
        if (entry[4] == 0 || first == 0 || count == 0)
            return bad_table();
        t.m_style = PartitionStyle::mbr;
        t.m_mbr_entry = partition;
    }
    // Two comparisons instead of first + count, so the sum cannot overflow: the partition must lie
    // wholly within the image.
    if (first > image_length / bytes_per_sector || count > image_length / bytes_per_sector - first)
        return bad_table();
    if (first > 0xFFFFFFFFu) // the boot sector's hidden count is 32 bits
        return bad_table();
    t.m_offset = first * bytes_per_sector;
    // For an image the disk is the image itself, so its disk start equals the volume's offset.
    t.m_disk_start = t.m_offset;
    t.m_length = count * bytes_per_sector;
    t.m_hidden_sectors = static_cast<DWORD>(first);
    return t;
}

VolumeTarget VolumeTarget::block_device(const std::string& path, const std::string& sys_root, const std::string& dev_root)
{
    VolumeTarget t;
    t.m_path = path;
    t.m_block_device = true;
    t.m_fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    struct stat st {};
    if (t.m_fd < 0 || ::fstat(t.m_fd, &st) != 0 || !S_ISBLK(st.st_mode)) {
        if (t.m_fd >= 0)
            errno = ENOTBLK;
        t.fail(TargetProblem::open);
        return t;
    }
    int sector_size = 0;
    // The logical sector size comes from the kernel; one that valid_bytes_per_sector rejects is a
    // geometry problem.
    if (::ioctl(t.m_fd, BLKSSZGET, &sector_size) != 0 || !valid_bytes_per_sector(static_cast<DWORD>(sector_size))) {
        t.fail(TargetProblem::geometry);
        return t;
    }
    t.m_bytes_per_sector = static_cast<DWORD>(sector_size);
    hd_geometry geometry {};
    // Loop devices and many card readers have no geometry (ENOTTY).
    if (::ioctl(t.m_fd, HDIO_GETGEO, &geometry) == 0 && geometry.heads != 0 && geometry.sectors != 0) {
        // Otherwise the default 255 heads and 63 sectors per track stay.
        t.m_heads = geometry.heads;
        t.m_sectors_per_track = geometry.sectors;
    }
    uint64_t length = 0;
    // Failing to learn the size counts as a partition problem.
    if (::ioctl(t.m_fd, BLKGETSIZE64, &length) != 0) {
        t.fail(TargetProblem::partition);
        return t;
    }
    // Rounded down to whole sectors, as for an image.
    t.m_length = length / t.m_bytes_per_sector * t.m_bytes_per_sector;

    std::error_code ec;
    // The device number names its sysfs link, such as 8:17 under dev/block; canonical resolves it
    // to the device's folder, whose parent folder is the disk when the device is a partition.
    std::string number = std::to_string(major(st.st_rdev)) + ":" + std::to_string(minor(st.st_rdev));
    fs::path device = fs::canonical(fs::path(sys_root) / "dev/block" / number, ec);
    // Only a partition has a "partition" attribute; a whole device keeps raw style, offset 0 and
    // no hidden sectors.
    if (ec || !fs::exists(device / "partition"))
        return t; // a whole device: no partition entry describes it
    auto start = read_number(device / "start");
    if (!start) {
        errno = 0;
        t.fail(TargetProblem::partition);
        return t;
    }
    // sysfs counts in 512-byte units: start 2048 on a 4096-byte-sector device gives sector 256,
    // byte 1048576 from the disk's start.
    uint64_t first = *start * sysfs_sector / t.m_bytes_per_sector;
    // m_offset stays 0, since the partition node's own descriptor already begins at the volume.
    t.m_hidden_sectors = static_cast<DWORD>(first);
    t.m_disk_start = first * t.m_bytes_per_sector;
    // The disk's node is the parent folder's name under dev_root, such as sdb for sdb1.
    t.m_disk_path = (fs::path(dev_root) / device.parent_path().filename()).string();
    // Read only to classify the table; a disk that cannot be opened or read leaves the style raw
    // without failing the target.
    int disk = ::open(t.m_disk_path.c_str(), O_RDONLY | O_CLOEXEC);
    AlignedBuffer sector(t.m_bytes_per_sector);
    if (disk >= 0 && sector && read_exact(disk, 0, sector.data(), t.m_bytes_per_sector)) {
        const uint8_t* s = sector.data();
        if (s[510] == 0x55 && s[511] == 0xAA) {
            if (s[mbr_table_offset + 4] == type_gpt_protective)
                t.m_style = PartitionStyle::gpt;
            // Skipped once GPT is chosen; otherwise stops at the first entry whose start and byte
            // length both match this partition, which becomes the entry set_partition_type may
            // change.
            for (int i = 1; i <= 4 && t.m_style == PartitionStyle::raw; ++i) {
                const uint8_t* entry = s + mbr_table_offset + mbr_entry_size * static_cast<size_t>(i - 1);
                if (entry[4] != 0 && platform::load32le(entry + 8) == first
                    && uint64_t { platform::load32le(entry + 12) } * t.m_bytes_per_sector == t.m_length) {
                    t.m_style = PartitionStyle::mbr;
                    t.m_mbr_entry = i;
                }
            }
        }
    }
    // Closed on every path, whether or not the read succeeded.
    if (disk >= 0)
        ::close(disk);
    return t;
}

// Looks inside the volume itself, not at the disk around it.
PartitionTable VolumeTarget::partition_table() const
{
    PartitionTable table;
    const DWORD bps = m_bytes_per_sector;
    AlignedBuffer sector(bps);
    // A closed descriptor, a failed read or a missing signature gives the default raw table.
    if (m_fd < 0 || !sector || !read_sectors(0, sector.data(), 1))
        return table;
    const uint8_t* s = sector.data();
    if (s[510] != 0x55 || s[511] != 0xAA)
        return table;
    bool protective = false;
    std::vector<int> numbers;
    for (int i = 0; i < 4; ++i) {
        const uint8_t* entry = s + mbr_table_offset + mbr_entry_size * static_cast<size_t>(i);
        // A FAT boot sector holds code here, so any flag other than 0x00 or 0x80 means no table.
        if (entry[0] != 0x00 && entry[0] != 0x80)
            return table; // boot code or text: a boot sector, not a table
        protective = protective || entry[4] == type_gpt_protective;
        // An entry counts when its type and sector count are both nonzero; numbers keep their
        // slot, so entries 1 and 3 in use give {1, 3}.
        if (entry[4] != 0 && platform::load32le(entry + 12) != 0)
            numbers.push_back(i + 1);
    }
    if (!protective) {
        if (!numbers.empty())
            table = { PartitionStyle::mbr, static_cast<int>(numbers.size()), numbers };
        return table;
    }
    // From here every failure still reports GPT, with -1 partitions meaning its entries could not
    // be read.
    table = { PartitionStyle::gpt, -1, {} };
    AlignedBuffer header(bps);
    if (!header || !read_sectors(1, header.data(), 1) || std::memcmp(header.data(), "EFI PART", 8) != 0)
        return table;
    const uint8_t* h = header.data();
    uint64_t entries_lba = get64(h + 72);
    uint32_t entry_count = platform::load32le(h + 80), entry_size = platform::load32le(h + 84);
    if (entry_size < 128 || entry_size > gpt_max_entry_size || entry_count > gpt_max_entries)
        return table;
    // Whole sectors holding the entry array: 128 entries of 128 bytes in 512-byte sectors need 32.
    uint64_t sectors = (uint64_t { entry_count } * entry_size + bps - 1) / bps;
    AlignedBuffer entries(static_cast<size_t>(sectors * bps));
    // read_sectors refuses an array lying past the volume's end.
    if (!entries || !read_sectors(entries_lba, entries.data(), sectors))
        return table;
    static const uint8_t unused[16] = {};
    // Entries are numbered by position from 1, skipping unused ones, so a gap leaves the later
    // numbers unchanged.
    for (uint32_t i = 0; i < entry_count; ++i)
        if (std::memcmp(entries.data() + uint64_t { i } * entry_size, unused, 16) != 0)
            table.numbers.push_back(static_cast<int>(i) + 1);
    table.partitions = static_cast<int>(table.numbers.size());
    return table;
}

bool VolumeTarget::lock()
{
    if (!m_block_device) {
        // Non-blocking: a file another holder has locked makes this fail at once instead of
        // waiting.
        if (::flock(m_fd, LOCK_EX | LOCK_NB) != 0)
            return false;
        // The locks a virtual machine holds on its disk image are POSIX ones,
        // which flock never meets.
        struct flock whole {};
        // A zero l_start and l_len cover the whole file.
        whole.l_type = F_WRLCK;
        whole.l_whence = SEEK_SET;
        if (::fcntl(m_fd, F_OFD_SETLK, &whole) == 0)
            return true;
        // The flock is dropped so a failure leaves no lock behind, while fcntl's errno is kept for
        // the caller.
        int saved = errno;
        ::flock(m_fd, LOCK_UN);
        errno = saved;
        return false;
    }
    // O_EXCL on a block device fails with EBUSY while it is mounted or held
    // exclusively. O_DIRECT when the device takes it, so writes reach the card
    // in the order made.
    int fd = ::open(m_path.c_str(), O_RDWR | O_CLOEXEC | O_EXCL | O_DIRECT);
    // EINVAL is taken as O_DIRECT not being supported, and the open is retried without it.
    if (fd < 0 && errno == EINVAL)
        fd = ::open(m_path.c_str(), O_RDWR | O_CLOEXEC | O_EXCL);
    if (fd < 0)
        return false;
    struct stat before {}, after {};
    // The path is opened twice, so device numbers are compared to catch the node being replaced
    // between the two opens.
    if (::fstat(m_fd, &before) != 0 || ::fstat(fd, &after) != 0 || before.st_rdev != after.st_rdev) {
        ::close(fd);
        errno = ENODEV; // the node now names another device
        return false;
    }
    ::close(m_fd);
    m_fd = fd;
    return true;
}

// Like read_exact, retries EINTR and short writes; a write of 0 bytes is reported as ENOSPC.
bool VolumeTarget::write_at(uint64_t byte_offset, const void* buffer, size_t size)
{
    size_t done = 0;
    while (done < size) {
        ssize_t n = ::pwrite(m_fd, static_cast<const uint8_t*>(buffer) + done, size - done,
            static_cast<off_t>(byte_offset + done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            if (n == 0)
                errno = ENOSPC;
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

bool VolumeTarget::write_sectors(uint64_t first_sector, const void* buffer, uint64_t count)
{
    // Bounds are in sectors and checked as two comparisons, so first_sector + count cannot
    // overflow; positions are relative to the volume and shifted by m_offset.
    uint64_t sectors = m_length / m_bytes_per_sector;
    if (m_fd < 0 || first_sector > sectors || count > sectors - first_sector) {
        errno = m_fd < 0 ? EBADF : ENOSPC;
        return false;
    }
    return write_at(m_offset + first_sector * m_bytes_per_sector, buffer, count * m_bytes_per_sector);
}

bool VolumeTarget::read_sectors(uint64_t first_sector, void* buffer, uint64_t count) const
{
    uint64_t sectors = m_length / m_bytes_per_sector;
    if (m_fd < 0 || first_sector > sectors || count > sectors - first_sector) {
        // Out of range is EINVAL here, where write_sectors reports ENOSPC.
        errno = m_fd < 0 ? EBADF : EINVAL;
        return false;
    }
    return read_exact(m_fd, m_offset + first_sector * m_bytes_per_sector, buffer, count * m_bytes_per_sector);
}

bool VolumeTarget::flush()
{
    if (::fsync(m_fd) != 0)
        return false;
    // BLKFLSBUF also flushes and drops the device's buffer cache; a failure of either call returns
    // false.
    return !m_block_device || ::ioctl(m_fd, BLKFLSBUF, 0) == 0;
}

bool VolumeTarget::set_partition_type(BYTE type)
{
    // Success without touching anything when the volume has no MBR entry, as with GPT and raw
    // targets.
    if (m_mbr_entry < 1 || m_mbr_entry > 4 || m_style != PartitionStyle::mbr)
        return true;
    // On a block device the MBR is on the disk's node, opened here and closed below; on an image
    // it is the image's own descriptor.
    int fd = m_block_device ? ::open(m_disk_path.c_str(), O_RDWR | O_CLOEXEC) : m_fd;
    if (fd < 0)
        return false;
    // Only the first 512 bytes are read and written back; they hold the whole table and the
    // signature.
    uint8_t sector[512];
    size_t at = mbr_table_offset + mbr_entry_size * static_cast<size_t>(m_mbr_entry - 1);
    bool ok = read_exact(fd, 0, sector, sizeof sector);
    // Only an entry that still describes exactly this volume.
    bool same = ok && sector[510] == 0x55 && sector[511] == 0xAA
        && uint64_t { platform::load32le(sector + at + 8) } * m_bytes_per_sector == m_disk_start
        && uint64_t { platform::load32le(sector + at + 12) } * m_bytes_per_sector == m_length;
    // A FAT32 type is kept as it is, and an entry that no longer matches is left alone while the
    // call still returns true.
    if (ok && same && !is_fat32_type(sector[at + 4])) {
        sector[at + 4] = type;
        ok = ::pwrite(fd, sector, sizeof sector, 0) == static_cast<ssize_t>(sizeof sector) && ::fsync(fd) == 0;
    }
    if (m_block_device) {
        // close may change errno, so the errno of the failed read or write is kept for the caller.
        int saved = errno;
        ::close(fd);
        errno = saved;
    }
    return ok;
}

} // namespace tools
