// Who else uses an image file or a block device on this machine, so that the
// formatter never writes under them: the loop devices it backs (and where
// each, or a partition of it, is mounted), mounts of a block device or of its
// partitions, a swap area on it, and locks other programs hold on a file.
// Read from the machine's /proc, /sys and /dev (roots given for tests).
// Reads only; any thread.
#pragma once

#include "platform/system/volumes.h"

#include <string>
#include <vector>

namespace tools {

struct NodeUser {
    enum class Kind { loop, mount, swap, lock };
    Kind kind;
    // In words, to follow "it": "backs /dev/loop0, mounted at /mnt/disk",
    // "is mounted at /media/card", "is a swap area", "is locked by process 4711".
    std::string what;
};

// Empty when nothing else uses it, or when `node` cannot be looked at.
std::vector<NodeUser> users_of_node(const std::string& node, const platform::VolumeRoots& machine = {});

} // namespace tools
