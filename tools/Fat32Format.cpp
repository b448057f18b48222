/*
 * Formats the volume behind a drive letter as FAT32 by writing only its system area.
 * FormatFat32Volume takes a volume id from the hooked clock, opens the card and passes it to
 * FormatFat32Target. That function unmounts the volume, locks it and checks the problems the
 * target recorded, then plans the layout and builds four sectors. It zeroes the system area,
 * writes the boot and FSInfo sectors twice and the first sector of each FAT, and writes the root
 * label last. Every failure becomes text through MakeErrorText, which reads errno, so each path
 * sets errno just before calling it.
 */
#include "tools/Fat32Format.h"

#include "platform/base/text.h"
#include "platform/system/volumes.h"
#include "tools/CardVolume.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sys/mount.h>

namespace fs = std::filesystem;

namespace tools {

namespace {

constexpr BYTE partition_type_fat32_lba = 0x0C;

// Flag 0 asks for a normal unmount, so a busy volume fails with EBUSY instead of being detached.
int unmount_without_force(const std::string& mount_point)
{
    if (::umount2(mount_point.c_str(), 0) == 0)
        return 0;
    // Not (or no longer) a mount point: nothing holds the volume through it.
    if (errno == EINVAL || errno == ENOENT)
        return 0;
    return errno;
}

// A function-local static, built on first use and shared by the whole process. ScopedFormatHooks
// swaps all of it at once, and nothing guards it against other threads.
FormatHooks& hooks()
{
    static FormatHooks installed { local_time_now, unmount_without_force, 512 };
    return installed;
}

// Error 0 yields the bare text, as for the plan errors. Any other code adds its errno line, e.g.
// ENOMEM after a failed buffer.
std::wstring error_text(const wchar_t* text, int error)
{
    errno = error;
    return MakeErrorText(text);
}

} // namespace

// m_previous copies the hooks before the swap. A null function falls back to the default, so a
// test may replace just one. image_bytes_per_sector is taken as given.
ScopedFormatHooks::ScopedFormatHooks(FormatHooks replacement)
    : m_previous(hooks())
{
    if (!replacement.now)
        replacement.now = local_time_now;
    if (!replacement.unmount)
        replacement.unmount = unmount_without_force;
    hooks() = std::move(replacement);
}

// Restores what was there before, so nested scopes must end in reverse order.
ScopedFormatHooks::~ScopedFormatHooks() { hooks() = std::move(m_previous); }

std::wstring MakeErrorText(const std::wstring& text)
{
    // Read first, since any later library call may change errno.
    int code = errno;
    if (code == 0)
        return text;
    char message[256] = {};
    // The GNU form's returned pointer is used; it need not point into `message`.
    const char* described = strerror_r(code, message, sizeof message);
    char line[64];
    // The label says GetLastError() but carries errno, e.g. "\nGetLastError()=5: " followed by its
    // message.
    std::snprintf(line, sizeof line, "\nGetLastError()=%d: ", code);
    return text + platform::from_utf8(line) + platform::from_utf8(described) + L"\n";
}

std::wstring WriteSectors(VolumeTarget& volume, uint64_t first_sector, DWORD bytes_per_sector, const void* buffer,
    DWORD count)
{
    // A mismatched sector size is refused with EINVAL before anything is written.
    if (bytes_per_sector != volume.bytes_per_sector()) {
        errno = EINVAL;
        return MakeErrorText(text_write_failed);
    }
    if (!volume.write_sectors(first_sector, buffer, count))
        return MakeErrorText(text_write_failed);
    return {};
}

std::wstring ZeroSectors(VolumeTarget& volume, uint64_t first_sector, DWORD bytes_per_sector, uint64_t count,
    void* context, FormatProgressCallback callback)
{
    // One burst of zeros, allocated once and reused for every write.
    AlignedBuffer zeros(size_t { fat32_zero_burst_sectors } * bytes_per_sector);
    if (!zeros)
        return error_text(text_no_memory, ENOMEM);
    bool report = context != nullptr && callback != nullptr;
    int last_percent = 0;
    if (report)
        callback(context, 0);
    uint64_t written = 0;
    while (written < count) {
        // The last burst may be short: count 300 gives 128, 128, then 44.
        DWORD burst = static_cast<DWORD>(std::min<uint64_t>(count - written, fat32_zero_burst_sectors));
        std::wstring failed = WriteSectors(volume, first_sector + written, bytes_per_sector, zeros.data(), burst);
        if (!failed.empty())
            return failed;
        written += burst;
        // Rounded to the nearest point: 128 of 300 gives 42.67 + 0.5, reported as 43. Only rises
        // are reported, so points a burst jumps over are skipped; the final burst always gives
        // 100. A count of 0 reports only the initial 0.
        int percent = static_cast<int>(static_cast<double>(written) * 100 / static_cast<double>(count) + 0.5);
        if (report && percent > last_percent) {
            callback(context, percent);
            last_percent = percent;
        }
    }
    return {};
}

std::wstring FormatFat32Target(VolumeTarget& target, const std::string& mount_point, DWORD sectors_per_cluster,
    DWORD volume_id, void* context, FormatProgressCallback callback)
{
    // The open problem is checked first, so its saved errno is reported rather than a later one.
    if (target.problem() == TargetProblem::open || !target.is_open())
        return error_text(text_open_failed, target.problem_errno());
    if (!mount_point.empty()) {
        // Unmounting comes before the lock, and its failure is reported as a lock failure with the
        // unmount's errno.
        if (int error = hooks().unmount(mount_point))
            return error_text(text_lock_failed, error);
    }
    if (!target.lock())
        return MakeErrorText(text_lock_failed);
    // Geometry and partition problems are reported only once the lock has succeeded.
    if (target.problem() == TargetProblem::geometry)
        return error_text(text_geometry_failed, target.problem_errno());
    if (target.problem() == TargetProblem::partition)
        return error_text(text_partition_failed, target.problem_errno());

    VolumeFacts facts;
    facts.length_bytes = target.length();
    facts.bytes_per_sector = target.bytes_per_sector();
    facts.heads = target.heads();
    facts.sectors_per_track = target.sectors_per_track();
    facts.hidden_sectors = target.hidden_sectors();
    Fat32Plan plan = PlanFat32Layout(facts, sectors_per_cluster);
    if (plan.error)
        return error_text(plan.error, 0);
    const Fat32Layout& layout = *plan.layout;
    const DWORD bps = layout.bytes_per_sector;

    AlignedBuffer boot(bps), fsinfo(bps), fat(bps), root(bps);
    if (!boot || !fsinfo || !fat || !root)
        return error_text(text_no_memory, ENOMEM);
    BuildBootSector(boot.data(), layout, facts, volume_id);
    BuildFsInfoSector(fsinfo.data(), layout);
    BuildFirstFatSector(fat.data(), bps);
    BuildRootLabelSector(root.data(), bps);

    // Clears reserved sectors, both FATs and the root cluster from sector 0. The writes below
    // overwrite parts of it, so this order matters.
    std::wstring text = ZeroSectors(target, 0, bps, layout.system_area_size, context, callback);
    // Each write runs only while text is empty, so the first failure stops every later write.
    for (DWORD start : { DWORD { 0 }, fat32_backup_boot_sector }) {
        if (text.empty())
            text = WriteSectors(target, start, bps, boot.data(), 1);
        if (text.empty())
            text = WriteSectors(target, start + fat32_fsinfo_sector, bps, fsinfo.data(), 1);
    }
    // Only each FAT's first sector needs entries; the zero pass left the rest free.
    for (DWORD copy = 0; copy < fat32_number_of_fats && text.empty(); ++copy)
        text = WriteSectors(target, layout.fat_start(copy), bps, fat.data(), 1);
    if (!text.empty())
        return text;
    // The label lives in the root directory, written only once the volume
    // is whole, so a volume that failed is never relabelled.
    if (!target.write_sectors(layout.root_sector(), root.data(), 1))
        return MakeErrorText(text_label_failed);
    // Its result is ignored, and a failure here does not fail the format.
    target.set_partition_type(partition_type_fat32_lba); // best effort, as the type ioctl is
    if (!target.flush())
        return MakeErrorText(text_dismount_failed);
    return {};
}

std::wstring FormatFat32Volume(void* context, wchar_t drive_letter, DWORD sectors_per_cluster,
    FormatProgressCallback callback)
{
    // Taken through the hooks so tests can fix the id.
    DWORD volume_id = GetVolumeId(hooks().now());
    CardVolume card = open_card_volume(drive_letter, hooks().image_bytes_per_sector);
    std::wstring text = FormatFat32Target(card.target, card.mount_point, sectors_per_cluster, volume_id, context, callback);
    // Closing releases the exclusive hold; the card is re-inserted (or
    // remounted) by the user afterwards.
    card.target.close();
    return text;
}

int Fat32FormatMain(int argc, char** argv)
{
    if (argc < 2)
        std::exit(1);
    DWORD sectors_per_cluster = 0;
    int i = 1;
    // Options start with '-' or '/' and have at least two characters; the first argument that is
    // not one ends the scan.
    for (; i < argc && std::strlen(argv[i]) >= 2 && (argv[i][0] == '-' || argv[i][0] == '/'); ++i) {
        const char* option = argv[i];
        if (option[1] == 'c' && std::strlen(option) >= 3) {
            // "-c64" gives 64. "-c3", "-c256" or a non-number give 0, which chooses by size
            // instead of failing.
            long value = std::atol(option + 2);
            bool power_of_two = value >= 1 && value <= 128 && (value & (value - 1)) == 0;
            sectors_per_cluster = power_of_two ? static_cast<DWORD>(value) : 0;
        } else {
            std::exit(1);
        }
    }
    // No letter after the options: nothing to format.
    if (i >= argc || argv[i][0] == '\0')
        std::exit(1);
    // Only the argument's first byte is the letter; going through unsigned char keeps bytes above
    // 127 from sign-extending. The format's error text is discarded.
    FormatFat32Volume(nullptr, static_cast<wchar_t>(static_cast<unsigned char>(argv[i][0])), sectors_per_cluster,
        nullptr);
    return 0;
}

int GetPhysicalDiskNumber(wchar_t drive_letter)
{
    platform::VolumeTable& table = platform::VolumeTable::system();
    auto volume = table.find(drive_letter);
    if (!volume)
        return -1;
    std::error_code ec;
    // Resolves the volume's link under the sys root to its real device directory.
    fs::path device = fs::canonical(fs::path(table.roots().sys) / "dev/block" / volume->device_number, ec);
    if (ec)
        return -1;
    // A partition's directory has a "partition" entry, and its parent is the whole disk.
    fs::path disk = fs::exists(device / "partition") ? device.parent_path() : device;
    std::string name = disk.filename().string();
    // "sd" suffixes count in bijective base 26: sda is 1 − 1 = 0, sdz 25, sdaa 27 − 1 = 26.
    if (name.size() > 2 && name.rfind("sd", 0) == 0) {
        int number = 0;
        for (char c : name.substr(2)) {
            if (c < 'a' || c > 'z')
                return -1;
            number = number * 26 + (c - 'a' + 1);
        }
        return number - 1;
    }
    // Otherwise the trailing digits are the number: mmcblk0 gives 0, loop3 gives 3. A name without
    // trailing digits, made only of digits, or with more than five of them gives −1.
    size_t digits = name.find_last_not_of("0123456789");
    if (digits == std::string::npos || digits + 1 >= name.size() || name.size() - digits > 6)
        return -1;
    return std::atoi(name.c_str() + digits + 1);
}

} // namespace tools
