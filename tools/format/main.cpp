// rovana_format [-cN] [-SBPS] [-pN] [--progress] IMAGE
// rovana_format --help
// Formats an image file (or its partition N) as the camera's FAT32 card,
// through the same drive-letter path a real card takes: a throwaway machine
// whose one removable volume is the image. Exit 0 and silent on success (or
// the usage on stdout for --help), else 1 with the error text on stderr.
#include "platform/base/text.h"
#include "platform/system/volumes.h"
#include "tools/Fat32Format.h"
#include "tools/ImageCardMachine.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

constexpr const char* kUsage = "usage: rovana_format [-cN] [-SBYTES_PER_SECTOR] [-pPARTITION] [--progress] IMAGE\n";

int usage()
{
    std::fputs(kUsage, stderr);
    return 1;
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

void print_progress(void*, int percent) { std::printf("progress %d\n", percent); }

} // namespace

int main(int argc, char** argv)
{
    long sectors_per_cluster = 0, bytes_per_sector = 512, partition = 0;
    bool progress = false;
    const char* image = nullptr;
    for (int i = 1; i < argc; ++i) {
        const char* a = argv[i];
        bool ok = true;
        if (std::strcmp(a, "-h") == 0 || std::strcmp(a, "--help") == 0) {
            std::fputs(kUsage, stdout);
            return 0;
        }
        if (std::strcmp(a, "--progress") == 0)
            progress = true;
        else if (std::strncmp(a, "-c", 2) == 0)
            ok = parse_number(a + 2, 1, 128, &sectors_per_cluster) && (sectors_per_cluster & (sectors_per_cluster - 1)) == 0;
        else if (std::strncmp(a, "-S", 2) == 0)
            ok = parse_number(a + 2, 1, 65536, &bytes_per_sector);
        else if (std::strncmp(a, "-p", 2) == 0)
            ok = parse_number(a + 2, 1, 128, &partition);
        else if (a[0] != '-' && !image)
            image = a;
        else
            ok = false;
        if (!ok)
            return usage();
    }
    if (!image)
        return usage();

    tools::ImageCardMachine machine(image, static_cast<int>(partition));
    if (!machine.ok()) {
        std::fputs("rovana_format: cannot make the temporary card folder\n", stderr);
        return 1;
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
        return 1;
    }
    return 0;
}
