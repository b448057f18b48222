#include "platform/system/files.h"
#include "platform/base/trace.h"
#include "platform/system/volumes.h"

#include "tests/support/fixtures.h"

#include <gtest/gtest.h>

using namespace platform;
using rovana::test::TempDir;
using rovana::test::write_file;
namespace fs = std::filesystem;

namespace {

// A fake /proc, /sys and /dev: USB card readers and a SATA disk.
class FakeMachine {
public:
    FakeMachine()
    {
        add_disk("sda", "8:0", "0000:00:17.0/ata1/host0/target0:0:0/0:0:0:0", false);
        add_partition("sda", "sda2", "8:2");
        add_usb_reader("sdb", "8:16", "1-1", "0bda", "0158");
        add_partition("sdb", "sdb1", "8:17");
        add_usb_reader("sdc", "8:32", "1-2", "058F", "6387");
        add_partition("sdc", "sdc1", "8:33");
        add_usb_reader("sdd", "8:48", "1-3", "1b1c", "1a0e");
        add_partition("sdd", "sdd1", "8:49");
        // A laptop's SD slot (removable 0, card type SD) and its soldered eMMC (type MMC).
        add_mmc("mmcblk0", "179:0", "mmc0", "SD");
        add_partition("mmcblk0", "mmcblk0p1", "179:1");
        add_mmc("mmcblk1", "179:8", "mmc1", "MMC");
        add_partition("mmcblk1", "mmcblk1p1", "179:9");
        fs::create_directories(m_dir / "dev/disk/by-label");
        fs::create_symlink("../../sdb1", m_dir / "dev/disk/by-label/CARD\\x20A");
    }

    VolumeRoots roots() const
    {
        return { (m_dir / "proc").string(), (m_dir / "sys").string(), (m_dir / "dev").string() };
    }

    void mount(std::vector<std::string> lines)
    {
        std::string text;
        for (const auto& l : lines)
            text += l + "\n";
        fs::create_directories(m_dir / "proc/self");
        write_file(m_dir / "proc/self/mountinfo", text);
    }

    static std::string root_line() { return "22 1 8:2 / / rw,relatime shared:1 - ext4 /dev/sda2 rw"; }
    static std::string proc_line() { return "25 22 0:5 / /proc rw,nosuid - proc proc rw"; }
    static std::string sdb1_line() { return "41 22 8:17 / /media/user/CARD\\040A rw,nosuid shared:60 - vfat /dev/sdb1 rw"; }
    static std::string sdc1_line() { return "40 22 8:33 / /media/user/CAM2 rw,nosuid shared:61 master:2 - exfat /dev/sdc1 rw"; }
    static std::string sd_slot_line() { return "50 22 179:1 / /media/user/SLOT rw - vfat /dev/mmcblk0p1 rw"; }
    static std::string emmc_line() { return "51 22 179:9 / /home rw - ext4 /dev/mmcblk1p1 rw"; }
    static std::string sdd1_line() { return "45 22 8:49 / /media/user/THIRD rw - vfat /dev/sdd1 rw"; }

private:
    fs::path devices() const { return m_dir / "sys/devices/pci0000:00"; }

    void add_disk(const std::string& name, const std::string& number, const std::string& parent, bool removable)
    {
        fs::path disk = devices() / parent / "block" / name;
        fs::create_directories(disk);
        write_file(disk / "removable", removable ? "1\n" : "0\n");
        link(number, disk);
    }

    void add_usb_reader(const std::string& name, const std::string& number, const std::string& port,
        const std::string& vendor, const std::string& product)
    {
        std::string usb_device = "0000:00:14.0/" + port;
        fs::create_directories(devices() / usb_device);
        write_file(devices() / usb_device / "idVendor", vendor + "\n");
        write_file(devices() / usb_device / "idProduct", product + "\n");
        add_disk(name, number, usb_device + "/" + port + ":1.0/host6/target6:0:0/6:0:0:0", true);
    }

    void add_mmc(const std::string& name, const std::string& number, const std::string& host, const std::string& type)
    {
        std::string card = "0000:00:1c.0/mmc_host/" + host + "/" + host + ":0001";
        add_disk(name, number, card, false);
        write_file(devices() / card / "type", type + "\n");
    }

    void add_partition(const std::string& disk, const std::string& name, const std::string& number)
    {
        fs::path dir = find_disk(disk) / name;
        fs::create_directories(dir);
        write_file(dir / "partition", "1\n");
        link(number, dir);
    }

    fs::path find_disk(const std::string& name) const
    {
        for (const auto& e : fs::recursive_directory_iterator(devices()))
            if (e.path().filename() == name && e.path().parent_path().filename() == "block")
                return e.path();
        return {};
    }

    void link(const std::string& number, const fs::path& target)
    {
        fs::path links = m_dir / "sys/dev/block";
        fs::create_directories(links);
        fs::create_symlink(fs::relative(target, links), links / number);
    }

    TempDir m_temp;
    fs::path m_dir = m_temp.path();
};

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
    EXPECT_EQ(table.letter_mask(), unit_mask_of(L'D') | unit_mask_of(L'E'));
    EXPECT_EQ(table.letter_of(L"/media/user/CAM2/DCIM/a.mp4"), L'E');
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
    EXPECT_EQ(describe(table.rescan()), "-E +D ");
}

TEST(Volumes, MissingOrMalformedSourcesGiveAnEmptyTable)
{
    FakeMachine machine;
    VolumeTable table(machine.roots());
    TraceCapture trace;
    EXPECT_TRUE(table.volumes().empty());
    EXPECT_TRUE(trace.contains("cannot read")) << trace.text();

    machine.mount({ "garbage", "1 2 3", FakeMachine::sdb1_line(), "7 1 8:99 / /media/x rw - vfat /dev/nope rw",
        "8 1 8:17 / /media/bind rw - vfat /dev/sdb1 rw" });
    auto changes = table.rescan();
    EXPECT_EQ(describe(changes), "+D ") << "malformed lines, unknown devices and bind mounts skipped";
    EXPECT_EQ(changes.at(0).volume.mount_point, L"/media/user/CARD A");
    EXPECT_TRUE(trace.contains("2 malformed line(s)")) << trace.text();
}

TEST(Volumes, BuiltInSdSlotIsRemovableAndSolderedFlashIsNot)
{
    FakeMachine machine;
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
