// What the main view's creation did, one call a line ("SensorDlg.Create(161)"):
// the order the panels and dialogs were made and set up, kept for tests and
// the tour.
#pragma once

#include <string>
#include <vector>

using CallLog = std::vector<std::string>;
