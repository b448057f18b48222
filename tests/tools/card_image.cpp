/*
 * Builds and inspects disk images for the formatter's tests. make_card_image creates a sparse file
 * of the requested size and can have sfdisk write a partition table into it. LoopDevice attaches
 * an image through losetup and detaches it on destruction, and can_attach_loops probes once
 * whether that works at all. The other helpers read, patch, hash and sparsely copy byte ranges,
 * strip known label lines from fsck.fat reports, and decode little-endian fields. make_card_image,
 * LoopDevice and run_with_output start their programs through platform::run_program, and most
 * failures show up as gtest expectations or assertions.
 */
#include "tests/tools/card_image.h"

#include "platform/system/process.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <unistd.h>

namespace fs = std::filesystem;

namespace rovana::test {

fs::path make_card_image(const TempDir& dir, const std::string& name, uint64_t bytes, CardTable table)
{
    fs::path image = dir / name;
    { std::ofstream create(image, std::ios::binary); }
    fs::resize_file(image, bytes);
    if (table == CardTable::none)
        return image;
    fs::path script = dir / (name + ".sfdisk");
    // The number of 512-byte sectors in a third of the image, used only by mbr_two; e.g. 100663296
    // bytes / 3 / 512 = 65536 sectors.
    const std::string sectors = std::to_string(bytes / 3 / 512);
    // Each script starts its first partition at sector 2048 (1 MiB); in mbr_two the second line
    // has no start, so it follows the first.
    write_file(script, table == CardTable::mbr ? "label: dos\nstart=2048, type=7\n"
            : table == CardTable::mbr_two      ? "label: dos\nstart=2048, size=" + sectors + ", type=c\ntype=83\n"
                                               : "label: gpt\nstart=2048, type=EBD0A0A2-B9E5-4433-87C0-68B6B72699C7\n");
    // sfdisk reads its script from standard input.
    int code = platform::run_program({ "sh", "-c", "sfdisk -q \"$1\" < \"$2\"", "sh", image.string(), script.string() });
    // A failure is only recorded; the image is still returned, so the caller carries on with
    // whatever sfdisk left.
    EXPECT_EQ(code, 0) << "sfdisk on " << image;
    return image;
}

LoopDevice::LoopDevice(const fs::path& image, bool partitions)
{
    // --find picks a free loop device, and --show prints its name on standard output.
    std::vector<std::string> argv = { "losetup", "--find", "--show" };
    if (partitions)
        argv.push_back("-P");
    argv.push_back(image.string());
    std::string out;
    // The path is kept only on success with output starting "/dev/loop", cut at the newline;
    // otherwise m_path stays empty, which path() callers and the destructor read as not attached.
    if (platform::run_program(argv, &out) == 0 && out.rfind("/dev/loop", 0) == 0)
        m_path = out.substr(0, out.find('\n'));
}

LoopDevice::~LoopDevice()
{
    // Only an attached device is detached, and the result of losetup -d is ignored.
    if (!m_path.empty())
        platform::run_program({ "losetup", "-d", m_path });
}

bool can_attach_loops()
{
    // Asked of the system, not of our ids: a loop device over a small image
    // is attached and let go once.
    static const bool can = [] {
        if (!have_program("losetup") || !fs::exists("/dev/loop-control"))
            return false;
        TempDir dir;
        // A 1 MiB image without a table; the loop is declared after dir, so it is detached before
        // the directory is removed.
        const LoopDevice loop(make_card_image(dir, "probe.img", 1 << 20), false);
        return !loop.path().empty();
    }();
    return can;
}

int run_with_output(const std::vector<std::string>& argv, std::string* output)
{
    // output must not be null; it is emptied first so no earlier contents remain.
    output->clear();
    return platform::run_program(argv, output);
}

std::string read_bytes(const fs::path& file, uint64_t offset, size_t size)
{
    std::ifstream in(file, std::ios::binary);
    in.seekg(static_cast<std::streamoff>(offset));
    std::string bytes(size, '\0');
    in.read(bytes.data(), static_cast<std::streamsize>(size));
    // Trimming to gcount means a range past the end of the file gives a shorter, possibly empty,
    // string instead of zero padding.
    bytes.resize(static_cast<size_t>(in.gcount()));
    return bytes;
}

void write_bytes(const fs::path& file, uint64_t offset, const std::string& bytes)
{
    // in|out opens without truncating, so only the bytes at offset change; a missing file is not
    // created.
    std::fstream out(file, std::ios::binary | std::ios::in | std::ios::out);
    out.seekp(static_cast<std::streamoff>(offset));
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string file_digest(const fs::path& file)
{
    // FNV-1a over the bytes: enough to see that nothing changed.
    std::ifstream in(file, std::ios::binary);
    std::vector<char> block(1 << 20);
    uint64_t hash = 1469598103934665603ull;
    // The gcount test also runs the body after the last short read, when read has already failed.
    while (in.read(block.data(), static_cast<std::streamsize>(block.size())) || in.gcount() > 0) {
        for (std::streamsize i = 0; i < in.gcount(); ++i)
            hash = (hash ^ static_cast<uint8_t>(block[static_cast<size_t>(i)])) * 1099511628211ull;
    }
    return std::to_string(hash);
}

void extract_sparse(const fs::path& from, uint64_t offset, uint64_t size, const fs::path& to)
{
    int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
    int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    ASSERT_GE(in, 0);
    ASSERT_GE(out, 0);
    std::vector<char> block(1 << 16);
    for (uint64_t done = 0; done < size;) {
        size_t want = static_cast<size_t>(std::min<uint64_t>(block.size(), size - done));
        ssize_t n = ::pread(in, block.data(), want, static_cast<off_t>(offset + done));
        // pread returning 0 at end of file stops the copy, so offset + size must lie within the
        // source.
        ASSERT_GT(n, 0);
        // All-zero blocks are skipped, leaving holes; output offsets are relative to the range
        // start (done, not offset + done).
        bool zero = std::all_of(block.begin(), block.begin() + n, [](char c) { return c == 0; });
        if (!zero) {
            ASSERT_EQ(::pwrite(out, block.data(), static_cast<size_t>(n), static_cast<off_t>(done)), n);
        }
        done += static_cast<uint64_t>(n);
    }
    // The final length is set here, so trailing zero blocks that were never written still count
    // toward size.
    ASSERT_EQ(::ftruncate(out, static_cast<off_t>(size)), 0);
    ::close(in);
    ::close(out);
}

std::string without_label_complaints(const std::string& report)
{
    std::istringstream in(report);
    std::string line, kept;
    while (std::getline(in, line)) {
        if (line.find("Label 'T7W") != std::string::npos || line.find("stored in boot sector") != std::string::npos
            || line.find("Auto-copying volume label from root directory to boot sector.") != std::string::npos)
            continue;
        // Each kept line gets "\n", so a non-empty result always ends with a newline.
        kept += line + "\n";
    }
    return kept;
}

uint32_t le32(const std::string& b, size_t at)
{
    // The byte at `at` is least significant: 01 02 03 04 gives 0x04030201. The top byte is widened
    // before << 24 so it stays out of int's sign bit; at() throws std::out_of_range when fewer
    // than four bytes remain.
    return static_cast<uint8_t>(b.at(at)) | (static_cast<uint8_t>(b.at(at + 1)) << 8)
        | (static_cast<uint8_t>(b.at(at + 2)) << 16) | (uint32_t { static_cast<uint8_t>(b.at(at + 3)) } << 24);
}

uint16_t le16(const std::string& b, size_t at)
{
    // Two bytes, low first: 34 12 gives 0x1234.
    return static_cast<uint16_t>(static_cast<uint8_t>(b.at(at)) | (static_cast<uint8_t>(b.at(at + 1)) << 8));
}

} // namespace rovana::test
