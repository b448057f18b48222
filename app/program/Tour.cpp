#include "app/program/Tour.h"

#include "app/CZorvikViewerApp.h"
#include "platform/base/text.h"
#include "platform/system/user_interaction.h"
#include "platform/testing/headless.h"
#include "platform/window/pump.h"
#include "platform/window/screen_user.h"
#include "platform/window/window.h"
#include "playback/player.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <thread>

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
constexpr auto kPlayWait = std::chrono::seconds(10);

using Step = std::function<void()>;

// The steps that run while a menu or dialog holds the thread in its own loop:
// each fires from a timer on a hidden window of the tour.
struct InsideQuestion {
    HWND window = nullptr;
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
        if (g_inside->next < g_inside->steps.size()) {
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

class Shots {
public:
    Shots(const std::filesystem::path& folder) : m_folder(folder) { }

    bool take(const std::string& name, const platform::headless::Image& image)
    {
        const auto file = m_folder / name;
        if (!platform::headless::save_png(image, file)) {
            std::fprintf(stderr, "Rovana: cannot write %s\n", file.c_str());
            m_failed = true;
            return false;
        }
        m_written.push_back(name);
        return true;
    }
    std::vector<std::string> result() const { return m_failed ? std::vector<std::string> {} : m_written; }

private:
    std::filesystem::path m_folder;
    std::vector<std::string> m_written;
    bool m_failed = false;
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

// A press on the open button: its menu ("Drive/Directory", "File") shown,
// "File" chosen by keys, the file dialog shown and cancelled. Both questions
// are answered by the on-screen windows whatever answerer the program has.
void open_menu_and_file_dialog(Shots& shots, HWND frame)
{
    const HWND button = find_control(frame, kOpenButton);
    if (!button)
        return;
    WNDCLASS wc {};
    wc.lpfnWndProc = &tour_window_proc;
    wc.lpszClassName = L"RovanaTour";
    RegisterClass(&wc);
    InsideQuestion inside;
    inside.window = CreateWindowEx(0, L"RovanaTour", L"", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
    inside.steps = {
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
    g_inside = &inside;
    platform::UserInteraction* previous = platform::installed_user();
    platform::set_user(&platform::screen_user());
    SetTimer(inside.window, 1, kQuestionShownMs, nullptr);
    RECT r;
    GetWindowRect(button, &r);
    platform::headless::click({ (r.left + r.right) / 2, (r.top + r.bottom) / 2 });
    platform::run_until_idle();
    // Both questions ran their loops inside the line above; a step the
    // program never reached is dropped here.
    KillTimer(inside.window, 1);
    platform::set_user(previous);
    g_inside = nullptr;
    DestroyWindow(inside.window);
}

// The paused pictures saved and printed through the on-screen dialogs: the
// save dialog given "<folder>/08-capture.png" (08-capture-CH1.png and
// -CH2.png), then a print dialog per channel answered with Enter ("PDF file",
// which writes where ROVANA_PRINT_DIR says, else beside the screenshots).
void capture_and_print(Shots& shots, CChildView& view, const std::filesystem::path& folder)
{
    InsideQuestion inside;
    inside.window = CreateWindowEx(0, L"RovanaTour", L"", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
    const std::wstring name = platform::from_utf8((folder / "08-capture.png").string());
    inside.steps = {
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
    g_inside = &inside;
    platform::UserInteraction* previous = platform::installed_user();
    platform::set_user(&platform::screen_user());
    SetTimer(inside.window, 1, kQuestionShownMs, nullptr);
    view.SendMessage(WM_COMMAND, ID_CAPTURE_TOFILE);
    view.SendMessage(WM_COMMAND, ID_CAPTURE_TOPRINTER);
    platform::run_until_idle();
    KillTimer(inside.window, 1);
    platform::set_user(previous);
    g_inside = nullptr;
    DestroyWindow(inside.window);
}

// The first row played and paused about a second in: both channels' pictures
// and the read-outs on the main window; then the map panel, the front
// enlarged by a double click (the frame covers the monitor) and returned, and
// the pictures saved and printed.
void play_first_row(Shots& shots, CMainFrame& frame, const std::filesystem::path& folder)
{
    CChildView& view = frame.GetView();
    if (view.GetPlaylist().GetListCtrl().GetItemCount() == 0 || !view.PlayRecFile(0))
        return;
    const auto give_up = std::chrono::steady_clock::now() + kPlayWait;
    const auto played = [&] {
        VideoState* front = view.GetChannelState(0);
        return front && player_get_position(front) >= kPlayedFraction;
    };
    while (!played() && std::chrono::steady_clock::now() < give_up) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        platform::advance(20);
    }
    if (!played())
        return;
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
        view.ToggleFullScreen(0, 0);
        platform::run_until_idle();
    }
    capture_and_print(shots, view, folder);
    view.Stop(0, 0);
    platform::run_until_idle();
}

} // namespace

std::vector<std::string> RunTour(CZorvikViewerApp& app, const std::filesystem::path& folder)
{
    CMainFrame* frame = app.GetMainFrame();
    if (!frame)
        return {};
    Shots shots(folder);
    platform::run_until_idle();
    if (!shots.take("01-start.png", platform::headless::capture_window(frame->m_hWnd)))
        return {};
    // A card or folder given at start fills the playlist, which slides out.
    PlaylistDlg& playlist = frame->GetView().GetPlaylist();
    if (playlist.GetListCtrl().GetItemCount() > 0)
        wait_until([&] { return playlist.IsWindowVisible() != FALSE; }, kPanelWaitMs);
    shots.take("02-playlist.png", platform::headless::capture_screen());
    open_menu_and_file_dialog(shots, frame->m_hWnd);
    play_first_row(shots, *frame, folder);
    return shots.result();
}
