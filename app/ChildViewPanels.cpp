// The sliding panels around the main frame: the G-sensor and map panels
// under it, the playlist at its right edge.
#include "app/CChildView.h"

void CChildView::DockFloatingDialogs() { }

void CChildView::ShowFloatingPanels(BOOL) { }

void CChildView::ShowMainWindow(int) { }

void CChildView::ToggleSlidingPanel(UINT) { }

void CChildView::OnShowPanelTimer(UINT_PTR) { }
