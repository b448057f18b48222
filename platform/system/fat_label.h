// The label of a FAT volume read from its own sectors, for volumes the system
// gives no by-label link: the root directory's volume entry, else the boot
// sector's label field. Any thread; reads at most two sectors and one cluster.
#pragma once

#include <string>

namespace platform {

// Empty when the node cannot be read, holds no FAT boot sector, or has no label
// ("NO NAME" counts as none). Trailing blanks are dropped.
std::string read_fat_label(const std::string& device_node);

} // namespace platform
