/*
 * Reads a FAT volume's label straight from its device node. The first 512 bytes must end in the
 * boot signature, and the geometry fields parsed from them choose between FAT32 and FAT12/16. For
 * FAT32 the boot-sector label is taken first. It is then replaced by the first live volume-ID
 * entry in the root directory's first cluster, whose offset comes from the reserved sectors, FAT
 * count and FAT size. FAT12/16 uses the boot-sector field only, and only when the extended boot
 * signature is there. Every label goes through trimmed, which cuts at a NUL, drops trailing blanks
 * and maps NO NAME to empty.
 */
#include "platform/system/fat_label.h"

#include "platform/base/byte_reader.h"

#include <fcntl.h>
#include <unistd.h>
#include <vector>

namespace platform {

namespace {

constexpr size_t entry_size = 32;
constexpr uint8_t attribute_volume_id = 0x08;
constexpr uint8_t attribute_long_name = 0x0F;
constexpr uint8_t deleted_entry = 0xE5;
// A FAT32 root cluster is at most 128 sectors of 4096 bytes.
constexpr size_t max_cluster_bytes = 128 * 4096;

bool read_exact(int fd, uint64_t offset, std::vector<uint8_t>& buffer)
{
    size_t done = 0;
    while (done < buffer.size()) {
        ssize_t n = ::pread(fd, buffer.data() + done, buffer.size() - done, static_cast<off_t>(offset + done));
        // A read error, or the end of the device before the buffer is full, counts as failure, so
        // a short node yields no label.
        if (n <= 0)
            return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

std::string trimmed(std::string_view text)
{
    std::string label(text.substr(0, text.find('\0')));
    while (!label.empty() && label.back() == ' ')
        label.pop_back();
    return label == "NO NAME" ? std::string() : label;
}

} // namespace

std::string read_fat_label(const std::string& device_node)
{
    int fd = ::open(device_node.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return {};
    std::vector<uint8_t> boot(512);
    std::string label;
    if (read_exact(fd, 0, boot) && boot[510] == 0x55 && boot[511] == 0xAA) {
        ByteReader r(boot.data(), boot.size());
        r.seek(11);
        uint32_t bytes_per_sector = r.get16le();
        uint32_t sectors_per_cluster = r.get8();
        uint32_t reserved = r.get16le();
        uint32_t fats = r.get8();
        uint32_t root_entries = r.get16le();
        r.seek(22);
        uint32_t fat16_size = r.get16le();
        r.seek(36);
        uint32_t fat32_size = r.get32le();
        r.seek(44);
        uint32_t root_cluster = r.get32le();
        bool sizes_ok = (bytes_per_sector == 512 || bytes_per_sector == 1024 || bytes_per_sector == 2048
                            || bytes_per_sector == 4096)
            && sectors_per_cluster != 0 && (sectors_per_cluster & (sectors_per_cluster - 1)) == 0 && fats != 0;
        bool fat32 = sizes_ok && fat16_size == 0 && root_entries == 0 && fat32_size != 0;
        if (fat32) {
            label = trimmed(std::string_view(reinterpret_cast<const char*>(boot.data() + 71), 11));
            uint64_t first_data = uint64_t { reserved } + uint64_t { fats } * fat32_size;
            uint64_t cluster_bytes = uint64_t { sectors_per_cluster } * bytes_per_sector;
            if (root_cluster >= 2 && cluster_bytes <= max_cluster_bytes) {
                std::vector<uint8_t> root(cluster_bytes);
                // With 32 reserved sectors, 2 FATs of 1000 sectors each, 8 sectors per cluster and
                // 512-byte sectors, cluster 2 starts at sector 2032, which is byte 1040384.
                uint64_t at = (first_data + uint64_t { root_cluster - 2 } * sectors_per_cluster) * bytes_per_sector;
                if (read_exact(fd, at, root)) {
                    // A first byte of 0 marks the end of the directory, so the scan stops there,
                    // or at the end of the one cluster read.
                    for (size_t e = 0; e + entry_size <= root.size() && root[e] != 0; e += entry_size) {
                        uint8_t attributes = root[e + 11];
                        // Long-name entries carry 0x0F, which includes the volume bit, so they are
                        // excluded by an explicit check.
                        if (root[e] != deleted_entry && attributes != attribute_long_name
                            && (attributes & attribute_volume_id)) {
                            label = trimmed(std::string_view(reinterpret_cast<const char*>(root.data() + e), 11));
                            break;
                        }
                    }
                }
            }
        } else if (sizes_ok && fat16_size != 0 && boot[38] == 0x29) {
            label = trimmed(std::string_view(reinterpret_cast<const char*>(boot.data() + 43), 11));
        }
    }
    ::close(fd);
    return label;
}

} // namespace platform
