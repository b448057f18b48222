// C2DPushGraph: a multi-line value graph. It keeps every value pushed into
// each line and spreads all of them over the plot width (it does not
// scroll), at most one segment per pixel column, so drawing the lines costs
// O(plot width) whatever the number of values. Labels, a grid, a cursor
// line and three read-outs; a click in the plot asks the main view to seek
// (WM_GRAPH_SEEK). UI thread.
//
// The picture is kept between paints in two layers: the plot (background,
// labels, grid, lines), drawn again only when a setter changed what it
// shows or the window's size changed, and the cursor with the read-outs over
// it. A paint with nothing changed is one copy. The background bitmap's
// pixels are read when the plot is drawn: a giver who changes them gives the
// bitmap again.
#pragma once

#include "platform/base/atltypes.h"
#include "platform/gdi/cdc.h"
#include "platform/window/cwnd.h"
#include "skin/KeptPicture.h"

#include <cstdint>
#include <string>
#include <vector>

struct PushGraphLine {
    COLORREF colour = RGB(0, 255, 0);
    int id = 0;
    bool bars = false;
    // Distances above the range's minimum at the time of the push. Unsigned
    // 32 bits: a distance in a range as wide as INT_MIN..INT_MAX fits.
    std::vector<std::uint32_t> values;
};

class C2DPushGraph : public CWnd {
public:
    C2DPushGraph();
    ~C2DPushGraph() override;

    // Replaces the static `nID` of `pParent` by the graph, in its place and
    // with its id and styles; the static is destroyed in every case.
    BOOL CreateFromStatic(UINT nID, CWnd* pParent);

    // The bitmap stays the giver's.
    void SetBkBitmap(HBITMAP bitmap);
    void SetBkColor(COLORREF c) { m_look.background_colour = c; }
    COLORREF GetBkColor() const { return m_look.background_colour; }
    void SetLabelColor(COLORREF c) { m_look.label_colour = c; }
    COLORREF GetLabelColor() const { return m_look.label_colour; }
    void SetGridColor(COLORREF c) { m_look.grid_colour = c; }
    COLORREF GetGridColor() const { return m_look.grid_colour; }
    // Below 3 stores 3.
    void SetGridSize(WORD size) { m_look.grid_size = size < 3 ? 3 : size; }
    int GetGridSize() const { return m_look.grid_size; }
    void SetTopLabel(const std::wstring& text) { m_look.top_label = text; }
    std::wstring GetTopLabel() const { return m_look.top_label; }
    void SetBottomLabel(const std::wstring& text) { m_look.bottom_label = text; }
    std::wstring GetBottomLabel() const { return m_look.bottom_label; }
    // Drawn at three quarters, half and a quarter of the height.
    void SetMiddleLabels(const std::wstring& threeQuarters, const std::wstring& half, const std::wstring& quarter);
    void SetShowLabels(bool show) { m_look.show_labels = show; }
    void SetShowGrid(bool show) { m_look.show_grid = show; }
    void SetPlotRect(int left, int top, int right, int bottom) { m_look.plot = CRect(left, top, right, bottom); }
    CRect GetPlotRect() const { return m_look.plot; }
    void SetReadoutRects(CRect first, CRect second, CRect third);

    // A minimum at or above the maximum is a caller's mistake; values pushed
    // meanwhile are stored as 0 and drawn on the plot's bottom edge.
    void SetMaxValue(int value) { m_look.maximum = value; }
    int GetMaxValue() const { return m_look.maximum; }
    void SetMinValue(int value) { m_look.minimum = value; }
    int GetMinValue() const { return m_look.minimum; }
    void SetRange(int minimum, int maximum);
    void SetInterval(WORD step) { m_look.bar_step = step; }
    WORD GetInterval() const { return m_look.bar_step; }

    BOOL AddLine(int id, COLORREF colour);
    void RemoveLine(int id);
    // Clamps into the range and appends; FALSE without a line of that id.
    BOOL Push(int value, int id);
    bool SetLineColor(COLORREF colour, int id);
    COLORREF GetLineColor(int id);
    void SetLineBars(int id, bool bars);
    void SetCursorPercent(int percent) { m_overlay.cursor = percent; }
    int GetCursorPercent() const { return m_overlay.cursor; }
    void SetReadouts(float first, float second, float third);
    // Read-out 0, 1 or 2 as set, and as the last paint wrote it ("" before).
    float GetReadout(int index) const { return m_overlay.readouts[index]; }
    const std::wstring& GetReadoutText(int index) const { return m_strReadouts[index]; }
    // Repaints now.
    void Update();
    int GetStubValue() const { return 0; }

    // The newest line with the id, or null. Lines change only through the
    // graph's setters, which is how it knows to draw the plot again.
    const PushGraphLine* FindLine(int id) const;
    const std::vector<PushGraphLine>& Lines() const { return m_lines; }
    // y of a stored distance in plot P (64-bit arithmetic).
    int ValueY(const CRect& plot, std::uint32_t distance) const;
    // The columns a line of n values draws in a plot W wide: (x, value index)
    // of each point after the first, at most one per column, the first value
    // of a column winning.
    static void WalkColumns(std::int64_t n, std::int64_t width, std::vector<std::pair<int, std::int64_t>>& points);

protected:
    virtual void DrawGrid(CDC* pDC, CRect* rect);
    virtual void DrawLines(CDC* pDC, CRect* rect);
    virtual void DrawReadouts(CDC* pDC, CRect* rect, int cursor, float first, float second, float third);
    virtual void DrawBar(CDC* pDC, CRect* rect, PushGraphLine* line);
    virtual void DrawLabels(CDC* pDC, CRect* rect);

    BOOL OnEraseBkgnd(CDC* pDC) override;
    void OnPaint() override;
    void OnLButtonDown(UINT nFlags, CPoint point) override;
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

private:
    // Everything the plot layer is drawn from besides the window's size.
    struct PlotLook {
        HBITMAP background_bitmap = nullptr;
        SIZE background_size {};
        std::uint64_t background_given = 0; // counts SetBkBitmap calls
        COLORREF label_colour = RGB(255, 255, 0);
        COLORREF background_colour = RGB(0, 0, 0);
        COLORREF grid_colour = RGB(0, 150, 0);
        std::wstring top_label = L"100%";
        std::wstring bottom_label = L"0%";
        std::wstring middle_labels[3];
        bool show_labels = false;
        bool show_grid = false;
        int maximum = 100;
        int minimum = 0;
        int grid_size = 15;
        CRect plot;
        WORD bar_step = 2;
        std::uint64_t lines_changed = 0; // counts every change of a line
        friend bool operator==(const PlotLook&, const PlotLook&) = default;
    };
    // Everything the cursor and read-outs are drawn from.
    struct Overlay {
        int cursor = 0;
        float readouts[3] = {};
        CRect readout_rects[3];
        friend bool operator==(const Overlay&, const Overlay&) = default;
    };

    std::int64_t RangeWidth() const { return static_cast<std::int64_t>(m_look.maximum) - m_look.minimum; }
    // FindLine for a setter: the plot is drawn again.
    PushGraphLine* LineToChange(int id);
    // Draws the plot layer or the picture again when what it shows changed.
    // False when a layer's bitmap cannot be made.
    bool UpdatePlotLayer(CDC* pDC, const CRect& client);
    bool UpdatePicture(CDC* pDC, const CRect& client);

    PlotLook m_look;
    Overlay m_overlay;
    bool m_bSizing = false;
    CFont m_fontReadout;
    std::wstring m_strReadouts[3];
    std::vector<PushGraphLine> m_lines;
    std::vector<std::pair<int, std::int64_t>> m_walk; // reused by every drawing of the lines
    // The kept layers (client-sized) and what they were drawn from.
    KeptPicture m_plotLayer;
    PlotLook m_drawnLook;
    KeptPicture m_picture;
    Overlay m_drawnOverlay;
    bool m_bPictureStale = true;
};
