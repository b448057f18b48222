// The FAT32 layout the card formatter writes: pure arithmetic over a few
// volume facts (length, bytes per sector, geometry), and the three sector
// images built from it. No I/O here, so every size can be checked without a
// device. Any thread; nothing is shared.
#pragma once

#include "platform/base/types.h"

#include <cstdint>
#include <optional>
#include <string>

namespace tools {

constexpr DWORD fat32_reserved_sectors = 32;
constexpr DWORD fat32_number_of_fats = 2;
constexpr DWORD fat32_fsinfo_sector = 1;
constexpr DWORD fat32_backup_boot_sector = 6;
constexpr DWORD fat32_root_cluster = 2;
constexpr BYTE fat32_media = 0xF8;
// Sectors written per zero-fill call: 64 KiB with 512-byte sectors.
constexpr DWORD fat32_zero_burst_sectors = 128;
// Below this many sectors (or clusters) a volume is not FAT32.
constexpr uint64_t fat32_min_sectors = 65536;
constexpr DWORD fat32_min_clusters = 65536;
// Cluster numbers run from 2 to 0x0FFFFFF6: 0x0FFFFFF7 marks a bad cluster and
// 0x0FFFFFF8 and above end a chain, so no cluster may carry those numbers.
constexpr DWORD fat32_max_clusters = 0x0FFFFFF5;
constexpr DWORD fat32_end_of_chain = 0x0FFFFFFF;

// The label the camera looks for, stored in the root directory after a format.
inline constexpr char fat32_volume_label[] = "Quenda_FHD";

// Error texts of the formatter, as the camera tools word them (typos kept).
inline constexpr wchar_t text_open_failed[] =
    L"Failed to open device - close any files before formatting and make sure you have Admin rights when using "
    L"fat32format\n Are you SURE you're formatting the RIGHT DRIVE!!!";
inline constexpr wchar_t text_lock_failed[] = L"Failed to lock device";
inline constexpr wchar_t text_geometry_failed[] = L"Failed to get device geometry";
inline constexpr wchar_t text_partition_failed[] = L"Failed to get partition info (both regular and _ex)";
inline constexpr wchar_t text_too_small[] = L"This drive is too small for FAT32 - there must be at least 64K clusters\n";
inline constexpr wchar_t text_too_big[] = L"This drive is too big for FAT32 - max 2TB supported\n";
inline constexpr wchar_t text_no_memory[] = L"Failed to allocate memory";
inline constexpr wchar_t text_too_many_clusters[] =
    L"This drive has more than 2^28 clusters, try to specify a larger cluster size or use the default (i.e. don't "
    L"use -cXX)\n";
inline constexpr wchar_t text_too_few_clusters[] =
    L"FAT32 must have at least 65536 clusters, try to specify a smaller cluster size or use the default (i.e. "
    L"don't use -cXX)\n";
inline constexpr wchar_t text_fat_too_big[] =
    L"This drive is too big for this version of fat32format, check for an upgrade\n";
inline constexpr wchar_t text_write_failed[] = L"Failed to write";
inline constexpr wchar_t text_dismount_failed[] = L"Failed to dismount device";
inline constexpr wchar_t text_unlock_failed[] = L"Failed to unlock device";
inline constexpr wchar_t text_label_failed[] = L"Failed to label device";

// Sectors per FAT for a volume: 4 × (total − reserved) / (spc × bps + 4 × fats) + 1,
// with the 32-bit and 64-bit steps the camera tools use. Too small by one entry
// for some sizes; PlanFat32Layout grows it.
DWORD GetFatSizeSectors(DWORD total_sectors, DWORD reserved_sectors, DWORD sectors_per_cluster, DWORD number_of_fats,
    DWORD bytes_per_sector);

// Sectors per cluster chosen by volume size: 1 up to 512 MB, then 4, 8, 16 or
// 32 KiB clusters above 512, 8,192, 16,384 and 32,768 MB.
BYTE GetDefaultSectorsPerCluster(LONGLONG partition_bytes, DWORD bytes_per_sector);

// The local time a volume id is made from (the fields of a Windows SYSTEMTIME).
struct LocalTime {
    WORD year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, milliseconds = 0;
};
LocalTime local_time_now();
DWORD GetVolumeId(const LocalTime& time);

// What the layout needs to know of the volume.
struct VolumeFacts {
    uint64_t length_bytes = 0;
    DWORD bytes_per_sector = 512;
    DWORD sectors_per_track = 63;
    DWORD heads = 255;
    DWORD hidden_sectors = 0;
};

// Bytes per sector a volume may have; anything else is a geometry failure.
bool valid_bytes_per_sector(DWORD bytes_per_sector);

struct Fat32Layout {
    DWORD total_sectors = 0;
    DWORD bytes_per_sector = 0;
    DWORD sectors_per_cluster = 0;
    DWORD fat_size = 0;          // sectors per FAT
    DWORD user_area_size = 0;    // sectors after the FATs
    DWORD cluster_count = 0;
    uint64_t fat_needed = 0;     // sectors that hold entries 0 .. cluster_count + 1
    DWORD system_area_size = 0;  // sectors zeroed: reserved, both FATs and the root cluster
    DWORD fat_start(DWORD copy) const { return fat32_reserved_sectors + copy * fat_size; }
    DWORD root_sector() const { return fat32_reserved_sectors + fat32_number_of_fats * fat_size; }
};

// The layout for a volume and a cluster size (0: by size), or the error text
// that refuses it, checked in the formatter's order: too small, too big,
// cluster ceiling, cluster floor, FAT too short.
struct Fat32Plan {
    std::optional<Fat32Layout> layout;
    const wchar_t* error = nullptr;
};
Fat32Plan PlanFat32Layout(const VolumeFacts& facts, DWORD sectors_per_cluster);

// The sector images, each written into `sector` (bytes_per_sector long, any
// previous contents overwritten).
void BuildBootSector(uint8_t* sector, const Fat32Layout& layout, const VolumeFacts& facts, DWORD volume_id);
void BuildFsInfoSector(uint8_t* sector, const Fat32Layout& layout);
void BuildFirstFatSector(uint8_t* sector, DWORD bytes_per_sector);
// The first sector of the root directory: only the volume-label entry.
void BuildRootLabelSector(uint8_t* sector, DWORD bytes_per_sector);

} // namespace tools
