// The demo's skinned combo box: the settings editor's time-zone list with a
// few items, shown open with its second row under the keyboard focus.
#pragma once

#include "skin/ResStorage.h"
#include "skin/SkinComboBox.h"

#include <memory>

// Where the demo puts the combo box, in the frame's client coordinates (the X11 test reads them).
constexpr int DEMO_COMBO_X = 300, DEMO_COMBO_Y = 70;

// Null when the combo box could not be created. The caller keeps it as long as `frame`.
std::unique_ptr<CSkinComboBox> CreateDemoCombo(const ResStorage& store, CWnd& frame);
