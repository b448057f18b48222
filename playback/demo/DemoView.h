// DemoView: the host program's top-level window. It holds the two video
// windows side by side and plays a recording pair the way the main view will:
// front with sound, rear without, the rear offset from the registry, a 500 ms
// position poll that stops after two negative readings, the keys of the
// player, drops, and its own enlarge and restore. User-interface thread.
#pragma once

#include "platform/window/cwnd.h"
#include "playback/MovieWndDlg.h"
#include "playback/MovieWndView.h"
#include "playback/PresentationPlayer.h"

#include <string>

// The seven speed steps, slowest first; SPEED_NORMAL is 1x.
constexpr int SPEED_STEPS = 7;
constexpr int SPEED_NORMAL = 3;
// The registry value of the rear camera's offset (s, text).
inline constexpr const wchar_t* REAR_SYNC_KEY = L"SOFTWARE\\Rovana\\conf";
inline constexpr const wchar_t* REAR_SYNC_VALUE = L"RearCamSync";
// The car number the on-screen text shows.
inline constexpr const wchar_t* DEMO_CAR_NUMBER = L"12가 3456";

class DemoView : public CWnd, public MovieWndView {
public:
    DemoView();
    ~DemoView() override;
    // The window with both video windows, each `width` x `height`.
    BOOL CreateView(int width, int height);

    // Plays the recording and its partner ("_F_" <-> "_R_"). false when the front does not open.
    bool PlayRecFile(const std::wstring& path);
    void Stop();
    void TogglePause();
    void Step();
    // Seeks both channels by `seconds` from the front's position.
    void SeekBy(double seconds);
    void SeekFraction(double fraction);
    // 0..SPEED_STEPS-1, applied to both channels.
    void SetSpeedStep(int step);
    void ChangeVolume(int delta);
    // Writes each open channel's current picture as `folder`/capture-front.png
    // and capture-rear.png; the number written.
    int CaptureBoth(const std::wstring& folder);

    // MovieWndView.
    VideoState* GetChannelState(int channel) override;
    int GetNumberOfChannel() override { return 2; }
    int ToggleFullScreen(int channel, int enlarge) override;
    void RedrawFrontWnd() override;
    void RedrawRearWnd() override;
    CWnd* GetControlBar() override { return nullptr; }

    MovieWndDlg& video_window(int channel) { return channel == 0 ? m_front : m_rear; }
    int volume() const { return m_volume; }
    int speed_step() const { return m_speed_step; }
    void SetCaptureFolder(const std::wstring& folder) { m_capture_folder = folder; }

protected:
    int OnCreate(CREATESTRUCT* cs) override;
    void OnDestroy() override;
    void OnTimer(UINT_PTR nIDEvent) override;
    void OnKeyDown(UINT nChar, UINT nRepCnt, UINT nFlags) override;
    void OnPaint() override;
    BOOL PreTranslateMessage(MSG* pMsg) override;
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

private:
    void layout();
    // The key handling shared by the view and its video windows; true when handled.
    bool handle_key(UINT vk);

    MovieWndDlg m_front { &presentation_player() };
    MovieWndDlg m_rear { &presentation_player() };
    VideoState* m_state[2] = { nullptr, nullptr };
    std::wstring m_front_path;
    bool m_same_file = false; // one file carries both channels
    int m_width = 480;
    int m_height = 270;
    int m_enlarged = -1;      // the enlarged channel, -1 none
    int m_negative_polls = 0;
    int m_speed_step = SPEED_NORMAL;
    int m_volume = 100;
    std::wstring m_capture_folder = L".";
    bool m_timer_running = false;
};
