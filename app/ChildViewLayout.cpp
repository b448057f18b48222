// The main view's face: its skinned controls, placed from the package's
// component rectangles, laid out again at every size, and the frame's
// border drag.
#include "app/CChildView.h"

void CChildView::CreateSkinControls() { m_skinControls.Create(this); }

void CChildView::Relayout() { }

void CChildView::SetSpeedUnit(int) { }

void CChildView::SetNumberOfChannel(int) { }

void CChildView::Set1ChannelDisplay(int) { }

void CChildView::ShowPlaylistButton(int) { }
