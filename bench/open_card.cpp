// Opening a full card in the running program, headless: the time from
// sending WM_OPEN_FOLDER to the main view until the playlist's first paint
// that shows rows, on a card of 5,000 recordings (10,000 empty files, nine in
// ten in "Drive") that rovana_sample_card makes. Floors from the same run:
// DataDirStruct::ScanCardFolder alone, and `find ROOT -type f` as a process.
// The list's paints are counted too: a fill must paint it once, not per row.
#include "app/CZorvikViewerApp.h"
#include "bench/private_machine.h"
#include "bench/smoke.h"
#include "bench/table.h"
#include "bench/timing.h"
#include "platform/base/text.h"
#include "platform/framework/main_view.h"
#include "platform/system/process.h"
#include "platform/system/registry.h"
#include "platform/system/volumes.h"
#include "platform/testing/headless.h"
#include "platform/window/pump.h"
#include "recordings/DataDirStruct.h"
#include "res/ProgramResources.h"
#include "tests/app/FakePlayer.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

const int kRecordings = bench::measured_or_smoke(5000, 20);
const int kRuns = bench::measured_or_smoke(10, 1);
// What the open may cost over the scan it cannot avoid.
constexpr double kTargetRatio = 1.25;

double ms_between(Clock::time_point from, Clock::time_point to)
{
    return std::chrono::duration<double, std::milli>(to - from).count();
}

// The playlist's list, watched through its window procedure: its paints
// since the last reset, and when the first one with rows began.
struct ListWatch {
    CListCtrl* list = nullptr;
    WNDPROC next = nullptr;
    int paints = 0;
    bool painted_rows = false;
    Clock::time_point first_with_rows;
} g_watch;

LRESULT WatchingProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_PAINT) {
        ++g_watch.paints;
        if (!g_watch.painted_rows && g_watch.list->GetItemCount() > 0) {
            g_watch.painted_rows = true;
            g_watch.first_with_rows = Clock::now();
        }
    }
    return CallWindowProc(g_watch.next, hwnd, message, wParam, lParam);
}

// One open of the card through the view, until everything is painted: the
// time to the list's first paint with rows (NaN when it never showed rows).
// An empty card is opened first, untimed, so that each run starts, like the
// scan alone, from an empty catalogue and list.
double open_through_view(CChildView& view, const std::wstring& root, const std::wstring& empty_card)
{
    view.SendMessage(WM_OPEN_FOLDER, 0, reinterpret_cast<LPARAM>(empty_card.c_str()));
    platform::run_until_idle();
    g_watch.paints = 0;
    g_watch.painted_rows = false;
    const Clock::time_point start = Clock::now();
    view.SendMessage(WM_OPEN_FOLDER, 0, reinterpret_cast<LPARAM>(root.c_str()));
    platform::run_until_idle();
    return g_watch.painted_rows ? ms_between(start, g_watch.first_with_rows) : NAN;
}

double scan_alone(const std::wstring& root)
{
    DataDirStruct catalogue;
    const Clock::time_point start = Clock::now();
    const int scanned = catalogue.ScanCardFolder(root.c_str(), 0);
    const double elapsed = ms_between(start, Clock::now());
    return scanned == 1 && catalogue.Records().size() == static_cast<std::size_t>(kRecordings) ? elapsed : NAN;
}

double find_files(const fs::path& root)
{
    static const bool run = bench::run_peer("find");
    if (!run)
        return NAN;
    std::string listing;
    const Clock::time_point start = Clock::now();
    const int rc = platform::run_program({ "find", root.string(), "-type", "f" }, &listing);
    return rc == 0 ? ms_between(start, Clock::now()) : NAN;
}

} // namespace

int main()
{
    bench::announce_smoke("bench_open_card");
    const char* tmp = std::getenv("TMPDIR");
    const fs::path base = fs::path(tmp && *tmp ? tmp : "/tmp") / ("rovana-bench-open-card-" + std::to_string(getpid()));
    const fs::path card = base / "card";
    const fs::path empty_card = base / "empty-card";
    fs::create_directories(empty_card / "Drive");
    fs::create_directories(empty_card / "DriveEvent");
    // The program's settings, lock and volumes are the run's own, not the user's.
    bench::PrivateMachine machine;
    if (!machine.ok()) {
        std::fprintf(stderr, "bench_open_card: no private settings folder\n");
        return 1;
    }

    int status = 0;
    if (platform::run_program({ ROVANA_SAMPLE_CARD_TOOL, "--recordings", std::to_string(kRecordings), card.string() }) != 0) {
        std::fprintf(stderr, "bench_open_card: rovana_sample_card could not make the card\n");
        return 1;
    }
    const std::wstring root = platform::from_utf8(card.string());
    const std::wstring empty_root = platform::from_utf8(empty_card.string());
    {
        platform::headless::Session session;
        InstallProgramResources();
        platform::write_registry_text(L"SOFTWARE\\Rovana\\conf", L"LanguageID", L"2");
        FakePlayer player;
        platform::VolumeTable volumes(machine.volume_roots());
        AppOptions options;
        options.services.player = &player.api();
        options.services.volumes = &volumes;
        options.services.package_path = platform::from_utf8(ROVANA_RESOURCE_PACKAGE);
        options.string_library_folder = ROVANA_APP_DIR;
        options.instance_folder = platform::from_utf8(machine.root().string());
        auto app = std::make_unique<CZorvikViewerApp>(std::move(options));
        if (!app->InitInstance()) {
            std::fprintf(stderr, "bench_open_card: the program did not start\n");
            return 1;
        }
        session.run_until_idle();
        CChildView& view = app->GetMainFrame()->GetView();
        auto& playlist = static_cast<PlaylistDlg&>(view.GetPanel("PlaylistDlg"));
        // Shown already, so that the open itself is what gets painted.
        playlist.ShowWindow(SW_SHOW);
        session.run_until_idle();
        g_watch.list = &playlist.GetListCtrl();
        g_watch.next = reinterpret_cast<WNDPROC>(
            SetWindowLongPtr(g_watch.list->m_hWnd, GWLP_WNDPROC, reinterpret_cast<std::intptr_t>(&WatchingProc)));

        bench::Table table;
        const std::string size = std::to_string(kRecordings) + " recordings";
        // Interleaved, so that a change in the machine's load falls on all three alike.
        scan_alone(root);
        open_through_view(view, root, empty_root);
        find_files(card);
        std::vector<double> scans, opens, finds;
        for (int i = 0; i < kRuns; ++i) {
            scans.push_back(scan_alone(root));
            opens.push_back(open_through_view(view, root, empty_root));
            finds.push_back(find_files(card));
        }
        const double scan = bench::median(scans), ours = bench::median(opens);
        const int paints = g_watch.paints;
        const int rows = g_watch.list->GetItemCount();
        table.add("open card, " + size + ", warm, ms (vs scan alone)", ours, scan, "ratio <= 1.25");
        table.add("scan alone, " + size + ", warm, ms (vs find -type f)", scan, bench::median(finds), "floor");
        table.add("list paints during one open", paints, 1, "1 (no repaint per row)");
        if (!bench::smoke() && bench::drop_page_cache()) {
            const double cold_ours = open_through_view(view, root, empty_root);
            bench::drop_page_cache();
            table.add("open card, cold, ms (vs scan alone, cold)", cold_ours, scan_alone(root), "ratio <= 1.25");
        } else {
            table.note("cold run: not measured (the page cache cannot be dropped here)");
        }
        table.note(std::to_string(rows) + " rows listed; median of " + std::to_string(kRuns) + " warm runs");
        // On a busy machine the fastest runs say more than the medians.
        const auto fastest = [](const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); };
        char line[128];
        std::snprintf(line, sizeof line, "fastest warm runs: open %.1f ms, scan alone %.1f ms, find %.1f ms", fastest(opens),
            fastest(scans), fastest(finds));
        table.note(line);
        table.print();
        if (rows != kRecordings || std::isnan(ours) || std::isnan(scan) || paints != 1)
            status = 1;
        if (!bench::smoke() && !std::isnan(ours) && ours > kTargetRatio * scan)
            table.note("over the target");
        SetWindowLongPtr(g_watch.list->m_hWnd, GWLP_WNDPROC, reinterpret_cast<std::intptr_t>(g_watch.next));
        app->ExitInstance();
        session.run_until_idle();
        app.reset();
    }
    std::error_code ec;
    fs::remove_all(base, ec);
    return status;
}
