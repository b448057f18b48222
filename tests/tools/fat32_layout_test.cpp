// The layout the formatter computes, and its sector images, without a device.
#include "tools/Fat32Layout.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

using namespace tools;

uint32_t get32(const std::vector<uint8_t>& s, size_t at)
{
    // The top byte is widened to uint32 before the shift by 24. Otherwise a byte of 0x80 or more
    // would be shifted into int's sign bit.
    return s[at] | (s[at + 1] << 8) | (s[at + 2] << 16) | (uint32_t { s[at + 3] } << 24);
}
uint16_t get16(const std::vector<uint8_t>& s, size_t at) { return static_cast<uint16_t>(s[at] | (s[at + 1] << 8)); }

struct LayoutCase {
    uint64_t sectors;
    DWORD bytes_per_sector;
    DWORD requested_spc;
    DWORD spc, fat_size, cluster_count;
    uint64_t fat_needed;
    DWORD system_area, fat2_start;
    const wchar_t* error;
};

TEST(Fat32Layout, TableOfVolumes)
{
    const uint64_t mb = 2048; // 512-byte sectors per megabyte
    // In the 32 GB case, (62,333,952 - 32 - 2 * 7,608) / 64 rounds down to 973,729 clusters. The
    // system area is 32 + 15,216 + 64 = 15,312: reserved sectors, two FATs and the root cluster.
    const LayoutCase cases[] = {
        // A 32 GB card at 64 sectors per cluster.
        { 62333952, 512, 64, 64, 7608, 973729, 7608, 15312, 7640, nullptr },
        // 2 GB: too few clusters at 64, 8 by size.
        { 4194304, 512, 64, 64, 512, 65519, 512, 1120, 544, text_too_few_clusters },
        { 4194304, 512, 0, 8, 4088, 523262, 4088, 8216, 4120, nullptr },
        { 65535, 512, 0, 0, 0, 0, 0, 0, 0, text_too_small },
        { 0xFFFFFFFFull, 512, 0, 0, 0, 0, 0, 0, 0, text_too_big },
        // Cluster size by size: exactly 512 MB stays at 1 sector; 32,768 MB
        // gets 16 KiB clusters and one megabyte more 32 KiB.
        { 512 * mb, 512, 0, 1, 8066, 1032412, 8066, 16165, 8098, nullptr },
        { 32769 * mb, 512, 0, 64, 8191, 1048351, 8191, 16478, 8223, nullptr },
        // 32,768 MB: the size formula leaves out entries 0 and 1, so 16,376
        // sectors would hold only 2,096,126 of the 2,096,127 cluster entries.
        { 32768 * mb, 512, 0, 32, 16377, 2096127, 16377, 32818, 16409, nullptr },
        // 4096-byte sectors keep 64 sectors per cluster (256 KiB clusters).
        { 62333952 / 8, 4096, 64, 64, 119, 121741, 119, 334, 151, nullptr },
        // At 1 sector per cluster a 130 GiB volume would reach the reserved cluster numbers.
        { 272629782, 512, 1, 1, 2097152, 0x0FFFFFF6, 2097152, 4194337, 2097184, text_too_many_clusters },
        // Geometry the formatter cannot use.
        { 62333952, 520, 64, 0, 0, 0, 0, 0, 0, text_geometry_failed },
        { 62333952, 0, 64, 0, 0, 0, 0, 0, 0, text_geometry_failed },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.sectors << " sectors of " << c.bytes_per_sector << ", spc " << c.requested_spc);
        VolumeFacts facts;
        facts.bytes_per_sector = c.bytes_per_sector;
        // When the sector size is 0, a multiplier of 1 keeps the length nonzero, so the refusal
        // comes from the geometry alone.
        facts.length_bytes = c.sectors * (c.bytes_per_sector ? c.bytes_per_sector : 1);
        Fat32Plan plan = PlanFat32Layout(facts, c.requested_spc);
        if (c.error)
            EXPECT_STREQ(plan.error, c.error);
        else
            EXPECT_EQ(plan.error, nullptr);
        // Only cases with spc 0 skip the checks. The too-few and too-many cluster cases still have
        // a layout, which is checked with their error.
        if (c.spc == 0)
            continue; // refused before any layout
        ASSERT_TRUE(plan.layout);
        const Fat32Layout& l = *plan.layout;
        EXPECT_EQ(l.sectors_per_cluster, c.spc);
        EXPECT_EQ(l.cluster_count, c.cluster_count);
        EXPECT_EQ(l.fat_size, c.fat_size);
        EXPECT_EQ(l.fat_needed, c.fat_needed);
        EXPECT_EQ(l.system_area_size, c.system_area);
        EXPECT_EQ(l.fat_start(0), 32u);
        EXPECT_EQ(l.fat_start(1), c.fat2_start);
        // Every cluster has its FAT entry.
        EXPECT_GE(uint64_t { l.fat_size } * l.bytes_per_sector, (uint64_t { l.cluster_count } + 2) * 4);
    }
}

TEST(Fat32Layout, SizeFormulaAndDefaults)
{
    EXPECT_EQ(GetFatSizeSectors(62333952, 32, 64, 2, 512), 7608u);
    // 16,376 sectors hold 16,376 * 128 = 2,096,128 entries. The table case needs 2,096,127 + 2 =
    // 2,096,129, one more.
    EXPECT_EQ(GetFatSizeSectors(67108864, 32, 32, 2, 512), 16376u);
    struct {
        LONGLONG bytes;
        DWORD bps;
        BYTE spc;
    } defaults[] = {
        { 512LL << 20, 512, 1 }, { (512LL << 20) + (1 << 20), 512, 8 }, { 8192LL << 20, 512, 8 },
        { 8193LL << 20, 512, 16 }, { 16385LL << 20, 512, 32 }, { 32769LL << 20, 512, 64 },
        { 32769LL << 20, 4096, 8 }, { 600LL << 20, 4096, 1 }, { 600LL << 20, 2048, 2 },
    };
    // The default is a cluster size in bytes: at 600 MiB, 4 KiB is 1 sector of 4096 or 2 of 2048.
    // Likewise 32 KiB is 64 sectors of 512 or 8 of 4096.
    for (const auto& d : defaults)
        EXPECT_EQ(GetDefaultSectorsPerCluster(d.bytes, d.bps), d.spc) << d.bytes << " bytes, " << d.bps;
}

TEST(Fat32Layout, VolumeIdFromTheLocalTime)
{
    // low = day + month*256 + ms/10 + second*256; high = minute + hour*256 + year.
    EXPECT_EQ(GetVolumeId({ 2026, 12, 13, 9, 41, 30, 560 }), 0x11132A45u);
    // The 16-bit sums wrap.
    EXPECT_EQ(GetVolumeId({ 65535, 255, 255, 255, 255, 255, 999 }), 0xFFFEFF62u);
}

TEST(Fat32Layout, SectorImages)
{
    for (DWORD bps : { 512u, 4096u }) {
        SCOPED_TRACE(bps);
        VolumeFacts facts;
        facts.bytes_per_sector = bps;
        facts.length_bytes = uint64_t { 62333952 } * 512;
        facts.hidden_sectors = 2048;
        Fat32Plan plan = PlanFat32Layout(facts, 64);
        ASSERT_TRUE(plan.layout);
        const Fat32Layout& l = *plan.layout;
        // Filling with 0xCC makes any byte a builder leaves unwritten show up as nonzero.
        std::vector<uint8_t> boot(bps, 0xCC), info(bps, 0xCC), fat(bps, 0xCC), root(bps, 0xCC);
        BuildBootSector(boot.data(), l, facts, 0x12345678);
        BuildFsInfoSector(info.data(), l);
        BuildFirstFatSector(fat.data(), bps);
        BuildRootLabelSector(root.data(), bps);

        const uint8_t head[] = { 0xEB, 0x58, 0x90, 'M', 'S', 'W', 'I', 'N', '4', '.', '1' };
        EXPECT_EQ(std::memcmp(boot.data(), head, sizeof head), 0);
        EXPECT_EQ(get16(boot, 11), bps);
        EXPECT_EQ(boot[13], 64);
        EXPECT_EQ(get16(boot, 14), 32);
        EXPECT_EQ(boot[16], 2);
        // The 16-bit root-entry count, 16-bit total and 16-bit FAT size are all 0, as FAT32
        // requires, so their sum must be 0.
        EXPECT_EQ(get16(boot, 17) + get16(boot, 19) + get16(boot, 22), 0);
        EXPECT_EQ(boot[21], 0xF8);
        EXPECT_EQ(get16(boot, 24), 63);
        EXPECT_EQ(get16(boot, 26), 255);
        EXPECT_EQ(get32(boot, 28), 2048u);
        EXPECT_EQ(get32(boot, 32), l.total_sectors);
        EXPECT_EQ(get32(boot, 36), l.fat_size);
        // Root cluster 2, FSInfo at sector 1 and backup boot sector at sector 6.
        EXPECT_EQ(get32(boot, 44), 2u);
        EXPECT_EQ(get16(boot, 48), 1);
        EXPECT_EQ(get16(boot, 50), 6);
        EXPECT_EQ(boot[64], 0x80);
        EXPECT_EQ(boot[66], 0x29);
        EXPECT_EQ(get32(boot, 67), 0x12345678u);
        EXPECT_EQ(std::memcmp(boot.data() + 71, "T7W\0\0\0\0\0\0\0\0FAT32   ", 19), 0);
        EXPECT_EQ(boot[510], 0x55);
        EXPECT_EQ(boot[511], 0xAA);
        EXPECT_EQ(boot[bps - 2], 0x55);
        EXPECT_EQ(boot[bps - 1], 0xAA);
        size_t nonzero = 0;
        for (size_t i = 90; i < bps; ++i)
            nonzero += boot[i] != 0;
        // From byte 90 to the end only the 0x55 0xAA signatures are nonzero: one pair at 512
        // bytes, where the two positions coincide, and two pairs at 4096.
        EXPECT_EQ(nonzero, bps > 512 ? 4u : 2u);

        EXPECT_EQ(std::memcmp(info.data(), "RRaA", 4), 0);
        EXPECT_EQ(std::memcmp(info.data() + 484, "rrAa", 4), 0);
        EXPECT_EQ(get32(info, 488), l.cluster_count - 1);
        EXPECT_EQ(get32(info, 492), 3u);
        EXPECT_EQ(get32(info, 508), 0xAA550000u);
        // The trail signature sits at 508 in every sector size, so a 4096-byte sector's last byte
        // is 0.
        EXPECT_EQ(info[bps - 1], bps > 512 ? 0 : 0xAA);

        EXPECT_EQ(get32(fat, 0), 0x0FFFFFF8u);
        EXPECT_EQ(get32(fat, 4), 0x0FFFFFFFu);
        EXPECT_EQ(get32(fat, 8), 0x0FFFFFFFu);
        EXPECT_EQ(get32(fat, 12), 0u);
        EXPECT_EQ(fat[bps - 1], 0);

        EXPECT_EQ(std::memcmp(root.data(), "Quenda_FHD \x08", 12), 0);
        // The zero second entry ends the directory after the label.
        EXPECT_EQ(root[32], 0);
    }
}

} // namespace
