/*
 * Tests VolumeTable, which reads mount listings from the roots given by a FakeMachine (or by the
 * real system) and keeps the removable volumes. It gives each volume a drive letter from D upwards
 * and, on each rescan, reports arrivals and removals as VolumeChange records. The tests mount
 * different listings into the fake, then build or rescan a table and check letters, device data,
 * lookups and trace output. The last tests check the Win32-style drive calls against the system
 * table, and check that its change descriptor wakes on a real mount.
 */
#include "platform/system/files.h"
#include "platform/base/text.h"
#include "platform/base/trace.h"
#include "platform/system/volumes.h"

#include "tests/support/fake_volumes.h"
#include "tests/support/fixtures.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace platform;
using rovana::test::FakeMachine;
using rovana::test::TempDir;
using rovana::test::write_file;
namespace fs = std::filesystem;

namespace {

// Renders each change as "+D " for an arrival and "-D " for anything else, so a whole rescan
// compares as one string in report order.
std::string describe(const std::vector<VolumeChange>& changes)
{
    std::string out;
    for (const auto& c : changes)
        out += std::string(c.event == DBT_DEVICEARRIVAL ? "+" : "-") + static_cast<char>(c.volume.letter) + ' ';
    return out;
}

} // namespace

TEST(Volumes, TwoCardReadersAndAFixedDisk)
{
    FakeMachine machine;
    // The second reader is mounted first: letters still follow the device names.
    machine.mount({ FakeMachine::root_line(), FakeMachine::proc_line(), FakeMachine::sdc1_line(), FakeMachine::sdb1_line() });
    VolumeTable table(machine.roots());
    auto volumes = table.volumes();
    ASSERT_EQ(volumes.size(), 2u);
    struct Expected {
        wchar_t letter;
        std::wstring mount_point, device, label;
        WORD vendor, product;
    } expected[] = {
        { L'D', L"/media/user/CARD A", L"/dev/sdb1", L"CARD A", 0x0BDA, 0x0158 },
        { L'E', L"/media/user/CAM2", L"/dev/sdc1", L"", 0x058F, 0x6387 },
    };
    for (size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(volumes[i].letter, expected[i].letter);
        EXPECT_EQ(volumes[i].mount_point, expected[i].mount_point);
        EXPECT_EQ(volumes[i].device, expected[i].device);
        EXPECT_EQ(volumes[i].label, expected[i].label);
        EXPECT_EQ(volumes[i].vendor_id, expected[i].vendor);
        EXPECT_EQ(volumes[i].product_id, expected[i].product);
        EXPECT_TRUE(volumes[i].usb);
    }
    // Bit 0 of the mask is A, so D and E are bits 3 and 4; the root and proc lines add no letter.
    EXPECT_EQ(table.letter_mask(), unit_mask_of(L'D') | unit_mask_of(L'E'));
    EXPECT_EQ(table.letter_of(L"/media/user/CAM2/DCIM/a.mp4"), L'E');
    // A match needs a whole path component: CAM22 only shares a prefix with CAM2, so it gets no
    // letter.
    EXPECT_EQ(table.letter_of(L"/media/user/CAM22"), 0);
    EXPECT_EQ(table.find(L'e')->device, L"/dev/sdc1");
    EXPECT_FALSE(table.find(L'C'));
    EXPECT_TRUE(table.rescan().empty()) << "nothing changed";
}

TEST(Volumes, ArrivalAndRemovalAreReportedInOrder)
{
    FakeMachine machine;
    machine.mount({ FakeMachine::root_line(), FakeMachine::sdb1_line(), FakeMachine::sdc1_line() });
    VolumeTable table(machine.roots());
    ASSERT_EQ(table.volumes().size(), 2u);

    machine.mount({ FakeMachine::root_line(), FakeMachine::sdb1_line(), FakeMachine::sdc1_line(), FakeMachine::sdd1_line() });
    auto changes = table.rescan();
    // The new device takes F, the lowest letter left free by D and E.
    EXPECT_EQ(describe(changes), "+F ");
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_EQ(changes[0].volume.mount_point, L"/media/user/THIRD");
    EXPECT_EQ(changes[0].volume.vendor_id, 0x1B1C);

    machine.mount({ FakeMachine::root_line(), FakeMachine::sdc1_line(), FakeMachine::sdd1_line() });
    changes = table.rescan();
    EXPECT_EQ(describe(changes), "-D ");
    EXPECT_EQ(changes[0].volume.device, L"/dev/sdb1");
    EXPECT_EQ(table.find(L'F')->device, L"/dev/sdd1") << "letters stay while mounted";

    // Pulled and put back in one go: the old one leaves, the new one takes the lowest free letter.
    machine.mount({ FakeMachine::root_line(), FakeMachine::sdb1_line(), FakeMachine::sdd1_line() });
    // Removals are reported before arrivals in one rescan. D is free since sdb1 left, and it is
    // the lowest free letter, so the returning card gets it.
    EXPECT_EQ(describe(table.rescan()), "-E +D ");
}

TEST(Volumes, MissingOrMalformedSourcesGiveAnEmptyTable)
{
    FakeMachine machine;
    VolumeTable table(machine.roots());
    TraceCapture trace;
    EXPECT_TRUE(table.volumes().empty());
    // With no listing mounted in the fake there is nothing to read, so the table is empty and the
    // failure goes to the trace.
    EXPECT_TRUE(trace.contains("cannot read")) << trace.text();

    // Only the first two lines fail to parse. The /dev/nope line parses but names no known device,
    // and the second mount of /dev/sdb1, at /media/bind, is not taken, so D keeps its first mount
    // point.
    machine.mount({ "garbage", "1 2 3", FakeMachine::sdb1_line(), "7 1 8:99 / /media/x rw - vfat /dev/nope rw",
        "8 1 8:17 / /media/bind rw - vfat /dev/sdb1 rw" });
    auto changes = table.rescan();
    EXPECT_EQ(describe(changes), "+D ") << "malformed lines, unknown devices and bind mounts skipped";
    EXPECT_EQ(changes.at(0).volume.mount_point, L"/media/user/CARD A");
    EXPECT_TRUE(trace.contains("2 malformed line(s)")) << trace.text();
}

// A mount's source names the node the label is read from; one that leads out
// of /dev names none, so no file elsewhere is read as the card's sectors.
TEST(Volumes, DeviceNodesStayInsideTheDeviceFolder)
{
    FakeMachine machine;
    VolumeTable table(machine.roots());
    // device_node maps a /dev path onto the table's own dev root. It returns an empty string for a
    // bare /dev/, for a relative name, and for any path whose .. components climb out of /dev,
    // even after first going deeper.
    const struct {
        const wchar_t* device;
        std::string node;
    } rows[] = {
        { L"/dev/sdb1", table.roots().dev + "/sdb1" },
        { L"/dev/mapper/card", table.roots().dev + "/mapper/card" },
        { L"/dev/", "" },
        { L"sdb1", "" },
        { L"/dev/../home/user/disk.img", "" },
        { L"/dev/disk/../../etc/passwd", "" },
    };
    for (const auto& row : rows) {
        Volume volume;
        volume.device = row.device;
        EXPECT_EQ(table.device_node(volume), row.node) << to_utf8(row.device);
    }
}

TEST(Volumes, BuiltInSdSlotIsRemovableAndSolderedFlashIsNot)
{
    FakeMachine machine;
    // The soldered eMMC line yields no volume. The SD slot partition gets D, with usb false and no
    // vendor id.
    machine.mount({ FakeMachine::root_line(), FakeMachine::emmc_line(), FakeMachine::sd_slot_line() });
    VolumeTable table(machine.roots());
    auto volumes = table.volumes();
    ASSERT_EQ(volumes.size(), 1u);
    EXPECT_EQ(volumes[0].letter, L'D');
    EXPECT_EQ(volumes[0].device, L"/dev/mmcblk0p1");
    EXPECT_FALSE(volumes[0].usb);
    EXPECT_EQ(volumes[0].vendor_id, 0);
}

TEST(Volumes, UnitMasks)
{
    // Bit n stands for the letter A + n, and with several bits set the lowest one wins, so 0x6
    // gives B. An empty mask, or a bit past Z (bit 26), gives '?'; unit_mask_of accepts lower case
    // and returns 0 for a non-letter.
    EXPECT_EQ(letter_of_unit_mask(0x4), L'C');
    EXPECT_EQ(letter_of_unit_mask(0x6), L'B');
    EXPECT_EQ(letter_of_unit_mask(0), L'?');
    EXPECT_EQ(letter_of_unit_mask(1u << 26), L'?');
    EXPECT_EQ(unit_mask_of(L'd'), 0x8u);
    EXPECT_EQ(unit_mask_of(L'1'), 0u);
}

TEST(Volumes, SystemTableAnswersWin32Calls)
{
    // Whatever this machine has mounted, the calls agree with the table.
    DWORD mask = GetLogicalDrives();
    EXPECT_EQ(mask & 0x7u, 0u) << "letters start at D";
    for (const auto& v : VolumeTable::system().volumes())
        EXPECT_EQ(GetDriveType(std::wstring(1, v.letter) + L":\\"), DRIVE_REMOVABLE);
    EXPECT_EQ(GetDriveType(L"C:\\"), DRIVE_NO_ROOT_DIR);
    EXPECT_GE(VolumeTable::system().change_fd(), 0);
}

TEST(Volumes, ChangeDescriptorSeesARealMount)
{
    TempDir dir;
    // A child in a mount namespace of its own mounts a tmpfs, so nothing
    // outside it sees the mount. Exit codes: 0 seen, 2 no namespace (skip),
    // 3 no mount (skip), 4 no POLLPRI within 1 s, 5 no descriptor.
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Making every mount private to the new namespace keeps the tmpfs mount from propagating
        // back into the parent's namespace.
        if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
            ::_exit(2);
        // The table is read once before the descriptor is taken, so the mount that follows is the
        // change the poll waits for.
        VolumeTable table;
        table.volumes();
        int fd = table.change_fd();
        if (fd < 0)
            ::_exit(5);
        if (::mount("rovana-test", dir.path().c_str(), "tmpfs", 0, "size=64k") != 0)
            ::_exit(3);
        pollfd p { fd, POLLPRI, 0 };
        // POLLPRI within 1000 ms is the signal. The child rescans and unmounts before reporting,
        // and _exit skips the exit handlers that the forked copy of the test process would
        // otherwise run.
        int ready = ::poll(&p, 1, 1000);
        table.rescan();
        ::umount2(dir.path().c_str(), 0);
        ::_exit(ready == 1 && (p.revents & POLLPRI) ? 0 : 4);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    // Codes 2 and 3 mean the environment refused the namespace or the mount, so the test is
    // skipped; any other code but 0 fails it.
    if (WEXITSTATUS(status) == 2 || WEXITSTATUS(status) == 3)
        GTEST_SKIP() << "no mount namespace or tmpfs mount for this process here";
    EXPECT_EQ(WEXITSTATUS(status), 0);
}
