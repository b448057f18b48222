/*
 * Builds and drives the floating playback bar. Create registers an in-memory template and seeds
 * the slider ranges, and CreateControls sizes the bar from the skin and puts the buttons, the
 * background, the sliders and the read-outs on it. The setters keep their values in fields, so
 * values set before the controls exist are applied once they are built. Clicks in the bar's
 * command range call the view directly, while slider scrolls are re-sent to the view as WM_HSCROLL
 * naming the handles given to SetScrollTargets. One hide timer, restarted by mouse moves, shows
 * and commands, hides the bar unless the cursor sits near the monitor's bottom. SetResStorage and
 * Create must come before CreateControls.
 */
#include "app/PlaybackControlDialog.h"

#include "app/CChildView.h"
#include "platform/base/messages.h"
#include "platform/base/trace.h"
#include "platform/framework/main_view.h"
#include "skin/Skinning.h"

namespace {

// A popup in the shell font, topmost, with no controls of its own: the
// controls come from the skin.
const DialogTemplate& bar_template()
{
    // Built once as a function-local static; every later registration or lookup uses this same
    // object.
    static const DialogTemplate tmpl {
        .style = WS_POPUP | DS_SETFONT | DS_FIXEDSYS, // 0x80000048
        .ex_style = WS_EX_TOPMOST,
        .cx = 241,
        .cy = 52,
        .caption = L"",
        .font_face = L"MS Shell Dlg",
        .point_size = 8,
        .items = {},
    };
    return tmpl;
}

constexpr DWORD kButtonStyle = WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN | WS_TABSTOP;
constexpr DWORD kStaticStyle = WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN;
constexpr DWORD kSliderStyle = WS_CHILD | WS_VISIBLE;
constexpr DWORD kButtonFlags = BXF_REGION | BWF_HOVER;
constexpr DWORD kSliderFlags = BWF_TRANSPARENT | BWF_CACHEBITMAP;
// The speed slider is placed by its own rectangle but drawn with the view's speed slider's bitmaps.
constexpr eComponentID kSpeedSliderBitmaps = 0x10000009;
// The read-outs' text: 0xFFEC8D is blue 0xFF, green 0xEC, red 0x8D.
constexpr COLORREF kReadoutColour = RGB(0x8D, 0xEC, 0xFF);
constexpr const wchar_t* kReadoutFace = L"Arial Bold";
// Both values go to SetTextStyle as the read-outs' sizes, so the vehicle speed is drawn larger
// than the play speed label beneath it.
constexpr int kVehicleSpeedTenths = 190;
constexpr int kPlaySpeedTenths = 80;

struct SliderSetup {
    int minimum, maximum, position;
};
// Position in percent until a recording sets its frames, volume 0..128, speed steps 1/4x..4x at 1x.
constexpr SliderSetup kPositionSetup { 0, 100, 50 };
constexpr SliderSetup kVolumeSetup { 0, 128, 50 };
constexpr SliderSetup kSpeedSetup { 0, 6, 3 };

// The range is set before the position, so the position is applied against the new bounds; FALSE
// skips a redraw at this point.
void Setup(CSliderCtrlEx& slider, const SliderSetup& s)
{
    slider.SetRange(s.minimum, s.maximum, FALSE);
    slider.SetPos(s.position);
}

} // namespace

BOOL PlaybackControlDialog::Create(UINT nIDTemplate, CWnd* pParent)
{
    // Registers only for IDD and only once, so a second Create, or one with another template id,
    // leaves the registered templates untouched.
    if (nIDTemplate == IDD && !platform::find_dialog_template(IDD))
        platform::register_dialog_template(IDD, bar_template());
    // The sliders are seeded before any window exists; CreateControls applies the same setups
    // again once each slider has been skinned.
    Setup(m_sldPosition, kPositionSetup);
    Setup(m_sldVolume, kVolumeSetup);
    Setup(m_sldSpeed, kSpeedSetup);
    return CDialog::Create(nIDTemplate, pParent);
}

// Any id outside the first seven cases returns m_btnDefog, so an unknown id still yields a button
// rather than failing.
CButtonEx& PlaybackControlDialog::GetButton(UINT id)
{
    switch (id) {
    case IDC_PREV_FILE: return m_btnPrev;
    case IDC_PLAY: return m_btnPlay;
    case IDC_PAUSE: return m_btnPause;
    case IDC_STOP: return m_btnStop;
    case IDC_NEXT_FRAME: return m_btnNextFrame;
    case IDC_NEXT_FILE: return m_btnNextFile;
    case IDC_CAPTURE: return m_btnCapture;
    default: return m_btnDefog;
    }
}

BOOL PlaybackControlDialog::CreateControls()
{
    if (!m_pResStorage || !m_hWnd)
        return FALSE;
    const ResStorage& store = *m_pResStorage;
    const RECT origin {};
    // Against a zero origin only the bar's size counts here. For example, a 600x80 bar on a
    // 1920x1080 screen is placed at (660, 1000).
    const CRect bar = store.GetRect(kBar, origin);
    // The screen recorded at start-up until a channel is enlarged on a monitor.
    SetWindowPos(nullptr, (g_nScreenWidth - bar.Width()) / 2, g_nScreenHeight - bar.Height(), bar.Width(), bar.Height(),
        SWP_NOZORDER | SWP_NOACTIVATE);

    struct ButtonSpec {
        eComponentID component;
        UINT id;
        DWORD extraFlags;
    };
    // Pairs each skin component with its button id; only next frame adds a flag to the shared
    // button flags.
    const ButtonSpec buttons[] = {
        { 0x10000040, IDC_PREV_FILE, 0 }, { 0x10000041, IDC_PLAY, 0 }, { 0x10000042, IDC_PAUSE, 0 },
        { 0x10000043, IDC_STOP, 0 },
        // Holding next frame steps repeatedly.
        { 0x10000044, IDC_NEXT_FRAME, BXF_AUTOREPEAT }, { 0x10000045, IDC_NEXT_FILE, 0 },
        { 0x10000046, IDC_CAPTURE, 0 }, { 0x10000047, IDC_DEFOG, 0 },
    };
    for (const ButtonSpec& b : buttons)
        SkinControl(store, b.component, origin, this, GetButton(b.id), b.id, kButtonFlags | b.extraFlags, nullptr, kButtonStyle);
    // Pause starts hidden; SetPlayState at the end decides which of Play and Pause shows.
    if (m_btnPause.m_hWnd)
        m_btnPause.ShowWindow(SW_HIDE);

    SkinControl(store, kBar, origin, this, m_stBackground, IDC_BACKGROUND, BWF_CACHEBITMAP, nullptr, kStaticStyle);
    if (!m_stBackground.m_hWnd)
        return TRUE; // the rest lives on the background

    const HWND background = m_stBackground.m_hWnd;
    struct SliderSpec {
        CSliderCtrlEx& slider;
        eComponentID component;
        UINT id;
        SliderSetup setup;
    };
    // Unlike the buttons, these are placed within the bar's rectangle and parented to the
    // background, whose window handle is passed with them.
    const SliderSpec sliders[] = {
        { m_sldVolume, 0x10000049, IDC_VOLUME, kVolumeSetup },
        { m_sldSpeed, 0x1000004A, IDC_SPEED, kSpeedSetup },
        { m_sldPosition, 0x10000048, IDC_POSITION, kPositionSetup },
    };
    for (const SliderSpec& s : sliders) {
        // A slider that cannot be skinned is skipped, and the remaining sliders and read-outs are
        // still built.
        if (!SkinControl(store, s.component, bar, &m_stBackground, s.slider, s.id, kSliderFlags, background, kSliderStyle))
            continue;
        if (s.id == IDC_SPEED)
            s.slider.SetComponentBitmaps(store.GetBitmaps(kSpeedSliderBitmaps));
        s.slider.SetMargins(CRect(), CRect());
        s.slider.SetRange(s.setup.minimum, s.setup.maximum, FALSE);
        s.slider.SetPos(s.setup.position);
        // Names the bar as the window to notify, which is how slider scrolls reach OnHScroll and
        // are forwarded.
        s.slider.SetNotifyWnd(m_hWnd);
    }

    SkinControl(store, 0x1000005E, bar, &m_stBackground, m_stSpeed, IDC_VEHICLE_SPEED,
        SXF_TEXT | BWF_TRANSPARENT | BWF_CACHEBITMAP, background, kStaticStyle);
    SkinControl(store, 0x1000002C, bar, &m_stBackground, m_stUnitKmh, IDC_UNIT_KMH, 0, nullptr, kStaticStyle);
    SkinControl(store, 0x1000002D, bar, &m_stBackground, m_stUnitMph, IDC_UNIT_MPH, 0, nullptr, kStaticStyle);
    SkinControl(store, 0x1000004B, bar, &m_stBackground, m_stPlaySpeed, IDC_PLAY_SPEED, SXF_TEXT, nullptr, kStaticStyle);
    m_stSpeed.SetTextStyle(kVehicleSpeedTenths, kReadoutFace, kReadoutColour, DT_LEFT | DT_VCENTER | DT_SINGLELINE);
    m_stPlaySpeed.SetTextStyle(kPlaySpeedTenths, kReadoutFace, kReadoutColour, DT_CENTER | DT_SINGLELINE);
    // Text stored by SetSpeed or SetSpeedLabel before the statics existed is shown now.
    if (m_stSpeed.m_hWnd)
        m_stSpeed.SetWindowText(m_speedText.c_str());
    if (m_stPlaySpeed.m_hWnd)
        m_stPlaySpeed.SetWindowText(m_speedLabel.c_str());
    // Re-applies the stored state so the Play/Pause pair and the unit icons match whatever was set
    // before the controls were built.
    SetPlayState(m_playState);
    SetSpeedUnit(m_speedUnit);
    return TRUE;
}

void PlaybackControlDialog::SetScrollTargets(HWND position, HWND volume, HWND speed)
{
    m_hPositionTarget = position;
    m_hVolumeTarget = volume;
    m_hSpeedTarget = speed;
}

void PlaybackControlDialog::PlaceBar(int width, int height)
{
    if (!m_pResStorage || !m_hWnd)
        return;
    // For example, take a monitor left of the primary with its left at -1920, a width of 1920 and
    // a height of 1080, and a 600x80 bar. Then x = 660 - 1920 = -1260 and y = top + 1000.
    const CRect bar = m_pResStorage->GetRect(kBar, RECT {});
    // On the monitor's own origin: one above, below or left of the primary
    // has a non-zero top or a negative left.
    const int x = (width - bar.Width()) / 2 + g_nMonitorLeft;
    const int y = g_nMonitorTop + height - bar.Height();
    MoveWindow(x, y, bar.Width(), bar.Height(), TRUE);
}

void PlaybackControlDialog::SetPlayState(int state)
{
    m_playState = state;
    if (m_btnPlay.m_hWnd)
        m_btnPlay.ShowWindow(state == 1 ? SW_SHOW : SW_HIDE);
    if (m_btnPause.m_hWnd)
        m_btnPause.ShowWindow(state == 1 ? SW_HIDE : SW_SHOW);
}

void PlaybackControlDialog::SetSpeed(int value)
{
    m_nSpeed = value;
    // A negative value shows the dashes; 57 becomes "    57", keeping the same four-space lead as
    // the placeholder.
    m_speedText = value < 0 ? std::wstring(L"    ---") : platform::format(L"    %d", value);
    if (m_stSpeed.m_hWnd) {
        m_stSpeed.SetWindowText(m_speedText.c_str());
        m_stSpeed.Invalidate(FALSE);
    }
}

void PlaybackControlDialog::SetSpeedUnit(int unit)
{
    m_speedUnit = unit;
    if (m_stUnitMph.m_hWnd)
        m_stUnitMph.ShowWindow(unit == 1 ? SW_SHOW : SW_HIDE);
    if (m_stUnitKmh.m_hWnd)
        m_stUnitKmh.ShowWindow(unit == 1 ? SW_HIDE : SW_SHOW);
}

void PlaybackControlDialog::SetSpeedLabel(const std::wstring& text)
{
    m_speedLabel = text;
    if (m_stPlaySpeed.m_hWnd) {
        m_stPlaySpeed.SetWindowText(text.c_str());
        m_stPlaySpeed.Invalidate(FALSE);
    }
}

void PlaybackControlDialog::StopHideTimer()
{
    // KillTimer runs only when a timer and a window exist, but the id is cleared in every case, so
    // GetHideTimer reads 0 afterwards.
    if (m_nHideTimer && m_hWnd)
        KillTimer(m_nHideTimer);
    m_nHideTimer = 0;
}

void PlaybackControlDialog::RestartHideTimer()
{
    if (!m_hWnd)
        return;
    StopHideTimer();
    // The returned id is kept; OnTimer acts only on a tick carrying that id, and 0 stands for no
    // timer.
    m_nHideTimer = SetTimer(0, kHideDelayMs, nullptr);
}

void PlaybackControlDialog::OnMouseMove(UINT nFlags, CPoint point)
{
    RestartHideTimer();
    CDialog::OnMouseMove(nFlags, point);
}

void PlaybackControlDialog::OnShowWindow(BOOL bShow, UINT nStatus)
{
    CDialog::OnShowWindow(bShow, nStatus);
    if (bShow)
        RestartHideTimer();
}

void PlaybackControlDialog::OnTimer(UINT_PTR nIDEvent)
{
    if (nIDEvent == m_nHideTimer && m_nHideTimer) {
        POINT cursor {};
        ::GetCursorPos(&cursor);
        // With a monitor top of 0 and a height of 1080, the bar hides only while the cursor y is
        // below 1010. Otherwise the timer keeps running and checks again after the next delay.
        if (cursor.y < g_nMonitorTop + g_nMonitorHeight - kKeepZonePx) {
            StopHideTimer();
            ShowWindow(SW_HIDE);
        }
    }
    CDialog::OnTimer(nIDEvent);
}

void PlaybackControlDialog::OnHScroll(UINT nSBCode, UINT nPos, CWnd* pScrollBar)
{
    // Without a scroll bar pointer nothing is forwarded, but the base handler still runs.
    const HWND from = pScrollBar ? pScrollBar->m_hWnd : nullptr;
    HWND target = nullptr;
    // Position and volume follow on release only; the speed also while dragged.
    if (from && from == m_sldPosition.m_hWnd && nSBCode == SB_ENDSCROLL)
        target = m_hPositionTarget;
    else if (from && from == m_sldVolume.m_hWnd && nSBCode == SB_ENDSCROLL)
        target = m_hVolumeTarget;
    else if (from && from == m_sldSpeed.m_hWnd && (nSBCode == SB_ENDSCROLL || nSBCode == SB_THUMBTRACK))
        target = m_hSpeedTarget;
    // Sent synchronously, with the view's own slider as lParam, so the view's WM_HSCROLL handling
    // cannot tell the bar's slider from its own.
    if (target && m_pView && m_pView->m_hWnd)
        m_pView->SendMessage(WM_HSCROLL, platform::make_scroll_wparam(nSBCode, static_cast<int>(nPos)),
            reinterpret_cast<LPARAM>(target));
    CDialog::OnHScroll(nSBCode, nPos, pScrollBar);
}

// Returning FALSE leaves the background unerased; the skinned background static paints the bar.
BOOL PlaybackControlDialog::OnEraseBkgnd(CDC*) { return FALSE; }

BOOL PlaybackControlDialog::OnCmdMsg(UINT nID, int nCode, void* pExtra, void* pHandlerInfo)
{
    // Only button clicks with ids in 23001..23500 are handled here; a click in that range without
    // a case is still consumed by the TRUE below.
    if (nCode != BN_CLICKED || nID < kCommandFirst || nID > kCommandLast)
        return CDialog::OnCmdMsg(nID, nCode, pExtra, pHandlerInfo);
    // Every click in range keeps the bar up, even when there is no view to act on.
    RestartHideTimer();
    if (!m_pView)
        return TRUE;
    switch (nID) {
    case IDC_PREV_FILE: m_pView->PlayPrevious(); break;
    case IDC_PLAY: m_pView->Play(); break;
    case IDC_PAUSE: m_pView->Pause(); break;
    case IDC_STOP: m_pView->Stop(0, 0); break;
    case IDC_NEXT_FRAME: m_pView->StepFrame(); break;
    case IDC_NEXT_FILE: m_pView->PlayNext(); break;
    case IDC_CAPTURE: m_pView->ShowCaptureMenu(); break;
    case IDC_DEFOG: m_pView->ShowDefog(0); break;
    default: break;
    }
    return TRUE;
}

BOOL PlaybackControlDialog::PreTranslateMessage(MSG* pMsg)
{
    const UINT message = pMsg->message;
    const WPARAM key = pMsg->wParam;
    // A bar is no dialog that Enter or Esc could close.
    if (message == WM_KEYDOWN && (key == VK_RETURN || key == VK_ESCAPE))
        return TRUE;
    // The background and the sliders cover the bar: a move over any of them is a move over the bar.
    if (message == WM_MOUSEMOVE && m_hWnd && pMsg->hwnd != m_hWnd && ::IsChild(m_hWnd, pMsg->hwnd))
        RestartHideTimer();
    // Key-up messages are acted on here and then still passed on to the base; only the Esc and
    // Enter key-downs are swallowed above.
    if (message == WM_KEYUP && key == VK_SPACE) {
        if (m_pView && m_pView->m_hWnd)
            m_pView->SendMessage(WM_TOGGLE_PLAY, 0, 0);
        platform::trace("VK_SPACE!!!!!!!!!!!!!!!!\n");
    } else if (message == WM_KEYUP && key == VK_ESCAPE) {
        if (m_pView) {
            // Only channels 0 and 1 leave the enlarged display; any other channel value is
            // ignored.
            const int channel = m_pView->GetDisplayChannel();
            if (channel == 0 || channel == 1)
                m_pView->ToggleFullScreen(channel, 0);
        }
        platform::trace("VK_ESCAPE!!!!!!!!!!!!!!!!\n");
    } else if (message == WM_SYSKEYDOWN && key == VK_F4) {
        // Alt+F4 on the bar ends the program, as on the main window.
        if (CWnd* main = AfxGetMainWnd(); main && main->m_hWnd)
            main->DestroyWindow();
        // Consumed so the bar itself does not receive the close.
        return TRUE;
    }
    return CDialog::PreTranslateMessage(pMsg);
}
