// LoadingMsgDlg: the modeless start-up window (template 163): the start-up
// picture, one status line that WM_SET_LOADING_TEXT replaces, and the
// program's version. The view creates it, hides it after start-up and
// destroys it in its clean-up. UI thread.
#pragma once

#include "platform/window/cdialog.h"

#include <string>

constexpr UINT IDD_LOADING_MSG = 163;
constexpr int IDC_LOADING_TEXT = 1020;
constexpr int IDC_LOADING_VERSION = 1021;
constexpr int IDC_LOADING_PICTURE = 1065;
// The start-up picture of the program's table.
constexpr UINT IDB_LOADING_PICTURE = 323;

// The `key` text of a version resource ("FileVersion"); module null is the
// program itself. Empty when the resource or the key is missing.
std::wstring GetVersionString(HMODULE module, const wchar_t* key);

class LoadingMsgDlg : public CDialog {
public:
    explicit LoadingMsgDlg(CWnd* pParent = nullptr);
    // Makes the window from template 163, owned by the main window.
    BOOL CreateDialogWindow();
    BOOL OnInitDialog() override;

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
};
