// What the program reads from the platform services at start: the settings
// file (a fresh store parses it and answers the display settings) and the
// volume table (mount table and sysfs). The floor is `cat` of the same files,
// process start included, as a person would read them.
#include "bench/smoke.h"
#include "platform/base/text.h"
#include "platform/system/files.h"
#include "platform/system/registry.h"
#include "platform/system/registry_store.h"
#include "platform/system/volumes.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

const int runs = bench::measured_or_smoke(200, 1);

// Median wall time of `work` in microseconds.
double median_us(const std::function<void()>& work)
{
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        auto start = std::chrono::steady_clock::now();
        work();
        times.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

void cat(const std::string& file)
{
    static const bool run = bench::run_peer("cat");
    if (!run)
        return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    char* argv[] = { const_cast<char*>("cat"), const_cast<char*>(file.c_str()), nullptr };
    pid_t pid;
    if (posix_spawnp(&pid, "cat", &actions, nullptr, argv, environ) == 0) {
        int status;
        waitpid(pid, &status, 0);
    }
    posix_spawn_file_actions_destroy(&actions);
}

// `raw` is a plain read() of the same bytes in this process: what is left
// once process start-up is taken out of the floor.
void report(const char* what, double ours, double floor, double raw)
{
    std::printf("%-14s ours %8.1f us   cat %8.1f us   ratio %.3f   (raw read %.1f us)%s\n", what, ours, floor,
        ours / floor, raw, ours < 1000.0 ? "" : "   OVER THE 1 ms BUDGET");
}

double raw_read_us(const std::wstring& file)
{
    return median_us([&] {
        if (!platform::read_small_file(file))
            std::abort();
    });
}

} // namespace

int main()
{
    bench::announce_smoke("bench_startup");
    std::string folder_template = (std::filesystem::temp_directory_path() / "rovana-bench-XXXXXX").string();
    if (!mkdtemp(folder_template.data())) {
        std::perror("mkdtemp");
        return 1;
    }
    std::wstring folder = platform::from_native(folder_template);
    std::wstring file = platform::path_join(folder, L"registry");
    {
        // The settings a user has after some use: the display settings, the car number and the profile.
        platform::RegistryStore store(file);
        const wchar_t* conf = L"SOFTWARE\\Rovana\\conf";
        store.create_key(conf);
        const std::pair<const wchar_t*, const char*> values[] = { { L"RearCamSync", "0.5" }, { L"LanguageID", "1" },
            { L"UnitOfSpeed", "0" }, { L"NumberOfChannel", "2" }, { L"1ChannelDisplay", "0" },
            { L"CAR_REG_NO", "\xEC\x84\x9C\xEC\x9A\xB8 12\xEA\xB0\x80 3456" }, { L"CAR_REG_NO_LENGTH", "12" },
            { L"USER_PASSWORD", "\x9e\x9d\x9c\x9b" }, { L"USER_PASSWORD_LENGTH", "4" } };
        for (const auto& [name, text] : values)
            store.set(conf, name, { REG_SZ, text });
        store.create_key(L"Software\\Rovana\\Rovana\\Settings\\SystemColor");
        store.set(L"Software\\Rovana\\Rovana\\Settings\\SystemColor", L"clrBase", { REG_DWORD, std::string("\x40\x80\xC0\x00", 4) });
    }

    double registry = median_us([&] {
        platform::RegistryStore store(file);
        for (const wchar_t* name : { L"RearCamSync", L"LanguageID", L"UnitOfSpeed", L"NumberOfChannel", L"1ChannelDisplay" })
            if (!store.get(L"SOFTWARE\\Rovana\\conf", name))
                std::abort();
    });
    double registry_cat = median_us([&] { cat(platform::to_utf8(file)); });
    report("settings file", registry, registry_cat, raw_read_us(file));

    size_t volume_count = 0;
    double volumes = median_us([&] {
        platform::VolumeTable table;
        volume_count = table.volumes().size();
    });
    double volumes_cat = median_us([] { cat("/proc/self/mountinfo"); });
    report("volume table", volumes, volumes_cat, raw_read_us(L"/proc/self/mountinfo"));
    std::printf("(%zu removable volume(s) on this machine)\n", volume_count);

    std::error_code ignored;
    std::filesystem::remove_all(folder_template, ignored);
    return 0;
}
