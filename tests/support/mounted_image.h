// A file system image made in a test's own folder and mounted there through
// FUSE, for the file systems of cards and sticks as desktops mount them:
// NTFS through ntfs-3g and exFAT through exfat-fuse, each with its defaults
// (every file shown 0777 and owned by the mounting user; no
// RENAME_NOREPLACE; exFAT without hard links). Unmounted, its loop device
// freed, when the object goes, whatever way the test leaves. Mounting needs
// root, /dev/fuse and the tools (exfat-fuse also a loop device, as it takes
// only a block device as root); where one is missing the object says why, for
// the test to skip with that reason. The test's thread only.
#pragma once

#include <filesystem>
#include <string>

namespace rovana::test {

class MountedImage {
public:
    enum class Kind { ntfs3g, exfatFuse };

    // The image and its mount point go inside `folder`.
    MountedImage(Kind kind, const std::filesystem::path& folder);
    ~MountedImage();
    MountedImage(const MountedImage&) = delete;
    MountedImage& operator=(const MountedImage&) = delete;

    // Empty once mounted; else why it could not be.
    const std::string& unavailable() const { return m_unavailable; }
    // The mounted file system's root folder.
    const std::filesystem::path& root() const { return m_mountPoint; }
    static const char* NameOf(Kind kind);

private:
    std::filesystem::path m_image, m_mountPoint;
    std::string m_loopDevice;
    bool m_mounted = false;
    std::string m_unavailable;
};

} // namespace rovana::test
