// The block-device maker on loop devices this test attaches (root only; the
// volume table never lists a loop device, so the maker is called directly).
#include "tests/tools/card_image.h"
#include "tools/Fat32Format.h"
#include "tools/VolumeTarget.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fcntl.h>
#include <thread>
#include <unistd.h>

namespace {

using namespace rovana::test;
using namespace tools;
namespace fs = std::filesystem;

// 1 << 20 is an int, and it widens to 64 bits before 2200 * MiB is computed.
constexpr uint64_t MiB = 1 << 20;

// -n checks without changing anything; the report is returned whatever the exit status.
std::string check_with_fsck(const fs::path& volume)
{
    std::string report;
    platform::run_program({ "fsck.fat", "-n", "-v", volume.string() }, &report);
    return report;
}

TEST(BlockDeviceTarget, FormatsAWholeLoopDevice)
{
    if (!can_attach_loops())
        GTEST_SKIP() << "needs loop devices this process can attach";
    TempDir dir;
    fs::path image = make_card_image(dir, "card.img", 2200 * MiB);
    {
        LoopDevice loop(image, false);
        ASSERT_FALSE(loop.path().empty());
        VolumeTarget target = VolumeTarget::block_device(loop.path());
        ASSERT_EQ(target.problem(), TargetProblem::none);
        EXPECT_TRUE(target.is_block_device());
        EXPECT_EQ(target.bytes_per_sector(), 512u);
        EXPECT_EQ(target.length(), 2200 * MiB);
        EXPECT_EQ(target.heads(), 255u); // loop devices have no geometry
        EXPECT_EQ(target.sectors_per_track(), 63u);
        EXPECT_EQ(target.style(), PartitionStyle::raw);

        // Held exclusively by someone else: the lock is refused.
        int holder = ::open(loop.path().c_str(), O_RDONLY | O_EXCL | O_CLOEXEC);
        // O_EXCL on a Linux block device opens it exclusively, so the formatter's own exclusive
        // lock is refused while this descriptor is held.
        ASSERT_GE(holder, 0);
        // rfind with position 0 returns 0 only when the message starts with that prefix.
        EXPECT_EQ(FormatFat32Target(target, "", 64, 0x12345678, nullptr, nullptr).rfind(L"Failed to lock device\n", 0), 0u);
        ::close(holder);

        // An empty message means the format succeeded.
        EXPECT_EQ(FormatFat32Target(target, "", 64, 0x12345678, nullptr, nullptr), L"");
    }
    std::string boot = read_bytes(image, 0, 512);
    // Offset 67 of a FAT32 boot sector holds the volume serial number, and offset 13 holds sectors
    // per cluster.
    EXPECT_EQ(le32(boot, 67), 0x12345678u);
    EXPECT_EQ(static_cast<uint8_t>(boot[13]), 64);
    if (have_program("fsck.fat")) {
        std::string report = check_with_fsck(image);
        EXPECT_NE(report.find(": 1 files, 1/"), std::string::npos) << report;
        EXPECT_EQ(report.find("Filesystem has"), std::string::npos) << report;
    }
}

TEST(BlockDeviceTarget, FormatsPartitionOneOfALoopDevice)
{
    if (!can_attach_loops() || !have_program("sfdisk"))
        GTEST_SKIP() << "needs loop devices this process can attach, and sfdisk";
    TempDir dir;
    fs::path image = make_card_image(dir, "card.img", 300 * MiB, CardTable::mbr);
    {
        LoopDevice loop(image, true);
        ASSERT_FALSE(loop.path().empty());
        std::string partition = loop.path() + "p1";
        // Waits up to 20 × 50 ms, that is one second, for the partition node to appear.
        for (int i = 0; i < 20 && !fs::exists(partition); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        if (!fs::exists(partition))
            GTEST_SKIP() << "this kernel gives the loop device no partition nodes";
        VolumeTarget target = VolumeTarget::block_device(partition);
        ASSERT_EQ(target.problem(), TargetProblem::none);
        // The card image's MBR starts partition one at sector 2048.
        EXPECT_EQ(target.hidden_sectors(), 2048u);
        EXPECT_EQ(target.style(), PartitionStyle::mbr);
        EXPECT_EQ(target.mbr_entry(), 1);
        EXPECT_EQ(FormatFat32Target(target, "", 0, 0x12345678, nullptr, nullptr), L"");
    }
    // 450 = 446 + 4 is the type byte of the first MBR entry, and 0x0C is FAT32 with LBA.
    EXPECT_EQ(static_cast<uint8_t>(read_bytes(image, 450, 1)[0]), 0x0C);
    // 1 MiB is sector 2048 × 512; the partition's boot sector must store 2048 as its hidden
    // sectors at 28.
    EXPECT_EQ(le32(read_bytes(image, MiB, 512), 28), 2048u);
}

} // namespace
