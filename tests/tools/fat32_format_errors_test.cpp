// What FormatFat32Volume refuses, and that a refused or failed format leaves
// the card as it was: no label, no byte changed outside what it zeroed.
#include "platform/base/text.h"
#include "platform/system/volumes.h"
#include "tests/tools/card_image.h"
#include "tools/Fat32Format.h"
#include "tools/ImageCardMachine.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <unistd.h>
#include <cstring>
#include <sys/file.h>
#include <sys/resource.h>

namespace {

using namespace rovana::test;
using namespace tools;
namespace fs = std::filesystem;

constexpr uint64_t MiB = 1 << 20;

// An error of 0 means the message is the text alone. Otherwise the errno value and its strerror
// text follow under the GetLastError() label FormatFat32Volume reports.
std::wstring with_errno(const wchar_t* text, int error)
{
    if (error == 0)
        return text;
    return std::wstring(text) + L"\nGetLastError()=" + std::to_wstring(error) + L": "
        + platform::from_utf8(std::strerror(error)) + L"\n";
}

// Makes writes at or past `limit` bytes of any file fail with EFBIG (a short
// write when one straddles it), for the lifetime of the object.
class FileSizeLimit {
public:
    // Only the soft limit is lowered, and the old one is saved first. Raising it back to the saved
    // value stays within the unchanged hard limit, so the destructor can restore it.
    explicit FileSizeLimit(rlim_t limit)
    {
        getrlimit(RLIMIT_FSIZE, &m_saved);
        // SIGXFSZ is ignored so that passing the limit turns into an EFBIG write error instead of
        // ending the test process.
        m_handler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit lowered = m_saved;
        lowered.rlim_cur = limit;
        setrlimit(RLIMIT_FSIZE, &lowered);
    }
    ~FileSizeLimit()
    {
        setrlimit(RLIMIT_FSIZE, &m_saved);
        std::signal(SIGXFSZ, m_handler);
    }

private:
    rlimit m_saved {};
    void (*m_handler)(int) = nullptr;
};

// Fields left out keep these defaults: a blank image with no table, the whole volume (partition
// 0), a requested spc of 0, drive D and 512-byte sectors.
struct RefusalCase {
    const char* name;
    uint64_t image_bytes;
    CardTable table = CardTable::none;
    int partition = 0;
    DWORD spc = 0;
    wchar_t letter = L'D';
    DWORD bytes_per_sector = 512;
    int unmount_error = 0;
    bool lock_held = false;
    const char* extra_mount = nullptr; // a further mount table line
    int short_write_burst = -1;        // a write limit inside this zeroing burst
    uint64_t shrink_to = 0;            // the image cut short after its table was made
    bool disk_has_partitions = false;  // the whole-disk card's sysfs entry lists a partition
    const wchar_t* text;
    int error;
};

TEST(Fat32FormatErrors, RefusalsLeaveTheCardAsItWas)
{
    // At 40 MiB, 81,920 sectors of 64 give only 1,280 clusters, hence too few clusters. 65535 *
    // 512 bytes is 65,535 sectors, the size the layout test also refuses. The extra mount lines
    // name the same 8:240 device the machine's sysfs entry uses.
    const RefusalCase cases[] = {
        { .name = "lock held", .image_bytes = 40 * MiB, .lock_held = true, .text = text_lock_failed, .error = EWOULDBLOCK },
        { .name = "unmount refused", .image_bytes = 40 * MiB, .unmount_error = EBUSY, .text = text_lock_failed,
            .error = EBUSY },
        { .name = "sector size", .image_bytes = 40 * MiB, .bytes_per_sector = 520, .text = text_geometry_failed,
            .error = 0 },
        { .name = "sector size 0", .image_bytes = 40 * MiB, .bytes_per_sector = 0, .text = text_geometry_failed,
            .error = 0 },
        { .name = "too small", .image_bytes = 65535 * 512, .text = text_too_small, .error = 0 },
        { .name = "too few clusters", .image_bytes = 40 * MiB, .spc = 64, .text = text_too_few_clusters, .error = 0 },
        { .name = "unknown letter", .image_bytes = 40 * MiB, .letter = L'Q', .text = text_open_failed, .error = ENOENT },
        { .name = "not a letter", .image_bytes = 40 * MiB, .letter = L'?', .text = text_open_failed, .error = ENOENT },
        { .name = "disk also mounted elsewhere", .image_bytes = 40 * MiB, .table = CardTable::mbr, .partition = 1,
            .extra_mount = "31 1 8:240 / /media/other rw - vfat /dev/sdz rw", .text = text_open_failed, .error = EBUSY },
        { .name = "volume backs /home", .image_bytes = 40 * MiB,
            .extra_mount = "32 1 8:240 / /home rw - ext4 /dev/sdz rw", .text = text_open_failed, .error = EBUSY },
        { .name = "whole disk carrying partitions", .image_bytes = 40 * MiB, .disk_has_partitions = true,
            .text = text_open_failed, .error = EBUSY },
        { .name = "whole image holding a table", .image_bytes = 40 * MiB, .table = CardTable::mbr_two,
            .text = text_open_failed, .error = EBUSY },
        { .name = "no partition table", .image_bytes = 40 * MiB, .partition = 1, .text = text_partition_failed,
            .error = 0 },
        { .name = "no partition 2", .image_bytes = 40 * MiB, .table = CardTable::mbr, .partition = 2,
            .text = text_partition_failed, .error = 0 },
        { .name = "image shorter than its partition", .image_bytes = 60 * MiB, .table = CardTable::mbr, .partition = 1,
            .shrink_to = 40 * MiB, .text = text_partition_failed, .error = 0 },
        { .name = "gpt cut short", .image_bytes = 60 * MiB, .table = CardTable::gpt, .partition = 1,
            .shrink_to = 40 * MiB, .text = text_partition_failed, .error = 0 },
        { .name = "short write in burst 3", .image_bytes = 40 * MiB, .short_write_burst = 3, .text = text_write_failed,
            .error = EFBIG },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        fs::path image = make_card_image(dir, "card.img", c.image_bytes, c.table);
        if (c.shrink_to)
            fs::resize_file(image, c.shrink_to);
        // Bytes in what a format would zero.
        write_bytes(image, 640 * 1024, "recording");
        std::string before = file_digest(image);

        ImageCardMachine machine(image.string(), c.partition);
        ASSERT_TRUE(machine.ok());
        if (c.extra_mount) {
            // The extra line is appended to the machine's own mountinfo before the VolumeTable
            // below is built from the same roots.
            fs::path mountinfo = fs::path(machine.roots().proc) / "self/mountinfo";
            write_file(mountinfo, read_file(mountinfo) + c.extra_mount + "\n");
        }
        if (c.disk_has_partitions) {
            fs::path disk = fs::canonical(fs::path(machine.roots().sys) / "dev/block/8:240");
            fs::create_directories(disk / "sdz1");
            write_file(disk / "sdz1" / "partition", "1\n");
        }
        platform::VolumeTable table(machine.roots());
        platform::ScopedSystemVolumeTable scoped(table);
        FormatHooks hooks;
        // Each case must unmount the machine's mount point, and the hook reports the case's error
        // (0 for success).
        hooks.unmount = [&](const std::string& mount_point) {
            EXPECT_EQ(mount_point, ImageCardMachine::mount_point);
            return c.unmount_error;
        };
        hooks.image_bytes_per_sector = c.bytes_per_sector;
        ScopedFormatHooks scoped_hooks(hooks);

        int holder = -1;
        if (c.lock_held) {
            // An exclusive flock through a separate open file description makes the format's own
            // lock attempt fail with EWOULDBLOCK. Closing after the call releases it.
            holder = ::open(image.c_str(), O_RDONLY | O_CLOEXEC);
            ASSERT_EQ(::flock(holder, LOCK_EX), 0);
        }
        std::wstring text;
        if (c.short_write_burst >= 0) {
            // Taking bursts as 128 sectors, as this arithmetic does, burst 3 gives (3 * 128 + 5) *
            // 512 = 199,168 bytes, 5 sectors into that burst. Bursts 0 to 2 end well before the
            // marker at sector 1,280, so they only zero bytes that were already zero. The limit is
            // lifted when this block ends.
            FileSizeLimit limit((static_cast<rlim_t>(c.short_write_burst) * 128 + 5) * 512);
            // Null context and callback, so no progress is reported.
            text = FormatFat32Volume(nullptr, c.letter, c.spc, nullptr);
        } else {
            text = FormatFat32Volume(nullptr, c.letter, c.spc, nullptr);
        }
        if (holder >= 0)
            ::close(holder);
        EXPECT_EQ(text, with_errno(c.text, c.error));
        // Zeroes over a blank image change nothing; anything else would.
        EXPECT_EQ(file_digest(image), before);
    }
}

} // namespace
