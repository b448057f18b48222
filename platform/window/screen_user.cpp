/*
 * Implements the on-screen answers to the program's questions. Message boxes and the print dialog
 * are dialogs built from in-memory templates; file and folder choice go through show_file_dialog,
 * and popup menus through show_popup_menu. Each dialog fills a DialogTemplate with placeholder
 * sizes in its constructor. It then lays out its controls in pixels in OnInitDialog, after
 * measuring texts in the font the controls draw with. ScreenUser's methods run the dialogs modally
 * on the calling thread and turn their results into the request's answer types. screen_user
 * returns one function-local instance.
 */
#include "platform/window/screen_user.h"

#include "platform/base/text.h"
#include "platform/base/trace.h"
#include "platform/gdi/gdi.h"
#include "platform/window/cdialog.h"
#include "platform/window/dialog_texts.h"
#include "platform/window/file_dialog.h"
#include "platform/window/screen_menu.h"
#include "platform/window/control_support.h"
#include "platform/window/monitor.h"
#include "platform/window/print.h"
#include "platform/window/standard_controls.h"
#include "platform/window/window_dc.h"

#include <algorithm>
#include <cstdio>
#include <vector>

namespace platform {

namespace {

// Layout in pixels: the text wraps at kTextWidth; buttons sit centred below it.
constexpr int kMargin = 12;
constexpr int kTextWidth = 420;
constexpr int kButtonWidth = 80;
constexpr int kButtonHeight = 24;
constexpr int kButtonGap = 8;
constexpr int kTextToButtons = 16;
// The static text's control id, kept apart from the button ids so GetDlgItem finds the text.
constexpr int kTextId = 0xFFFF;

// A message-box button: the id EndDialog returns and the text shown on it.
struct BoxButton {
    int id;
    DialogText label;
};

std::vector<BoxButton> buttons_of(UINT type)
{
    using enum DialogText;
    // Only the type bits count, so icon or default-button flags do not change the buttons. MB_OK
    // and any type not listed give a single OK. The first button listed becomes the default.
    switch (type & MB_TYPEMASK) {
    case MB_OKCANCEL:
        return { { IDOK, ok }, { IDCANCEL, cancel } };
    case MB_YESNOCANCEL:
        return { { IDYES, yes }, { IDNO, no }, { IDCANCEL, cancel } };
    case MB_YESNO:
        return { { IDYES, yes }, { IDNO, no } };
    default:
        return { { IDOK, ok } };
    }
}

// The answer when the box cannot be shown: what cancelling would give.
int cancelled(UINT type)
{
    // Example: MB_YESNO gives IDNO, since that box has no Cancel; MB_OK, MB_OKCANCEL and
    // MB_YESNOCANCEL give IDCANCEL.
    return (type & MB_TYPEMASK) == MB_YESNO ? IDNO : IDCANCEL;
}

// A message box as a dialog: one wrapped static text above a centred row of buttons taken from the
// request's type.
class MessageBoxDialog final : public CDialog {
public:
    explicit MessageBoxDialog(const MessageBoxRequest& request)
        : m_request(request)
        , m_buttons(buttons_of(request.type))
    {
        m_box.style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME;
        m_box.caption = request.caption.empty() ? dialog_text(DialogText::error_caption) : request.caption;
        // Sizes are set in pixels once the text is measured.
        m_box.cx = 100;
        m_box.cy = 40;
        m_box.items.push_back({ L"Static", request.text, kTextId, WS_CHILD | WS_VISIBLE | SS_LEFT | SS_NOPREFIX, 0, 0, 0, 10, 10 });
        for (std::size_t i = 0; i < m_buttons.size(); ++i)
            m_box.items.push_back({ L"Button", dialog_text(m_buttons[i].label), m_buttons[i].id,
                WS_CHILD | WS_VISIBLE | WS_TABSTOP | (i == 0 ? BS_DEFPUSHBUTTON : 0), 0, 0, 0, 10, 10 });
        m_pTemplate = &m_box;
        m_pParentWnd = request.owner ? CWnd::FromHandle(request.owner) : nullptr;
        // The first button is the default one, which Enter presses.
        SetDefID(static_cast<UINT>(m_buttons.front().id));
    }

    BOOL OnInitDialog() override
    {
        // The text's wrapped size in the font the static draws with.
        HWND text = ::GetDlgItem(m_hWnd, kTextId);
        // Only the width is fixed; DT_CALCRECT with DT_WORDBREAK wraps at 420 pixels and returns
        // the height, which can be narrower than 420 for short text.
        RECT measured { 0, 0, kTextWidth, 0 };
        if (HDC dc = ::GetDC(text)) {
            HGDIOBJ old = SelectObject(dc, control_font(text));
            DrawText(dc, m_request.text.c_str(), static_cast<int>(m_request.text.size()), &measured,
                DT_CALCRECT | DT_WORDBREAK | DT_NOPREFIX);
            SelectObject(dc, old);
            ::ReleaseDC(text, dc);
        }
        const int count = static_cast<int>(m_buttons.size());
        const int row = count * kButtonWidth + (count - 1) * kButtonGap;
        const int text_width = std::max<int>(measured.right - measured.left, 1);
        const int text_height = std::max<int>(measured.bottom - measured.top, 1);
        // Example: 2 buttons give a row of 2 * 80 + 8 = 168; text measured at 300 by 48 gives a
        // width of max(300, 168) + 24 = 324 and a height of 12 + 48 + 16 + 24 + 12 = 112. The
        // first button then starts at x = (324 - 168) / 2 = 78.
        const int width = std::max(text_width, row) + 2 * kMargin;
        const int height = kMargin + text_height + kTextToButtons + kButtonHeight + kMargin;
        ::MoveWindow(text, kMargin, kMargin, text_width, text_height, FALSE);
        int x = (width - row) / 2;
        for (const BoxButton& button : m_buttons) {
            ::MoveWindow(::GetDlgItem(m_hWnd, button.id), x, kMargin + text_height + kTextToButtons, kButtonWidth,
                kButtonHeight, FALSE);
            x += kButtonWidth + kButtonGap;
        }
        // Centred on the screen, but never above or left of its top-left corner when the box is
        // bigger than the screen.
        const int left = std::max(0, (GetSystemMetrics(SM_CXSCREEN) - width) / 2);
        const int top = std::max(0, (GetSystemMetrics(SM_CYSCREEN) - height) / 2);
        ::SetWindowPos(m_hWnd, HWND_TOP, left, top, width, height, 0);
        return TRUE; // the focus goes to the first button
    }

    BOOL OnCmdMsg(UINT nID, int nCode, void* pExtra, void* pHandlerInfo) override
    {
        // Only button clicks are handled here; other notifications go to CDialog.
        if (nCode != BN_CLICKED)
            return CDialog::OnCmdMsg(nID, nCode, pExtra, pHandlerInfo);
        const int id = static_cast<int>(nID);
        if (has_button(id)) {
            EndDialog(id);
        } else if (id == IDCANCEL && (m_request.type & MB_TYPEMASK) == MB_OK) {
            // Esc and the close box: a box with only OK gives OK; a yes/no question must be answered.
            EndDialog(IDOK);
        }
        // Every click is claimed, so CDialog never handles it; in a yes/no box, IDCANCEL from Esc
        // or the close box does nothing.
        return TRUE;
    }

private:
    bool has_button(int id) const
    {
        return std::any_of(m_buttons.begin(), m_buttons.end(), [id](const BoxButton& b) { return b.id == id; });
    }

    // A copy of the request, so OnInitDialog can still measure its text.
    MessageBoxRequest m_request;
    std::vector<BoxButton> m_buttons;
    DialogTemplate m_box;
};

// The print dialog: the printers ("PDF file" first), a landscape box, the
// file the "PDF file" printer will write while it is chosen, OK and Cancel.
class PrintDialog final : public CDialog {
public:
    PrintDialog(const PrintRequest& request, const std::wstring& last)
        : m_printers(request.printers)
        , m_pdf_file(request.pdf_file)
    {
        const auto found = std::find(m_printers.begin(), m_printers.end(), last);
        // Example: if `last` is not among the printers, such as on the first call when it is empty
        // and no printer has an empty name, the first printer is preselected.
        m_initial = found == m_printers.end() ? 0 : static_cast<int>(found - m_printers.begin());
        m_box.style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME;
        m_box.caption = dialog_text(DialogText::print_caption);
        if (!request.job_name.empty())
            m_box.caption += L" - " + request.job_name;
        m_box.cx = 100; // sized in pixels in OnInitDialog
        m_box.cy = 40;
        const DWORD child = WS_CHILD | WS_VISIBLE;
        m_box.items.push_back({ L"ListBox", L"", PRINT_DIALOG_PRINTERS, child | WS_TABSTOP | WS_BORDER | LBS_NOTIFY, 0, 0, 0, 10, 10 });
        m_box.items.push_back({ L"Button", dialog_text(DialogText::landscape), PRINT_DIALOG_LANDSCAPE,
            child | WS_TABSTOP | BS_AUTOCHECKBOX, 0, 0, 0, 10, 10 });
        // Two lines, the label and the path; the static is made without WS_VISIBLE and shown only
        // while the "PDF file" printer is chosen.
        const std::wstring file_line = m_pdf_file.empty() ? L"" : dialog_text(DialogText::output_file) + L"\n" + displayable(m_pdf_file);
        m_box.items.push_back({ L"Static", file_line, PRINT_DIALOG_FILE, WS_CHILD | SS_LEFT | SS_NOPREFIX, 0, 0, 0, 10, 10 });
        m_box.items.push_back({ L"Button", dialog_text(DialogText::ok), IDOK, child | WS_TABSTOP | BS_DEFPUSHBUTTON, 0, 0, 0, 10, 10 });
        m_box.items.push_back({ L"Button", dialog_text(DialogText::cancel), IDCANCEL, child | WS_TABSTOP, 0, 0, 0, 10, 10 });
        m_pTemplate = &m_box;
        m_pParentWnd = request.owner ? CWnd::FromHandle(request.owner) : nullptr;
    }

    // Filled only by OnOK, so print_dialog reads it only after IDOK.
    PrintAnswer answer;

    BOOL OnInitDialog() override
    {
        constexpr int list_height = 160;
        HWND file = ::GetDlgItem(m_hWnd, PRINT_DIALOG_FILE);
        const std::wstring file_text = ::GetWindowText(file);
        // DrawText here has no DT_WORDBREAK, so each line keeps its full width, up to the screen
        // width less four margins; the height counts both lines.
        RECT measured { 0, 0, GetSystemMetrics(SM_CXSCREEN) - 4 * kMargin, 0 };
        if (HDC dc = CreateCompatibleDC(nullptr)) {
            HGDIOBJ old = SelectObject(dc, control_font(file));
            DrawText(dc, file_text.c_str(), static_cast<int>(file_text.size()), &measured, DT_CALCRECT | DT_NOPREFIX);
            SelectObject(dc, old);
            DeleteDC(dc);
        }
        // Wide enough for the file's path on one line, where the screen allows.
        const int width = std::max<int>(kPrintDialogWidth, measured.right - measured.left + 2 * kMargin);
        const int inner = width - 2 * kMargin;
        HWND list = ::GetDlgItem(m_hWnd, PRINT_DIALOG_PRINTERS);
        ::MoveWindow(list, kMargin, kMargin, inner, list_height, FALSE);
        // The list keeps the order of m_printers, so a list index is also an index into
        // m_printers, which chosen_printer relies on.
        for (const std::wstring& name : m_printers)
            ::SendMessage(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(shown_printer_name(name).c_str()));
        ::SendMessage(list, LB_SETCURSEL, static_cast<WPARAM>(m_initial), 0);
        const int box_top = kMargin + list_height + kButtonGap;
        HWND landscape = ::GetDlgItem(m_hWnd, PRINT_DIALOG_LANDSCAPE);
        ::MoveWindow(landscape, kMargin, box_top, inner, kButtonHeight, FALSE);
        ::SendMessage(landscape, BM_SETCHECK, BST_CHECKED, 0);
        const int file_top = box_top + kButtonHeight + kButtonGap;
        const int file_height = std::max<int>(measured.bottom - measured.top, 1);
        ::MoveWindow(file, kMargin, file_top, inner, file_height, FALSE);
        show_file_line();
        const int buttons_top = file_top + file_height + kTextToButtons;
        ::MoveWindow(::GetDlgItem(m_hWnd, IDOK), width - 2 * (kButtonWidth + kMargin), buttons_top, kButtonWidth, kButtonHeight, FALSE);
        ::MoveWindow(::GetDlgItem(m_hWnd, IDCANCEL), width - kButtonWidth - kMargin, buttons_top, kButtonWidth, kButtonHeight, FALSE);
        const int height = buttons_top + kButtonHeight + kMargin;
        ::SetWindowPos(m_hWnd, HWND_TOP, 0, 0, width, height, SWP_NOMOVE);
        CenterWindow();
        ::SetFocus(list);
        // FALSE keeps the dialog manager from moving the focus away from the printer list.
        return FALSE; // the focus is set
    }

    void OnOK() override
    {
        const int chosen = chosen_printer();
        if (chosen < 0)
            return; // a printer must be chosen
        answer.printer = m_printers[static_cast<std::size_t>(chosen)];
        answer.landscape = ::SendMessage(::GetDlgItem(m_hWnd, PRINT_DIALOG_LANDSCAPE), BM_GETCHECK, 0, 0) == BST_CHECKED;
        EndDialog(IDOK);
    }

    BOOL OnCmdMsg(UINT nID, int nCode, void* pExtra, void* pHandlerInfo) override
    {
        // A new selection shows or hides the output-file lines.
        if (nID == static_cast<UINT>(PRINT_DIALOG_PRINTERS) && nCode == LBN_SELCHANGE) {
            show_file_line();
            return TRUE;
        }
        // A double click on a printer prints to it.
        if (nID == static_cast<UINT>(PRINT_DIALOG_PRINTERS) && nCode == LBN_DBLCLK) {
            OnOK();
            return TRUE;
        }
        return CDialog::OnCmdMsg(nID, nCode, pExtra, pHandlerInfo);
    }

private:
    static constexpr int kPrintDialogWidth = 360;

    // The list's choice as an index into m_printers; -1 for none.
    int chosen_printer() const
    {
        const LRESULT chosen = ::SendMessage(::GetDlgItem(m_hWnd, PRINT_DIALOG_PRINTERS), LB_GETCURSEL, 0, 0);
        // LB_ERR for no selection, or any index past m_printers, comes out as -1.
        return chosen >= 0 && chosen < static_cast<LRESULT>(m_printers.size()) ? static_cast<int>(chosen) : -1;
    }

    void show_file_line()
    {
        const int chosen = chosen_printer();
        // The file lines show only when a PDF path was given and the chosen entry equals
        // kPdfFilePrinter.
        const bool pdf = !m_pdf_file.empty() && chosen >= 0 && m_printers[static_cast<std::size_t>(chosen)] == kPdfFilePrinter;
        ::ShowWindow(::GetDlgItem(m_hWnd, PRINT_DIALOG_FILE), pdf ? SW_SHOWNA : SW_HIDE);
    }

    std::vector<std::wstring> m_printers;
    std::wstring m_pdf_file;
    int m_initial = 0;
    DialogTemplate m_box;
};

} // namespace

int ScreenUser::message_box(const MessageBoxRequest& request)
{
    MessageBoxDialog box(request);
    INT_PTR answer = box.DoModal();
    // Any result other than the four button ids is taken to mean the box was not shown. Example: a
    // failed MB_YESNO box prints its text to stderr and answers IDNO.
    if (answer != IDOK && answer != IDCANCEL && answer != IDYES && answer != IDNO) {
        // Said where a person or a log can read it, as a run without a display says its boxes.
        std::fprintf(stderr, "message box: %s\n", to_utf8(request.text).c_str());
        std::fflush(stderr);
        trace(L"message box: not shown; answered as cancelled");
        return cancelled(request.type);
    }
    return static_cast<int>(answer);
}

std::optional<std::vector<std::wstring>> ScreenUser::open_file(const OpenFileRequest& request)
{
    FileDialogRequest dialog;
    dialog.owner = request.owner;
    dialog.title = request.title;
    dialog.initial_folder = request.initial_folder;
    dialog.filters = request.filters;
    dialog.multi_select = request.multi_select;
    return show_file_dialog(dialog);
}

std::optional<std::wstring> ScreenUser::save_file(const SaveFileRequest& request)
{
    FileDialogRequest dialog;
    dialog.owner = request.owner;
    dialog.title = request.title;
    dialog.initial_folder = request.initial_folder;
    dialog.filters = request.filters;
    dialog.save = true;
    dialog.file_name = request.file_name;
    dialog.default_extension = request.default_extension;
    // The folder and save dialogs both answer with a list; only its first path is returned.
    auto chosen = show_file_dialog(dialog);
    if (!chosen)
        return std::nullopt;
    return chosen->front();
}

std::optional<std::wstring> ScreenUser::choose_folder(const FolderRequest& request)
{
    FileDialogRequest dialog;
    dialog.owner = request.owner;
    dialog.title = request.title;
    dialog.initial_folder = request.initial_folder;
    dialog.folders_only = true;
    auto chosen = show_file_dialog(dialog);
    if (!chosen)
        return std::nullopt;
    return chosen->front();
}

std::optional<PrintAnswer> ScreenUser::print_dialog(const PrintRequest& request)
{
    // The last printer chosen is offered first next time (this dialog's memory, not the printers').
    static std::wstring last_choice;
    PrintDialog dialog(request, last_choice);
    if (dialog.DoModal() != IDOK)
        return std::nullopt;
    last_choice = dialog.answer.printer;
    return dialog.answer;
}

UINT ScreenUser::popup_menu(const PopupMenuRequest& request)
{
    return show_popup_menu(request);
}

ScreenUser& screen_user()
{
    // Constructed on first call; every later call returns the same object.
    static ScreenUser user;
    return user;
}

} // namespace platform
