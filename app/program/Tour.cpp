#include "app/program/Tour.h"

#include "app/CZorvikViewerApp.h"
#include "app/ViewCommands.h"
#include "app/program/TimedUse.h"
#include "platform/base/text.h"
#include "platform/system/user_interaction.h"
#include "platform/testing/headless.h"
#include "platform/testing/real_time_pump.h"
#include "platform/window/pump.h"
#include "platform/window/screen_user.h"
#include "platform/window/window.h"
#include "playback/player.h"

#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sys/resource.h>
#include <thread>
#include <utility>

namespace {

constexpr UINT kOpenButton = 20019;
// Long enough for a menu or dialog to have painted; a missing step is seen as
// a screenshot without it.
constexpr UINT kQuestionShownMs = 300;
// How long the tour waits for a panel to slide out.
constexpr std::uint64_t kPanelWaitMs = 3000;
// How far into the first recording the tour pauses, and how long it waits
// for the player (which runs in real time) to get there.
constexpr double kPlayedFraction = 0.1;
constexpr std::int64_t kPlayedUs = 1'000'000;
constexpr double kPlayWaitSeconds = 10;
// How long the tour waits for its copy of the recording to end.
constexpr auto kCopyWait = std::chrono::seconds(60);
// The timing mode's double clicks on the first row, after one that warms
// (libraries, decoders, the display's buffers).
constexpr int kDoubleClickRounds = 5;
// The timing mode's enlarge-and-return rounds, and how long each state is
// left to paint and present the pictures that arrive meanwhile.
constexpr int kEnlargeRounds = 5;
constexpr double kEnlargeHoldSeconds = 0.3;
// Its stretch of use when ROVANA_TOUR_USE_SECONDS does not say.
constexpr double kUseSeconds = 60;
// How long the first row plays before its CPU is read, and how long it is
// left paused before: the start's decoding and the pause's last pictures
// stay out of the figures.
constexpr double kCpuSettleSeconds = 1.0;

using Step = std::function<void()>;

// The on-screen answerer, counting the questions up at this moment (a
// question may open inside another), so that a tick acts only while one is.
class QuestionsUp final : public platform::UserInteraction {
    // Defined before its callers: they take its deduced type.
    template <class Ask> auto asked(Ask&& ask)
    {
        ++m_up;
        auto answer = ask();
        --m_up;
        return answer;
    }
    int m_up = 0;

public:
    int up() const { return m_up; }

    int message_box(const platform::MessageBoxRequest& request) override
    {
        return asked([&] { return platform::screen_user().message_box(request); });
    }
    std::optional<std::vector<std::wstring>> open_file(const platform::OpenFileRequest& request) override
    {
        return asked([&] { return platform::screen_user().open_file(request); });
    }
    std::optional<std::wstring> save_file(const platform::SaveFileRequest& request) override
    {
        return asked([&] { return platform::screen_user().save_file(request); });
    }
    std::optional<std::wstring> choose_folder(const platform::FolderRequest& request) override
    {
        return asked([&] { return platform::screen_user().choose_folder(request); });
    }
    std::optional<platform::PrintAnswer> print_dialog(const platform::PrintRequest& request) override
    {
        return asked([&] { return platform::screen_user().print_dialog(request); });
    }
    UINT popup_menu(const platform::PopupMenuRequest& request) override
    {
        return asked([&] { return platform::screen_user().popup_menu(request); });
    }
};

// The steps that run while a menu or dialog holds the thread in its own loop:
// each fires from a timer on a hidden window of the tour, once a question is
// up (a slow machine may take a while to show it).
struct InsideQuestion {
    HWND window = nullptr;
    QuestionsUp questions;
    std::vector<Step> steps;
    std::size_t next = 0;
    // Questions the steps did not expect (a failure box), each closed with
    // Esc so that the tour goes on; a few at most.
    int unexpected = 0;
};
constexpr int kUnexpectedQuestions = 4;
InsideQuestion* g_inside = nullptr;

LRESULT tour_window_proc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_TIMER && g_inside && wParam == 1) {
        KillTimer(hwnd, 1);
        if (g_inside->questions.up() == 0) {
            // Nothing to answer yet, or any more.
        } else if (g_inside->next < g_inside->steps.size()) {
            g_inside->steps[g_inside->next++]();
        } else if (g_inside->unexpected < kUnexpectedQuestions) {
            ++g_inside->unexpected;
            std::fprintf(stderr, "Rovana: the tour closes a question it did not expect\n");
            platform::headless::key_press(VK_ESCAPE);
        }
        if (g_inside->next < g_inside->steps.size() || g_inside->unexpected < kUnexpectedQuestions)
            SetTimer(hwnd, 1, kQuestionShownMs, nullptr);
        return 0;
    }
    return DefWindowProc(hwnd, message, wParam, lParam);
}

// The screenshots written and whether a step failed.
class Shots {
public:
    Shots(const std::filesystem::path& folder) : m_folder(folder) { }

    bool take(const std::string& name, const platform::headless::Image& image)
    {
        const auto file = m_folder / name;
        if (!platform::headless::save_png(image, file)) {
            fail("cannot write " + file.string());
            return false;
        }
        m_result.shots.push_back(name);
        return true;
    }
    // Says on stderr why a step failed; the tour goes on with the next.
    void fail(const std::string& why)
    {
        std::fprintf(stderr, "Rovana: tour: %s\n", why.c_str());
        m_result.failed = true;
    }
    const TourResult& result() const { return m_result; }

private:
    std::filesystem::path m_folder;
    TourResult m_result;
};

// The window with control id `id` under `parent`, depth first; null when none.
HWND find_control(HWND parent, int id)
{
    for (HWND child = GetWindow(parent, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
        if (GetDlgCtrlID(child) == id)
            return child;
        if (HWND found = find_control(child, id))
            return found;
    }
    return nullptr;
}

void wait_until(const std::function<bool()>& done, std::uint64_t limit_ms)
{
    for (std::uint64_t waited = 0; !done() && waited < limit_ms; waited += 20)
        platform::advance(20);
    platform::run_until_idle();
}

// Runs `action`, whose questions (menus, dialogs, boxes) the on-screen
// answerer asks and `steps` answer one by one, a step per timer tick while a
// question holds the thread in its loop. Steps the program never reached are
// dropped at the end; a question no step expected fails the tour.
void answer_on_screen(Shots& shots, std::vector<Step> steps, const std::function<void()>& action)
{
    static const bool registered = [] {
        WNDCLASS wc {};
        wc.lpfnWndProc = &tour_window_proc;
        wc.lpszClassName = L"RovanaTour";
        return RegisterClass(&wc) != 0;
    }();
    (void)registered;
    InsideQuestion inside;
    inside.window = CreateWindowEx(0, L"RovanaTour", L"", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
    inside.steps = std::move(steps);
    g_inside = &inside;
    platform::UserInteraction* previous = platform::installed_user();
    platform::set_user(&inside.questions);
    SetTimer(inside.window, 1, kQuestionShownMs, nullptr);
    action();
    platform::run_until_idle();
    KillTimer(inside.window, 1);
    platform::set_user(previous);
    g_inside = nullptr;
    DestroyWindow(inside.window);
    if (inside.unexpected > 0)
        shots.fail(std::to_string(inside.unexpected) + " question(s) no step expected, each closed with Esc");
}

// A press on the open button: its menu ("Drive/Directory", "File") shown,
// "File" chosen by keys, the file dialog shown and cancelled. Both questions
// are answered by the on-screen windows whatever answerer the program has.
void open_menu_and_file_dialog(Shots& shots, HWND frame)
{
    const HWND button = find_control(frame, kOpenButton);
    if (!button) {
        shots.fail("the main window has no open button");
        return;
    }
    const std::vector<Step> steps = {
        [&] {
            shots.take("03-open-menu.png", platform::headless::capture_screen());
            platform::headless::key_press(VK_DOWN);
            platform::headless::key_press(VK_DOWN);
            platform::headless::key_press(VK_RETURN);
        },
        [&] {
            shots.take("04-open-file.png", platform::headless::capture_screen());
            platform::headless::key_press(VK_ESCAPE);
        },
    };
    answer_on_screen(shots, steps, [&] {
        RECT r;
        GetWindowRect(button, &r);
        platform::headless::click({ (r.left + r.right) / 2, (r.top + r.bottom) / 2 });
        // Both questions run their loops inside this.
        platform::run_until_idle();
    });
}

// The paused pictures saved and printed through the on-screen dialogs: the
// save dialog given "<folder>/08-capture.png" (08-capture-CH1.png and
// -CH2.png), then a print dialog per channel answered with Enter ("PDF file",
// which writes where ROVANA_PRINT_DIR says, else beside the screenshots).
void capture_and_print(Shots& shots, CChildView& view, const std::filesystem::path& folder)
{
    const std::wstring name = platform::from_utf8((folder / "08-capture.png").string());
    const std::vector<Step> steps = {
        [&] {
            shots.take("08-save-dialog.png", platform::headless::capture_screen());
            platform::headless::type_text(name);
            platform::headless::key_press(VK_RETURN);
        },
        [&] {
            shots.take("09-print-dialog.png", platform::headless::capture_screen());
            platform::headless::key_press(VK_RETURN);
        },
        [] { platform::headless::key_press(VK_RETURN); },
    };
    // The tour's pages go beside its screenshots unless a print folder is set.
    if (const char* set = std::getenv("ROVANA_PRINT_DIR"); !set || !*set)
        setenv("ROVANA_PRINT_DIR", folder.c_str(), 1);
    answer_on_screen(shots, steps, [&] {
        view.SendMessage(WM_COMMAND, ID_CAPTURE_TOFILE);
        view.SendMessage(WM_COMMAND, ID_CAPTURE_TOPRINTER);
    });
    if (!std::filesystem::exists(folder / "08-capture-CH1.png"))
        shots.fail("the front picture was not saved as 08-capture-CH1.png");
}

// The paused recording copied by the capture menu's "File Copy": the
// question answered Yes, the folder dialog given "<folder>/10-copy" (made
// fresh) by typing its path at once (into the dialog's path edit), the copy left to
// run on its worker, then the box saying how it ended answered with Enter.
void copy_recording(Shots& shots, CChildView& view, const std::filesystem::path& folder)
{
    const std::filesystem::path target = folder / "10-copy";
    std::error_code error;
    std::filesystem::remove_all(target, error);
    if (!std::filesystem::create_directory(target, error)) {
        shots.fail("cannot create " + target.string());
        return;
    }
    const std::wstring typed = platform::from_utf8(target.string());
    const std::vector<Step> steps = {
        [] { platform::headless::key_press(VK_RETURN); }, // the question's first button is Yes
        [&] {
            shots.take("10-copy-folder.png", platform::headless::capture_screen());
            // The path edit has the keys, the folder it shows selected: the target typed replaces it.
            platform::headless::type_text(typed);
            platform::headless::key_press(VK_RETURN);
        },
        [&] {
            // The box comes once the worker is done; until then this step waits.
            if (view.IsCopying()) {
                --g_inside->next;
                return;
            }
            shots.take("11-copy-done.png", platform::headless::capture_screen());
            platform::headless::key_press(VK_RETURN);
        },
    };
    answer_on_screen(shots, steps, [&] {
        view.SendMessage(WM_COMMAND, ID_FILE_COPY);
        const auto give_up = std::chrono::steady_clock::now() + kCopyWait;
        // The box is shown and answered inside the turn that takes the worker's end.
        while (view.IsCopying() && std::chrono::steady_clock::now() < give_up) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            platform::advance(20);
        }
        if (view.IsCopying())
            shots.fail("the copy did not end in time");
    });
    if (std::filesystem::is_empty(target, error))
        shots.fail("the copy wrote nothing into " + target.string());
}

// The timing mode: ROVANA_TOUR_TIMINGS names a file where the tour writes
// what it timed on the running program, a line each: a name and its values
// in ms (C locale), e.g. "double_click_ms 71.2". A benchmark starts the
// program so on a display of its own and reads the file.
class Timings {
public:
    Timings()
    {
        if (const char* file = std::getenv("ROVANA_TOUR_TIMINGS"); file && *file)
            m_file = file;
    }
    bool on() const { return !m_file.empty(); }
    void add(const std::string& name, const std::vector<double>& values_ms) { m_lines.emplace_back(name, values_ms); }
    // False (said on stderr) when the file could not be written.
    bool write() const
    {
        std::string text;
        for (const auto& [name, values] : m_lines) {
            text += name;
            for (double value : values) {
                char number[32];
                const auto end = std::to_chars(number, number + sizeof number, value, std::chars_format::fixed, 3);
                text += ' ';
                text.append(number, end.ptr);
            }
            text += '\n';
        }
        std::ofstream out(m_file, std::ios::binary | std::ios::trunc);
        out << text;
        if (out.flush())
            return true;
        std::fprintf(stderr, "Rovana: cannot write %s\n", m_file.c_str());
        return false;
    }

private:
    std::string m_file;
    std::vector<std::pair<std::string, std::vector<double>>> m_lines;
};

// The stretch of use in seconds: ROVANA_TOUR_USE_SECONDS, else kUseSeconds.
double use_seconds()
{
    const char* text = std::getenv("ROVANA_TOUR_USE_SECONDS");
    double seconds = kUseSeconds;
    if (text && *text) {
        const char* end = text + std::char_traits<char>::length(text);
        if (std::from_chars(text, end, seconds).ptr != end || !(seconds >= 0))
            seconds = kUseSeconds;
    }
    return seconds;
}

// ROVANA_TOUR_CPU_SECONDS: how long the timing mode reads the CPU of the
// first row playing and then paused; 0 (or unset) leaves it out.
double cpu_seconds_wanted()
{
    const char* text = std::getenv("ROVANA_TOUR_CPU_SECONDS");
    double seconds = 0;
    if (text && *text) {
        const char* end = text + std::char_traits<char>::length(text);
        if (std::from_chars(text, end, seconds).ptr != end || !(seconds >= 0))
            seconds = 0;
    }
    return seconds;
}

// CPU seconds of the whole process (every thread) so far.
double process_cpu_seconds()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
        + static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// The program's own message loop for `seconds`: GetMessage waits as it does
// in an ordinary run, so whatever wakes the program shows in its CPU.
void run_own_loop_for(double seconds)
{
    const UINT_PTR end = SetTimer(nullptr, 0, static_cast<UINT>(seconds * 1000), nullptr);
    MSG msg;
    while (GetMessage(&msg, nullptr, 0, 0)) {
        if (msg.message == WM_TIMER && !msg.hwnd && msg.wParam == end)
            break;
        platform::process_message(msg);
    }
    KillTimer(nullptr, end);
}

// A double click on the playlist's first row, as a user starts a recording;
// the messages are queued for the next turn of the pump.
void double_click_first_row(CChildView& view)
{
    if (const std::optional<POINT> row = PlaylistRowPoint(view, 0)) {
        platform::headless::click(*row);
        platform::headless::click(*row);
    }
}

// The double click on the first row, until each channel the recording has
// presented a picture (a recording without a rear channel, or shown as one
// channel, opens the front alone): ms from the click; NaN when they did not
// within kPlayWaitSeconds.
double double_click_to_pictures(CChildView& view, platform::RealTimePump& pump)
{
    FirstPictures pictures;
    set_playback_trace(&pictures);
    double_click_first_row(view);
    const auto clicked = std::chrono::steady_clock::now();
    pump.turn();
    const bool shown = pump.run(kPlayWaitSeconds, [&] {
        bool any = false;
        for (int channel = 0; channel < 2; ++channel) {
            if (!view.GetChannelState(channel))
                continue;
            if (!pictures.seen(channel))
                return false;
            any = true;
        }
        return any;
    });
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - clicked).count();
    set_playback_trace(nullptr);
    return shown ? ms : NAN;
}

// The process's CPU (% of one core) while the first row plays from its start
// and then while it is paused, `seconds` each, in the program's own loop.
std::vector<double> time_cpu(CChildView& view, platform::RealTimePump& pump, double seconds)
{
    view.Stop(0, 1);
    if (std::isnan(double_click_to_pictures(view, pump)))
        return { NAN, NAN };
    run_own_loop_for(kCpuSettleSeconds);
    double start = process_cpu_seconds();
    run_own_loop_for(seconds);
    const double playing = (process_cpu_seconds() - start) / seconds * 100;
    view.Pause();
    run_own_loop_for(kCpuSettleSeconds);
    start = process_cpu_seconds();
    run_own_loop_for(seconds);
    const double paused = (process_cpu_seconds() - start) / seconds * 100;
    return { playing, paused };
}

// The timing mode's pump while the front is enlarged to the monitor and
// returned, a few times while it plays: every turn's length (ms).
std::vector<double> time_enlarging(CChildView& view, platform::RealTimePump& pump)
{
    view.Play();
    pump.run(kEnlargeHoldSeconds);
    pump.take();
    for (int round = 0; round < kEnlargeRounds && view.GetChannelState(0); ++round) {
        pump.act([&] { view.ToggleFullScreen(0, 1); });
        pump.run(kEnlargeHoldSeconds);
        pump.act([&] { view.ToggleFullScreen(0, 0); });
        pump.run(kEnlargeHoldSeconds);
    }
    return pump.take();
}

// The first row played by a double click and paused about a second in: both
// channels' pictures and the read-outs on the main window; then the map
// panel, the front enlarged by a double click (the frame covers the
// monitor) with its control bar brought up at the monitor's bottom, and
// returned, the pictures saved and printed, and the recording copied. The
// timing mode adds what it times (see Timings).
void play_first_row(Shots& shots, CMainFrame& frame, const std::filesystem::path& folder, Timings& timings)
{
    CChildView& view = frame.GetView();
    if (view.GetPlaylist().GetListCtrl().GetItemCount() == 0)
        return;
    platform::RealTimePump pump;
    if (timings.on()) {
        std::vector<double> times;
        for (int round = 0; round <= kDoubleClickRounds; ++round) {
            const double ms = double_click_to_pictures(view, pump);
            if (round > 0 && !std::isnan(ms))
                times.push_back(ms);
            view.Stop(0, 1);
            pump.run(kEnlargeHoldSeconds);
        }
        timings.add("double_click_ms", times);
    }
    double_click_to_pictures(view, pump);
    if (!view.GetChannelState(0)) {
        shots.fail("the double click on the first row played nothing");
        return;
    }
    const auto played = [&] {
        VideoState* front = view.GetChannelState(0);
        return front && (player_get_position(front) >= kPlayedFraction || player_get_pts(front) >= kPlayedUs);
    };
    if (!pump.run(kPlayWaitSeconds, played)) {
        shots.fail("the first row did not play a second in " + std::to_string(static_cast<int>(kPlayWaitSeconds)) + " s");
        return;
    }
    view.Pause();
    // The paused pictures and one progress tick's read-outs.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    platform::advance(500);
    platform::run_until_idle();
    shots.take("05-playing.png", platform::headless::capture_window(frame.m_hWnd));
    // The map panel under the frame, its marker on the paused recording's position.
    shots.take("06-map.png", platform::headless::capture_window(view.GetPanel("MapBGDlg").m_hWnd));
    // A double click on the front picture enlarges it to the monitor.
    RECT front {};
    view.GetVideoWindow(0).GetWindowRect(&front);
    const POINT centre { (front.left + front.right) / 2, (front.top + front.bottom) / 2 };
    platform::headless::click(centre);
    platform::headless::click(centre);
    platform::run_until_idle();
    if (view.GetDisplayChannel() == 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        platform::advance(500);
        platform::run_until_idle();
        shots.take("07-enlarged.png", platform::headless::capture_window(frame.m_hWnd));
        // The pointer at the monitor's bottom brings up the control bar.
        RECT monitor {};
        frame.GetWindowRect(&monitor);
        platform::headless::mouse_move(POINT { centre.x, monitor.bottom - 10 });
        platform::run_until_idle();
        if (CWnd* bar = view.GetControlBar(); bar && bar->IsWindowVisible())
            shots.take("07-control-bar.png", platform::headless::capture_window(bar->m_hWnd));
        view.ToggleFullScreen(0, 0);
        platform::run_until_idle();
    } else {
        shots.fail("the double click on the front picture did not enlarge it");
    }
    capture_and_print(shots, view, folder);
    copy_recording(shots, view, folder);
    if (timings.on()) {
        if (const double seconds = cpu_seconds_wanted(); seconds > 0) {
            const std::vector<double> cpu = time_cpu(view, pump, seconds);
            timings.add("playing_cpu_percent", { cpu[0] });
            timings.add("paused_cpu_percent", { cpu[1] });
        }
        timings.add("enlarge_turns_ms", time_enlarging(view, pump));
        timings.add("use_turns_ms", RunUse(view, pump, use_seconds()));
    }
    view.Stop(0, 0);
    platform::run_until_idle();
}

} // namespace

TourResult RunTour(CZorvikViewerApp& app, const std::filesystem::path& folder)
{
    Shots shots(folder);
    CMainFrame* frame = app.GetMainFrame();
    if (!frame) {
        shots.fail("the program has no main window");
        return shots.result();
    }
    platform::run_until_idle();
    if (!shots.take("01-start.png", platform::headless::capture_window(frame->m_hWnd)))
        return shots.result();
    // A card or folder given at start fills the playlist, which slides out.
    PlaylistDlg& playlist = frame->GetView().GetPlaylist();
    if (playlist.GetListCtrl().GetItemCount() > 0)
        wait_until([&] { return playlist.IsWindowVisible() != FALSE; }, kPanelWaitMs);
    shots.take("02-playlist.png", platform::headless::capture_screen());
    open_menu_and_file_dialog(shots, frame->m_hWnd);
    Timings timings;
    play_first_row(shots, *frame, folder, timings);
    if (timings.on() && !timings.write())
        shots.fail("the timings were not written");
    return shots.result();
}
