// PlaybackControlDialog: the floating, topmost bar that carries the playback
// controls while one video channel fills a monitor (the main window's own
// controls are hidden then). Its buttons call the main view directly; its
// sliders are forwarded to the view as WM_HSCROLL addressed as if they came
// from the view's own sliders, so the view handles both alike. The enlarged
// video window shows the bar near the monitor's bottom edge; the bar hides
// itself after 5 s without a mouse move or command while the cursor is
// higher than that. UI thread only.
#pragma once

#include "platform/window/cdialog.h"
#include "skin/ButtonEx.h"
#include "skin/ResStorage.h"
#include "skin/SliderCtrlEx.h"
#include "skin/StaticEx.h"

#include <string>

class CChildView;

class PlaybackControlDialog : public CDialog {
public:
    static constexpr UINT IDD = 167;
    // Controls; commands 23001 to 23500 belong to the bar.
    static constexpr UINT IDC_BACKGROUND = 23002;
    static constexpr UINT IDC_PREV_FILE = 23003;
    static constexpr UINT IDC_PLAY = 23004;
    static constexpr UINT IDC_PAUSE = 23005;
    static constexpr UINT IDC_STOP = 23006;
    static constexpr UINT IDC_NEXT_FRAME = 23007;
    static constexpr UINT IDC_NEXT_FILE = 23008;
    static constexpr UINT IDC_CAPTURE = 23009;
    static constexpr UINT IDC_DEFOG = 23010;
    static constexpr UINT IDC_POSITION = 23011;
    static constexpr UINT IDC_VOLUME = 23012;
    static constexpr UINT IDC_SPEED = 23013;
    static constexpr UINT IDC_VEHICLE_SPEED = 23014;
    static constexpr UINT IDC_PLAY_SPEED = 23015;
    static constexpr UINT IDC_UNIT_KMH = 23016;
    static constexpr UINT IDC_UNIT_MPH = 23017;
    static constexpr UINT kCommandFirst = 23001;
    static constexpr UINT kCommandLast = 23500;
    // The bar's size and its background.
    static constexpr eComponentID kBar = 0x10000001;
    // The bar hides once nothing happened on it for this long...
    static constexpr UINT kHideDelayMs = 5000;
    // ...unless the cursor is this close to the monitor's bottom edge, where
    // the video window would show it again at once.
    static constexpr int kKeepZonePx = 70;

    PlaybackControlDialog() = default;

    // Registers the bar's template on first use, then creates it hidden.
    BOOL Create(UINT nIDTemplate, CWnd* pParent = nullptr) override;
    void SetView(CChildView* view) { m_pView = view; }
    // The store is not owned.
    void SetResStorage(ResStorage* store) { m_pResStorage = store; }
    // FALSE, building nothing, without a resource store or window.
    BOOL CreateControls();
    // The view's position, volume and speed sliders, named in the forwarded WM_HSCROLL.
    void SetScrollTargets(HWND position, HWND volume, HWND speed);
    // Centres the bar on the bottom edge of a width x height monitor whose
    // top-left corner is (g_nMonitorLeft, g_nMonitorTop). Nothing without a store.
    void PlaceBar(int width, int height);
    // 1 shows Play and hides Pause, anything else the reverse.
    void SetPlayState(int state);
    // The vehicle speed in the unit shown; below 0 "    ---".
    void SetSpeed(int value);
    // 1 shows the mph icon, anything else km/h.
    void SetSpeedUnit(int unit);
    // What the view keeps in step with its own controls.
    void SetPositionRange(int minimum, int maximum) { m_sldPosition.SetRange(minimum, maximum); }
    void SetPositionPos(int position) { m_sldPosition.SetPos(position); }
    void SetVolumePos(int volume) { m_sldVolume.SetPos(volume); }
    void SetSpeedPos(int step) { m_sldSpeed.SetPos(step); }
    void SetSpeedLabel(const std::wstring& text);

    int GetPlayState() const { return m_playState; }
    int GetSpeed() const { return m_nSpeed; }
    int GetSpeedUnit() const { return m_speedUnit; }
    int GetPositionPos() const { return m_sldPosition.GetPos(); }
    int GetVolumePos() const { return m_sldVolume.GetPos(); }
    int GetSpeedPos() const { return m_sldSpeed.GetPos(); }
    const std::wstring& GetSpeedLabel() const { return m_speedLabel; }
    // The vehicle speed text as set on its static.
    const std::wstring& GetSpeedText() const { return m_speedText; }
    // 0 while the hide timer is not running.
    UINT_PTR GetHideTimer() const { return m_nHideTimer; }
    CButtonEx& GetButton(UINT id);
    CSliderCtrlEx& GetPositionSlider() { return m_sldPosition; }
    CSliderCtrlEx& GetVolumeSlider() { return m_sldVolume; }
    CSliderCtrlEx& GetSpeedSlider() { return m_sldSpeed; }
    CStaticEx& GetUnitIcon(int unit) { return unit == 1 ? m_stUnitMph : m_stUnitKmh; }

    BOOL PreTranslateMessage(MSG* pMsg) override;
    BOOL OnCmdMsg(UINT nID, int nCode, void* pExtra, void* pHandlerInfo) override;

protected:
    void OnMouseMove(UINT nFlags, CPoint point) override;
    void OnTimer(UINT_PTR nIDEvent) override;
    void OnShowWindow(BOOL bShow, UINT nStatus) override;
    void OnHScroll(UINT nSBCode, UINT nPos, CWnd* pScrollBar) override;
    BOOL OnEraseBkgnd(CDC* pDC) override;

private:
    void RestartHideTimer();
    void StopHideTimer();

    CChildView* m_pView = nullptr;
    ResStorage* m_pResStorage = nullptr;
    UINT_PTR m_nHideTimer = 0;
    CButtonEx m_btnPrev, m_btnPlay, m_btnPause, m_btnStop, m_btnNextFrame, m_btnNextFile, m_btnCapture, m_btnDefog;
    CStaticEx m_stBackground;
    CSliderCtrlEx m_sldPosition, m_sldVolume, m_sldSpeed;
    CStaticEx m_stSpeed, m_stPlaySpeed, m_stUnitKmh, m_stUnitMph;
    HWND m_hPositionTarget = nullptr;
    HWND m_hVolumeTarget = nullptr;
    HWND m_hSpeedTarget = nullptr;
    int m_nSpeed = -1;
    int m_playState = 1;
    int m_speedUnit = 0;
    std::wstring m_speedText = L"    ---";
    std::wstring m_speedLabel = L"1x";
};
