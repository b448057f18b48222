// MovieWndDlg: the child window one channel's pictures are presented in. It
// draws nothing itself but black while its channel is closed (the renderers
// present into it) and turns input into player and view operations: a
// double-click enlarges or restores, Esc restores, a left drag selects a
// rectangle shown magnified in the other window, the right button ends that,
// and dropped folders and files go to the main view. User-interface thread.
#pragma once

#include "platform/window/cdialog.h"
#include "playback/MovieWndView.h"
#include "playback/VideoWindowPlayer.h"

// The window's dialog template and its zoom-selection cursor.
constexpr UINT IDD_MOVIE_WND = 172;
constexpr UINT IDC_ZOOM_CURSOR = 317;
// Pixels above the monitor's bottom edge in which an enlarged window shows the control bar.
constexpr int CONTROL_BAR_ZONE_PX = 70;
// A press and release closer than this in x or y is a click, not a zoom drag.
constexpr int ZOOM_DRAG_MIN_PX = 2;

class MovieWndDlg : public CDialog {
public:
    // `player` serves the presentation calls and outlives the window.
    explicit MovieWndDlg(VideoWindowPlayer* player, CWnd* pParent = nullptr);
    ~MovieWndDlg() override;

    // Makes the window from template 172 as a child of `parent` (not yet visible).
    BOOL CreateChild(CWnd* parent);
    void SetView(MovieWndView* view) { m_view = view; }
    void SetChannel(int channel) { m_channel = channel; }
    void SetFullScreen(int enlarged) { m_enlarged = enlarged; }
    int GetFullScreen() const { return m_enlarged; }
    int GetChannel() const { return m_channel; }

    BOOL PreTranslateMessage(MSG* pMsg) override;
    BOOL OnInitDialog() override;

protected:
    void OnLButtonDblClk(UINT nFlags, CPoint point) override;
    void OnPaint() override;
    void OnLButtonDown(UINT nFlags, CPoint point) override;
    void OnLButtonUp(UINT nFlags, CPoint point) override;
    void OnMouseMove(UINT nFlags, CPoint point) override;
    void OnRButtonDown(UINT nFlags, CPoint point) override;
    void OnDropFiles(HDROP hDropInfo) override;
    BOOL OnEraseBkgnd(CDC* pDC) override;

private:
    VideoState* view_state(int channel) const;
    VideoState* own_state() const { return view_state(m_channel); }
    VideoState* other_state() const { return view_state((m_channel + 1) % 2); }
    bool two_channels() const { return m_view && m_view->GetNumberOfChannel() == 2; }
    void use_zoom_cursor() const;
    // Ends a magnification: the selection goes, the other window shows its own channel again.
    void reset_zoom();

    VideoWindowPlayer* m_player;
    MovieWndView* m_view = nullptr;
    int m_channel = -1;
    int m_enlarged = 0;
    int m_drag_start_x = 0;
    int m_drag_start_y = 0;
    int m_drag_pending = 0;
    HCURSOR m_cursor = nullptr;
};
