// A fake /proc, /sys and /dev for the volume table: three USB card readers,
// a SATA disk, a laptop's SD slot and its soldered eMMC. mount() writes the
// mount table; the *_line() helpers are its lines.
#pragma once

#include "platform/system/volumes.h"
#include "tests/support/fixtures.h"

#include <filesystem>
#include <string>
#include <vector>

namespace rovana::test {

// Builds, in a temp folder, the sysfs-style tree that the volume detection reads. Each disk is a
// folder block/<name> under a parent device path below sys/devices/pci0000:00, with a removable
// flag and a sys/dev/block/<major:minor> symlink to it. Partitions are subfolders of their disk,
// each with a partition file and its own number link. The constructor makes each disk before its
// partitions, because add_partition finds its disk by walking the tree. roots() hands the proc,
// sys and dev folders to the code under test, mount() writes proc/self/mountinfo from the *_line()
// strings, and the folder goes away with the object.
class FakeMachine {
public:
    FakeMachine()
    {
        // The SATA disk sits under an ata path instead of the USB controller and has removable 0.
        add_disk("sda", "8:0", "0000:00:17.0/ata1/host0/target0:0:0/0:0:0:0", false);
        add_partition("sda", "sda2", "8:2");
        // Each USB reader sits at a port folder ("1-1") under the USB controller path, holding the
        // vendor and product ids; the disk itself sits below interface 1.0 of that port.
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
        // The link is relative from dev/disk/by-label, so it resolves to dev/sdb1 inside the fake
        // dev tree; its name carries the label in the by-label escaping, as sdb1_line() carries it
        // in the mount table's escaping.
        std::filesystem::create_directories(m_dir / "dev/disk/by-label");
        std::filesystem::create_symlink("../../sdb1", m_dir / "dev/disk/by-label/CARD\\x20A");
    }

    // Brace-initialised, so the three strings fill VolumeRoots' members in the order proc, sys,
    // dev.
    platform::VolumeRoots roots() const
    {
        return { (m_dir / "proc").string(), (m_dir / "sys").string(), (m_dir / "dev").string() };
    }

    // Replaces the whole mount table on each call; every line gets a newline, and an empty vector
    // leaves an empty file.
    void mount(std::vector<std::string> lines)
    {
        std::string text;
        for (const auto& l : lines)
            text += l + "\n";
        std::filesystem::create_directories(m_dir / "proc/self");
        write_file(m_dir / "proc/self/mountinfo", text);
    }

    // A device node under the fake /dev (an empty file: the detection only stats it).
    void add_device_node(const std::string& name) { write_file(m_dir / "dev" / name, ""); }

    // Gives a USB reader (by port, "1-3") a serial number and makes it a
    // composite device whose storage is interface `interface_number`.
    void make_composite(const std::string& port, const std::string& serial, const std::string& interface_number)
    {
        // Uses the same port path that add_usb_reader made, so `port` must be one that a reader
        // already uses.
        std::filesystem::path usb_device = devices() / ("0000:00:14.0/" + port);
        write_file(usb_device / "serial", serial + "\n");
        // Two interfaces, and the storage folder port:1.0 then reports interface_number, which
        // need not match the 0 in its folder name.
        write_file(usb_device / "bNumInterfaces", " 2\n");
        write_file(usb_device / (port + ":1.0") / "bInterfaceNumber", interface_number + "\n");
    }

    // Each line has the mountinfo layout: id, parent id, major:minor, root, mount point, options,
    // optional fields, a "-" separator, then filesystem type, source and super options. The
    // major:minor values match the sys/dev/block links made above.
    static std::string root_line() { return "22 1 8:2 / / rw,relatime shared:1 - ext4 /dev/sda2 rw"; }
    static std::string proc_line() { return "25 22 0:5 / /proc rw,nosuid - proc proc rw"; }
    static std::string sdb1_line() { return "41 22 8:17 / /media/user/CARD\\040A rw,nosuid shared:60 - vfat /dev/sdb1 rw"; }
    // Carries two optional fields (shared and master) before the separator, so a parser has to
    // find the "-" and cannot count fields.
    static std::string sdc1_line() { return "40 22 8:33 / /media/user/CAM2 rw,nosuid shared:61 master:2 - exfat /dev/sdc1 rw"; }
    static std::string sd_slot_line() { return "50 22 179:1 / /media/user/SLOT rw - vfat /dev/mmcblk0p1 rw"; }
    // The eMMC partition is mounted at /home, not under /media.
    static std::string emmc_line() { return "51 22 179:9 / /home rw - ext4 /dev/mmcblk1p1 rw"; }
    static std::string sdd1_line() { return "45 22 8:49 / /media/user/THIRD rw - vfat /dev/sdd1 rw"; }

private:
    // Every fake device lives under this one root, and find_disk walks it.
    std::filesystem::path devices() const { return m_dir / "sys/devices/pci0000:00"; }

    // `parent` is relative to the devices root and may nest many folders, all made by
    // create_directories.
    void add_disk(const std::string& name, const std::string& number, const std::string& parent, bool removable)
    {
        std::filesystem::path disk = devices() / parent / "block" / name;
        std::filesystem::create_directories(disk);
        write_file(disk / "removable", removable ? "1\n" : "0\n");
        link(number, disk);
    }

    void add_usb_reader(const std::string& name, const std::string& number, const std::string& port,
        const std::string& vendor, const std::string& product)
    {
        std::string usb_device = "0000:00:14.0/" + port;
        std::filesystem::create_directories(devices() / usb_device);
        write_file(devices() / usb_device / "idVendor", vendor + "\n");
        write_file(devices() / usb_device / "idProduct", product + "\n");
        // Removable 1 here, unlike the SATA disk and both MMC devices.
        add_disk(name, number, usb_device + "/" + port + ":1.0/host6/target6:0:0/6:0:0:0", true);
    }

    void add_mmc(const std::string& name, const std::string& number, const std::string& host, const std::string& type)
    {
        // The card type goes on the card folder, the parent of block/, not on the disk folder.
        std::string card = "0000:00:1c.0/mmc_host/" + host + "/" + host + ":0001";
        add_disk(name, number, card, false);
        write_file(devices() / card / "type", type + "\n");
    }

    void add_partition(const std::string& disk, const std::string& name, const std::string& number)
    {
        // The disk must already exist: when find_disk finds nothing it returns an empty path.
        std::filesystem::path dir = find_disk(disk) / name;
        std::filesystem::create_directories(dir);
        write_file(dir / "partition", "1\n");
        link(number, dir);
    }

    std::filesystem::path find_disk(const std::string& name) const
    {
        // Matches a folder with the disk's name only when its parent is named block, so a
        // partition folder of the same name elsewhere is passed over.
        for (const auto& e : std::filesystem::recursive_directory_iterator(devices()))
            if (e.path().filename() == name && e.path().parent_path().filename() == "block")
                return e.path();
        return {};
    }

    void link(const std::string& number, const std::filesystem::path& target)
    {
        std::filesystem::path links = m_dir / "sys/dev/block";
        std::filesystem::create_directories(links);
        // The target is relative, e.g. sys/dev/block/8:17 ->
        // ../../devices/pci0000:00/.../block/sdb/sdb1, so the link resolves inside the temp tree
        // instead of the real /sys.
        std::filesystem::create_symlink(std::filesystem::relative(target, links), links / number);
    }

    TempDir m_temp;
    // Declared after m_temp, and members are built in declaration order, so m_temp has made its
    // folder before this copy of its path is taken.
    std::filesystem::path m_dir = m_temp.path();
};

} // namespace rovana::test
