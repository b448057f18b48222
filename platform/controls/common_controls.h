// The common controls, "SysListView32" and "SysHeader32", are classes of
// their own area: like comctl32 they exist once InitCommonControls has run.
// CListCtrl and CHeaderCtrl run it before they create a window; a program
// that makes them from a dialog template runs it at start-up.
// User-interface thread.
#pragma once

// Registers the common control classes; later calls do nothing.
void InitCommonControls();
