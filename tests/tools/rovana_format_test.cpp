// rovana_format, and the formatter's own command-line front end.
#include "platform/system/volumes.h"
#include "tests/support/fake_volumes.h"
#include "tests/tools/card_image.h"
#include "tools/Fat32Format.h"
#include "tools/ImageCardMachine.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <optional>
#include <sys/file.h>
#include <unistd.h>

namespace {

using namespace rovana::test;
using namespace tools;
namespace fs = std::filesystem;

// One mebibyte, 1,048,576 bytes. Because it is uint64_t, products such as 2200 * MiB are computed
// in 64 bits and do not overflow int. MiB + 82 reaches byte 82 of the sector that starts 1 MiB in,
// which is where partition 1 begins in these tables.
constexpr uint64_t MiB = 1 << 20;
// Every command-line error case expects its message followed by exactly this text. Any change to
// the tool's usage line must be copied here.
const std::string kUsage = "usage: rovana_format [-cN] [-SBYTES_PER_SECTOR] [-pPARTITION] [--progress] IMAGE\n";

// The tool's exit code; its standard output and error together in `output`.
int run_format_tool(std::vector<std::string> args, std::string* output)
{
    // The shell runs with "$0" set to the tool's path and "$@" set to the arguments appended
    // below. The quoting passes paths with spaces through unchanged. 2>&1 merges stderr into the
    // captured stdout in order, and exec replaces the shell, so the exit code is the tool's own.
    std::vector<std::string> argv = { "sh", "-c", "exec \"$0\" \"$@\" 2>&1", ROVANA_FORMAT_TOOL };
    argv.insert(argv.end(), args.begin(), args.end());
    return run_with_output(argv, output);
}

TEST(RovanaFormat, FormatsImagesAndReportsErrors)
{
    TempDir dir;
    fs::path whole = make_card_image(dir, "whole.img", 2200 * MiB);
    std::string output;
    // -c64 asks for 64 sectors per cluster, and byte 13 of a FAT boot sector holds that count. The
    // empty output shows that nothing is printed without --progress.
    EXPECT_EQ(run_format_tool({ "-c64", whole.string() }, &output), 0);
    EXPECT_EQ(output, "");
    EXPECT_EQ(static_cast<uint8_t>(read_bytes(whole, 13, 1)[0]), 64);

    EXPECT_EQ(run_format_tool({ "--progress", whole.string() }, &output), 0);
    // An rfind at position 0 is a prefix test, so the output must start with "progress 0" followed
    // by at least one more progress line. The line after checks that a "progress 100" line appears
    // somewhere.
    EXPECT_EQ(output.rfind("progress 0\nprogress ", 0), 0u) << output;
    EXPECT_NE(output.find("\nprogress 100\n"), std::string::npos) << output;
    // The same image is formatted again, now without -c, so the count is chosen from the size:
    // 2200 MiB gives 8 sectors per cluster.
    EXPECT_EQ(static_cast<uint8_t>(read_bytes(whole, 13, 1)[0]), 8); // by size

    if (have_program("sfdisk")) {
        fs::path mbr = make_card_image(dir, "mbr.img", 300 * MiB, CardTable::mbr);
        EXPECT_EQ(run_format_tool({ "-p1", mbr.string() }, &output), 0) << output;
        // Offset 450 is 446 + 4, the type byte of the first MBR partition entry. After -p1 it must
        // be 0x0C, the FAT32 (LBA) type.
        EXPECT_EQ(static_cast<uint8_t>(read_bytes(mbr, 450, 1)[0]), 0x0C);
        EXPECT_EQ(read_bytes(mbr, MiB + 82, 8), "FAT32   ");
    }

    // 65535 sectors of 512 bytes, one short of 64K sectors. Even at one sector per cluster, fewer
    // than 64K clusters fit. That is a formatting failure (exit 1), not a command-line error (exit
    // 2).
    fs::path small = make_card_image(dir, "small.img", 65535 * 512);
    EXPECT_EQ(run_format_tool({ small.string() }, &output), 1);
    EXPECT_EQ(output, "This drive is too small for FAT32 - there must be at least 64K clusters\n");
    // 4096-byte sectors: the signature also ends the sector, fsck.fat reads it.
    EXPECT_EQ(run_format_tool({ "-S4096", whole.string() }, &output), 0) << output;
    // Bytes 11 and 12 hold the little-endian bytes-per-sector field, which must now read 4096.
    EXPECT_EQ(le16(read_bytes(whole, 11, 2), 0), 4096);
    // 4094 is 4096 - 2, so these are the last two bytes of the 4096-byte boot sector.
    EXPECT_EQ(read_bytes(whole, 4094, 2), "\x55\xAA");
    if (have_program("fsck.fat")) {
        // -n keeps fsck.fat read-only. without_label_complaints drops its label messages before
        // the summary line is searched.
        run_with_output({ "fsck.fat", "-n", "-v", whole.string() }, &output);
        EXPECT_NE(without_label_complaints(output).find(": 1 files, 1/"), std::string::npos) << output;
    }
    // A bad command line is named before the usage, and touches no image.
    const struct {
        // The arguments of each bad call, paired with the message expected before kUsage.
        std::vector<std::string> args;
        std::string said;
    } bad[] = {
        { {}, "rovana_format: no IMAGE named\n" },
        { { "-c3", whole.string() }, "rovana_format: -c takes 1 to 128, a power of two, not \"3\"\n" },
        { { "-S520", whole.string() }, "rovana_format: -S takes 512, 1024, 2048 or 4096, not \"520\"\n" },
        { { "-p", whole.string() }, "rovana_format: -p takes 1 to 128, not \"\"\n" },
        { { "-x", whole.string() }, "rovana_format: unknown option -x\n" },
        { { "--bogus", whole.string() }, "rovana_format: unknown option --bogus\n" },
        { { whole.string(), whole.string() }, "rovana_format: one IMAGE only, not also " + whole.string() + "\n" },
    };
    // The first 4096 bytes, which hold the boot sector just written by -S4096, are kept so the
    // loop below can prove that no bad call writes to the image.
    const std::string formatted = read_bytes(whole, 0, 4096);
    for (const auto& c : bad) {
        // Exit code 2 marks a command-line error, unlike the 1 given for images that cannot be
        // formatted.
        EXPECT_EQ(run_format_tool(c.args, &output), 2);
        EXPECT_EQ(output, c.said + kUsage);
    }
    EXPECT_EQ(read_bytes(whole, 0, 4096), formatted);
    for (const char* help : { "-h", "--help" }) {
        // Help exits 0, and only the start of its text is checked, so more may follow the usage
        // line.
        EXPECT_EQ(run_format_tool({ help }, &output), 0);
        EXPECT_EQ(output.rfind("usage: rovana_format", 0), 0u) << output;
    }
}

// `text` with each {NAME} replaced by its value.
std::string filled(std::string text, const std::vector<std::pair<std::string, std::string>>& values)
{
    // Each search restarts at the start of the text, so a value must not itself contain its own
    // {NAME}. The replaced length, name.size() + 2, covers the braces. For example,
    // "{dir}/none.img" with dir "/tmp/a" becomes "/tmp/a/none.img".
    for (const auto& [name, value] : values)
        for (size_t at; (at = text.find("{" + name + "}")) != std::string::npos;)
            text.replace(at, name.size() + 2, value);
    return text;
}

// The partitions sfdisk lists, one line each ("" when it finds no table).
std::string partition_lines(const fs::path& image)
{
    std::string dump, lines;
    // sfdisk's exit code is ignored. When the image has no table, no dump line starts with the
    // image path, so the result is "".
    run_with_output({ "sfdisk", "-d", image.string() }, &dump);
    // Splits the dump at newlines. A last line without one ends at dump.size(), and substr clamps
    // its length, so every kept line is copied whole, including its newline when it has one.
    for (size_t at = 0, end; at < dump.size(); at = end + 1) {
        end = dump.find('\n', at);
        if (end == std::string::npos)
            end = dump.size();
        // Only lines that begin with the image's path are kept. These are the partition lines; the
        // other lines of the dump are dropped, so the comparison covers the partitions alone.
        if (dump.compare(at, image.string().size(), image.string()) == 0)
            lines += dump.substr(at, end - at + 1);
    }
    return lines;
}

// What IMAGE is decides before anything is written: a table is never
// formatted over unless a partition is named, a partition named is one the
// image holds whole, a lock another program holds is named, and a path that
// is no file says what it is. Refused images keep every byte; -p1 keeps
// partition 2.
TEST(RovanaFormat, SaysWhyAnImageIsRefusedAndLeavesItAsItWas)
{
    // This is an assertion rather than a skip, so a machine without sfdisk fails the test instead
    // of silently passing it.
    ASSERT_TRUE(have_program("sfdisk")) << "sfdisk (the fdisk package) makes the tables; scripts/setup installs it";
    const struct {
        const char* name;
        bool image;      // an image is made (with `table`)
        CardTable table;
        bool locked;     // another open file holds a flock on the image
        std::vector<std::string> args;
        int code;
        std::string said; // {image}, {dir}, {usage} filled in
        // 0 leaves the image at its full 256 MiB. A nonzero value truncates it after sfdisk has
        // written a table describing the larger size.
        uint64_t cut_to = 0; // the image cut short to this after its table was made
    } cases[] = {
        { "two MBR partitions", true, CardTable::mbr_two, false, { "{image}" }, 2,
            "rovana_format: {image} holds an MBR partition table with 2 partitions, which formatting the whole image "
            "would lose: -pN formats partition N\n{usage}" },
        { "a GPT", true, CardTable::gpt, false, { "{image}" }, 2,
            "rovana_format: {image} holds a GPT partition table with 1 partition, which formatting the whole image "
            "would lose: -pN formats partition N\n{usage}" },
        { "partition 1 of two", true, CardTable::mbr_two, false, { "-p1", "{image}" }, 0, "" },
        { "partition 3 of two", true, CardTable::mbr_two, false, { "-p3", "{image}" }, 2,
            "rovana_format: {image} has no partition 3: it holds an MBR partition table with 2 partitions\n{usage}" },
        { "partition 2 of a GPT's one", true, CardTable::gpt, false, { "-p2", "{image}" }, 2,
            "rovana_format: {image} has no partition 2: it holds a GPT partition table with 1 partition\n{usage}" },
        { "a partition of an image without a table", true, CardTable::none, false, { "-p1", "{image}" }, 2,
            "rovana_format: {image} has no partition 1: it holds no partition table (without -p the whole image is "
            "formatted)\n{usage}" },
        { "a partition the image was cut short in", true, CardTable::mbr, false, { "-p1", "{image}" }, 1,
            "rovana_format: {image} ends before its partition 1 does\n", 100 * MiB },
        { "locked by another program", true, CardTable::none, true, { "{image}" }, 1,
            "rovana_format: {image} is in use: it is locked by another program\n" },
        { "a folder", false, CardTable::none, false, { "{dir}" }, 1,
            "rovana_format: {dir} is a folder, not a card image\n" },
        { "a character device", false, CardTable::none, false, { "/dev/null" }, 1,
            "rovana_format: /dev/null is a character device, not a card image\n" },
        { "nothing there", false, CardTable::none, false, { "{dir}/none.img" }, 1,
            "rovana_format: cannot open {dir}/none.img: No such file or directory\n" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a fresh directory and image, so no case sees another's writes.
        TempDir dir;
        fs::path image;
        if (c.image)
            image = make_card_image(dir, "card.img", 256 * MiB, c.table);
        if (c.cut_to)
            fs::resize_file(image, c.cut_to);
        const std::vector<std::pair<std::string, std::string>> values
            = { { "image", image.string() }, { "dir", dir.path().string() }, { "usage", kUsage } };
        std::vector<std::string> args;
        for (const std::string& arg : c.args)
            args.push_back(filled(arg, values));
        // The table and a digest are taken before the run. Cases with no image (a folder,
        // /dev/null, a missing path) skip both.
        const std::string table = image.empty() ? "" : partition_lines(image);
        const std::string before = image.empty() ? "" : file_digest(image);
        // O_CLOEXEC keeps the spawned tool from inheriting this descriptor, so the exclusive flock
        // is held only by the test. The tool must then report the image as locked.
        int holder = c.locked ? ::open(image.c_str(), O_RDONLY | O_CLOEXEC) : -1;
        if (c.locked) {
            ASSERT_EQ(::flock(holder, LOCK_EX), 0);
        }
        std::string output;
        EXPECT_EQ(run_format_tool(args, &output), c.code) << output;
        EXPECT_EQ(output, filled(c.said, values));
        // Closing the descriptor releases the flock before the next case.
        if (holder >= 0)
            ::close(holder);
        if (image.empty())
            continue;
        // The partition lines must match for every case, including the successful -p1, which may
        // rewrite partition 1's type byte but not its extent.
        EXPECT_EQ(partition_lines(image), table);
        if (c.code != 0) {
            EXPECT_EQ(file_digest(image), before);
            continue;
        }
        // Only "partition 1 of two" reaches here. Partition 1's type becomes 0x0C with FAT32 at 1
        // MiB, while offset 466 (446 + 16 + 4), the second entry's type byte, keeps 0x83.
        EXPECT_EQ(static_cast<uint8_t>(read_bytes(image, 450, 1)[0]), 0x0C);
        EXPECT_EQ(read_bytes(image, MiB + 82, 8), "FAT32   ");
        EXPECT_EQ(static_cast<uint8_t>(read_bytes(image, 466, 1)[0]), 0x83);
    }
}

// A file system mounted through a loop device, mounted here for the test.
class Mount {
public:
    // Creates the mount point, then mounts the device as ext4. Success is recorded instead of
    // thrown, so the test can assert on mounted().
    Mount(const std::string& device, const fs::path& at)
        : m_at(at)
    {
        fs::create_directories(at);
        m_mounted = platform::run_program({ "mount", "-t", "ext4", device, at.string() }) == 0;
    }
    ~Mount()
    {
        // Only a mount that succeeded is undone; a failed mount leaves nothing to unmount.
        if (m_mounted)
            platform::run_program({ "umount", m_at.string() });
    }
    // Copying is deleted because a copy would unmount the same point a second time.
    Mount(const Mount&) = delete;
    Mount& operator=(const Mount&) = delete;
    bool mounted() const { return m_mounted; }

private:
    fs::path m_at;
    bool m_mounted = false;
};

// An image or device that something on this machine uses (a loop device
// reading it, a mount) is named with its user and left as it was: a mounted
// file system stays whole, a table stays.
TEST(RovanaFormat, RefusesAnImageOrDeviceInUseNamingItsUser)
{
    // Loop devices need privileges that many build machines lack, so the test skips there instead
    // of failing.
    if (!can_attach_loops() || !have_program("mkfs.ext4") || !have_program("mount"))
        GTEST_SKIP() << "needs loop devices this process can attach (losetup, /dev/loop-control), mkfs.ext4 and mount";
    ASSERT_TRUE(have_program("sfdisk"));
    const struct {
        const char* name;
        bool ext4;        // an ext4 image, mounted through its loop device; else two MBR partitions
        bool give_device; // the loop device given instead of the image
        int code;
        std::string said; // {image}, {loop}, {mounted}, {usage} filled in
    } cases[] = {
        { "ext4 image mounted through a loop device", true, false, 1,
            "rovana_format: {image} is in use: it backs {loop}, mounted at {mounted}\n" },
        { "that loop device", true, true, 1, "rovana_format: {loop} is in use: it is mounted at {mounted}\n" },
        { "partitioned image behind a loop device", false, false, 1,
            "rovana_format: {image} is in use: it backs {loop}, not mounted\n" },
        { "that loop device, holding the table", false, true, 2,
            "rovana_format: {loop} holds an MBR partition table with 2 partitions, which formatting the whole device "
            "would lose: format the device of one partition\n{usage}" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        // A 64 MiB image. In the ext4 cases it has no table, because mkfs.ext4 writes over the
        // whole image; the other cases give it two MBR partitions.
        fs::path image = make_card_image(dir, "card.img", 64 * MiB, c.ext4 ? CardTable::none : CardTable::mbr_two);
        if (c.ext4) {
            // Turning off lazy inode-table and journal initialisation makes mkfs write them now,
            // so the kernel has no deferred initialisation to do while the image is mounted.
            ASSERT_EQ(platform::run_program({ "mkfs.ext4", "-q", "-E", "lazy_itable_init=0,lazy_journal_init=0",
                          image.string() }),
                0);
        }
        const std::string table = partition_lines(image);
        const std::string before = file_digest(image);
        const fs::path mounted = dir / "mounted";
        {
            // The block ends before blkid and fsck run, so the mount and the loop device are both
            // gone when the image is checked.
            LoopDevice loop(image, false);
            ASSERT_FALSE(loop.path().empty());
            // A std::optional is used so only the ext4 cases mount. Declared after the loop
            // device, it is destroyed first, so the file system is unmounted before the loop is
            // detached.
            std::optional<Mount> mount;
            if (c.ext4) {
                mount.emplace(loop.path(), mounted);
                ASSERT_TRUE(mount->mounted());
            }
            const std::vector<std::pair<std::string, std::string>> values = { { "image", image.string() },
                { "loop", loop.path() }, { "mounted", mounted.string() }, { "usage", kUsage } };
            std::string output;
            // give_device passes the loop device's path instead of the image file.
            EXPECT_EQ(run_format_tool({ c.give_device ? loop.path() : image.string() }, &output), c.code) << output;
            EXPECT_EQ(output, filled(c.said, values));
        }
        std::string type;
        run_with_output({ "blkid", "-o", "value", "-s", "TYPE", image.string() }, &type);
        // The ext4 image is checked by type and by a forced read-only fsck rather than by digest,
        // because mounting and unmounting an ext4 file system writes to it.
        if (c.ext4) {
            EXPECT_EQ(type, "ext4\n");
            std::string report;
            EXPECT_EQ(run_with_output({ "fsck.ext4", "-f", "-n", image.string() }, &report), 0) << report;
        } else {
            EXPECT_EQ(partition_lines(image), table);
            EXPECT_EQ(file_digest(image), before);
        }
    }
}

// The pointers point into the strings of args, so args must outlive the result and must not change
// size while it is used. The trailing nullptr ends the list the way a C argv ends.
std::vector<char*> arguments(std::vector<std::string>& args)
{
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    return argv;
}

TEST(Fat32FormatMainDeathTest, BadArgumentsEndTheProcess)
{
    // The "threadsafe" style re-runs the test binary for each death check, which suits a process
    // that may have started threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Each of these command lines is expected to end the process with exit code 1. args.back()
    // names the failing case.
    for (std::vector<std::string> args : { std::vector<std::string> { "fat32format" },
             { "fat32format", "-?", "E" }, { "fat32format", "-c", "E" }, { "fat32format", "/x", "E" },
             { "fat32format", "-c64" } }) {
        auto argv = arguments(args);
        EXPECT_EXIT(Fat32FormatMain(static_cast<int>(args.size()), argv.data()), testing::ExitedWithCode(1), "")
            << args.back();
    }
}

TEST(Fat32FormatMain, FormatsTheLetterWithTheClusterOption)
{
    TempDir dir;
    fs::path image = make_card_image(dir, "card.img", 2200 * MiB);
    // The image is presented as a machine whose card sits under ImageCardMachine::letter. The
    // scoped volume table makes it the system's table for this test, and the unmount hook returns
    // 0, so nothing real is unmounted.
    ImageCardMachine machine(image.string());
    platform::VolumeTable table(machine.roots());
    platform::ScopedSystemVolumeTable scoped(table);
    FormatHooks hooks;
    hooks.unmount = [](const std::string&) { return 0; };
    ScopedFormatHooks scoped_hooks(hooks);
    struct {
        std::vector<std::string> args;
        int spc;
    } runs[] = {
        { { "fat32format", "-c32", "d" }, 32 },
        { { "fat32format", "/c3", "D:" }, 8 }, // not a power of two: by size
        { { "fat32format", "Q" }, 8 },         // another letter: nothing written
    };
    // All runs share one image, so their order matters. "Q" writes nothing and leaves byte 13 at
    // the 8 set by "/c3". "D:" and "d" show that both forms of the letter are taken.
    for (auto& run : runs) {
        auto argv = arguments(run.args);
        EXPECT_EQ(Fat32FormatMain(static_cast<int>(run.args.size()), argv.data()), 0);
        EXPECT_EQ(static_cast<uint8_t>(read_bytes(image, 13, 1)[0]), run.spc) << run.args[1];
    }
}

// The command line takes only the sizes a card has; the formatter itself
// refuses any other an image is given as.
TEST(Fat32Format, RefusesAnImageOfASectorSizeNoCardHas)
{
    TempDir dir;
    fs::path image = make_card_image(dir, "card.img", 2200 * MiB);
    ImageCardMachine machine(image.string());
    platform::VolumeTable table(machine.roots());
    platform::ScopedSystemVolumeTable scoped(table);
    FormatHooks hooks;
    hooks.unmount = [](const std::string&) { return 0; };
    // Reporting 520-byte sectors, a size no card has, makes the formatter fail with the geometry
    // error shown below before it writes anything.
    hooks.image_bytes_per_sector = 520;
    ScopedFormatHooks scoped_hooks(hooks);
    EXPECT_EQ(FormatFat32Volume(nullptr, ImageCardMachine::letter, 0, nullptr), L"Failed to get device geometry");
}

TEST(Fat32Format, PhysicalDiskNumberOfALetter)
{
    FakeMachine fake;
    // The fake mounts give letters in order: the SD slot (mmcblk0) is D:, sdb1 is E: and sdc1 is
    // F:. Disk numbers follow the device, and 'e' shows that lowercase letters are taken. G: is
    // unmapped and gives -1.
    fake.mount({ FakeMachine::root_line(), FakeMachine::sdb1_line(), FakeMachine::sdc1_line(), FakeMachine::sd_slot_line() });
    platform::VolumeTable table(fake.roots());
    platform::ScopedSystemVolumeTable scoped(table);
    EXPECT_EQ(GetPhysicalDiskNumber(L'D'), 0); // mmcblk0
    EXPECT_EQ(GetPhysicalDiskNumber(L'e'), 1); // sdb
    EXPECT_EQ(GetPhysicalDiskNumber(L'F'), 2); // sdc
    EXPECT_EQ(GetPhysicalDiskNumber(L'G'), -1);
}

} // namespace
