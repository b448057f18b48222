// The open-file dialog of the on-screen answerer, headless, on a folder of
// 10,000 empty files (target: under 100 ms from the call to its first paint)
// and of 100,000 (target: no stall over 200 ms), against `ls` of the same
// folder through platform::run_program in the same run. The dialog's loop is
// first idle right after its first paint: a timer of the virtual clock fires
// only then, and the real time is read there.
// ROVANA_BENCH_SMOKE=1: small folders and one repetition (CI checks it runs).
#include "bench/smoke.h"
#include "bench/table.h"
#include "bench/timing.h"
#include "platform/base/text.h"
#include "platform/system/files.h"
#include "platform/system/process.h"
#include "platform/testing/headless.h"
#include "platform/window/screen_user.h"
#include "platform/window/window.h"

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

const int kRuns = bench::measured_or_smoke(10, 1);

Clock::time_point g_first_idle;

// At the dialog's first idle moment: note the time and answer Esc.
LRESULT stopper_proc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    if (msg == WM_TIMER) {
        g_first_idle = Clock::now();
        KillTimer(hwnd, 1);
        platform::headless::key_press(VK_ESCAPE);
        return 0;
    }
    return DefWindowProc(hwnd, msg, wParam, lParam);
}

bool make_folder(const fs::path& folder, int files)
{
    fs::create_directories(folder);
    for (int i = 0; i < files; ++i) {
        char name[64];
        std::snprintf(name, sizeof name, "2021_03_01_%06d_F_N.avi", i);
        int fd = ::open((folder / name).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd < 0) {
            std::perror(name);
            return false;
        }
        ::close(fd);
    }
    return true;
}

// From the call to the first paint, one run.
double open_once(const std::wstring& folder)
{
    HWND stopper = CreateWindowEx(0, L"BenchStopper", L"", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
    SetTimer(stopper, 1, 10, nullptr);
    platform::OpenFileRequest request;
    request.initial_folder = folder;
    request.filters = { { L"Recordings (*.avi;*.mp4)", L"*.avi;*.mp4" }, { L"All files", L"*.*" } };
    request.multi_select = true;
    const auto start = Clock::now();
    platform::user().open_file(request);
    DestroyWindow(stopper);
    return std::chrono::duration<double, std::milli>(g_first_idle - start).count();
}

double ls_once(const fs::path& folder)
{
    const auto start = Clock::now();
    std::string listing;
    if (platform::run_program({ "ls", folder.string() }, &listing) != 0)
        return NAN;
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

} // namespace

int main()
{
    bench::announce_smoke("bench_open_dialog");
    platform::headless::Session session;
    WNDCLASS wc;
    wc.lpfnWndProc = &stopper_proc;
    wc.lpszClassName = L"BenchStopper";
    RegisterClass(&wc);
    platform::set_user(&platform::screen_user());

    const char* tmp = std::getenv("TMPDIR");
    const fs::path base = fs::path(tmp && *tmp ? tmp : "/tmp") / ("rovana-bench-open-dialog-" + std::to_string(getpid()));
    const bool with_ls = bench::run_peer("ls");
    bench::Table table;
    int status = 0;
    const struct {
        int files;
        const char* target;
    } sizes[] = { { bench::measured_or_smoke(10000, 100), "< 100 ms" }, { bench::measured_or_smoke(100000, 1000), "< 200 ms" } };
    for (const auto& size : sizes) {
        const fs::path folder = base / std::to_string(size.files);
        if (!make_folder(folder, size.files)) {
            status = 1;
            break;
        }
        const std::wstring wide = platform::from_native(folder);
        std::vector<double> ours, peer;
        open_once(wide); // warm: fonts, glyphs, the folder's pages
        for (int i = 0; i < kRuns; ++i) {
            ours.push_back(open_once(wide));
            peer.push_back(with_ls ? ls_once(folder) : NAN);
        }
        char figure[96];
        std::snprintf(figure, sizeof figure, "open dialog, %d files, call to first paint (ms)", size.files);
        table.add(figure, bench::median(ours), bench::median(peer), std::string(size.target) + "; peer: ls of the folder");
    }
    table.note("median of " + std::to_string(kRuns) + " warm runs; headless; the list is virtual (one paint of the rows in view)");
    table.print();
    platform::set_user(nullptr);
    std::error_code ec;
    fs::remove_all(base, ec);
    return status;
}
