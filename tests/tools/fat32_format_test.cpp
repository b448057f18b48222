// FormatFat32Volume on image files reached through a drive letter, checked by
// independent readers: fsck.fat, mtools and blkid.
#include "platform/system/volumes.h"
#include "tests/tools/card_image.h"
#include "tools/Fat32Format.h"
#include "tools/ImageCardMachine.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

using namespace rovana::test;
using namespace tools;
namespace fs = std::filesystem;

// Passed as the hooks' clock in format_image so every format gets the same volume id.
const LocalTime format_time { 2026, 12, 13, 9, 41, 30, 560 };
// GetVolumeId's result for format_time. blkid prints it as its two 16-bit halves, 1113-2A45.
const DWORD format_volume_id = 0x11132A45;
constexpr uint64_t MiB = 1 << 20;

bool have_readers()
{
    return have_program("fsck.fat") && have_program("mdir") && have_program("blkid") && have_program("sfdisk");
}

// Formats the image (or its partition) through a machine whose card it is.
struct ImageFormat {
    // progress collects every percentage reported. text is FormatFat32Volume's message, empty on
    // success.
    std::vector<int> progress;
    std::wstring text;
};

// context is the ImageFormat that format_image passes as FormatFat32Volume's first argument.
void record_progress(void* context, int percent) { static_cast<ImageFormat*>(context)->progress.push_back(percent); }

// The machine, volume table and hooks are all scoped to this call. An unmount hook the caller did
// not give defaults to success, and the lowercase letter is used.
ImageFormat format_image(const fs::path& image, int partition, DWORD spc, FormatHooks hooks = {})
{
    ImageCardMachine machine(image.string(), partition);
    EXPECT_TRUE(machine.ok());
    platform::VolumeTable table(machine.roots());
    platform::ScopedSystemVolumeTable scoped(table);
    hooks.now = [] { return format_time; };
    if (!hooks.unmount)
        hooks.unmount = [](const std::string&) { return 0; };
    ScopedFormatHooks scoped_hooks(hooks);
    ImageFormat result;
    result.text = FormatFat32Volume(&result, L'd', spc, record_progress);
    return result;
}

struct RoundTripCase {
    const char* name;
    uint64_t bytes;
    CardTable table;
    DWORD spc;
    DWORD expected_spc;
};

TEST(Fat32Format, RoundTripThroughIndependentReaders)
{
    if (!have_readers())
        GTEST_SKIP() << "fsck.fat, mtools, blkid or sfdisk missing";
    // The mbr case requests 0, so size decides: 300 MiB gets 1 sector per cluster. The other two
    // keep what they request.
    const RoundTripCase cases[] = {
        { "whole", 2200 * MiB, CardTable::none, 64, 64 },
        { "mbr", 300 * MiB, CardTable::mbr, 0, 1 },
        { "gpt", 300 * MiB, CardTable::gpt, 8, 8 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        fs::path image = make_card_image(dir, std::string(c.name) + ".img", c.bytes, c.table);
        // A partition starts 1 MiB in, which is the 2,048 hidden sectors expected in the boot
        // sector.
        uint64_t offset = c.table == CardTable::none ? 0 : MiB;
        std::string sector0_before = read_bytes(image, 0, 512);
        // Sectors 1 to 33 are where a GPT header and its entry array sit, so comparing them shows
        // the format left the table alone.
        std::string gpt_before = read_bytes(image, 512, 33 * 512);
        // A recording's bytes in the data area, past the root cluster: never touched.
        const uint64_t marker_at = offset + 200 * MiB;
        write_bytes(image, marker_at, "recording");

        ImageFormat result = format_image(image, c.table == CardTable::none ? 0 : 1, c.spc);
        ASSERT_EQ(result.text, L"");
        EXPECT_EQ(read_bytes(image, marker_at, 9), "recording");

        std::string boot = read_bytes(image, offset, 512);
        uint32_t total = le32(boot, 32), fat_size = le32(boot, 36);
        DWORD spc = static_cast<uint8_t>(boot[13]);
        EXPECT_EQ(spc, c.expected_spc);
        // 300 MiB is 614,400 sectors; less the 2,048 before the partition gives the MBR case's
        // 612,352. The GPT partition is 2,048 sectors shorter again.
        EXPECT_EQ(uint64_t { total } * 512, c.table == CardTable::none ? c.bytes : (c.table == CardTable::mbr ? 612352 : 610304) * 512ull);
        EXPECT_EQ(le32(boot, 28), c.table == CardTable::none ? 0u : 2048u);
        EXPECT_EQ(le32(boot, 67), format_volume_id);
        // Data clusters are whatever is left after 32 reserved sectors and two FATs, divided by
        // the cluster size and rounded down.
        uint32_t clusters = (total - 32 - 2 * fat_size) / spc;
        // The backup boot sector is at sector 6, and FSInfo at sector 1 has its copy at sector 7.
        EXPECT_EQ(read_bytes(image, offset + 6 * 512, 512), boot);
        std::string info = read_bytes(image, offset + 512, 512);
        EXPECT_EQ(read_bytes(image, offset + 7 * 512, 512), info);
        // One cluster fewer than the total is free, because the root directory holds cluster 2.
        // The next-free hint is 3.
        EXPECT_EQ(le32(info, 488), clusters - 1);
        EXPECT_EQ(le32(info, 492), 3u);
        // Both FAT copies start the same way: the media entry, the reserved entry and end-of-chain
        // for the root cluster, with zeros after them.
        for (uint64_t fat : { uint64_t { 32 }, uint64_t { 32 } + fat_size }) {
            std::string first = read_bytes(image, offset + fat * 512, 512);
            EXPECT_EQ(le32(first, 0), 0x0FFFFFF8u);
            EXPECT_EQ(le32(first, 4), 0x0FFFFFFFu);
            EXPECT_EQ(le32(first, 8), 0x0FFFFFFFu);
            EXPECT_EQ(first.substr(12), std::string(500, '\0'));
        }
        // The root directory is cluster 2, the first sector after the two FATs. Its first entry is
        // an 11-byte name followed by attribute 0x08, a volume label.
        std::string root = read_bytes(image, offset + (32 + 2ull * fat_size) * 512, 64);
        EXPECT_EQ(root.substr(0, 12), std::string("Quenda_FHD \x08", 12));

        // Sector 0 of a table: MBR type byte 0x0C only; a GPT is left as it was.
        std::string sector0 = read_bytes(image, 0, 512);
        if (c.table == CardTable::mbr) {
            EXPECT_EQ(static_cast<uint8_t>(sector0[450]), 0x0C);
            // The partition type byte is at 446 + 4. After checking it, the old byte is put back
            // so the whole-sector comparison allows no other change.
            sector0[450] = sector0_before[450];
        }
        if (c.table != CardTable::none) {
            EXPECT_EQ(sector0, sector0_before);
            EXPECT_EQ(read_bytes(image, 512, 33 * 512), gpt_before);
        }

        // fsck.fat has no offset: it reads a sparse copy of the partition.
        fs::path volume = image;
        if (offset) {
            volume = dir / "volume.img";
            extract_sparse(image, offset, uint64_t { total } * 512, volume);
        }
        std::string report;
        // Exit status 1 is expected. The report is searched only after without_label_complaints
        // has filtered it.
        EXPECT_EQ(run_with_output({ "fsck.fat", "-n", "-v", volume.string() }, &report), 1) << report;
        std::string kept = without_label_complaints(report);
        EXPECT_NE(kept.find(std::to_string(spc * 512) + " bytes per cluster"), std::string::npos) << kept;
        EXPECT_NE(kept.find(std::to_string(clusters) + " data clusters"), std::string::npos) << kept;
        EXPECT_EQ(kept.find("Filesystem has"), std::string::npos) << kept;
        EXPECT_EQ(kept.find("differ"), std::string::npos) << kept;
        // The label entry, in the root directory's one cluster.
        EXPECT_NE(kept.find(": 1 files, 1/" + std::to_string(clusters) + " clusters"), std::string::npos) << kept;

        std::string listing;
        // mtools reads a partition through the image@@offset form, here 1M.
        std::string drive = offset ? image.string() + "@@1M" : image.string();
        EXPECT_EQ(run_with_output({ "mdir", "-i", drive, "::/" }, &listing), 0) << listing;
        EXPECT_NE(listing.find("Volume in drive : is Quenda_FHD"), std::string::npos) << listing;
        EXPECT_NE(listing.find("No files"), std::string::npos) << listing;
        uint64_t free_bytes = uint64_t { clusters - 1 } * spc * 512;
        std::string listed_free;
        // Keeps only the digits between "No files" and " bytes free", so digit-group separators in
        // the listing do not matter.
        for (char ch : listing.substr(0, listing.find(" bytes free")).substr(listing.find("No files") + 8))
            if (ch >= '0' && ch <= '9')
                listed_free += ch;
        EXPECT_EQ(listed_free, std::to_string(free_bytes)) << listing;

        std::string probe;
        std::vector<std::string> blkid = { "blkid", "-p" };
        if (offset)
            blkid.insert(blkid.end(), { "-O", std::to_string(offset) });
        blkid.push_back(image.string());
        EXPECT_EQ(run_with_output(blkid, &probe), 0) << probe;
        for (const char* tag : { "LABEL_FATBOOT=\"T7W\"", "LABEL=\"Quenda_FHD\"", "VERSION=\"FAT32\"", "UUID=\"1113-2A45\"" })
            EXPECT_NE(probe.find(tag), std::string::npos) << tag << " in " << probe;
    }
}

TEST(Fat32Format, ProgressRisesFromZeroToOneHundred)
{
    TempDir dir;
    // Default clusters on 4 GB: a system area of about 8,200 sectors, 65 bursts.
    fs::path image = make_card_image(dir, "card.img", 4096 * MiB);
    // Partition 0 formats the whole image, with the default cluster size.
    ImageFormat result = format_image(image, 0, 0);
    ASSERT_EQ(result.text, L"");
    ASSERT_FALSE(result.progress.empty());
    EXPECT_EQ(result.progress.front(), 0);
    EXPECT_EQ(result.progress.back(), 100);
    // Strictly rising values from 0 to 100 can number at most 101.
    EXPECT_LE(result.progress.size(), 101u);
    for (size_t i = 1; i < result.progress.size(); ++i)
        EXPECT_LT(result.progress[i - 1], result.progress[i]);

    // No context: never called.
    ImageCardMachine machine(image.string());
    platform::VolumeTable table(machine.roots());
    platform::ScopedSystemVolumeTable scoped(table);
    FormatHooks hooks;
    hooks.unmount = [](const std::string&) { return 0; };
    ScopedFormatHooks scoped_hooks(hooks);
    // Static so the captureless lambda, which must convert to a plain function pointer, can still
    // count its calls.
    static int calls;
    calls = 0;
    EXPECT_EQ(FormatFat32Volume(nullptr, L'D', 0, [](void*, int) { ++calls; }), L"");
    EXPECT_EQ(calls, 0);
}

} // namespace

namespace {

TEST(Fat32Format, TheTableReadsTheLabelOfAVolumeWithoutALink)
{
    TempDir dir;
    fs::path image = make_card_image(dir, "card.img", 40 * MiB);
    ImageCardMachine machine(image.string());
    EXPECT_EQ(platform::VolumeTable(machine.roots()).find(L'D')->label, L"");
    {
        platform::VolumeTable table(machine.roots());
        platform::ScopedSystemVolumeTable scoped(table);
        FormatHooks hooks;
        hooks.unmount = [](const std::string&) { return 0; };
        ScopedFormatHooks scoped_hooks(hooks);
        ASSERT_EQ(FormatFat32Volume(nullptr, L'D', 1, nullptr), L"");
    }
    EXPECT_EQ(platform::VolumeTable(machine.roots()).find(L'D')->label, L"Quenda_FHD");
    // Without the root entry the boot sector's field is the label.
    std::string boot = read_bytes(image, 0, 512);
    // Requesting 1 sector per cluster puts the whole root directory in the sector after the two
    // FATs. Zeroing its first 32 bytes removes the label entry, so the table must fall back to the
    // boot sector's label at byte 71.
    uint64_t root = (32 + 2ull * le32(boot, 36)) * 512;
    write_bytes(image, root, std::string(32, '\0'));
    EXPECT_EQ(platform::VolumeTable(machine.roots()).find(L'D')->label, L"T7W");
}

} // namespace
