// SensorDlg: the side panel under the main frame (left edges flush) that
// shows the playing recording's G-sensor curves: a push graph with one line
// per axis (x green, y red, z blue) holding every sample, a cursor at the
// playback position, three read-outs in g and a Close button. The main view
// fills the graph when a recording starts and moves cursor and read-outs on
// its progress tick; a click in the plot seeks (the graph sends
// WM_GRAPH_SEEK). Files and folders dropped on the panel are opened; Space
// released toggles playback. Dragging the background moves the panel (and
// undocks it); nothing resizes it. UI thread only.
#pragma once

#include "app/DockedPanel.h"
#include "platform/window/tooltip.h"
#include "skin/ButtonEx.h"
#include "skin/PushGraph.h"
#include "skin/ResStorage.h"
#include "skin/StaticEx.h"

#include <array>
#include <vector>

class SensorDlg : public DockedPanel {
public:
    static constexpr UINT IDD = 161;
    static constexpr UINT IDC_GRAPH = 1012;
    static constexpr UINT IDC_SENSOR_BACKGROUND = 23572;
    static constexpr UINT IDC_SENSOR_CLOSE = 23573;
    // The panel's command range; only Close does something.
    static constexpr UINT kCommandFirst = 23571;
    static constexpr UINT kCommandLast = 23580;
    // The skin components the panel is built from.
    static constexpr eComponentID kPanel = 0x10000021;
    static constexpr eComponentID kGraph = 0x1000001F;
    static constexpr eComponentID kPlot = 0x10000020; // relative to kGraph
    static constexpr eComponentID kReadouts[3] = { 0x10000030, 0x10000031, 0x10000032 };
    static constexpr eComponentID kCloseButton = 0x10000007;
    // One pushed value is int(g * kValueScale) + kZeroG; the graph spans -2 g to +2 g.
    static constexpr int kValueScale = 1'000'000;
    static constexpr int kZeroG = 4'000'000;
    static constexpr int kGraphMin = 2'000'000;
    static constexpr int kGraphMax = 6'000'000;
    // The axes' line colours (COLORREF, 0x00BBGGRR), line ids 0, 1, 2.
    static constexpr COLORREF kLineColours[3] = { 0x00FF00, 0x0000FF, 0xFF0000 };

    SensorDlg() = default;

    // Registers the panel's template on first use, then creates it hidden.
    BOOL Create(UINT nIDTemplate, CWnd* pParent = nullptr) override;
    // The store is not owned.
    void SetResStorage(ResStorage* store) { m_pResStorage = store; }
    void SetLanguageId(LANGID id) { m_wLangId = id; }
    // FALSE, creating nothing, without a resource store (or before Create).
    BOOL CreateSkinControls();

    // Cursor 0, the three lines emptied and coloured again, read-outs 0.00,
    // the graph repainted. Before every recording's samples and at stop.
    void ClearGraph();
    // One value on each line (x line 0, y line 1, z line 2); kZeroG is 0 g,
    // and values outside the graph's range are kept at its edge.
    void PushSample(int x, int y, int z);
    // The cursor in percent of the plot width (kept within 0..100), drawn now.
    void SetCursorPercent(int percent);
    // The read-outs in g, shown with two decimals at the next paint (asked for
    // here; a SetCursorPercent after it draws both at once).
    void SetReadouts(float x, float y, float z);

    // What the graph holds: the samples as pushed (after the range's clamp),
    // the cursor and the read-outs.
    std::vector<std::array<int, 3>> GetSamples() const;
    int GetCursorPercent() const { return m_graph.GetCursorPercent(); }
    std::array<double, 3> GetReadouts() const;
    C2DPushGraph& GetGraph() { return m_graph; }
    CStaticEx& GetBackground() { return m_stBackground; }
    CButtonEx& GetCloseButton() { return m_btnClose; }
    CToolTipCtrl* GetToolTip() { return m_toolTip.m_hWnd ? &m_toolTip : nullptr; }

    BOOL PreTranslateMessage(MSG* pMsg) override;
    BOOL OnCmdMsg(UINT nID, int nCode, void* pExtra, void* pHandlerInfo) override;

protected:
    BOOL OnInitDialog() override;
    BOOL OnEraseBkgnd(CDC* pDC) override;
    void OnDropFiles(HDROP hDropInfo) override;

private:
    void AddLines();

    ResStorage* m_pResStorage = nullptr;
    LANGID m_wLangId = 0;
    C2DPushGraph m_graph;
    CStaticEx m_stBackground;
    CButtonEx m_btnClose;
    CToolTipCtrl m_toolTip;
};
