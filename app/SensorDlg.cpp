#include "app/SensorDlg.h"

#include "platform/base/trace.h"
#include "platform/framework/main_view.h"
#include "platform/system/resource_strings.h"
#include "platform/window/standard_controls.h"
#include "skin/DroppedPaths.h"
#include "skin/Skinning.h"
#include "strings/string_ids.h"

#include <algorithm>

namespace {

// A captionless, centred pop-up in the shell font that accepts dropped files;
// its one static only marks where the graph is first created.
const DialogTemplate& sensor_template()
{
    static const DialogTemplate tmpl {
        .style = WS_POPUP | DS_CENTER | DS_CONTROL | DS_SETFONT | DS_FIXEDSYS, // 0x80000C48
        .ex_style = WS_EX_ACCEPTFILES,
        .cx = 550,
        .cy = 154,
        .caption = L"",
        .font_face = L"MS Shell Dlg",
        .point_size = 8,
        .items = { { L"Static", L"", static_cast<int>(SensorDlg::IDC_GRAPH), WS_CHILD | WS_VISIBLE | SS_OWNERDRAW, 0, 0,
            0, 515, 86 } },
    };
    return tmpl;
}

constexpr DWORD kBackgroundStyle = WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN;
// A resize mode with no edge bit: a drag anywhere on the background moves the
// panel, and nothing resizes it.
constexpr int kMoveOnly = 0x100000;
// Tooltips wrap at this width in pixels.
constexpr int kToolTipWidth = 200;

} // namespace

BOOL SensorDlg::Create(UINT nIDTemplate, CWnd* pParent)
{
    if (nIDTemplate == IDD && !platform::find_dialog_template(IDD))
        platform::register_dialog_template(IDD, sensor_template());
    return DockedPanel::Create(nIDTemplate, pParent);
}

BOOL SensorDlg::OnInitDialog()
{
    DockedPanel::OnInitDialog();
    if (m_graph.CreateFromStatic(IDC_GRAPH, this)) {
        m_graph.SetShowGrid(false);
        m_graph.SetShowLabels(false);
        m_graph.SetRange(kGraphMin, kGraphMax);
        AddLines();
    }
    return TRUE;
}

void SensorDlg::AddLines()
{
    for (int id = 0; id < 3; ++id)
        m_graph.AddLine(id, kLineColours[id]);
}

BOOL SensorDlg::CreateSkinControls()
{
    if (!m_pResStorage || !m_hWnd)
        return FALSE;
    const ResStorage& store = *m_pResStorage;
    const RECT origin {};
    const CRect panel = store.GetRect(kPanel, origin);
    SetWindowPos(nullptr, 0, 0, panel.Width(), panel.Height(), SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);

    if (m_graph.m_hWnd) {
        const CRect graph = store.GetRect(kGraph, origin);
        m_graph.MoveWindow(graph.left, graph.top, graph.Width(), graph.Height());
        m_graph.SetBkBitmap(store.GetBitmaps(kGraph)[0]);
        const CRect plot = store.GetRect(kPlot, graph);
        m_graph.SetPlotRect(plot.left, plot.top, plot.right, plot.bottom);
        m_graph.SetReadoutRects(store.GetRect(kReadouts[0], origin), store.GetRect(kReadouts[1], origin),
            store.GetRect(kReadouts[2], origin));
    }

    // The background is created after the graph, so it lies below it.
    SkinControl(store, kPanel, origin, this, m_stBackground, IDC_SENSOR_BACKGROUND, BWF_CACHEBITMAP, nullptr,
        kBackgroundStyle);
    m_stBackground.SetResizeMode(kMoveOnly, m_hWnd);
    SkinControl(store, kCloseButton, panel, &m_stBackground, m_btnClose, IDC_SENSOR_CLOSE, BXF_REGION | BWF_HOVER);
    m_btnClose.SetNotifyWnd(m_hWnd);

    if (!m_toolTip.m_hWnd)
        m_toolTip.Create(this, TTS_ALWAYSTIP);
    m_toolTip.AddTool(&m_btnClose, LoadString(g_hResStrings, IDS_TIP_CLOSE, m_wLangId).c_str());
    m_toolTip.SetMaxTipWidth(kToolTipWidth);
    return TRUE;
}

void SensorDlg::ClearGraph()
{
    m_graph.SetCursorPercent(0);
    for (int id = 0; id < 3; ++id)
        m_graph.RemoveLine(id);
    AddLines();
    m_graph.SetReadouts(0.0f, 0.0f, 0.0f);
    if (m_graph.m_hWnd)
        m_graph.Invalidate(TRUE);
}

void SensorDlg::PushSample(int x, int y, int z)
{
    m_graph.Push(x, 0);
    m_graph.Push(y, 1);
    m_graph.Push(z, 2);
}

void SensorDlg::SetCursorPercent(int percent)
{
    // Outside 0..100 the cursor would be drawn over the read-outs or beside the plot.
    m_graph.SetCursorPercent(std::clamp(percent, 0, 100));
    m_graph.Update();
}

void SensorDlg::SetReadouts(float x, float y, float z)
{
    m_graph.SetReadouts(x, y, z);
    // Drawn by the next paint, which this asks for: a cursor moved after it
    // is drawn in the same paint.
    if (m_graph.m_hWnd)
        m_graph.Invalidate(FALSE);
}

std::vector<std::array<int, 3>> SensorDlg::GetSamples() const
{
    // The newest line of each id, as the graph draws and pushes.
    const PushGraphLine* lines[3] = {};
    for (const auto& line : m_graph.Lines())
        if (line.id >= 0 && line.id < 3)
            lines[line.id] = &line;
    std::vector<std::array<int, 3>> samples;
    if (!lines[0] || !lines[1] || !lines[2])
        return samples;
    const std::size_t n = std::min({ lines[0]->values.size(), lines[1]->values.size(), lines[2]->values.size() });
    samples.reserve(n);
    // The graph keeps distances above its minimum; within the range they fit an int.
    const auto value = [&](int line, std::size_t i) {
        return static_cast<int>(static_cast<std::int64_t>(m_graph.GetMinValue()) + lines[line]->values[i]);
    };
    for (std::size_t i = 0; i < n; ++i)
        samples.push_back({ value(0, i), value(1, i), value(2, i) });
    return samples;
}

std::array<double, 3> SensorDlg::GetReadouts() const
{
    return { m_graph.GetReadout(0), m_graph.GetReadout(1), m_graph.GetReadout(2) };
}

BOOL SensorDlg::OnEraseBkgnd(CDC*) { return FALSE; }

void SensorDlg::OnDropFiles(HDROP hDropInfo)
{
    SendDroppedPathsToMainView(hDropInfo);
    ::DragFinish(hDropInfo);
}

BOOL SensorDlg::OnCmdMsg(UINT nID, int nCode, void* pExtra, void* pHandlerInfo)
{
    if (nCode == BN_CLICKED && nID >= kCommandFirst && nID <= kCommandLast) {
        if (nID == IDC_SENSOR_CLOSE)
            ShowWindow(SW_HIDE);
        return TRUE;
    }
    return DockedPanel::OnCmdMsg(nID, nCode, pExtra, pHandlerInfo);
}

BOOL SensorDlg::PreTranslateMessage(MSG* pMsg)
{
    if (TranslatePanelKeys(pMsg))
        return TRUE;
    if (m_toolTip.m_hWnd)
        m_toolTip.RelayEvent(pMsg);
    return DockedPanel::PreTranslateMessage(pMsg);
}
