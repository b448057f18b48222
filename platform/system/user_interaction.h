// Every modal question the program asks the user goes through one interface.
// Headless, a scripted FakeUser answers; on a display, real windows do.
#pragma once

#include "platform/base/types.h"

#include <optional>
#include <string>
#include <vector>

// Message box types and answers, with their Win32 values.
constexpr UINT MB_OK = 0x00000000;
constexpr UINT MB_OKCANCEL = 0x00000001;
constexpr UINT MB_YESNOCANCEL = 0x00000003;
constexpr UINT MB_YESNO = 0x00000004;
constexpr UINT MB_ICONHAND = 0x00000010;
constexpr UINT MB_ICONERROR = MB_ICONHAND;
constexpr UINT MB_ICONSTOP = MB_ICONHAND;
constexpr UINT MB_ICONQUESTION = 0x00000020;
constexpr UINT MB_ICONEXCLAMATION = 0x00000030;
constexpr UINT MB_ICONWARNING = MB_ICONEXCLAMATION;
constexpr UINT MB_ICONASTERISK = 0x00000040;
constexpr UINT MB_ICONINFORMATION = MB_ICONASTERISK;
constexpr UINT MB_TYPEMASK = 0x0000000F;
constexpr UINT MB_ICONMASK = 0x000000F0;

constexpr int IDOK = 1;
constexpr int IDCANCEL = 2;
constexpr int IDYES = 6;
constexpr int IDNO = 7;

namespace platform {

struct MessageBoxRequest {
    HWND owner = nullptr;
    std::wstring text;
    std::wstring caption;
    UINT type = MB_OK;
    // The string-library id the text came from, when the caller knows it (0: none).
    UINT string_id = 0;
};

// One filter of a file dialog: a label and patterns separated by ';' ("*.mp4;*.avi").
struct FileFilter {
    std::wstring label;
    std::wstring patterns;
};

struct OpenFileRequest {
    HWND owner = nullptr;
    std::wstring title;
    std::wstring initial_folder;
    std::vector<FileFilter> filters;
    bool multi_select = false;
};

struct SaveFileRequest {
    HWND owner = nullptr;
    std::wstring title;
    std::wstring initial_folder;
    std::wstring file_name;
    std::vector<FileFilter> filters;
    std::wstring default_extension; // without the dot
};

struct FolderRequest {
    HWND owner = nullptr;
    std::wstring title;
    std::wstring initial_folder;
};

struct PrintRequest {
    HWND owner = nullptr;
    std::wstring job_name;
    // The printers to offer, in order (the one who prints lists them, so a
    // dialog needs no print server).
    std::vector<std::wstring> printers;
    // The file the "PDF file" printer will write for this job; empty: not known.
    std::wstring pdf_file;
};

struct PrintAnswer {
    std::wstring printer; // empty: the default printer
    bool landscape = true;
};

struct MenuItem {
    UINT id = 0; // 0 for a separator
    std::wstring text;
    bool checked = false;
    bool disabled = false;
};

struct PopupMenuRequest {
    HWND owner = nullptr;
    POINT screen_point;
    std::vector<MenuItem> items;
};

class UserInteraction {
public:
    virtual ~UserInteraction() = default;
    // Returns IDOK, IDCANCEL, IDYES or IDNO.
    virtual int message_box(const MessageBoxRequest& request) = 0;
    // Native paths of the chosen files; nullopt when cancelled.
    virtual std::optional<std::vector<std::wstring>> open_file(const OpenFileRequest& request) = 0;
    virtual std::optional<std::wstring> save_file(const SaveFileRequest& request) = 0;
    virtual std::optional<std::wstring> choose_folder(const FolderRequest& request) = 0;
    virtual std::optional<PrintAnswer> print_dialog(const PrintRequest& request) = 0;
    // The chosen item's id; 0 when the menu was dismissed.
    virtual UINT popup_menu(const PopupMenuRequest& request) = 0;
};

// The door every question goes through: it first ends a mouse press held by
// a window (as a modal dialog does), then asks the installed answerer. With
// none installed every question is traced and answered as if the user
// cancelled (IDCANCEL, or IDNO for a yes/no question).
UserInteraction& user();
// The installed answerer itself, for code that installs another and restores it.
UserInteraction* installed_user();
// Installs an answerer (nullptr restores the default). The caller keeps ownership.
void set_user(UserInteraction* answerer);
// Replaces the default answerer (nullptr: every question cancelled), which is
// also installed now unless another answerer is. The window system gives the
// display's own when it opens one. The answerer lives for the whole run.
void set_default_user(UserInteraction* answerer);
// Run before every question. The window system installs the step that sends
// WM_CANCELMODE to the capture holder and releases the capture, so that a
// button held when a question opens (an auto-repeat that asks) stops.
void set_before_question(void (*step)());

} // namespace platform

// The Win32-shaped entry the windows call.
int MessageBox(HWND owner, const std::wstring& text, const std::wstring& caption, UINT type);
