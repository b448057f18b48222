// rovana_format, and the formatter's own command-line front end.
#include "platform/system/volumes.h"
#include "tests/support/fake_volumes.h"
#include "tests/tools/card_image.h"
#include "tools/Fat32Format.h"
#include "tools/ImageCardMachine.h"

#include <gtest/gtest.h>

namespace {

using namespace rovana::test;
using namespace tools;
namespace fs = std::filesystem;

constexpr uint64_t MiB = 1 << 20;

// The tool's exit code; its standard output and error together in `output`.
int run_format_tool(std::vector<std::string> args, std::string* output)
{
    std::vector<std::string> argv = { "sh", "-c", "exec \"$0\" \"$@\" 2>&1", ROVANA_FORMAT_TOOL };
    argv.insert(argv.end(), args.begin(), args.end());
    return run_with_output(argv, output);
}

TEST(RovanaFormat, FormatsImagesAndReportsErrors)
{
    TempDir dir;
    fs::path whole = make_card_image(dir, "whole.img", 2200 * MiB);
    std::string output;
    EXPECT_EQ(run_format_tool({ "-c64", whole.string() }, &output), 0);
    EXPECT_EQ(output, "");
    EXPECT_EQ(static_cast<uint8_t>(read_bytes(whole, 13, 1)[0]), 64);

    EXPECT_EQ(run_format_tool({ "--progress", whole.string() }, &output), 0);
    EXPECT_EQ(output.rfind("progress 0\nprogress ", 0), 0u) << output;
    EXPECT_NE(output.find("\nprogress 100\n"), std::string::npos) << output;
    EXPECT_EQ(static_cast<uint8_t>(read_bytes(whole, 13, 1)[0]), 8); // by size

    if (have_program("sfdisk")) {
        fs::path mbr = make_card_image(dir, "mbr.img", 300 * MiB, CardTable::mbr);
        EXPECT_EQ(run_format_tool({ "-p1", mbr.string() }, &output), 0) << output;
        EXPECT_EQ(static_cast<uint8_t>(read_bytes(mbr, 450, 1)[0]), 0x0C);
        EXPECT_EQ(read_bytes(mbr, MiB + 82, 8), "FAT32   ");
    }

    fs::path small = make_card_image(dir, "small.img", 65535 * 512);
    EXPECT_EQ(run_format_tool({ small.string() }, &output), 1);
    EXPECT_EQ(output, "This drive is too small for FAT32 - there must be at least 64K clusters\n");
    // 4096-byte sectors: the signature also ends the sector, fsck.fat reads it.
    EXPECT_EQ(run_format_tool({ "-S4096", whole.string() }, &output), 0) << output;
    EXPECT_EQ(le16(read_bytes(whole, 11, 2), 0), 4096);
    EXPECT_EQ(read_bytes(whole, 4094, 2), "\x55\xAA");
    if (have_program("fsck.fat")) {
        run_with_output({ "fsck.fat", "-n", "-v", whole.string() }, &output);
        EXPECT_NE(without_label_complaints(output).find(": 1 files, 1/"), std::string::npos) << output;
    }
    // A bad command line is named before the usage, and touches no image.
    const std::string usage = "usage: rovana_format [-cN] [-SBYTES_PER_SECTOR] [-pPARTITION] [--progress] IMAGE\n";
    const struct {
        std::vector<std::string> args;
        std::string said;
    } bad[] = {
        { {}, "" },
        { { "-c3", whole.string() }, "rovana_format: -c takes 1 to 128, a power of two, not \"3\"\n" },
        { { "-S520", whole.string() }, "rovana_format: -S takes 512, 1024, 2048 or 4096, not \"520\"\n" },
        { { "-p", whole.string() }, "rovana_format: -p takes 1 to 128, not \"\"\n" },
        { { "-x", whole.string() }, "rovana_format: unknown option -x\n" },
        { { "--bogus", whole.string() }, "rovana_format: unknown option --bogus\n" },
        { { whole.string(), whole.string() }, "rovana_format: one IMAGE only, not also " + whole.string() + "\n" },
    };
    const std::string formatted = read_bytes(whole, 0, 4096);
    for (const auto& c : bad) {
        EXPECT_EQ(run_format_tool(c.args, &output), 2);
        EXPECT_EQ(output, c.said + usage);
    }
    EXPECT_EQ(read_bytes(whole, 0, 4096), formatted);
    for (const char* help : { "-h", "--help" }) {
        EXPECT_EQ(run_format_tool({ help }, &output), 0);
        EXPECT_EQ(output.rfind("usage: rovana_format", 0), 0u) << output;
    }
}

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
    GTEST_FLAG_SET(death_test_style, "threadsafe");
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
    hooks.image_bytes_per_sector = 520;
    ScopedFormatHooks scoped_hooks(hooks);
    EXPECT_EQ(FormatFat32Volume(nullptr, ImageCardMachine::letter, 0, nullptr), L"Failed to get device geometry");
}

TEST(Fat32Format, PhysicalDiskNumberOfALetter)
{
    FakeMachine fake;
    fake.mount({ FakeMachine::root_line(), FakeMachine::sdb1_line(), FakeMachine::sdc1_line(), FakeMachine::sd_slot_line() });
    platform::VolumeTable table(fake.roots());
    platform::ScopedSystemVolumeTable scoped(table);
    EXPECT_EQ(GetPhysicalDiskNumber(L'D'), 0); // mmcblk0
    EXPECT_EQ(GetPhysicalDiskNumber(L'e'), 1); // sdb
    EXPECT_EQ(GetPhysicalDiskNumber(L'F'), 2); // sdc
    EXPECT_EQ(GetPhysicalDiskNumber(L'G'), -1);
}

} // namespace
