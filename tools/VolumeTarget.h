// A volume target: the bytes of one FAT volume that the formatter and the
// fresh-volume writer may touch, on an image file, a partition of an image
// file, or a block device. Everything is positioned relative to the volume's
// first byte; nothing before or after it is ever written, except the one
// partition-type byte of the card's own MBR entry (set_partition_type).
//
// A target is used by one thread at a time; it owns its descriptors.
#pragma once

#include "platform/base/types.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace tools {

enum class PartitionStyle { raw, mbr, gpt };

// The partition table at the start of a volume, as Linux reads one: an MBR
// whose four boot flags are all 0x00 or 0x80 (a FAT boot sector's code and
// texts there are none), GPT when one of its entries is the protective 0xEE.
struct PartitionTable {
    PartitionStyle style = PartitionStyle::raw; // raw: no table, or one without entries
    int partitions = 0; // entries in use; -1 for a GPT whose entries could not be read
    std::vector<int> numbers; // the entries in use, from 1, as image_partition numbers them
};

// Why a maker could not describe the volume; each maps to one formatter step.
enum class TargetProblem { none, open, geometry, partition };

class VolumeTarget {
public:
    VolumeTarget() = default;
    ~VolumeTarget();
    VolumeTarget(VolumeTarget&& other) noexcept;
    VolumeTarget& operator=(VolumeTarget&& other) noexcept;
    VolumeTarget(const VolumeTarget&) = delete;
    VolumeTarget& operator=(const VolumeTarget&) = delete;

    // The whole image file is the volume (geometry 255 heads, 63 sectors per track).
    static VolumeTarget image(const std::string& path, DWORD bytes_per_sector = 512);
    // Partition n (1-4 of an MBR, 1-128 of a GPT behind a protective MBR) of an image file.
    static VolumeTarget image_partition(const std::string& path, int partition, DWORD bytes_per_sector = 512);
    // A block device node; `sys_root` holds its sysfs entry, `dev_root` its disk's node.
    static VolumeTarget block_device(const std::string& path, const std::string& sys_root = "/sys",
        const std::string& dev_root = "/dev");

    // A target that was refused before anything was opened (open problem, this errno).
    static VolumeTarget refused(int error);

    // The first problem met while describing the volume (open before geometry
    // before partition), with the errno at that point.
    TargetProblem problem() const { return m_problem; }
    int problem_errno() const { return m_problem_errno; }

    const std::string& path() const { return m_path; }
    bool is_block_device() const { return m_block_device; }
    uint64_t offset() const { return m_offset; }
    uint64_t length() const { return m_length; }
    DWORD bytes_per_sector() const { return m_bytes_per_sector; }
    DWORD heads() const { return m_heads; }
    DWORD sectors_per_track() const { return m_sectors_per_track; }
    DWORD hidden_sectors() const { return m_hidden_sectors; }
    PartitionStyle style() const { return m_style; }
    // The MBR entry (1-4) describing this volume, 0 when none does.
    int mbr_entry() const { return m_mbr_entry; }
    // The table the volume's own first sectors hold: a whole disk or image
    // given as the volume that still carries partitions. Raw when it cannot be read.
    PartitionTable partition_table() const;

    // Keeps everyone else out: O_EXCL on a block device (refused while it is
    // mounted or held); on an image flock(LOCK_EX | LOCK_NB) and a write lock
    // of the whole file (F_OFD_SETLK, refused while a virtual machine holds
    // one). Sets errno on failure.
    bool lock();
    // Writes `count` whole sectors from a buffer aligned to 4096 bytes at a
    // sector of the volume. False with errno set on failure (ENOSPC for a
    // write that stopped short without saying why).
    bool write_sectors(uint64_t first_sector, const void* buffer, uint64_t count);
    bool read_sectors(uint64_t first_sector, void* buffer, uint64_t count) const;
    // Gets written sectors to the medium: fsync, and BLKFLSBUF on a block device.
    bool flush();
    // Sets the MBR entry's type byte (read-modify-write of sector 0 of the
    // card's disk) unless it already says FAT32; nothing without an entry.
    bool set_partition_type(BYTE type);
    void close();
    bool is_open() const { return m_fd >= 0; }

private:
    void fail(TargetProblem problem);
    bool write_at(uint64_t byte_offset, const void* buffer, size_t size);

    std::string m_path;
    std::string m_disk_path; // the node or image holding the MBR entry
    int m_fd = -1;
    bool m_block_device = false;
    uint64_t m_offset = 0;
    uint64_t m_length = 0;
    DWORD m_bytes_per_sector = 512;
    DWORD m_heads = 255;
    DWORD m_sectors_per_track = 63;
    DWORD m_hidden_sectors = 0;
    PartitionStyle m_style = PartitionStyle::raw;
    int m_mbr_entry = 0;
    uint64_t m_disk_start = 0; // bytes from the start of the disk (or image) to the volume
    TargetProblem m_problem = TargetProblem::none;
    int m_problem_errno = 0;
};

// A zero-filled buffer aligned for O_DIRECT; size rounded up to 4096.
class AlignedBuffer {
public:
    explicit AlignedBuffer(size_t size);
    uint8_t* data() const { return m_data.get(); }
    size_t size() const { return m_size; }
    explicit operator bool() const { return m_data != nullptr; }

private:
    struct Free {
        void operator()(uint8_t* p) const;
    };
    std::unique_ptr<uint8_t, Free> m_data;
    size_t m_size = 0;
};

} // namespace tools
