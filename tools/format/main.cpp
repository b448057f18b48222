// rovana_format [-cN] [-SBPS] [-pN] [--progress] IMAGE
// rovana_format --help
// Formats an image file (or its partition N) as the camera's FAT32 card,
// through the same drive-letter path a real card takes: a throwaway machine
// whose one removable volume is the image. Exit 0 and silent on success (or
// the usage on stdout for --help); 2 for a bad command line (an unknown
// option, a value refused, an IMAGE holding a partition table without -p or
// without the partition -p names), named on stderr before the usage; else 1
// with the reason on stderr: IMAGE missing, no file nor device, shorter than
// the partition named, or in use on this machine, or the formatter's error
// text.
#include "platform/base/text.h"
#include "platform/system/volumes.h"
#include "tools/Fat32Format.h"
#include "tools/ImageCardMachine.h"
#include "tools/NodeUsers.h"
#include "tools/VolumeTarget.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <vector>

namespace {

constexpr const char* kUsage = "usage: rovana_format [-cN] [-SBYTES_PER_SECTOR] [-pPARTITION] [--progress] IMAGE\n";

constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;

// `mistake` (if any) named, then the usage line.
int usage(const std::string& mistake = "")
{
    if (!mistake.empty())
        std::fprintf(stderr, "rovana_format: %s\n", mistake.c_str());
    std::fputs(kUsage, stderr);
    return kExitUsage;
}

bool parse_number(const char* text, long low, long high, long* out)
{
    char* end = nullptr;
    long value = std::strtol(text, &end, 10);
    if (!*text || *end || value < low || value > high)
        return false;
    *out = value;
    return true;
}

bool power_of_two(long value) { return (value & (value - 1)) == 0; }

void print_progress(void*, int percent) { std::printf("progress %d\n", percent); }

// A refusal of IMAGE before anything is opened for writing: the exit code,
// and what is said (before the usage line for kExitUsage).
struct Refusal {
    int code = 0;
    std::string said;
};

std::string table_in_words(const tools::PartitionTable& table)
{
    std::string text = table.style == tools::PartitionStyle::gpt ? "a GPT partition table" : "an MBR partition table";
    if (table.partitions >= 0)
        text += " with " + std::to_string(table.partitions) + (table.partitions == 1 ? " partition" : " partitions");
    return text;
}

// The nodes of a block device's partitions on this machine ("/dev/loop0p1, /dev/loop0p2").
std::string partition_nodes(dev_t device)
{
    namespace fs = std::filesystem;
    std::error_code ec;
    fs::path folder = fs::canonical(
        "/sys/dev/block/" + std::to_string(major(device)) + ":" + std::to_string(minor(device)), ec);
    std::vector<std::string> names;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
        if (fs::exists(it->path() / "partition"))
            names.push_back("/dev/" + it->path().filename().string());
    std::sort(names.begin(), names.end());
    std::string text;
    for (const std::string& name : names)
        text += (text.empty() ? "" : ", ") + name;
    return text;
}

// What IMAGE is, who else uses it, and the table it holds when no partition is named.
Refusal refusal_of(const std::string& image, int partition, DWORD bytes_per_sector)
{
    struct stat st {};
    if (::stat(image.c_str(), &st) != 0)
        return { kExitFailure, "cannot open " + image + ": " + std::strerror(errno) };
    const char* kind = S_ISDIR(st.st_mode) ? "a folder"
        : S_ISCHR(st.st_mode)              ? "a character device"
        : S_ISFIFO(st.st_mode)             ? "a named pipe"
        : S_ISSOCK(st.st_mode)             ? "a socket"
                                           : nullptr;
    if (kind)
        return { kExitFailure, image + " is " + kind + ", not a card image" };
    const bool device = S_ISBLK(st.st_mode);
    if (device && partition > 0)
        return { kExitUsage, "-p takes a partition of an image file; a device's partition has a device of its own, not "
                + image };
    std::string users;
    for (const tools::NodeUser& user : tools::users_of_node(image))
        users += (users.empty() ? "" : "; it ") + user.what;
    if (!users.empty())
        return { kExitFailure, image + " is in use: it " + users };
    tools::VolumeTarget whole = device ? tools::VolumeTarget::block_device(image)
                                       : tools::VolumeTarget::image(image, bytes_per_sector);
    tools::PartitionTable table = whole.partition_table();
    if (partition > 0) {
        // The formatter's own words for this ("Failed to get partition
        // info") name neither the image nor the partition.
        if (tools::VolumeTarget::image_partition(image, partition, bytes_per_sector).problem()
            != tools::TargetProblem::partition)
            return {};
        const std::string named = "partition " + std::to_string(partition);
        // Listed, yet not to be had: it runs past the end of an image cut short.
        if (std::ranges::find(table.numbers, partition) != table.numbers.end())
            return { kExitFailure, image + " ends before its " + named + " does" };
        if (table.style == tools::PartitionStyle::raw)
            return { kExitUsage, image + " has no " + named + ": it holds no partition table (without -p the whole "
                    "image is formatted)" };
        return { kExitUsage, image + " has no " + named + ": it holds " + table_in_words(table) };
    }
    if (table.style == tools::PartitionStyle::raw)
        return {};
    std::string said = image + " holds " + table_in_words(table) + ", which formatting the whole "
        + (device ? "device" : "image") + " would lose: ";
    if (!device)
        return { kExitUsage, said + "-pN formats partition N" };
    std::string nodes = partition_nodes(st.st_rdev);
    return { kExitUsage, said + "format the device of one partition" + (nodes.empty() ? "" : " (" + nodes + ")") };
}

} // namespace

int main(int argc, char** argv)
{
    long sectors_per_cluster = 0, bytes_per_sector = 512, partition = 0;
    bool progress = false;
    const char* image = nullptr;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // -cN, -SN and -pN carry their value in the same word.
        const std::string option = a.substr(0, 2), value = a.substr(std::min<std::size_t>(a.size(), 2));
        const auto refused = [&](const char* takes) { return usage(option + " takes " + takes + ", not \"" + value + "\""); };
        if (a == "-h" || a == "--help") {
            std::fputs(kUsage, stdout);
            return 0;
        }
        if (a == "--progress") {
            progress = true;
        } else if (a.starts_with("--")) {
            return usage("unknown option " + a);
        } else if (option == "-c") {
            if (!parse_number(value.c_str(), 1, 128, &sectors_per_cluster) || !power_of_two(sectors_per_cluster))
                return refused("1 to 128, a power of two");
        } else if (option == "-S") {
            if (!parse_number(value.c_str(), 512, 4096, &bytes_per_sector) || !power_of_two(bytes_per_sector))
                return refused("512, 1024, 2048 or 4096");
        } else if (option == "-p") {
            if (!parse_number(value.c_str(), 1, 128, &partition))
                return refused("1 to 128");
        } else if (a.starts_with("-")) {
            return usage("unknown option " + a);
        } else if (image) {
            return usage("one IMAGE only, not also " + a);
        } else {
            image = argv[i];
        }
    }
    if (!image)
        return usage("no IMAGE named");
    Refusal refusal = refusal_of(image, static_cast<int>(partition), static_cast<DWORD>(bytes_per_sector));
    if (refusal.code == kExitUsage)
        return usage(refusal.said);
    if (refusal.code != 0) {
        std::fprintf(stderr, "rovana_format: %s\n", refusal.said.c_str());
        return refusal.code;
    }

    tools::ImageCardMachine machine(image, static_cast<int>(partition));
    if (!machine.ok()) {
        std::fputs("rovana_format: cannot make the temporary card folder\n", stderr);
        return kExitFailure;
    }
    platform::VolumeTable table(machine.roots());
    platform::ScopedSystemVolumeTable scoped_table(table);
    tools::FormatHooks hooks;
    hooks.unmount = [](const std::string&) { return 0; }; // the image is not really mounted
    hooks.image_bytes_per_sector = static_cast<DWORD>(bytes_per_sector);
    tools::ScopedFormatHooks scoped_hooks(hooks);

    static int context; // the callback is called only with a context
    std::wstring text = tools::FormatFat32Volume(progress ? &context : nullptr, tools::ImageCardMachine::letter,
        static_cast<DWORD>(sectors_per_cluster), progress ? print_progress : nullptr);
    std::fflush(stdout);
    if (!text.empty()) {
        std::fputs(platform::to_utf8(text).c_str(), stderr);
        if (text.back() != L'\n')
            std::fputc('\n', stderr);
        return kExitFailure;
    }
    return 0;
}
