// CSkinListBox: holds the window of a skinned combo box's drop-down list once
// the combo box has taken it over, and the list's background colour. It adds
// no drawing: the combo box draws the list's frame and items itself. The
// handle is attached (so the list is found by handle) but never destroyed by
// the holder; the combo box releases it with Detach. UI thread.
#pragma once

#include "platform/controls/controls.h"

class CSkinListBox : public CListBox {
public:
    CSkinListBox();
    void SetBkColor(COLORREF colour) { m_clrBk = colour; }
    COLORREF GetBkColor() const { return m_clrBk; }

private:
    COLORREF m_clrBk;
};
