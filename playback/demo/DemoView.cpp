/*
 * A host window shows a recording's front and rear channels side by side in two child windows and
 * drives the player from keys, a position poll and posted messages. PlayRecFile opens the front
 * file as channel 0 and, when it exists, its partner as channel 1. The other commands act on the
 * open channels through m_state, and Stop closes them and stops the poll. A channel can be
 * enlarged over the whole window, which hides the other and turns off its display.
 */
#include "playback/demo/DemoView.h"

#include "platform/base/messages.h"
#include "platform/base/text.h"
#include "platform/base/trace.h"
#include "platform/framework/main_view.h"
#include "platform/system/files.h"
#include "platform/system/registry.h"
#include "platform/system/user_interaction.h"
#include "platform/testing/headless.h"
#include "playback/picture_output.h"
#include "playback/player.h"
#include "playback/video_state.h"
#include "recordings/CameraModel.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <vector>

namespace {

constexpr UINT_PTR TIMER_POSITION = 1;
// The position poll, as the main view's play-progress timer.
constexpr UINT POSITION_POLL_MS = 500;
// Negative readings in a row that mean both channels have ended.
constexpr int NEGATIVE_POLLS_TO_STOP = 2;
// Seconds a left or right arrow seeks.
constexpr double ARROW_SEEK_SECONDS = 10.0;
// Volume runs from 0 to 128 (see ChangeVolume), so 16 steps cover the range.
constexpr int VOLUME_STEP = 8;
// The main keyboard's '+' (with '=') and '-' keys.
constexpr UINT KEY_OEM_PLUS = 0xBB;
constexpr UINT KEY_OEM_MINUS = 0xBD;

// (n, multiply) of each speed step: 1/4x .. 4x.
constexpr int SPEED_N[SPEED_STEPS] = { 4, 3, 2, 1, 2, 3, 4 };
// A step plays n times faster for multiply 1 and 1/n as fast for multiply 0: step 0 is 1/4x, step
// 3 is 1x and step 6 is 4x.
constexpr int SPEED_MULTIPLY[SPEED_STEPS] = { 0, 0, 0, 1, 1, 1, 1 };

// `path` with the channel tag `from` replaced by `to` in the name (not the
// folder); empty when the name has no such tag.
std::wstring swap_channel_tag(const std::wstring& path, const wchar_t* from, const wchar_t* to)
{
    // Only the part after the last '/' counts: "/cars_F_/A_F_1.mp4" becomes "/cars_F_/A_R_1.mp4",
    // while a tag that appears only in the folder gives empty. Exactly three characters are
    // replaced, the length of both tags.
    size_t slash = path.rfind(L'/');
    size_t name_start = slash == std::wstring::npos ? 0 : slash + 1;
    size_t tag = path.rfind(from);
    if (tag == std::wstring::npos || tag < name_start)
        return {};
    std::wstring partner = path;
    partner.replace(tag, 3, to);
    return partner;
}

std::wstring partner_of(const std::wstring& path) { return swap_channel_tag(path, L"_F_", L"_R_"); }

double rear_offset_setting()
{
    auto text = platform::read_registry_text(REAR_SYNC_KEY, REAR_SYNC_VALUE);
    if (!text)
        return 0.0;
    // An unset value gives 0, and so does text that strtod cannot parse.
    return std::strtod(platform::to_utf8(*text).c_str(), nullptr);
}

} // namespace

DemoView::DemoView() = default;

DemoView::~DemoView()
{
    if (m_hWnd)
        DestroyWindow();
}

BOOL DemoView::CreateView(int width, int height)
{
    // Each channel gets a width by height half of a window twice as wide.
    m_width = width;
    m_height = height;
    // A caption, so that a window manager gives it a frame with a close button.
    return CreateEx(0, nullptr, L"Rovana two-channel player",
        WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | WS_VISIBLE | WS_CLIPCHILDREN, 0, 0, 2 * width, height,
        nullptr, nullptr);
}

int DemoView::OnCreate(CREATESTRUCT* cs)
{
    if (CWnd::OnCreate(cs) < 0)
        return -1;
    for (int channel : { 0, 1 }) {
        // Each child learns its view and channel before it is created.
        MovieWndDlg& window = video_window(channel);
        window.SetView(this);
        window.SetChannel(channel);
        if (!window.CreateChild(this))
            return -1;
        window.ShowWindow(SW_SHOW);
    }
    layout();
    g_hMainView = m_hWnd;
    if (!player_init(m_front.m_hWnd, m_rear.m_hWnd)) {
        // No sound device: play the pictures with SDL's silent driver.
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        if (!player_init(m_front.m_hWnd, m_rear.m_hWnd))
            platform::trace("the player could not start\n");
    }
    return 0;
}

void DemoView::OnDestroy()
{
    // The channels are closed before the player shuts down, and PostQuitMessage then ends the
    // message loop.
    Stop();
    player_shutdown();
    if (g_hMainView == m_hWnd)
        g_hMainView = nullptr;
    CWnd::OnDestroy();
    PostQuitMessage(0);
}

void DemoView::layout()
{
    // An enlarged channel covers both halves and the other window is hidden; otherwise each window
    // takes its half and both are shown again.
    if (m_enlarged >= 0) {
        video_window(m_enlarged).MoveWindow(0, 0, 2 * m_width, m_height);
        video_window(1 - m_enlarged).ShowWindow(SW_HIDE);
        return;
    }
    m_front.MoveWindow(0, 0, m_width, m_height);
    m_rear.MoveWindow(m_width, 0, m_width, m_height);
    m_front.ShowWindow(SW_SHOW);
    m_rear.ShowWindow(SW_SHOW);
}

void DemoView::OnPaint()
{
    CPaintDC dc(m_hWnd);
    CRect r;
    GetClientRect(&r);
    dc.FillSolidRect(&r, RGB(0, 0, 0));
}

// Any index other than 0 or 1 gives null.
VideoState* DemoView::GetChannelState(int channel) { return channel == 0 || channel == 1 ? m_state[channel] : nullptr; }

bool DemoView::PlayRecFile(const std::wstring& path)
{
    // The speed goes back to normal and any open pair is closed before the new one opens.
    SetSpeedStep(SPEED_NORMAL);
    Stop();
    player_reset_renderers();
    // Names go to FFmpeg as the bytes on disk, whatever characters they hold.
    std::filesystem::path file = platform::native_path(path);
    std::wstring folder = platform::from_native(file.parent_path());
    std::string name = file.filename().string();
    m_state[0] = player_open(name.c_str(), folder.c_str(), g_nScreenWidth, g_nScreenHeight, 0, 0);
    if (!m_state[0])
        return false;
    m_front_path = path;
    player_set_display_enabled(m_state[0], 1);
    // A name without a channel tag holds both channels, so the rear opens the same file; otherwise
    // the rear is the partner with _F_ swapped for _R_, and it opens only when that file exists.
    m_same_file = IsUnmarkedChannelName(std::wstring_view(path));
    std::wstring rear = m_same_file ? path : partner_of(path);
    std::error_code ec;
    if (!rear.empty() && std::filesystem::exists(platform::native_path(rear), ec)) {
        std::string rear_name = platform::native_path(rear).filename().string();
        m_state[1] = player_open(rear_name.c_str(), folder.c_str(), g_nScreenWidth, g_nScreenHeight, 1, 1);
        player_set_display_enabled(m_state[1], 1);
    }
    player_set_rear_offset(rear_offset_setting());
    player_show_osd_text(m_state[0], DEMO_CAR_NUMBER);
    player_show_osd_text(m_state[1], DEMO_CAR_NUMBER);
    player_set_volume(m_volume);
    // The poll starts afresh for the new pair.
    m_negative_polls = 0;
    SetTimer(TIMER_POSITION, POSITION_POLL_MS);
    m_timer_running = true;
    return true;
}

void DemoView::Stop()
{
    if (m_timer_running) {
        KillTimer(TIMER_POSITION);
        m_timer_running = false;
    }
    // Both slots are passed even when one is null, and are then cleared so that later commands see
    // no channel.
    player_close({ m_state[0], m_state[1] });
    m_state[0] = m_state[1] = nullptr;
}

void DemoView::TogglePause()
{
    // Each channel is toggled by its own pause state.
    for (VideoState* state : m_state) {
        if (!state)
            continue;
        if (state->paused)
            player_resume(state);
        else
            player_pause(state);
    }
}

void DemoView::Step()
{
    for (VideoState* state : m_state)
        player_step_frame(state);
}

void DemoView::SeekFraction(double fraction)
{
    fraction = std::clamp(fraction, 0.0, 1.0);
    player_seek_fraction(m_state[0], fraction);
    if (!m_state[1])
        return;
    // One file: the same fraction. Two files: the front's time (the rear offset applies).
    if (m_same_file || !m_state[0])
        player_seek_fraction(m_state[1], fraction);
    else
        player_seek_us(m_state[1], player_fraction_to_time(m_state[0], fraction));
}

void DemoView::SeekBy(double seconds)
{
    VideoState* front = m_state[0];
    if (!front || front->duration_us <= 0)
        return;
    // The position is used as a fraction of the duration, and a negative reading after the end
    // counts as the start. For a 60 s file at 0.5, +10 s asks for 0.5 + 10e6/60e6, about 0.667;
    // SeekFraction clamps a result past either end.
    double position = player_get_position(front);
    if (position < 0)
        position = 0;
    SeekFraction(position + seconds * 1e6 / static_cast<double>(front->duration_us));
}

void DemoView::SetSpeedStep(int step)
{
    // Out-of-range steps are clamped (9 becomes SPEED_STEPS - 1), and both channel slots get the
    // step's (n, multiply).
    m_speed_step = std::clamp(step, 0, SPEED_STEPS - 1);
    for (VideoState* state : m_state)
        player_set_speed(state, SPEED_N[m_speed_step], SPEED_MULTIPLY[m_speed_step]);
}

void DemoView::ChangeVolume(int delta)
{
    // Clamped to 0..128 and set on the player as a whole, not per channel.
    m_volume = std::clamp(m_volume + delta, 0, 128);
    player_set_volume(m_volume);
}

int DemoView::ToggleFullScreen(int channel, int enlarge)
{
    // An invalid channel is ignored but still returns 1.
    if (channel != 0 && channel != 1)
        return 1;
    int other = 1 - channel;
    video_window(channel).SetFullScreen(enlarge);
    // The host window stands for the monitor.
    CRect r;
    // g_nMonitorHeight is taken from the host window's client height before the layout changes.
    GetClientRect(&r);
    g_nMonitorHeight = r.Height();
    if (enlarge) {
        m_enlarged = channel;
        player_set_display_enabled(m_state[other], 0);
    } else {
        m_enlarged = -1;
        // Restoring also clears the other window's full-screen state and turns its display back
        // on.
        video_window(other).SetFullScreen(0);
        player_set_display_enabled(m_state[other], 1);
    }
    player_set_display_mode(m_state[channel], 0, enlarge ? 1 : 0);
    layout();
    return 1;
}

void DemoView::RedrawFrontWnd() { m_front.Invalidate(TRUE); }
void DemoView::RedrawRearWnd() { m_rear.Invalidate(TRUE); }

void DemoView::OnTimer(UINT_PTR nIDEvent)
{
    if (nIDEvent != TIMER_POSITION)
        return CWnd::OnTimer(nIDEvent);
    // Both channels ended (or failed): stop after two readings in a row.
    if (player_get_position(m_state[0]) < 0) {
        // Only the front channel's position is polled, so the pair stops on the second negative
        // reading in a row, 500 ms after the first one.
        if (++m_negative_polls >= NEGATIVE_POLLS_TO_STOP)
            Stop();
    } else {
        m_negative_polls = 0;
    }
}

int DemoView::CaptureBoth(const std::wstring& folder)
{
    const PictureSurface surface = picture_surface();
    const int width = surface.width, height = surface.height;
    // One buffer sized for the picture surface serves both channels; a frame larger than the
    // surface, or with a stride shorter than its rows, is skipped.
    std::vector<BYTE> buffer(static_cast<size_t>(width) * height * 4);
    int written = 0;
    for (int channel : { 0, 1 }) {
        int w = 0, h = 0, stride = 0;
        if (!m_state[channel] || player_capture_frame(m_state[channel], buffer.data(), &w, &h, &stride) != 0)
            continue;
        if (w <= 0 || h <= 0 || w > width || h > height || stride < w * 4)
            continue;
        platform::headless::Image image;
        image.width = w;
        image.height = h;
        image.pixels.resize(static_cast<size_t>(w) * h);
        // A8R8G8B8 rows: a little-endian 0xAARRGGBB per pixel.
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const BYTE* p = buffer.data() + static_cast<size_t>(y) * stride + static_cast<size_t>(x) * 4;
                // The bytes are blue, green, red and alpha in memory; the alpha is dropped, which
                // gives 0x00RRGGBB.
                image.pixels[static_cast<size_t>(y) * w + x] = (p[2] << 16) | (p[1] << 8) | p[0];
            }
        std::filesystem::path file
            = platform::native_path(folder) / (channel == 0 ? "capture-front.png" : "capture-rear.png");
        if (platform::headless::save_png(image, file))
            ++written;
    }
    return written;
}

bool DemoView::handle_key(UINT vk)
{
    // Returns true when the key was used; the callers pass any other key on.
    switch (vk) {
    case VK_SPACE:
        TogglePause();
        return true;
    case 'S':
        Step();
        return true;
    case VK_LEFT:
        SeekBy(-ARROW_SEEK_SECONDS);
        return true;
    case VK_RIGHT:
        SeekBy(ARROW_SEEK_SECONDS);
        return true;
    case VK_ADD:
    case KEY_OEM_PLUS:
        ChangeVolume(VOLUME_STEP);
        return true;
    case VK_SUBTRACT:
    case KEY_OEM_MINUS:
        ChangeVolume(-VOLUME_STEP);
        return true;
    case 'F':
        g_bFlipRear = g_bFlipRear ? 0 : 1;
        RedrawRearWnd();
        return true;
    case 'C':
        CaptureBoth(m_capture_folder);
        return true;
    case VK_ESCAPE:
        if (m_enlarged >= 0)
            ToggleFullScreen(m_enlarged, 0);
        return true;
    case 'Q':
    case 'W':
        // Q, Ctrl+Q and Ctrl+W close the window as its frame's close button
        // would: without a window manager there is no frame.
        if (vk == 'W' && GetKeyState(VK_CONTROL) >= 0)
            return false;
        PostMessage(WM_CLOSE);
        return true;
    default:
        // '1' selects step 0 (1/4x), '4' step 3 (1x), and so on up to the last step.
        if (vk >= '1' && vk < '1' + SPEED_STEPS) {
            SetSpeedStep(static_cast<int>(vk - '1'));
            return true;
        }
        return false;
    }
}

void DemoView::OnKeyDown(UINT nChar, UINT nRepCnt, UINT nFlags)
{
    if (!handle_key(nChar))
        CWnd::OnKeyDown(nChar, nRepCnt, nFlags);
}

BOOL DemoView::PreTranslateMessage(MSG* pMsg)
{
    // Keys typed while a video window has the focus are the player's too.
    if (pMsg->message == WM_KEYDOWN && pMsg->wParam != VK_ESCAPE && handle_key(static_cast<UINT>(pMsg->wParam)))
        return TRUE;
    // Escape and any key handle_key does not use go on to normal dispatch.
    return CWnd::PreTranslateMessage(pMsg);
}

LRESULT DemoView::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_PLAY_ERROR:
        if (wParam == 2)
            return 0; // a file cut short: the player ends both channels at its end
        // Any other error stops both channels; code 1 also shows a message box.
        Stop();
        if (wParam == 1)
            MessageBox(m_hWnd, L"Files are malformed or are missing.", L"Rovana", MB_OK);
        return 0;
    case WM_PLAYER_RESET:
        platform::trace("------> reset\n");
        player_recreate_renderers();
        return 0;
    case WM_OPEN_RECFILE: {
        // A dropped rear file plays with its front.
        std::wstring path = reinterpret_cast<const wchar_t*>(lParam);
        std::wstring front = swap_channel_tag(path, L"_R_", L"_F_");
        std::error_code ec;
        // The front file plays when the swap names one that exists on disk; otherwise the dropped
        // path plays as given.
        PlayRecFile(!front.empty() && std::filesystem::exists(platform::native_path(front), ec) ? front : path);
        return 0;
    }
    case WM_OPEN_FOLDER: {
        // The folder's first front recording, by name.
        std::error_code ec;
        std::filesystem::path first;
        const std::filesystem::path folder = platform::native_path(reinterpret_cast<const wchar_t*>(lParam));
        // A folder that cannot be listed sets ec and yields no entries, so nothing opens; among
        // the names containing _F_, the smallest path wins.
        for (const auto& entry : std::filesystem::directory_iterator(folder, ec))
            if (entry.path().filename().native().find("_F_") != std::string::npos
                && (first.empty() || entry.path() < first))
                first = entry.path();
        if (!first.empty())
            PlayRecFile(platform::from_native(first));
        return 0;
    }
    default:
        return CWnd::WindowProc(message, wParam, lParam);
    }
}
