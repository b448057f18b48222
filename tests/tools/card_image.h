// Card images for the formatter's tests: sparse image files, partition tables
// made by sfdisk, and the independent readers (fsck.fat, mtools, blkid) run
// on them. Single-threaded.
#pragma once

#include "tests/support/fixtures.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace rovana::test {

enum class CardTable { none, mbr, gpt, mbr_two };

// A sparse image of `bytes`; with a table, one partition at 1 MiB over the
// rest (MBR type 0x07, or a GPT basic-data partition), or for mbr_two a FAT32
// one (0x0C) of a third of the image there and a Linux one (0x83) after it.
std::filesystem::path make_card_image(const TempDir& dir, const std::string& name, uint64_t bytes,
    CardTable table = CardTable::none);

// A loop device over an image (-P: with partition scanning), detached with
// the object; path() empty when it could not be attached.
class LoopDevice {
public:
    LoopDevice(const std::filesystem::path& image, bool partitions);
    ~LoopDevice();
    LoopDevice(const LoopDevice&) = delete;
    LoopDevice& operator=(const LoopDevice&) = delete;
    const std::string& path() const { return m_path; }

private:
    std::string m_path;
};

// Whether a loop device can be attached here (tried once over a small image).
bool can_attach_loops();

// Runs a program and returns its exit code, its standard output in `output`.
int run_with_output(const std::vector<std::string>& argv, std::string* output);

std::string read_bytes(const std::filesystem::path& file, uint64_t offset, size_t size);
void write_bytes(const std::filesystem::path& file, uint64_t offset, const std::string& bytes);
// A digest of the whole file (holes read as zeros).
std::string file_digest(const std::filesystem::path& file);
// Copies `size` bytes at `offset` into a new sparse file (all-zero blocks become holes).
void extract_sparse(const std::filesystem::path& from, uint64_t offset, uint64_t size, const std::filesystem::path& to);

// fsck.fat's report without the lines about the boot sector's label field,
// which holds "T7W" and zero bytes as the camera expects (fsck.fat always
// reports it, so it exits 1 on a good volume).
std::string without_label_complaints(const std::string& report);

uint32_t le32(const std::string& bytes, size_t at);
uint16_t le16(const std::string& bytes, size_t at);

} // namespace rovana::test
