// The volume table: removable file systems that are mounted, each given a
// drive letter from D: on. The letters exist only inside this table; every
// path the program opens is the volume's native mount point.
//
// Sources, both roots injectable for tests: <proc>/self/mountinfo lists the
// mounts; <sys>/dev/block/<major>:<minor> leads to the block device, whose disk
// says whether it is removable and whose nearest USB ancestor (a folder with
// idVendor and idProduct) gives the ids. Labels come from <dev>/disk/by-label.
// A volume counts as removable when its disk says so, when it hangs off USB
// (card readers differ in what they report) or when it is an SD card in a
// built-in slot. A volume without a by-label link gets the FAT label its
// device node holds, when the node can be read.
//
// Letters: the first scan gives them in the order of the device names
// ("/dev/sdb1" before "/dev/sdc1"); later a volume keeps its letter while it
// stays mounted, and an arrival takes the lowest free one.
#pragma once

#include "platform/base/types.h"

#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

constexpr UINT DBT_DEVICEARRIVAL = 0x8000;
constexpr UINT DBT_DEVICEREMOVECOMPLETE = 0x8004;
constexpr DWORD DBT_DEVTYP_VOLUME = 0x00000002;

// What WM_DEVICECHANGE carries in lParam for a volume: one bit per letter (bit 0 A).
struct DEV_BROADCAST_VOLUME {
    DWORD dbcv_size = sizeof(DEV_BROADCAST_VOLUME);
    DWORD dbcv_devicetype = DBT_DEVTYP_VOLUME;
    DWORD dbcv_reserved = 0;
    DWORD dbcv_unitmask = 0;
    WORD dbcv_flags = 0;
};

constexpr UINT DRIVE_UNKNOWN = 0;
constexpr UINT DRIVE_NO_ROOT_DIR = 1;
constexpr UINT DRIVE_REMOVABLE = 2;

namespace platform {

struct Volume {
    wchar_t letter = 0;       // L'D'...L'Z'
    std::wstring mount_point; // native path, "/media/user/CARD"
    std::wstring device;      // mount source, "/dev/sdb1"
    std::wstring label;       // empty when the file system has none
    std::string device_number; // "8:17"
    WORD vendor_id = 0;       // 0 when not on USB
    WORD product_id = 0;
    bool usb = false;
    std::string usb_serial;    // the USB device's serial number, empty when it has none
    std::string usb_interface; // "00": bInterfaceNumber, only on a device of several interfaces
    friend bool operator==(const Volume&, const Volume&) = default;
};

struct VolumeChange {
    UINT event; // DBT_DEVICEARRIVAL or DBT_DEVICEREMOVECOMPLETE
    Volume volume;
};

struct VolumeRoots {
    std::string proc = "/proc";
    std::string sys = "/sys";
    std::string dev = "/dev";
};

// One line of the mount table.
struct MountEntry {
    std::string device_number; // "8:17"
    std::string mount_point;   // unescaped
    std::string source;        // "/dev/sdb1", unescaped
};

class VolumeTable {
public:
    explicit VolumeTable(VolumeRoots roots = {});

    // The process-wide table on the real /proc, /sys and /dev, or the table a
    // ScopedSystemVolumeTable installed.
    static VolumeTable& system();

    const VolumeRoots& roots() const { return m_roots; }
    // Every line of the mount table, removable or not, in its order; empty
    // when it cannot be read.
    std::vector<MountEntry> mounts() const;
    // The node of a volume's device under the dev root ("/dev/sdb1" is
    // <dev>/sdb1); empty when the device is not under /dev (a ".." leads out).
    std::string device_node(const Volume& volume) const;

    // The volumes as last scanned (scans once on first use), in letter order.
    std::vector<Volume> volumes();
    std::optional<Volume> find(wchar_t letter);
    // The letter of the volume holding a native path, 0 when none does.
    wchar_t letter_of(const std::wstring& path);
    // One bit per letter in use (bit 0 A), like GetLogicalDrives.
    DWORD letter_mask();

    // Reads the sources again and returns what changed since the last scan:
    // removals first (in letter order), then arrivals (in letter order).
    // A missing or malformed source reads as no volumes (traced).
    std::vector<VolumeChange> rescan();

    // A descriptor that becomes readable with POLLPRI when the mount table
    // changes (the owner polls it and calls rescan()); -1 when unavailable.
    int change_fd();
    ~VolumeTable();
    VolumeTable(const VolumeTable&) = delete;
    VolumeTable& operator=(const VolumeTable&) = delete;

private:
    std::vector<Volume> read_sources() const;
    std::optional<Volume> volume_of_mount(const std::string& device_number, const std::string& source,
        const std::string& mount_point) const;
    std::vector<VolumeChange> rescan_locked();

    VolumeRoots m_roots;
    std::mutex m_mutex;
    bool m_scanned = false;
    std::vector<Volume> m_volumes;
    int m_change_fd = -1;
};

// Makes VolumeTable::system() answer with `table` while it lives, so that every
// caller sees a fake machine (tests, and rovana_format, whose "card" is an
// image file). Not nestable; the user-interface thread installs it.
class ScopedSystemVolumeTable {
public:
    explicit ScopedSystemVolumeTable(VolumeTable& table);
    ~ScopedSystemVolumeTable();
    ScopedSystemVolumeTable(const ScopedSystemVolumeTable&) = delete;
    ScopedSystemVolumeTable& operator=(const ScopedSystemVolumeTable&) = delete;

private:
    VolumeTable* m_previous;
};

// A path as mountinfo, /proc/swaps and by-label names escape it (\ooo octal, \xHH hex).
std::string unescape_mount_text(std::string_view text);

// The drive letter of the lowest bit set among bits 0-25, '?' when none.
wchar_t letter_of_unit_mask(DWORD mask);
DWORD unit_mask_of(wchar_t letter);

} // namespace platform

// Letters of the process-wide table, one bit each (bit 0 A).
DWORD GetLogicalDrives();
// The table's roots ("E:\\"), each ended by a zero, the list ended by another.
// Returns the characters copied without the last zero, or, when `length` is
// too small (nothing is copied then), the length the list needs.
DWORD GetLogicalDriveStringsW(DWORD length, wchar_t* buffer);
// DRIVE_REMOVABLE for a letter of the table ("E:", "E:\\" or "E"), DRIVE_NO_ROOT_DIR otherwise.
UINT GetDriveType(const std::wstring& root);
