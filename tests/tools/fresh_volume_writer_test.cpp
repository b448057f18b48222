// Files written onto a just-formatted card without mounting it, read back by mtools and fsck.fat.
#include "platform/system/volumes.h"
#include "tests/tools/card_image.h"
#include "tools/CardVolume.h"
#include "tools/Fat32Format.h"
#include "tools/FreshVolumeWriter.h"
#include "tools/ImageCardMachine.h"

#include <gtest/gtest.h>

namespace {

using namespace rovana::test;
using namespace tools;
namespace fs = std::filesystem;

constexpr uint64_t MiB = 1 << 20;
// A fixed local time handed to every writer, so the times written into the directory entries do
// not depend on when the test runs.
const LocalTime write_time { 2026, 12, 13, 9, 41, 30, 0 };

TEST(FreshVolumeWriter, ShortNamesAndChecksums)
{
    // Each case gives a name, the short names already taken in its folder, the expected
    // space-padded 11-character short name, whether a long-name entry is needed, and the case
    // flags. A name that is wholly lower case in each part, like "config.txt", needs no long name
    // and gets 0x18, and "notes.TXT" gets 0x08. Mixed case within a part, a base longer than eight
    // characters, a taken short name or a character like '+' forces a long name, and "~1" moves to
    // "~2" when "~1" is taken.
    struct {
        const char* name;
        std::vector<std::string> taken;
        const char* short_name;
        bool long_name;
        BYTE flags;
    } cases[] = {
        { "config.txt", {}, "CONFIG  TXT", false, 0x18 },
        { "README", {}, "README     ", false, 0x00 },
        { "Readme.TXT", {}, "README  TXT", true, 0x00 },
        { "data.Bin", {}, "DATA    BIN", true, 0x00 },
        { "notes.TXT", {}, "NOTES   TXT", false, 0x08 },
        { "RTC_time.ini", {}, "RTC_TIMEINI", true, 0x00 },
        { "SD_format_time.ini", {}, "SD_FOR~1INI", true, 0x00 },
        { "SD_format_time.ini", { "SD_FOR~1INI" }, "SD_FOR~2INI", true, 0x00 },
        { "Parameter", {}, "PARAME~1   ", true, 0x00 },
        { "config.txt", { "CONFIG  TXT" }, "CONFIG~1TXT", true, 0x00 },
        { "a+b.txt", {}, "A_B~1   TXT", true, 0x00 },
    };
    for (const auto& c : cases) {
        ShortName s = MakeShortName(c.name, c.taken);
        EXPECT_EQ(std::string(s.name, 11), c.short_name) << c.name;
        EXPECT_EQ(s.needs_long_name, c.long_name) << c.name;
        EXPECT_EQ(s.case_flags, c.flags) << c.name;
    }
    // The checksum that long-name entries carry for their short name, pinned for one name.
    EXPECT_EQ(LongNameChecksum("SD_FOR~1INI"), 0xE9);
}

TEST(FreshVolumeWriter, WritesTheCameraFilesOntoAFreshCard)
{
    if (!have_program("mtype") || !have_program("fsck.fat") || !have_program("sfdisk"))
        GTEST_SKIP() << "mtools, fsck.fat or sfdisk missing";
    TempDir dir;
    // The 300 MiB image gets an MBR partition table, so the FAT volume sits inside a partition and
    // not at offset 0.
    fs::path image = make_card_image(dir, "card.img", 300 * MiB, CardTable::mbr);
    ImageCardMachine machine(image.string(), 1);
    // The table built from the machine's roots is installed for this scope, so drive letter D
    // resolves to the image's partition for both the formatter and open_card_volume.
    platform::VolumeTable table(machine.roots());
    platform::ScopedSystemVolumeTable scoped(table);
    FormatHooks hooks;
    // Nothing is really mounted, so the formatter's unmount step only reports success.
    hooks.unmount = [](const std::string&) { return 0; };
    ScopedFormatHooks scoped_hooks(hooks);
    // One sector per cluster: config.txt takes a chain of clusters.
    ASSERT_EQ(FormatFat32Volume(nullptr, L'D', 1, nullptr), L"");

    std::string config;
    for (int i = 0; i < 100; ++i)
        config += "key" + std::to_string(i) + "=" + std::to_string(i * 7) + "\r\n";
    const std::string rtc = "[RTC]\r\ntime=2026-12-13 09:41:30\r\n";
    const std::string format_time = "2026/12/13 09:41:30";
    {
        CardVolume card = open_card_volume(L'D');
        FreshVolumeWriter writer(card.target, write_time);
        ASSERT_TRUE(writer.fresh());
        EXPECT_TRUE(writer.add_folder("Parameter"));
        EXPECT_TRUE(writer.add_file("Parameter/config.txt", config));
        EXPECT_TRUE(writer.add_file("Parameter/RTC_time.ini", rtc));
        EXPECT_TRUE(writer.add_file("SD_format_time.ini", format_time));
        EXPECT_TRUE(writer.add_file("empty.txt", ""));
        // Three refusals: a parent folder that was never added, a folder added twice, and a name
        // containing ':'. None of them stops the commit that follows from succeeding.
        EXPECT_FALSE(writer.add_file("Missing/file.txt", "x"));
        EXPECT_FALSE(writer.add_folder("Parameter"));
        EXPECT_FALSE(writer.add_file("bad:name", "x"));
        ASSERT_TRUE(writer.commit());
    }

    // With "@@1M", mtools reads the volume starting 1 MiB into the image, where the partition
    // begins. The extraction for fsck.fat below uses the same offset.
    std::string drive = image.string() + "@@1M";
    std::string out;
    EXPECT_EQ(run_with_output({ "mtype", "-i", drive, "::/Parameter/config.txt" }, &out), 0);
    EXPECT_EQ(out, config);
    EXPECT_EQ(run_with_output({ "mtype", "-i", drive, "::/Parameter/RTC_time.ini" }, &out), 0);
    EXPECT_EQ(out, rtc);
    EXPECT_EQ(run_with_output({ "mtype", "-i", drive, "::/SD_format_time.ini" }, &out), 0);
    EXPECT_EQ(out, format_time);
    EXPECT_EQ(run_with_output({ "mdir", "-i", drive, "::/" }, &out), 0);
    // mdir shows the label, the long name "SD_format_time.ini", and empty.txt only under its
    // padded short form, since an all-lower-case name gets no long entry.
    for (const char* shown : { "Volume in drive : is Quenda_FHD", "Parameter", "SD_format_time.ini", "empty    txt" })
        EXPECT_NE(out.find(shown), std::string::npos) << shown << " in " << out;
    EXPECT_EQ(run_with_output({ "mdir", "-i", drive, "::/Parameter" }, &out), 0);
    // A folder made by the writer must hold its own "." and ".." entries.
    for (const char* shown : { "config   txt", "RTC_time.ini", ".            <DIR>", "..           <DIR>" })
        EXPECT_NE(out.find(shown), std::string::npos) << shown << " in " << out;

    fs::path volume = dir / "volume.img";
    extract_sparse(image, MiB, 612352ull * 512, volume);
    std::string report;
    run_with_output({ "fsck.fat", "-n", "-v", volume.string() }, &report);
    report = without_label_complaints(report);
    // The label, a folder and four files.
    EXPECT_NE(report.find(": 6 files, "), std::string::npos) << report;
    // Any of these words in fsck.fat's report marks a free-count, chain or size problem, so none
    // may appear.
    for (const char* problem : { "Free cluster summary", "Unused", "Orphan", "differ", "Bad", "chain", "truncat" })
        EXPECT_EQ(report.find(problem), std::string::npos) << problem << " in " << report;

    // Written once, it is no longer fresh: a second writer changes nothing.
    std::string before = file_digest(image);
    {
        CardVolume card = open_card_volume(L'D');
        FreshVolumeWriter writer(card.target, write_time);
        // The volume now holds files, so every step is refused, and the image's digest must stay
        // the same.
        EXPECT_FALSE(writer.fresh());
        EXPECT_FALSE(writer.add_file("again.txt", "x"));
        EXPECT_FALSE(writer.commit());
    }
    EXPECT_EQ(file_digest(image), before);
}

TEST(FreshVolumeWriter, RefusesVolumesItDidNotJustMake)
{
    TempDir dir;
    // Both images start unformatted. Only when mkfs.fat is present does "other" become FAT32 with
    // one-sector clusters and the same label, and it must still be refused.
    fs::path blank = make_card_image(dir, "blank.img", 40 * MiB);
    fs::path other = make_card_image(dir, "other.img", 40 * MiB);
    if (have_program("mkfs.fat")) {
        ASSERT_EQ(platform::run_program({ "mkfs.fat", "-F", "32", "-s", "1", "-n", "Quenda_FHD", other.string() }), 0);
    }
    for (const fs::path& image : { blank, other }) {
        std::string before = file_digest(image);
        VolumeTarget target = VolumeTarget::image(image.string());
        FreshVolumeWriter writer(target, write_time);
        EXPECT_FALSE(writer.fresh()) << image;
        EXPECT_FALSE(writer.add_folder("Parameter"));
        EXPECT_FALSE(writer.commit());
        EXPECT_EQ(file_digest(image), before);
    }
}

} // namespace
