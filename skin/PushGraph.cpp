/*
 * Draws a scrolling graph control: each line keeps values pushed as distances above the range
 * minimum, and paints them either as a polyline or as bars. Painting works in two cached layers.
 * UpdatePlotLayer redraws the background, labels, grid and lines only when the size or m_look
 * changed. Its redraw marks the picture stale, so UpdatePicture then copies that layer and puts
 * the cursor and readouts (m_overlay) on top. OnPaint copies the finished picture to the window.
 * Clicks in the plot are sent to the main view as seek positions, and WM_SIZING briefly turns on
 * clipping styles that the next paint removes.
 */
#include "skin/PushGraph.h"

#include "platform/base/text.h"
#include "platform/framework/main_view.h"
#include "platform/window/window_dc.h"
#include "skin/MyMemDC.h"
#include "skin/DebugHelper.h"

#include <algorithm>

namespace {

constexpr COLORREF CURSOR_COLOUR = RGB(125, 125, 125);
constexpr COLORREF READOUT_COLOURS[3] = { RGB(0, 255, 0), RGB(255, 0, 0), RGB(0, 0, 255) };
constexpr int READOUT_FONT_HEIGHT = 15;
// The bars' frame: channels this much lighter (top, left) and darker (bottom, right).
constexpr int BAR_SHADE = 40;
// Seek positions are sent in ten-thousandths of the plot's width.
constexpr std::int64_t SEEK_SCALE = 10000;

// Lightens or darkens one colour channel, leaving a zero channel at zero; for RGB(230,100,0) and
// +40 this gives 255 (clamped), 140, 0.
int shade(int channel, int delta)
{
    if (channel == 0)
        return 0;
    return std::clamp(channel + delta, 0, 255);
}

} // namespace

C2DPushGraph::C2DPushGraph()
{
    m_fontReadout.CreateFont(READOUT_FONT_HEIGHT, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, L"Arial");
}

C2DPushGraph::~C2DPushGraph() { DestroyWindow(); }

// Takes the place of a dialog item, with its rect in parent client coordinates, its styles and its
// ID; FALSE when there is no parent or no such item.
BOOL C2DPushGraph::CreateFromStatic(UINT nID, CWnd* pParent)
{
    CWnd* placeholder = pParent ? pParent->GetDlgItem(static_cast<int>(nID)) : nullptr;
    if (!placeholder)
        return FALSE;
    CRect rect;
    placeholder->GetWindowRect(&rect);
    pParent->ScreenToClient(&rect);
    const DWORD ex_style = placeholder->GetExStyle();
    const DWORD style = placeholder->GetStyle() | WS_CHILD | WS_VISIBLE;
    // The placeholder goes first, so its ID is free for the new window.
    placeholder->DestroyWindow();
    return CreateEx(ex_style, nullptr, L"", style, rect, pParent, nID);
}

void C2DPushGraph::SetBkBitmap(HBITMAP bitmap)
{
    // The size is read from the bitmap and stays zero when there is none or GetObject fails.
    m_look.background_bitmap = bitmap;
    m_look.background_size = SIZE {};
    BITMAP info {};
    if (bitmap && GetObject(bitmap, sizeof info, &info))
        m_look.background_size = SIZE { info.bmWidth, info.bmHeight };
    // The same handle may come back with new pixels.
    ++m_look.background_given;
}

void C2DPushGraph::SetMiddleLabels(const std::wstring& threeQuarters, const std::wstring& half, const std::wstring& quarter)
{
    m_look.middle_labels[0] = threeQuarters;
    m_look.middle_labels[1] = half;
    m_look.middle_labels[2] = quarter;
}

void C2DPushGraph::SetReadoutRects(CRect first, CRect second, CRect third)
{
    m_overlay.readout_rects[0] = first;
    m_overlay.readout_rects[1] = second;
    m_overlay.readout_rects[2] = third;
}

void C2DPushGraph::SetRange(int minimum, int maximum)
{
    // The range is stored anyway; with a non-positive RangeWidth, Push stores 0 and ValueY puts
    // every value on the plot's bottom.
    if (minimum >= maximum)
        DebugHelperTrace({ __FILE__, __LINE__, 4096 }, "C2DPushGraph::SetRange: the minimum is not below the maximum");
    m_look.minimum = minimum;
    m_look.maximum = maximum;
}

// Duplicate ids are allowed: FindLine and LineToChange find the last added line with that id,
// while RemoveLine drops them all.
BOOL C2DPushGraph::AddLine(int id, COLORREF colour)
{
    PushGraphLine line;
    line.id = id;
    line.colour = colour;
    m_lines.push_back(std::move(line));
    ++m_look.lines_changed;
    return TRUE;
}

void C2DPushGraph::RemoveLine(int id)
{
    if (std::erase_if(m_lines, [id](const PushGraphLine& line) { return line.id == id; }) > 0)
        ++m_look.lines_changed;
}

// Searches from the back, so of lines sharing an id the newest is returned.
const PushGraphLine* C2DPushGraph::FindLine(int id) const
{
    auto it = std::find_if(m_lines.rbegin(), m_lines.rend(), [id](const PushGraphLine& line) { return line.id == id; });
    return it == m_lines.rend() ? nullptr : &*it;
}

// Like FindLine, but bumps the look's change count, which UpdatePlotLayer compares with the drawn
// look.
PushGraphLine* C2DPushGraph::LineToChange(int id)
{
    auto it = std::find_if(m_lines.rbegin(), m_lines.rend(), [id](const PushGraphLine& line) { return line.id == id; });
    if (it == m_lines.rend())
        return nullptr;
    ++m_look.lines_changed;
    return &*it;
}

BOOL C2DPushGraph::Push(int value, int id)
{
    PushGraphLine* line = LineToChange(id);
    if (!line)
        return FALSE;
    const std::int64_t range = RangeWidth();
    std::uint32_t distance = 0;
    // Values are clamped into the range and stored as their distance from the minimum; with
    // 10..20, 25 is kept as 10 and 15 as 5.
    if (range > 0)
        distance = static_cast<std::uint32_t>(std::clamp<std::int64_t>(value, m_look.minimum, m_look.maximum) - m_look.minimum);
    line->values.push_back(distance);
    return TRUE;
}

bool C2DPushGraph::SetLineColor(COLORREF colour, int id)
{
    PushGraphLine* line = LineToChange(id);
    if (line)
        line->colour = colour;
    return line != nullptr;
}

COLORREF C2DPushGraph::GetLineColor(int id)
{
    const PushGraphLine* line = FindLine(id);
    // An unknown id gives 0, which reads as black.
    return line ? line->colour : 0;
}

void C2DPushGraph::SetLineBars(int id, bool bars)
{
    if (PushGraphLine* line = LineToChange(id))
        line->bars = bars;
}

void C2DPushGraph::SetReadouts(float first, float second, float third)
{
    m_overlay.readouts[0] = first;
    m_overlay.readouts[1] = second;
    m_overlay.readouts[2] = third;
}

void C2DPushGraph::Update()
{
    if (!m_hWnd)
        return;
    // UpdateWindow paints at once instead of waiting for the next WM_PAINT.
    Invalidate(TRUE);
    UpdateWindow();
}

// Maps a distance to a y in the plot: with top 10, height 100 and range 100, a distance of 25
// gives 10 + 100 - 25 = 85, and 0 gives the bottom.
int C2DPushGraph::ValueY(const CRect& plot, std::uint32_t distance) const
{
    const std::int64_t range = RangeWidth();
    const std::int64_t h = plot.Height();
    if (range <= 0)
        return plot.bottom;
    return static_cast<int>(plot.top + h - h * static_cast<std::int64_t>(distance) / range);
}

// Gives, for each column a new value starts in, the column and the value index; column 0 is left
// to the caller's MoveTo. For 3 values over 10 columns: (3,1) and (6,2). For 20 values over 10
// columns: (1,2), (2,4) ... (9,18), one value per column.
void C2DPushGraph::WalkColumns(std::int64_t n, std::int64_t width, std::vector<std::pair<int, std::int64_t>>& points)
{
    points.clear();
    if (n <= 0 || width <= 0)
        return;
    // Column x first holds value j = ceil(x * n / W); x = W * j / n (floor)
    // may skip columns when there are fewer values than columns.
    std::int64_t x = 1;
    while (true) {
        const std::int64_t j = (x * n + width - 1) / width;
        if (j >= n)
            break;
        const std::int64_t column = width * j / n;
        points.emplace_back(static_cast<int>(column), j);
        x = column + 1;
    }
}

void C2DPushGraph::DrawLines(CDC* pDC, CRect* rect)
{
    const CRect plot = *rect;
    std::size_t n = 0;
    for (const auto& line : m_lines)
        n = std::max(n, line.values.size());
    if (n == 0)
        return;
    // Filling up the lines changes nothing drawn: the lines were drawn so.
    for (auto& line : m_lines) {
        if (line.values.empty())
            line.values.push_back(0);
        line.values.resize(n, line.values.back());
    }
    CRect clip;
    pDC->GetClipBox(&clip);
    for (auto& line : m_lines) {
        CPen pen;
        pen.CreatePen(PS_SOLID, 2, line.colour);
        CPen* old = pDC->SelectObject(&pen);
        if (!line.bars) {
            pDC->MoveTo(plot.left, ValueY(plot, line.values[0]));
            // m_walk is refilled for each line; clear keeps its capacity.
            WalkColumns(static_cast<std::int64_t>(n), plot.Width(), m_walk);
            for (const auto& [x, j] : m_walk)
                pDC->LineTo(plot.left + x, ValueY(plot, line.values[static_cast<std::size_t>(j)]));
        } else {
            const std::int64_t range = RangeWidth();
            const std::int64_t h = plot.Height();
            // Bar j starts bar_step*j + 1 right of the plot's left and is bar_step - 1 wide; bars
            // past the clip box's right edge are not drawn.
            for (std::size_t j = 0; j < n; ++j) {
                const std::int64_t left = plot.left + static_cast<std::int64_t>(m_look.bar_step) * static_cast<std::int64_t>(j) + 1;
                if (left > clip.right)
                    break;
                // Bar heights run from y = 0 to h, without the plot's top: with h 100 and range
                // 100, a value of 30 gives a bar from 70 to 100.
                const std::int64_t top = range > 0 ? h - h * line.values[j] / range : h;
                CRect bar(static_cast<int>(left), static_cast<int>(top), static_cast<int>(left - 1 + m_look.bar_step),
                    static_cast<int>(h));
                DrawBar(pDC, &bar, &line);
            }
        }
        pDC->SelectObject(old);
    }
}

// Fills the bar in the line's colour, then frames it 40 lighter on the top and left and 40 darker
// on the bottom and right.
void C2DPushGraph::DrawBar(CDC* pDC, CRect* rect, PushGraphLine* line)
{
    const COLORREF c = line->colour;
    pDC->FillSolidRect(rect, c);
    const COLORREF light = RGB(shade(GetRValue(c), BAR_SHADE), shade(GetGValue(c), BAR_SHADE), shade(GetBValue(c), BAR_SHADE));
    const COLORREF dark = RGB(shade(GetRValue(c), -BAR_SHADE), shade(GetGValue(c), -BAR_SHADE), shade(GetBValue(c), -BAR_SHADE));
    pDC->Draw3dRect(rect, light, dark);
}

void C2DPushGraph::DrawGrid(CDC* pDC, CRect* rect)
{
    CPen pen;
    pen.CreatePen(PS_SOLID, 1, m_look.grid_colour);
    CPen* old = pDC->SelectObject(&pen);
    // Horizontal lines run upward from the bottom row every grid_size pixels; vertical ones start
    // at rect->left, which DrawLabels may have moved.
    for (int y = rect->Height() - 1; y >= 0; y -= m_look.grid_size) {
        pDC->MoveTo(rect->left, y);
        pDC->LineTo(rect->right, y);
    }
    for (int x = rect->left; x < rect->right; x += m_look.grid_size) {
        pDC->MoveTo(x, 0);
        pDC->LineTo(x, rect->Height());
    }
    pDC->SelectObject(old);
}

// The label column is the wider of the top and bottom labels plus 6; with 30 and 20 pixel labels,
// cw is 36, text starts at x 3, and the separator and the new rect->left sit at 42.
void C2DPushGraph::DrawLabels(CDC* pDC, CRect* rect)
{
    const SIZE top = pDC->GetTextExtent(m_look.top_label);
    const SIZE bottom = pDC->GetTextExtent(m_look.bottom_label);
    const int cw = std::max(top.cx, bottom.cx) + 6;
    pDC->SetTextColor(m_look.label_colour);
    const int x = cw / 2 - top.cx / 2;
    const int th = bottom.cy;
    const int h = rect->Height();
    pDC->TextOut(x, 2, m_look.top_label);
    // middle_labels[2] is drawn a quarter of the way down and [0] three quarters of the way down.
    pDC->TextOut(x, (h - th) / 4 - 2, m_look.middle_labels[2]);
    pDC->TextOut(x, (h - th) * 2 / 4 - 2, m_look.middle_labels[1]);
    pDC->TextOut(x, (h - th) * 3 / 4 - 2, m_look.middle_labels[0]);
    pDC->TextOut(x, h - th - 2, m_look.bottom_label);
    CPen pen;
    pen.CreatePen(PS_SOLID, 2, m_look.grid_colour);
    CPen* old = pDC->SelectObject(&pen);
    pDC->MoveTo(cw + 6, 0);
    pDC->LineTo(cw + 6, h);
    pDC->SelectObject(old);
    rect->left = cw + 6;
}

void C2DPushGraph::DrawReadouts(CDC* pDC, CRect* rect, int cursor, float first, float second, float third)
{
    CPen pen;
    pen.CreatePen(PS_SOLID, 1, CURSOR_COLOUR);
    CPen* old_pen = pDC->SelectObject(&pen);
    // The cursor is a percentage of the plot width: with left 40, width 200 and cursor 25, the
    // line is at x 90. It is clamped to half the int range.
    const std::int64_t x = rect->left + static_cast<std::int64_t>(rect->Width()) * cursor / 100;
    const int cx = static_cast<int>(std::clamp<std::int64_t>(x, INT32_MIN / 2, INT32_MAX / 2));
    pDC->MoveTo(cx, rect->top);
    pDC->LineTo(cx, rect->bottom);
    pDC->SelectObject(old_pen);
    const float values[3] = { first, second, third };
    CFont* old_font = pDC->SelectObject(&m_fontReadout);
    pDC->SetBkMode(TRANSPARENT);
    for (int i = 0; i < 3; ++i) {
        // Each readout is shown with two decimals in its own colour and rect.
        m_strReadouts[i] = platform::format(L"%.2f", static_cast<double>(values[i]));
        pDC->SetTextColor(READOUT_COLOURS[i]);
        CRect box = m_overlay.readout_rects[i];
        pDC->DrawText(m_strReadouts[i], &box, DT_LEFT | DT_TOP);
    }
    pDC->SelectObject(old_font);
}

// Erasing is skipped; OnPaint covers the whole client area from the picture bitmap.
BOOL C2DPushGraph::OnEraseBkgnd(CDC*) { return FALSE; }

// Both layers draw every pixel (a background fill or copy, the plot
// layer's copy), so a kept bitmap of the right size needs no clearing.
bool C2DPushGraph::UpdatePlotLayer(CDC* pDC, const CRect& client)
{
    // The layer is reused when its size matches and the look equals the one it was drawn with.
    if (m_plotLayer.Has(client.Width(), client.Height()) && m_drawnLook == m_look)
        return true;
    if (!m_plotLayer.Prepare(pDC, client.Width(), client.Height(), true))
        return false;
    CDC& mem = *m_plotLayer.DC();
    const int saved = mem.SaveDC();
    CRect r = client;
    mem.IntersectClipRect(&r);
    if (m_look.background_bitmap) {
        CMyMemDC background(&mem, r);
        CDC source;
        source.CreateCompatibleDC(&mem);
        HGDIOBJ previous = ::SelectObject(source, m_look.background_bitmap);
        // The background bitmap is copied at its own size from the corner.
        background.BitBlt(0, 0, m_look.background_size.cx, m_look.background_size.cy, &source, 0, 0, SRCCOPY);
        ::SelectObject(source, previous);
    } else {
        mem.FillSolidRect(&r, m_look.background_colour);
        mem.SetBkMode(TRANSPARENT);
    }
    if (m_look.show_labels)
        DrawLabels(&mem, &r);
    if (m_look.show_grid)
        DrawGrid(&mem, &r);
    CRect plot = m_look.plot;
    DrawLines(&mem, &plot);
    mem.RestoreDC(saved);
    m_drawnLook = m_look;
    // A redrawn layer forces UpdatePicture to recompose, even when the overlay did not change.
    m_bPictureStale = true;
    return true;
}

bool C2DPushGraph::UpdatePicture(CDC* pDC, const CRect& client)
{
    // Recomposes when the plot layer was redrawn, the overlay changed or the size changed.
    if (!m_bPictureStale && m_drawnOverlay == m_overlay && m_picture.Has(client.Width(), client.Height()))
        return true;
    if (!m_picture.Prepare(pDC, client.Width(), client.Height(), true))
        return false;
    CDC& mem = *m_picture.DC();
    const int saved = mem.SaveDC();
    CRect r = client;
    mem.IntersectClipRect(&r);
    mem.BitBlt(0, 0, client.Width(), client.Height(), m_plotLayer.DC(), 0, 0, SRCCOPY);
    CRect plot = m_look.plot;
    DrawReadouts(&mem, &plot, m_overlay.cursor, m_overlay.readouts[0], m_overlay.readouts[1], m_overlay.readouts[2]);
    mem.RestoreDC(saved);
    m_drawnOverlay = m_overlay;
    m_bPictureStale = false;
    return true;
}

void C2DPushGraph::OnPaint()
{
    // The paint DC is made before the empty-client return, so the update region is validated even
    // when nothing is drawn.
    CPaintDC dc(m_hWnd);
    CRect client;
    GetClientRect(&client);
    if (client.IsRectEmpty())
        return;
    // The plot layer must be current before the picture copies it; if either fails, the window
    // keeps its old pixels.
    if (UpdatePlotLayer(&dc, client) && UpdatePicture(&dc, client))
        dc.BitBlt(0, 0, client.Width(), client.Height(), m_picture.DC(), 0, 0, SRCCOPY);
    // After a sizing drag set m_bSizing, the first non-empty paint takes off the parent's
    // WS_CLIPCHILDREN and this window's WS_CLIPSIBLINGS.
    if (m_bSizing) {
        if (CWnd* parent = GetParent())
            parent->ModifyStyle(WS_CLIPCHILDREN, 0);
        ModifyStyle(WS_CLIPSIBLINGS, 0);
        m_bSizing = false;
    }
}

void C2DPushGraph::OnLButtonDown(UINT nFlags, CPoint point)
{
    const CRect& plot = m_look.plot;
    if (plot.PtInRect(point) && plot.Width() > 0) {
        // With plot left 40 and width 200, a click at x 140 sends 5000. PtInRect excludes the
        // right edge, so the largest value is 9950.
        const std::int64_t position = (static_cast<std::int64_t>(point.x) - plot.left) * SEEK_SCALE / plot.Width();
        SendToMainView(WM_GRAPH_SEEK, 0, static_cast<LPARAM>(position));
    }
    CWnd::OnLButtonDown(nFlags, point);
}

LRESULT C2DPushGraph::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    // During sizing, this window clips siblings, and the parent may be made to clip children.
    // m_bSizing records that OnPaint must undo it.
    if (message == WM_SIZING) {
        if (CWnd* parent = GetParent()) {
            if (parent->GetStyle() & ~WS_CLIPCHILDREN) {
                m_bSizing = true;
                parent->ModifyStyle(0, WS_CLIPCHILDREN);
            }
        }
        ModifyStyle(0, WS_CLIPSIBLINGS);
    }
    return CWnd::WindowProc(message, wParam, lParam);
}
