/*
 * Calculates FAT32 layouts and fills sector buffers, with no I/O. PlanFat32Layout turns volume
 * facts and an optional cluster size into a Fat32Layout or an error text. The Build functions fill
 * buffers of bytes_per_sector that the formatter writes, and they write at offsets up to 511, so a
 * buffer must hold at least 512 bytes. local_time_now and GetVolumeId supply the boot sector's
 * volume id.
 */
#include "tools/Fat32Layout.h"

#include "platform/base/byte_writer.h"

#include <cstring>
#include <ctime>
#include <sys/time.h>

namespace tools {

namespace {

constexpr uint64_t megabyte = 1048576;
constexpr BYTE boot_signature[2] = { 0x55, 0xAA };
constexpr DWORD fsinfo_lead_signature = 0x41615252;
constexpr DWORD fsinfo_struct_signature = 0x61417272;
constexpr DWORD fsinfo_trail_signature = 0xAA550000;
constexpr DWORD first_free_cluster = 3; // the root directory holds cluster 2
constexpr BYTE attribute_volume_id = 0x08;

using platform::store16le;
using platform::store32le;

// Powers of two from 1 to 128, the only sizes the boot sector's one byte can hold.
bool is_cluster_size(DWORD sectors_per_cluster)
{
    return sectors_per_cluster >= 1 && sectors_per_cluster <= 128 && (sectors_per_cluster & (sectors_per_cluster - 1)) == 0;
}

} // namespace

// Divides the data sectors' FAT bytes by a cluster's bytes plus one entry per FAT, then adds one.
// E.g. (1000000, 32, 8, 2, 512): 3999872 / 4104 = 974, plus 1 gives 975 sectors.
DWORD GetFatSizeSectors(DWORD total_sectors, DWORD reserved_sectors, DWORD sectors_per_cluster, DWORD number_of_fats,
    DWORD bytes_per_sector)
{
    const uint64_t fat_element_size = 4;
    DWORD data_sectors = total_sectors - reserved_sectors;
    DWORD cluster_bytes = sectors_per_cluster * bytes_per_sector;
    uint64_t numerator = fat_element_size * data_sectors;
    uint64_t denominator = uint64_t { cluster_bytes } + fat_element_size * number_of_fats;
    return static_cast<DWORD>(numerator / denominator + 1);
}

// Picks the cluster size from whole megabytes by thresholds. E.g. 15931539456 bytes is 15193 MB,
// over 8192, so 8 KB is 16 sectors at 512 bytes. 512 MB or less, or a zero sector size, gives 1.
BYTE GetDefaultSectorsPerCluster(LONGLONG partition_bytes, DWORD bytes_per_sector)
{
    LONGLONG megabytes = partition_bytes / static_cast<LONGLONG>(megabyte);
    DWORD cluster_kilobytes = 0;
    if (megabytes > 32768)
        cluster_kilobytes = 32;
    else if (megabytes > 16384)
        cluster_kilobytes = 16;
    else if (megabytes > 8192)
        cluster_kilobytes = 8;
    else if (megabytes > 512)
        cluster_kilobytes = 4;
    if (cluster_kilobytes == 0 || bytes_per_sector == 0)
        return 1;
    return static_cast<BYTE>(cluster_kilobytes * 1024 / bytes_per_sector);
}

LocalTime local_time_now()
{
    timeval now {};
    gettimeofday(&now, nullptr);
    tm local {};
    localtime_r(&now.tv_sec, &local);
    LocalTime t;
    t.year = static_cast<WORD>(local.tm_year + 1900);
    t.month = static_cast<WORD>(local.tm_mon + 1);
    t.day = static_cast<WORD>(local.tm_mday);
    t.hour = static_cast<WORD>(local.tm_hour);
    t.minute = static_cast<WORD>(local.tm_min);
    t.second = static_cast<WORD>(local.tm_sec);
    // Only millisecond precision is kept from the microseconds.
    t.milliseconds = static_cast<WORD>(now.tv_usec / 1000);
    return t;
}

// Each half is a wrapping 16-bit sum. The low half is day + month·256 + milliseconds/10 +
// second·256; the high half is minute + hour·256 + year.
DWORD GetVolumeId(const LocalTime& time)
{
    // 16-bit sums that wrap, as the camera's tools make them.
    WORD low = static_cast<WORD>(time.day + (time.month << 8));
    WORD fraction = static_cast<WORD>(time.milliseconds / 10 + (time.second << 8));
    WORD high = static_cast<WORD>(time.minute + (time.hour << 8));
    low = static_cast<WORD>(low + fraction);
    high = static_cast<WORD>(high + time.year);
    return DWORD { low } + (DWORD { high } << 16);
}

bool valid_bytes_per_sector(DWORD bytes_per_sector)
{
    return bytes_per_sector == 512 || bytes_per_sector == 1024 || bytes_per_sector == 2048 || bytes_per_sector == 4096;
}

Fat32Plan PlanFat32Layout(const VolumeFacts& facts, DWORD sectors_per_cluster)
{
    Fat32Plan plan;
    if (!valid_bytes_per_sector(facts.bytes_per_sector)) {
        plan.error = text_geometry_failed;
        return plan;
    }
    // Whole sectors only; a partial last sector is dropped.
    uint64_t total = facts.length_bytes / facts.bytes_per_sector;
    if (total < fat32_min_sectors) {
        plan.error = text_too_small;
        return plan;
    }
    // The count must fit the boot sector's 32-bit total.
    if (total >= 0xFFFFFFFFull) {
        plan.error = text_too_big;
        return plan;
    }
    Fat32Layout l;
    l.total_sectors = static_cast<DWORD>(total);
    l.bytes_per_sector = facts.bytes_per_sector;
    l.sectors_per_cluster = sectors_per_cluster != 0
        ? sectors_per_cluster
        : GetDefaultSectorsPerCluster(static_cast<LONGLONG>(facts.length_bytes), facts.bytes_per_sector);
    // The boot sector holds one byte; a size that is not a power of two up to
    // 128 would be stored as something else (256 as 0) and divide by zero.
    if (!is_cluster_size(l.sectors_per_cluster)) {
        plan.error = text_too_few_clusters;
        return plan;
    }
    l.fat_size = GetFatSizeSectors(l.total_sectors, fat32_reserved_sectors, l.sectors_per_cluster,
        fat32_number_of_fats, l.bytes_per_sector);
    // Rerun after every growth of the FAT, since a larger FAT shrinks the user area and the
    // cluster count.
    auto recompute = [&] {
        l.user_area_size = l.total_sectors - fat32_reserved_sectors - fat32_number_of_fats * l.fat_size;
        l.cluster_count = l.user_area_size / l.sectors_per_cluster;
    };
    recompute();
    // The FAT holds entries 0 and 1 before the first cluster's; the size
    // formula leaves them out, so it can come one entry short of the last cluster.
    while ((uint64_t { l.cluster_count } + 2) * 4 > uint64_t { l.fat_size } * l.bytes_per_sector) {
        ++l.fat_size;
        recompute();
    }
    // Rounds up: the whole sectors that the entries for every cluster plus two take.
    l.fat_needed = ((uint64_t { l.cluster_count } + 2) * 4 + l.bytes_per_sector - 1) / l.bytes_per_sector;
    // Both FATs, the reserved sectors and one cluster for the root directory; this is the span the
    // formatter zeroes.
    l.system_area_size = fat32_number_of_fats * l.fat_size + fat32_reserved_sectors + l.sectors_per_cluster;
    // Checked in this order, and only the first match is reported. The layout is returned even
    // with an error.
    if (l.cluster_count > fat32_max_clusters)
        plan.error = text_too_many_clusters;
    else if (l.cluster_count < fat32_min_clusters)
        plan.error = text_too_few_clusters;
    else if (l.fat_needed > l.fat_size)
        plan.error = text_fat_too_big;
    plan.layout = l;
    return plan;
}

void BuildBootSector(uint8_t* s, const Fat32Layout& layout, const VolumeFacts& facts, DWORD volume_id)
{
    std::memset(s, 0, layout.bytes_per_sector);
    s[0] = 0xEB;
    s[1] = 0x58;
    s[2] = 0x90;
    std::memcpy(s + 3, "MSWIN4.1", 8);
    store16le(s + 11, layout.bytes_per_sector);
    s[13] = static_cast<uint8_t>(layout.sectors_per_cluster);
    store16le(s + 14, fat32_reserved_sectors);
    s[16] = static_cast<uint8_t>(fat32_number_of_fats);
    s[21] = fat32_media;
    // Only the low 16 bits of geometry fit these fields.
    store16le(s + 24, facts.sectors_per_track & 0xFFFF);
    store16le(s + 26, facts.heads & 0xFFFF);
    store32le(s + 28, facts.hidden_sectors);
    store32le(s + 32, layout.total_sectors);
    store32le(s + 36, layout.fat_size);
    store32le(s + 44, fat32_root_cluster);
    store16le(s + 48, fat32_fsinfo_sector);
    store16le(s + 50, fat32_backup_boot_sector);
    s[64] = 0x80;
    s[66] = 0x29;
    store32le(s + 67, volume_id);
    // The camera reads "T7W" padded with zero bytes here; the visible label is
    // the root directory's entry.
    std::memcpy(s + 71, "T7W", 3);
    std::memcpy(s + 82, "FAT32   ", 8);
    // The signature always sits at 510, and again at the end of a larger sector.
    std::memcpy(s + 510, boot_signature, 2);
    if (layout.bytes_per_sector > 512)
        std::memcpy(s + layout.bytes_per_sector - 2, boot_signature, 2);
}

void BuildFsInfoSector(uint8_t* s, const Fat32Layout& layout)
{
    std::memset(s, 0, layout.bytes_per_sector);
    store32le(s + 0, fsinfo_lead_signature);
    store32le(s + 484, fsinfo_struct_signature);
    // Every cluster except the root's is free, and 3 is the search hint.
    store32le(s + 488, layout.cluster_count - 1);
    store32le(s + 492, first_free_cluster);
    store32le(s + 508, fsinfo_trail_signature);
}

void BuildFirstFatSector(uint8_t* s, DWORD bytes_per_sector)
{
    std::memset(s, 0, bytes_per_sector);
    // Entry 0 carries the fixed marker; entries 1 and 2 mark chain ends.
    store32le(s + 0, 0x0FFFFFF8);
    store32le(s + 4, fat32_end_of_chain);
    store32le(s + 8, fat32_end_of_chain); // the root directory's one cluster
}

void BuildRootLabelSector(uint8_t* s, DWORD bytes_per_sector)
{
    std::memset(s, 0, bytes_per_sector);
    // Pads the 11-byte name with spaces, then copies the label over it without its terminator.
    std::memset(s, ' ', 11);
    std::memcpy(s, fat32_volume_label, sizeof(fat32_volume_label) - 1);
    s[11] = attribute_volume_id;
}

} // namespace tools
