// DefogDlg: the defog viewer. The two channels' captured frames side by
// side (front CH1 left, rear CH2 right), each filtered by the defog filter at
// a level from 0 (the frame itself) to 15, zoomed, panned, saved as image
// files and printed. The main view creates it once, hidden, and hands it the
// frames (SetSourceFrames) each time it shows it; closing hides it.
//
// The filter runs on the UI thread from a zero-delay timer set when a level
// slider is released, so the release and the label paint first. UI thread
// only. The viewer owns every bitmap it holds; the resource store is not
// owned.
#pragma once

#include "platform/gdi/owned_bitmap.h"
#include "platform/window/cdialog.h"
#include "platform/window/tooltip.h"
#include "skin/ButtonEx.h"
#include "skin/ResStorage.h"
#include "skin/SliderCtrlEx.h"
#include "skin/StaticEx.h"

#include <array>
#include <opencv2/core.hpp>

// The bitmap's pixels as a matrix that owns a copy of them: a 24-bit bitmap
// gives three 8-bit channels (blue, green, red), any other depth four (blue,
// green, red and the unused fourth byte). Empty for a null or unreadable
// bitmap.
cv::Mat HBitmapToIplImage(HBITMAP bitmap);

// A new 32-bit top-down bitmap of the image: one channel is grey, three are
// blue, green, red, four are blue, green, red and an ignored fourth. 8-bit
// values are taken as they are; floating-point ones map 0.0-1.0 onto 0-255,
// saturated (a value that is not a number gives 0). Null for an empty image,
// another channel count or depth. The caller owns the bitmap.
HBITMAP IplImageToHBitmap(const cv::Mat& image);

class DefogDlg : public CDialog {
public:
    static constexpr UINT IDD = 162;
    // The two panes, statics of the template.
    static constexpr UINT IDC_PANE_CH1 = 1024;
    static constexpr UINT IDC_PANE_CH2 = 1025;
    // The viewer's command range (OnDefogButton); 23501 does nothing.
    static constexpr UINT kCommandFirst = 23501;
    static constexpr UINT kCommandLast = 23550;
    static constexpr UINT IDC_DEFOG_SAVE = 23502;
    static constexpr UINT IDC_DEFOG_PRINT = 23503;
    static constexpr UINT IDC_DEFOG_CLOSE = 23504;
    static constexpr UINT IDC_DEFOG_ZOOM_IN_CH1 = 23505;
    static constexpr UINT IDC_DEFOG_ZOOM_OUT_CH1 = 23506;
    static constexpr UINT IDC_DEFOG_FIT_CH1 = 23507;
    static constexpr UINT IDC_DEFOG_ZOOM_IN_CH2 = 23508;
    static constexpr UINT IDC_DEFOG_ZOOM_OUT_CH2 = 23509;
    static constexpr UINT IDC_DEFOG_FIT_CH2 = 23510;
    static constexpr UINT IDC_DEFOG_SLIDER_PANEL = 23515;
    static constexpr UINT IDC_DEFOG_LEVEL_CH1 = 23516;
    static constexpr UINT IDC_DEFOG_LEVEL_CH2 = 23517;
    static constexpr UINT IDC_DEFOG_LABEL_CH1 = 23518;
    static constexpr UINT IDC_DEFOG_LABEL_CH2 = 23519;
    // One-shot filter timers (killed when they fire), elapse 0.
    static constexpr UINT_PTR TIMER_DEFOG_CH1 = 0x10000001;
    static constexpr UINT_PTR TIMER_DEFOG_CH2 = 0x10000002;
    static constexpr int kMaxLevel = 15;
    // A pane's scale at construction, the zoom buttons' step and the
    // smallest scale zooming out reaches (a smaller picture is of no use).
    static constexpr double kInitialScale = 0.5;
    static constexpr double kZoomStep = 0.1;
    static constexpr double kMinimumScale = 0.2;

    DefogDlg() = default;

    // Registers the viewer's template on first use, then creates it hidden.
    BOOL Create(UINT nIDTemplate, CWnd* pParent = nullptr) override;
    // Kept, not used by the viewer.
    void SetOwnerView(CWnd* view) { m_pOwnerView = view; }
    // The store is not owned.
    void SetResStorage(ResStorage* store) { m_pResStorage = store; }
    void SetLanguageId(LANGID id) { m_wLangId = id; }
    // FALSE, creating nothing, without a store or before Create; a second
    // call creates nothing more.
    BOOL CreateSkinControls();

    // Takes the captured frames (an empty handle leaves that pane empty):
    // both panes' pictures are dropped first, then each given frame is shown
    // unfiltered and fitted. Levels, sliders and labels stay as they were.
    void SetSourceFrames(platform::OwnedBitmap front, platform::OwnedBitmap rear);

    // The commands (channel 0 is CH1, 1 is CH2).
    void SaveImages();
    void PrintImages();
    void ZoomInCh1() { Zoom(0, kZoomStep); }
    void ZoomOutCh1() { Zoom(0, -kZoomStep); }
    void FitCh1() { Fit(0); }
    void ZoomInCh2() { Zoom(1, kZoomStep); }
    void ZoomOutCh2() { Zoom(1, -kZoomStep); }
    void FitCh2() { Fit(1); }

    // What each pane holds, for the view and tests.
    HBITMAP GetSourceFrame(int channel) const;
    HBITMAP GetShownFrame(int channel) const;
    double GetScale(int channel) const { return m_panes[Index(channel)].scale; }
    CPoint GetOffset(int channel) const { return m_panes[Index(channel)].offset; }
    int GetLevel(int channel) const { return m_panes[Index(channel)].level; }
    UINT_PTR GetPendingTimer(int channel) const { return m_panes[Index(channel)].timer; }
    CWnd* GetPane(int channel) const { return GetDlgItem(channel == 0 ? IDC_PANE_CH1 : IDC_PANE_CH2); }
    CSliderCtrlEx& GetLevelSlider(int channel) { return m_panes[Index(channel)].slider; }
    CStaticEx& GetLevelLabel(int channel) { return m_panes[Index(channel)].label; }
    CToolTipCtrl* GetToolTip() { return m_toolTip.m_hWnd ? &m_toolTip : nullptr; }

    BOOL PreTranslateMessage(MSG* pMsg) override;
    BOOL OnCmdMsg(UINT nID, int nCode, void* pExtra, void* pHandlerInfo) override;

protected:
    BOOL OnInitDialog() override;
    void OnDrawItem(int nIDCtl, DRAWITEMSTRUCT* item) override;
    void OnTimer(UINT_PTR nIDEvent) override;
    void OnHScroll(UINT nSBCode, UINT nPos, CWnd* pScrollBar) override;
    void OnMouseMove(UINT nFlags, CPoint point) override;
    void OnLButtonDown(UINT nFlags, CPoint point) override;
    void OnLButtonUp(UINT nFlags, CPoint point) override;

private:
    // Forwards the mouse to the viewer, which pans the picture.
    class PaneWnd : public CWnd {
    protected:
        LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    };

    struct Pane {
        platform::OwnedBitmap source; // the captured frame
        platform::OwnedBitmap shown;  // a copy of it, or the last filter result
        SIZE sourceSize {};
        SIZE shownSize {};
        double scale = kInitialScale;
        CPoint offset; // pane pixels
        int level = 0;
        UINT_PTR timer = 0; // the filter timer while one is set
        CPoint lastPoint;   // the drag's last point, viewer client pixels
        PaneWnd window;
        CSliderCtrlEx slider;
        CStaticEx label;
    };

    static int Index(int channel) { return channel == 0 ? 0 : 1; }
    void OnDefogButton(UINT nID);
    void Zoom(int channel, double step);
    void Fit(int channel);
    // The shown picture again a copy of the source.
    void ShowSource(int channel);
    void ShowLevel(int channel);
    void RunFilter(int channel);
    void PaintPane(int channel, HDC dc, const RECT& client);
    // 0 or 1 for the pane strictly containing the client point, else -1.
    int PaneAt(CPoint client) const;
    void Repaint();

    std::array<Pane, 2> m_panes;
    ResStorage* m_pResStorage = nullptr;
    CWnd* m_pOwnerView = nullptr;
    LANGID m_wLangId = 0;
    bool m_bDragging = false;
    int m_nDragPane = 0;
    std::array<CButtonEx, 9> m_buttons;    // 23502 to 23510
    std::array<CStaticEx, 5> m_skinPieces; // 23511 to 23515, the last the slider panel
    CToolTipCtrl m_toolTip;
};
