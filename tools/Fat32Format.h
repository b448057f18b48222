// The FAT32 card formatter: one synchronous call that turns the volume behind
// a drive letter into a single empty FAT32 file system, writing only the
// system area (reserved sectors, both FATs, the root cluster). It runs on the
// user-interface thread and blocks it; the progress callback runs there too.
//
// Linux has no volume lock, so the lock step unmounts the volume (without force)
// and holds its device exclusively; a mounted volume is never formatted.
#pragma once

#include "platform/base/types.h"
#include "tools/Fat32Layout.h"
#include "tools/VolumeTarget.h"

#include <functional>
#include <string>

namespace tools {

// (context, percentage 0-100); called only while the system area is zeroed.
using FormatProgressCallback = void (*)(void* context, int percent);

// Empty on success, else one error text (see Fat32Layout.h) with its errno line.
// sectors_per_cluster 0 chooses by size; otherwise 1-128, a power of two.
std::wstring FormatFat32Volume(void* context, wchar_t drive_letter, DWORD sectors_per_cluster,
    FormatProgressCallback callback);

// Formats a target already opened (steps 3 to 13 of FormatFat32Volume); the
// block-device tests and the fresh-volume writer's tests call it directly.
// `mount_point` empty: nothing to unmount.
std::wstring FormatFat32Target(VolumeTarget& target, const std::string& mount_point, DWORD sectors_per_cluster,
    DWORD volume_id, void* context, FormatProgressCallback callback);

// `text` alone when errno is 0, else "%s\nGetLastError()=%d: %s\n" with
// errno and its message. Reads errno before anything else.
std::wstring MakeErrorText(const std::wstring& text);

// Writes `count` whole sectors from an aligned buffer; empty or "Failed to write".
std::wstring WriteSectors(VolumeTarget& volume, uint64_t first_sector, DWORD bytes_per_sector, const void* buffer,
    DWORD count);
// Zeroes `count` sectors in bursts of 128, reporting progress to callback
// (when it and context are both set): 0 first, then each rounded percentage
// that exceeds the last, 100 at the end.
std::wstring ZeroSectors(VolumeTarget& volume, uint64_t first_sector, DWORD bytes_per_sector, uint64_t count,
    void* context, FormatProgressCallback callback);

// A command-line front end nothing calls: [-cN]... LETTER. Ends the process
// with exit code 1 on bad arguments; otherwise formats and returns 0.
int Fat32FormatMain(int argc, char** argv);

// A number naming the disk that holds the letter's volume (sda 0, sdb 1,
// mmcblk0 0, loop3 3), or -1. Nothing calls it.
int GetPhysicalDiskNumber(wchar_t drive_letter);

// What the formatter takes from the machine, replaceable for its lifetime
// (tests; rovana_format, whose "mounted" image is not mounted).
struct FormatHooks {
    std::function<LocalTime()> now = local_time_now;
    // Unmounts a mount point without force; 0 or an errno.
    std::function<int(const std::string& mount_point)> unmount;
    DWORD image_bytes_per_sector = 512; // the sector size of image files
};
class ScopedFormatHooks {
public:
    explicit ScopedFormatHooks(FormatHooks hooks);
    ~ScopedFormatHooks();
    ScopedFormatHooks(const ScopedFormatHooks&) = delete;
    ScopedFormatHooks& operator=(const ScopedFormatHooks&) = delete;

private:
    FormatHooks m_previous;
};

} // namespace tools
