// A throwaway machine whose one removable volume is an image file (or one
// partition of it): a mount table, a sysfs tree of a USB card reader and a
// dev folder whose node is the image, in a temporary folder removed with the
// object. rovana_format, bench_format and the tests format images through it,
// by drive letter, exactly as a card is formatted. Single-threaded.
#pragma once

#include "platform/system/volumes.h"

#include <memory>
#include <string>

namespace tools {

class ImageCardMachine {
public:
    // partition 0: the whole image is the volume; n: partition n of its table.
    // `mount_at`: where the table says the volume is mounted (a folder of the
    // caller's holding the card's files as a mount would show them).
    ImageCardMachine(const std::string& image_path, int partition = 0, const std::string& mount_at = mount_point);
    ~ImageCardMachine();
    ImageCardMachine(const ImageCardMachine&) = delete;
    ImageCardMachine& operator=(const ImageCardMachine&) = delete;

    bool ok() const { return m_ok; }
    platform::VolumeRoots roots() const;
    // Takes the volume out of the mount table, as an unmount does.
    bool unmount();
    // The card's letter in a table on roots(): D:.
    static constexpr wchar_t letter = L'D';
    static constexpr const char* mount_point = "/rovana-image-card";

private:
    std::string m_dir;
    bool m_ok = false;
};

} // namespace tools
