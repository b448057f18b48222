// Finds the volume behind a drive letter of the volume table and opens it as a
// volume target, refusing anything that is not plainly the card's own volume.
// User-interface thread (it reads the process-wide table).
#pragma once

#include "platform/system/volumes.h"
#include "tools/VolumeTarget.h"

#include <string>

namespace tools {

struct CardVolume {
    VolumeTarget target;      // problem() open when refused
    std::string mount_point;  // where the table saw it mounted
};

// The letter (either case) resolves only through VolumeTable::system(). Refused
// (open problem, errno ENOENT or EBUSY) when the letter is not in the table,
// when its device is a whole disk carrying partitions (listed in sysfs, or a
// table in its first sectors), when the device or any partition of its disk
// is mounted anywhere but the volume's own mount point (/, /boot and /home
// included), or when its node backs a loop device or is a swap area on this
// machine (whatever the table's roots). A device node that is an image file is
// the whole volume; a missing partition node whose disk node is an image file
// is that partition of the image; a block device node is opened as one.
CardVolume open_card_volume(wchar_t letter, DWORD image_bytes_per_sector = 512);
// The same for a volume record taken earlier from the table (the card of a
// format, which is unmounted by then and may have left a rescanned table).
CardVolume open_card_volume(const platform::Volume& volume, DWORD image_bytes_per_sector = 512);

} // namespace tools
