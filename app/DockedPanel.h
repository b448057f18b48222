// DockedPanel: what the three side panels add to CSlideSon. A docked panel
// (m_bDocked 1) follows the main frame: Redock moves it only while docked,
// PrepareSlide docks it again; the sizes a re-dock gives it keep it docked.
// Dragging it away by one of its skinned statics, or resizing it by its
// grips, undocks it. A resizable panel (playlist, map) is resized through
// its grips: while the button is held the outline is the platform's rubber
// band (a window of its own, as no display lets a program draw over the
// desktop), and the release applies the panel's minimum-size rule and lays
// it out. UI thread only.
#pragma once

#include "app/CSlideSon.h"
#include "platform/window/rubber_band.h"

class DockedPanel : public CSlideSon {
public:
    using CSlideSon::CSlideSon;

    void SetDocked(int docked) { m_bDocked = docked; }
    int IsDocked() const { return m_bDocked; }
    // FALSE, without moving, while undocked.
    BOOL Redock() override;
    BOOL PrepareSlide(CRect size) override;
    // The outline of a resize under way (screen coordinates; empty when none).
    CRect GetRubberRect() const { return m_rcRubber; }

    // Alt+F4 closes the program; Escape, Enter, Space and Cancel presses are
    // taken (a panel, or the map inside one, closes by its Close button only).
    // TRUE when the message was taken.
    static BOOL TakeClosingKeys(const MSG* pMsg);

protected:
    // The grips resize the panel only when this is set.
    void SetResizable(bool resizable) { m_bResizable = resizable; }
    // The panel's rule for a released outline; `hitCode` says which edges were held.
    virtual void ApplyMinimumSize(CRect& rect, int hitCode) { (void)rect, (void)hitCode; }
    // Places the controls after a size change.
    virtual void LayoutControls() { }
    // The keys every side panel shares: those of TakeClosingKeys, a Space
    // release toggles play in the main view and an Esc release returns an
    // enlarged channel. TRUE when the message was taken.
    BOOL TranslatePanelKeys(const MSG* pMsg);

    void OnMove(int x, int y) override;
    void OnMouseMove(UINT nFlags, CPoint point) override;
    void OnLButtonDown(UINT nFlags, CPoint point) override;
    void OnLButtonUp(UINT nFlags, CPoint point) override;

    // A new panel is docked (the map panel's creation never sets it).
    int m_bDocked = 1;
    int m_bMouseDown = 0;
    CRect m_rcRubber;

private:
    bool m_bResizable = false;
    platform::RubberBand m_rubberBand;
};
