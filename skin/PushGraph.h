// C2DPushGraph: a multi-line value graph. It keeps every value pushed into
// each line and spreads all of them over the plot width on every paint (it
// does not scroll), at most one segment per pixel column, so a paint costs
// O(plot width) whatever the number of values. Labels, a grid, a cursor
// line and three read-outs; a click in the plot asks the main view to seek
// (WM_GRAPH_SEEK). UI thread.
#pragma once

#include "platform/base/atltypes.h"
#include "platform/gdi/cdc.h"
#include "platform/window/cwnd.h"

#include <cstdint>
#include <memory>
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
    void SetBkColor(COLORREF c) { m_clrBk = c; }
    COLORREF GetBkColor() const { return m_clrBk; }
    void SetLabelColor(COLORREF c) { m_clrLabel = c; }
    COLORREF GetLabelColor() const { return m_clrLabel; }
    void SetGridColor(COLORREF c) { m_clrGrid = c; }
    COLORREF GetGridColor() const { return m_clrGrid; }
    // Below 3 stores 3.
    void SetGridSize(WORD size) { m_nGridSize = size < 3 ? 3 : size; }
    int GetGridSize() const { return m_nGridSize; }
    void SetTopLabel(const std::wstring& text) { m_strTopLabel = text; }
    std::wstring GetTopLabel() const { return m_strTopLabel; }
    void SetBottomLabel(const std::wstring& text) { m_strBottomLabel = text; }
    std::wstring GetBottomLabel() const { return m_strBottomLabel; }
    // Drawn at three quarters, half and a quarter of the height.
    void SetMiddleLabels(const std::wstring& threeQuarters, const std::wstring& half, const std::wstring& quarter);
    void SetShowLabels(bool show) { m_bShowLabels = show; }
    void SetShowGrid(bool show) { m_bShowGrid = show; }
    void SetPlotRect(int left, int top, int right, int bottom) { m_rcPlot = CRect(left, top, right, bottom); }
    CRect GetPlotRect() const { return m_rcPlot; }
    void SetReadoutRects(CRect first, CRect second, CRect third);

    // A minimum at or above the maximum is a caller's mistake; values pushed
    // meanwhile are stored as 0 and drawn on the plot's bottom edge.
    void SetMaxValue(int value) { m_nMaxValue = value; }
    int GetMaxValue() const { return m_nMaxValue; }
    void SetMinValue(int value) { m_nMinValue = value; }
    int GetMinValue() const { return m_nMinValue; }
    void SetRange(int minimum, int maximum);
    void SetInterval(WORD step) { m_nBarStep = step; }
    WORD GetInterval() const { return m_nBarStep; }

    BOOL AddLine(int id, COLORREF colour);
    void RemoveLine(int id);
    // Clamps into the range and appends; FALSE without a line of that id.
    BOOL Push(int value, int id);
    bool SetLineColor(COLORREF colour, int id);
    COLORREF GetLineColor(int id);
    void SetLineBars(int id, bool bars);
    void SetCursorPercent(int percent) { m_nCursor = percent; }
    int GetCursorPercent() const { return m_nCursor; }
    void SetReadouts(float first, float second, float third);
    // Read-out 0, 1 or 2 as set, and as the last paint wrote it ("" before).
    float GetReadout(int index) const { return m_fReadouts[index]; }
    const std::wstring& GetReadoutText(int index) const { return m_strReadouts[index]; }
    // Repaints now.
    void Update();
    int GetStubValue() const { return 0; }

    // The newest line with the id, or null.
    PushGraphLine* FindLine(int id);
    const std::vector<std::unique_ptr<PushGraphLine>>& Lines() const { return m_lines; }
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
    std::int64_t RangeWidth() const { return static_cast<std::int64_t>(m_nMaxValue) - m_nMinValue; }

    HBITMAP m_hBkBitmap = nullptr;
    BITMAP m_bmBk {};
    COLORREF m_clrLabel = RGB(255, 255, 0);
    COLORREF m_clrBk = RGB(0, 0, 0);
    COLORREF m_clrGrid = RGB(0, 150, 0);
    std::wstring m_strTopLabel = L"100%";
    std::wstring m_strBottomLabel = L"0%";
    std::wstring m_strMiddleLabels[3];
    bool m_bShowLabels = false;
    bool m_bShowGrid = false;
    bool m_bSizing = false;
    int m_nMaxValue = 100;
    int m_nMinValue = 0;
    int m_nGridSize = 15;
    CRect m_rcPlot;
    int m_nCursor = 0;
    float m_fReadouts[3] = {};
    CFont m_fontReadout;
    std::wstring m_strReadouts[3];
    CRect m_rcReadouts[3];
    WORD m_nBarStep = 2;
    std::vector<std::unique_ptr<PushGraphLine>> m_lines;
    std::vector<std::pair<int, std::int64_t>> m_walk; // reused by every paint
};
