/*
 * Formats a 32 MiB image file as NTFS or exFAT and mounts it through FUSE in the given folder.
 * When it cannot, m_unavailable says why, so a test can skip instead of failing. The constructor
 * checks /dev/fuse and the tools, makes and formats the image, attaches an exFAT image to a loop
 * device, then mounts, stopping at the first step that fails. The destructor undoes only what was
 * done: it unmounts with retries, detaches the loop device, and removes the image and mount
 * folder.
 */
#include "tests/support/mounted_image.h"

#include "platform/system/process.h"

#include <chrono>
#include <fstream>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace rovana::test {

namespace {

// Large enough for the tests' archives and journals, small enough to make at once.
constexpr uintmax_t kImageBytes = 32u << 20;

bool SameDevice(const fs::path& a, const fs::path& b)
{
    struct stat sa {}, sb {};
    return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev;
}

} // namespace

const char* MountedImage::NameOf(Kind kind) { return kind == Kind::ntfs3g ? "ntfs-3g" : "exfat-fuse"; }

MountedImage::MountedImage(Kind kind, const fs::path& folder)
    : m_image(folder / "image.img"), m_mountPoint(folder / "mounted")
{
    const bool ntfs = kind == Kind::ntfs3g;
    const char* make = ntfs ? "mkntfs" : "mkfs.exfat";
    const char* mount = ntfs ? "ntfs-3g" : "mount.exfat-fuse";
    if (::access("/dev/fuse", R_OK | W_OK) != 0) {
        m_unavailable = "no /dev/fuse here";
        return;
    }
    // The third tool checked is umount for NTFS and losetup for exFAT.
    for (const char* tool : {make, mount, ntfs ? "umount" : "losetup"}) {
        if (!platform::program_available(tool)) {
            m_unavailable = std::string(tool) + " is not installed (scripts/setup installs it)";
            return;
        }
    }
    std::error_code error;
    fs::create_directory(m_mountPoint, error);
    // Creates or empties the file, then resize_file sets it to 32 MiB, so a rerun in the same
    // folder starts fresh.
    std::ofstream(m_image, std::ios::binary).close();
    fs::resize_file(m_image, kImageBytes, error);
    if (error) {
        m_unavailable = "the image could not be made: " + error.message();
        return;
    }
    const std::vector<std::string> format = ntfs ? std::vector<std::string> {make, "-F", "-Q", "-q", m_image.string()}
                                                 : std::vector<std::string> {make, m_image.string()};
    if (platform::run_program(format) != 0) {
        m_unavailable = std::string(make) + " failed";
        return;
    }
    std::string device = m_image.string();
    if (!ntfs) {
        // As root exfat-fuse mounts only a block device.
        std::string output;
        if (platform::run_program({"losetup", "--find", "--show", m_image.string()}, &output) != 0 || output.empty()) {
            m_unavailable = "no loop device could be had for the exFAT image (losetup failed)";
            return;
        }
        // losetup --show prints the device path and a newline; only the first line is kept.
        m_loopDevice = output.substr(0, output.find('\n'));
        device = m_loopDevice;
    }
    // A mount point still on the folder's device means nothing was mounted, so a tool that exits 0
    // without mounting is still caught.
    if (platform::run_program({mount, device, m_mountPoint.string()}) != 0 || SameDevice(m_mountPoint, folder)) {
        m_unavailable = std::string(mount) + " could not mount the image";
        return;
    }
    m_mounted = true;
}

MountedImage::~MountedImage()
{
    if (m_mounted) {
        // A child the test killed may still hold a file there for a moment.
        bool done = false;
        // Up to 100 tries 20 ms apart, about two seconds, before a lazy unmount, which detaches at
        // once and finishes when the files close.
        for (int attempt = 0; attempt < 100 && !done; ++attempt) {
            done = platform::run_program({"umount", m_mountPoint.string()}) == 0;
            if (!done)
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        if (!done)
            platform::run_program({"umount", "--lazy", m_mountPoint.string()});
    }
    if (!m_loopDevice.empty())
        platform::run_program({"losetup", "--detach", m_loopDevice});
    std::error_code error;
    fs::remove(m_image, error);
    fs::remove(m_mountPoint, error);
}

} // namespace rovana::test
