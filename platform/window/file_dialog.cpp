/*
 * Implements the modal open, save and folder chooser. FileDialog's constructor builds a template
 * whose items have placeholder sizes, and OnInitDialog moves them into a fixed pixel layout and
 * goes to the starting folder. go_to lists a folder through list_folder, and refill turns its
 * entries into rows filtered by the typed pattern or the chosen filter. The custom list class
 * forwards its messages to the dialog through GWLP_USERDATA, which paints and selects rows. OnOK
 * and save_answer turn the selection or the typed path into `answer`, which show_file_dialog
 * returns when the dialog ends with IDOK.
 */
#include "platform/window/file_dialog.h"

#include "platform/base/atltypes.h"
#include "platform/base/last_error.h"
#include "platform/base/text.h"
#include "platform/base/trace.h"
#include "platform/gdi/gdi.h"
#include "platform/system/files.h"
#include "platform/window/cdialog.h"
#include "platform/window/control_support.h"
#include "platform/window/dialog_texts.h"
#include "platform/window/monitor.h"
#include "platform/window/standard_controls.h"
#include "platform/window/window.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>

namespace platform {

namespace {

// ---- Listing and patterns ---------------------------------------------------

wchar_t fold(wchar_t c) { return c >= L'A' && c <= L'Z' ? static_cast<wchar_t>(c - L'A' + L'a') : c; }

// Case-insensitive order of names, the exact bytes breaking ties so the order is total.
bool name_less(const std::wstring& a, const std::wstring& b)
{
    // Folded characters are compared up to the shorter length. A name that is a prefix of the
    // other sorts first. Names equal when folded fall back to the raw comparison, so "Abc" comes
    // before "abc" since 'A' < 'a'.
    const std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
        const wchar_t x = fold(a[i]), y = fold(b[i]);
        if (x != y)
            return x < y;
    }
    return a.size() != b.size() ? a.size() < b.size() : a < b;
}

// '?' matches any one character, and other characters match regardless of ASCII case. On a
// mismatch after a '*', the star takes one more name character and matching resumes after it.
// Tracing "a*c" against "abbc", the star covers "", then "b", then "bb" before 'c' matches.
bool glob(std::wstring_view name, std::wstring_view pattern)
{
    // Iterative '*' matching with one backtrack point: linear for the patterns a filter has.
    std::size_t n = 0, p = 0, star = std::wstring_view::npos, resume = 0;
    while (n < name.size()) {
        if (p < pattern.size() && (pattern[p] == L'?' || fold(pattern[p]) == fold(name[n]))) {
            ++n;
            ++p;
        } else if (p < pattern.size() && pattern[p] == L'*') {
            star = p++;
            resume = n;
        } else if (star != std::wstring_view::npos) {
            p = star + 1;
            n = ++resume;
        } else {
            return false;
        }
    }
    // Stars left at the end match the empty rest, so "a*" matches "a".
    while (p < pattern.size() && pattern[p] == L'*')
        ++p;
    return p == pattern.size();
}

std::wstring trimmed(std::wstring_view text)
{
    // Only spaces are trimmed, not tabs. A text of spaces alone gives an empty string.
    const auto first = text.find_first_not_of(L' ');
    if (first == std::wstring_view::npos)
        return {};
    const auto last = text.find_last_not_of(L' ');
    return std::wstring(text.substr(first, last - first + 1));
}

// ---- Paths --------------------------------------------------------------------

// `typed` made absolute against `folder` and tidied ("a/./b/../c" is "a/c"), without a trailing '/'.
// A backslash is a character of a name, as in a name listed here and taken into the name edit.
std::wstring resolve(const std::wstring& folder, const std::wstring& typed)
{
    // A typed path starting with '/' replaces the folder. Otherwise it is joined and lexically
    // normalised: folder "/home/u" with "../tmp/./x/" gives "/home/tmp/x".
    std::wstring joined = !typed.empty() && typed.front() == L'/' ? typed : folder + L"/" + typed;
    std::wstring normal = from_native(native_path(joined).lexically_normal());
    // Trailing slashes are dropped except the root's single one, and an empty result becomes the
    // root.
    while (normal.size() > 1 && normal.back() == L'/')
        normal.pop_back();
    return normal.empty() ? L"/" : normal;
}

std::wstring parent_of(const std::wstring& folder)
{
    const auto slash = folder.find_last_of(L'/');
    // No slash, or a slash only at index 0, gives the root: "/usr" gives "/", and "/usr/lib" gives
    // "/usr".
    return slash == std::wstring::npos || slash == 0 ? L"/" : folder.substr(0, slash);
}

bool is_folder(const std::wstring& path)
{
    const DWORD attributes = GetFileAttributes(path);
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool exists(const std::wstring& path) { return GetFileAttributes(path) != INVALID_FILE_ATTRIBUTES; }

// ---- The dialog ---------------------------------------------------------------

// Layout in pixels.
constexpr int kWidth = 600;
constexpr int kHeight = 420;
constexpr int kMargin = 10;
constexpr int kFieldHeight = 24;
constexpr int kButtonWidth = 84;
constexpr int kButtonHeight = 26;
// Each list row is this tall. Rows start one pixel down, inside the list's frame line.
constexpr int kRowHeight = 18;
constexpr int kBarWidth = 14; // the list's scroll bar
constexpr int kIconColumn = 22;

const wchar_t* const kListClass = L"RovanaFileList";

// A list row is an index into m_listing.entries, or the ".." row, or the grey line showing the
// listing's error.
struct Row {
    // An index into the listing's entries, or one of these.
    static constexpr int parent = -1;
    static constexpr int error = -2;
    int entry;
};

class FileDialog final : public CDialog {
public:
    explicit FileDialog(const FileDialogRequest& request);

    // The chosen paths, filled just before EndDialog(IDOK).
    std::vector<std::wstring> answer;

    LRESULT list_message(HWND list, UINT msg, WPARAM wParam, LPARAM lParam);

    BOOL OnInitDialog() override;
    void OnOK() override;
    BOOL OnCmdMsg(UINT nID, int nCode, void* pExtra, void* pHandlerInfo) override;

private:
    void go_to(const std::wstring& folder);
    void refill();
    void set_path_edit(const std::wstring& path);
    std::wstring edited_path() const;
    void show_message(const std::wstring& text);
    void refuse(const std::wstring& path, DialogText reason);
    std::wstring row_text(const Row& row) const;
    bool row_is_folder(const Row& row) const;
    bool row_is_file(const Row& row) const;
    std::wstring row_path(const Row& row) const;
    void open_row(int index);
    void select_click(int index, bool ctrl, bool shift);
    void move_caret(int index, bool shift);
    void selection_changed();
    bool save_answer();

    // The list's geometry and painting.
    int page_rows() const;
    int first_row_max() const { return std::max(0, static_cast<int>(m_rows.size()) - page_rows()); }
    void scroll_to(int top);
    void ensure_visible(int index);
    bool has_bar() const { return static_cast<int>(m_rows.size()) > page_rows(); }
    RECT thumb_rect() const;
    int row_at(POINT client) const;
    void paint_list(HDC dc, RECT client);

    FileDialogRequest m_request;
    // The template built by the constructor. Its items carry placeholder sizes until OnInitDialog
    // moves them.
    DialogTemplate m_box;
    HWND m_list = nullptr;
    std::wstring m_folder;    // the folder listed, exact
    std::wstring m_edit_path; // the path the edit was last given, exact
    FolderListing m_listing;
    // The filter combo's selection index. That filter's patterns apply unless m_name_pattern is
    // set.
    int m_filter = 0;
    std::wstring m_name_pattern; // a pattern typed as the save dialog's name, in force over the filter
    std::vector<Row> m_rows;
    // Per row: 0 when not selected, else when it was chosen (a count that
    // only rises), so that several files are answered in the order chosen.
    std::vector<std::uint64_t> m_selected;
    // The last order stamp given out. It is incremented before each use, so a stamp is never 0 and
    // 0 can mean unselected.
    std::uint64_t m_chosen = 0;
    // -1 when there are no rows.
    int m_caret = -1;
    // -1 until a click or key sets it. A Shift range needs it.
    int m_anchor = -1;
    // The first row shown, kept within 0..first_row_max by scroll_to.
    int m_top = 0;
    int m_drag_offset = -1; // pointer's offset into the dragged thumb, -1 when not dragging
};

// OnInitDialog stores the dialog pointer in the list's GWLP_USERDATA. Before that it is null and
// list_proc falls back to DefWindowProc.
FileDialog* dialog_of(HWND list) { return reinterpret_cast<FileDialog*>(GetWindowLongPtr(list, GWLP_USERDATA)); }

LRESULT list_proc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    if (FileDialog* dialog = dialog_of(hwnd))
        return dialog->list_message(hwnd, msg, wParam, lParam);
    return DefWindowProc(hwnd, msg, wParam, lParam);
}

void register_list_class()
{
    // The static's initialiser runs once, so the class is registered by the first dialog shown and
    // reused afterwards.
    static const bool registered = [] {
        WNDCLASS wc;
        wc.style = CS_DBLCLKS;
        wc.lpfnWndProc = &list_proc;
        wc.lpszClassName = kListClass;
        return RegisterClass(&wc) != 0;
    }();
    (void)registered;
}

// Builds the template in tab order. The path edit and the list are always present. A filter combo
// is added when files are shown and filters are given, and a name edit when saving. The message
// line and the OK and Cancel buttons come last.
FileDialog::FileDialog(const FileDialogRequest& request)
    : m_request(request)
{
    m_box.style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME;
    // folders_only wins over save when both are set.
    const DialogText caption = request.folders_only ? DialogText::select_folder_caption
        : request.save                                ? DialogText::save_as_caption
                                                      : DialogText::open_caption;
    m_box.caption = !request.title.empty() ? request.title : dialog_text(caption);
    m_box.cx = 100; // sized in pixels in OnInitDialog
    m_box.cy = 40;
    const DWORD child = WS_CHILD | WS_VISIBLE;
    m_box.items.push_back({ L"Edit", L"", FILE_DIALOG_PATH_EDIT, child | WS_TABSTOP | WS_BORDER | ES_AUTOHSCROLL, 0, 0, 0, 10, 10 });
    m_box.items.push_back({ kListClass, L"", FILE_DIALOG_LIST, child | WS_TABSTOP | WS_BORDER, 0, 0, 0, 10, 10 });
    if (!request.folders_only && !request.filters.empty())
        m_box.items.push_back({ L"ComboBox", L"", FILE_DIALOG_FILTER, child | WS_TABSTOP | CBS_DROPDOWNLIST, 0, 0, 0, 10, 10 });
    if (request.save) {
        // A save name holding '*' or '?' is taken as a pattern that filters the list, and the name
        // edit starts empty.
        const bool pattern = request.file_name.find_first_of(L"*?") != std::wstring::npos;
        if (pattern)
            m_name_pattern = request.file_name;
        m_box.items.push_back({ L"Edit", pattern ? std::wstring() : request.file_name, FILE_DIALOG_NAME_EDIT,
            child | WS_TABSTOP | WS_BORDER | ES_AUTOHSCROLL, 0, 0, 0, 10, 10 });
    }
    m_box.items.push_back({ L"Static", L"", FILE_DIALOG_MESSAGE, child | SS_LEFT | SS_NOPREFIX, 0, 0, 0, 10, 10 });
    m_box.items.push_back({ L"Button", dialog_text(DialogText::ok), IDOK, child | WS_TABSTOP | BS_DEFPUSHBUTTON, 0, 0, 0, 10, 10 });
    m_box.items.push_back({ L"Button", dialog_text(DialogText::cancel), IDCANCEL, child | WS_TABSTOP, 0, 0, 0, 10, 10 });
    m_pTemplate = &m_box;
    m_pParentWnd = request.owner ? CWnd::FromHandle(request.owner) : nullptr;
}

// Fixed layout on a 600 x 420 window: inner width is 580 and the button row's top is 384. The list
// runs from y 44 to 345. The filter and name edit sit at y 350; the filter is 290 wide, and the
// name edit starts at x 310 and is 280 wide.
BOOL FileDialog::OnInitDialog()
{
    m_list = ::GetDlgItem(m_hWnd, FILE_DIALOG_LIST);
    ::SetWindowLongPtr(m_list, GWLP_USERDATA, reinterpret_cast<std::intptr_t>(this));
    const int inner = kWidth - 2 * kMargin;
    const int bottom_row = kHeight - kMargin - kButtonHeight;
    ::MoveWindow(::GetDlgItem(m_hWnd, FILE_DIALOG_PATH_EDIT), kMargin, kMargin, inner, kFieldHeight, FALSE);
    const int list_top = kMargin + kFieldHeight + kMargin;
    const int list_bottom = bottom_row - kMargin - kFieldHeight - kMargin / 2;
    ::MoveWindow(m_list, kMargin, list_top, inner, list_bottom - list_top, FALSE);
    if (HWND filter = ::GetDlgItem(m_hWnd, FILE_DIALOG_FILTER)) {
        ::MoveWindow(filter, kMargin, list_bottom + kMargin / 2, inner / 2, kFieldHeight, FALSE);
        for (const FileFilter& f : m_request.filters)
            ::SendMessage(filter, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(f.label.c_str()));
        ::SendMessage(filter, CB_SETCURSEL, 0, 0);
    }
    if (HWND name = ::GetDlgItem(m_hWnd, FILE_DIALOG_NAME_EDIT))
        ::MoveWindow(name, kMargin + inner / 2 + kMargin, list_bottom + kMargin / 2, inner - inner / 2 - kMargin, kFieldHeight, FALSE);
    ::MoveWindow(::GetDlgItem(m_hWnd, FILE_DIALOG_MESSAGE), kMargin, bottom_row, inner - 2 * (kButtonWidth + kMargin),
        kButtonHeight, FALSE);
    ::MoveWindow(::GetDlgItem(m_hWnd, IDOK), kWidth - 2 * (kButtonWidth + kMargin), bottom_row, kButtonWidth, kButtonHeight, FALSE);
    ::MoveWindow(::GetDlgItem(m_hWnd, IDCANCEL), kWidth - kButtonWidth - kMargin, bottom_row, kButtonWidth, kButtonHeight, FALSE);

    ::SetWindowPos(m_hWnd, HWND_TOP, 0, 0, kWidth, kHeight, SWP_NOMOVE);
    // Runs after SetWindowPos, so the final 600 x 420 size is the one placed.
    CenterWindow();

    // A relative initial folder is taken from the root. A start that is an existing file opens its
    // parent. A start that does not exist is tried as given, and its listing error is shown as a
    // row.
    std::wstring start = m_request.initial_folder.empty() ? home_folder() : resolve(L"/", m_request.initial_folder);
    go_to(is_folder(start) || !exists(start) ? start : parent_of(start));
    // Saving starts with typing a name; choosing with typing a path, which
    // takes the place of the folder shown (go_to selects it; a name alone
    // is found in the folder).
    HWND name = ::GetDlgItem(m_hWnd, FILE_DIALOG_NAME_EDIT);
    ::SetFocus(name ? name : ::GetDlgItem(m_hWnd, FILE_DIALOG_PATH_EDIT));
    return FALSE; // the focus is set
}

void FileDialog::go_to(const std::wstring& folder)
{
    // Normalised again so m_folder has no trailing slash or dot parts. The comparisons with "/"
    // and with typed paths depend on this.
    m_folder = resolve(L"/", folder);
    // A failed listing keeps its error text, which refill shows as a grey row.
    m_listing = list_folder(m_folder, m_request.folders_only);
    if (!m_listing.error.empty())
        trace(L"file dialog: " + m_folder + L": " + m_listing.error);
    set_path_edit(m_folder);
    // Selected, as at the start: a path or name typed next, after Return on
    // a folder typed or a folder opened in the list, takes the folder's place
    // instead of being glued to it.
    ::SendMessage(::GetDlgItem(m_hWnd, FILE_DIALOG_PATH_EDIT), EM_SETSEL, 0, -1);
    show_message(L"");
    refill();
}

void FileDialog::refill()
{
    // A pattern typed as the save name wins over the filter. With neither, as when there are no
    // filters or the index is out of range, the patterns are empty and every file matches.
    const std::wstring patterns = !m_name_pattern.empty() ? m_name_pattern
        : m_filter >= 0 && m_filter < static_cast<int>(m_request.filters.size())
        ? m_request.filters[static_cast<std::size_t>(m_filter)].patterns
        : std::wstring();
    m_rows.clear();
    // The root gets no ".." row.
    if (m_folder != L"/")
        m_rows.push_back(Row { Row::parent });
    if (!m_listing.error.empty())
        m_rows.push_back(Row { Row::error });
    m_rows.reserve(m_rows.size() + m_listing.entries.size());
    for (std::size_t i = 0; i < m_listing.entries.size(); ++i) {
        const FolderEntry& e = m_listing.entries[i];
        // Folders are always listed so the user can move between them; only files are filtered.
        if (e.folder || matches_patterns(e.name, patterns))
            m_rows.push_back(Row { static_cast<int>(i) });
    }
    // Every refill drops the selection, puts the caret on the first row and scrolls to the top.
    m_selected.assign(m_rows.size(), 0);
    m_caret = m_rows.empty() ? -1 : 0;
    m_anchor = -1;
    m_top = 0;
    // One repaint for the whole listing, whatever its size.
    ::InvalidateRect(m_list, nullptr, TRUE);
}

void FileDialog::set_path_edit(const std::wstring& path)
{
    m_edit_path = path;
    // The edit shows displayable's form of the path, while m_edit_path keeps the exact one for
    // edited_path.
    const std::wstring shown = displayable(path);
    ::SetWindowText(::GetDlgItem(m_hWnd, FILE_DIALOG_PATH_EDIT), shown.c_str());
}

std::wstring FileDialog::edited_path() const
{
    const std::wstring text = trimmed(::GetWindowText(::GetDlgItem(m_hWnd, FILE_DIALOG_PATH_EDIT)));
    // Unchanged since we put it there: the exact path, whatever bytes its shown form lost.
    if (text == displayable(m_edit_path))
        return m_edit_path;
    // An emptied edit means the folder shown. Any other text is resolved against it, so a bare
    // name is looked up in that folder.
    return text.empty() ? m_folder : resolve(m_folder, text);
}

void FileDialog::show_message(const std::wstring& text)
{
    // The line is hidden while its text is empty. Otherwise it is shown without being activated.
    HWND message = ::GetDlgItem(m_hWnd, FILE_DIALOG_MESSAGE);
    ::SetWindowText(message, text.c_str());
    ::ShowWindow(message, text.empty() ? SW_HIDE : SW_SHOWNA);
}

// The dialog stays, saying why: the quoted path, then the reason.
void FileDialog::refuse(const std::wstring& path, DialogText reason)
{
    // In English this reads, for example, "/tmp/x" does not exist. with the path in quotes.
    show_message(L"\"" + displayable(path) + L"\" " + dialog_text(reason));
}

std::wstring FileDialog::row_text(const Row& row) const
{
    if (row.entry == Row::parent)
        return L"..";
    // The error row shows the listing's error in parentheses.
    if (row.entry == Row::error)
        return L"(" + m_listing.error + L")";
    return displayable(m_listing.entries[static_cast<std::size_t>(row.entry)].name);
}

bool FileDialog::row_is_folder(const Row& row) const
{
    // The parent row counts as a folder. The error row counts as neither a folder nor a file.
    return row.entry == Row::parent || (row.entry >= 0 && m_listing.entries[static_cast<std::size_t>(row.entry)].folder);
}

bool FileDialog::row_is_file(const Row& row) const
{
    return row.entry >= 0 && !m_listing.entries[static_cast<std::size_t>(row.entry)].folder;
}

std::wstring FileDialog::row_path(const Row& row) const
{
    // Called only for the parent row or an entry row; the error row has no path.
    if (row.entry == Row::parent)
        return parent_of(m_folder);
    return entry_path(m_folder, m_listing.entries[static_cast<std::size_t>(row.entry)].name);
}

// A double click, or Enter on a folder: folders open, a file is the answer.
void FileDialog::open_row(int index)
{
    if (index < 0 || index >= static_cast<int>(m_rows.size()))
        return;
    const Row row = m_rows[static_cast<std::size_t>(index)];
    // Opening the ".." row goes to the parent folder. A file row in the folder dialog does
    // nothing.
    if (row_is_folder(row)) {
        go_to(row_path(row));
    } else if (row_is_file(row) && !m_request.folders_only) {
        answer = { row_path(row) };
        EndDialog(IDOK);
    }
}

// Tries, in order: the save dialog's name, then the selected files, then the path edit. From the
// path edit, a folder other than the one shown is opened, and the one shown opens the selected
// row. A folder answers the folder dialog, and an existing file answers the others. Anything else
// is refused with a message and the dialog stays open.
void FileDialog::OnOK()
{
    // When save_answer returns false (an empty name, or one of only an extension), the selection
    // and the path edit decide instead.
    if (m_request.save && save_answer())
        return;
    if (!m_request.folders_only) {
        std::vector<std::size_t> chosen;
        for (std::size_t i = 0; i < m_rows.size(); ++i)
            if (m_selected[i] && row_is_file(m_rows[i]))
                chosen.push_back(i);
        // Files are sorted by their order stamps, so they come back in the order chosen:
        // Ctrl-clicking B and then A gives B, A.
        std::sort(chosen.begin(), chosen.end(), [this](std::size_t a, std::size_t b) { return m_selected[a] < m_selected[b]; });
        for (std::size_t i : chosen)
            answer.push_back(row_path(m_rows[i]));
        if (!answer.empty()) {
            EndDialog(IDOK);
            return;
        }
    }
    const std::wstring target = edited_path();
    if (is_folder(target)) {
        if (m_request.folders_only) {
            answer = { target };
            EndDialog(IDOK);
        } else if (target != m_folder) {
            go_to(target);
        } else if (m_caret >= 0 && m_selected[static_cast<std::size_t>(m_caret)]) {
            open_row(m_caret);
        }
        return;
    }
    if (!m_request.folders_only && exists(target)) {
        answer = { target };
        EndDialog(IDOK);
        return;
    }
    // A path that exists but got this far is a file in the folder dialog, so it is refused as not
    // a folder.
    refuse(target, exists(target) ? DialogText::not_a_folder : DialogText::does_not_exist);
}

// The save dialog's OK: true when it answered or acted on the typed name.
bool FileDialog::save_answer()
{
    HWND edit = ::GetDlgItem(m_hWnd, FILE_DIALOG_NAME_EDIT);
    const std::wstring name = trimmed(::GetWindowText(edit));
    const std::wstring typed_folder = edited_path();
    // A different folder typed in the path edit is opened first, before the name is looked at.
    if (typed_folder != m_folder && is_folder(typed_folder)) {
        go_to(typed_folder); // a folder typed in the path edit goes first
        return true;
    }
    // A name of only an extension (".png") names no file, as an empty one does.
    const std::wstring leaf = name.substr(name.find_last_of(L'/') + 1);
    if (name.empty() || leaf.find_last_of(L'.') == 0)
        return false;
    // The typed pattern replaces the filter for the list, and the edit is emptied so the real name
    // can be typed.
    if (name.find_first_of(L"*?") != std::wstring::npos) {
        m_name_pattern = name;
        ::SetWindowText(edit, L"");
        refill();
        return true;
    }
    std::wstring target = resolve(m_folder, name);
    // A name that is a folder opens that folder and clears the name, so typing "sub" and pressing
    // Return steps into sub.
    if (is_folder(target)) {
        go_to(target);
        ::SetWindowText(edit, L"");
        return true;
    }
    const std::size_t slash = target.find_last_of(L'/');
    // The default extension is added only when the leaf has no dot. With "png", "/tmp/a" becomes
    // "/tmp/a.png", while "/tmp/a.b" stays as it is.
    if (!m_request.default_extension.empty() && target.find(L'.', slash + 1) == std::wstring::npos)
        target += L"." + m_request.default_extension;
    // A name with a folder part, such as "x/y", may point into a folder that does not exist. The
    // dialog then stays and names that folder.
    if (!is_folder(parent_of(target))) {
        refuse(parent_of(target), DialogText::does_not_exist);
        return true;
    }
    answer = { target };
    EndDialog(IDOK);
    return true;
}

BOOL FileDialog::OnCmdMsg(UINT nID, int nCode, void* pExtra, void* pHandlerInfo)
{
    // A new filter choice drops any typed pattern and relists the current folder with the filter's
    // patterns.
    if (nID == static_cast<UINT>(FILE_DIALOG_FILTER) && nCode == CBN_SELCHANGE) {
        m_name_pattern.clear();
        m_filter = static_cast<int>(::SendMessage(::GetDlgItem(m_hWnd, FILE_DIALOG_FILTER), CB_GETCURSEL, 0, 0));
        refill();
        return TRUE;
    }
    return CDialog::OnCmdMsg(nID, nCode, pExtra, pHandlerInfo);
}

// Runs after every selection change and looks only at the caret's row.
void FileDialog::selection_changed()
{
    // The folder dialog's answer is its edit: a chosen folder goes there.
    if (m_request.folders_only && m_caret >= 0 && m_selected[static_cast<std::size_t>(m_caret)]
        && row_is_folder(m_rows[static_cast<std::size_t>(m_caret)]))
        set_path_edit(row_path(m_rows[static_cast<std::size_t>(m_caret)]));
    // The save dialog takes a chosen file's name as the name to save under.
    if (m_request.save && m_caret >= 0 && m_selected[static_cast<std::size_t>(m_caret)]
        && row_is_file(m_rows[static_cast<std::size_t>(m_caret)]))
        ::SetWindowText(::GetDlgItem(m_hWnd, FILE_DIALOG_NAME_EDIT),
            m_listing.entries[static_cast<std::size_t>(m_rows[static_cast<std::size_t>(m_caret)].entry)].name.c_str());
    // A new choice clears any earlier refusal.
    show_message(L"");
    ::InvalidateRect(m_list, nullptr, FALSE);
}

// In multi-select, Ctrl toggles one file and gives it a fresh stamp, and Shift selects the files
// from the anchor to the clicked row. Anything else selects the row alone and makes it the anchor.
// Folder rows, and single-select dialogs, always take that last path.
void FileDialog::select_click(int index, bool ctrl, bool shift)
{
    const bool multi = m_request.multi_select && !m_request.folders_only;
    const bool file = row_is_file(m_rows[static_cast<std::size_t>(index)]);
    if (multi && ctrl && file) {
        std::uint64_t& chosen = m_selected[static_cast<std::size_t>(index)];
        chosen = chosen ? 0 : ++m_chosen;
        m_anchor = index;
    } else if (multi && shift && file && m_anchor >= 0) {
        // A range is chosen from its anchor on, towards the row clicked.
        std::fill(m_selected.begin(), m_selected.end(), 0);
        // With anchor 5, clicking row 2 walks 5, 4, 3, 2 and stamps the rows in that order. Folder
        // rows in the range get 0 and stay unselected, and the anchor stays at 5.
        const int step = index >= m_anchor ? 1 : -1;
        for (int i = m_anchor;; i += step) {
            m_selected[static_cast<std::size_t>(i)] = row_is_file(m_rows[static_cast<std::size_t>(i)]) ? ++m_chosen : 0;
            if (i == index)
                break;
        }
    } else {
        std::fill(m_selected.begin(), m_selected.end(), 0);
        m_selected[static_cast<std::size_t>(index)] = ++m_chosen;
        m_anchor = index;
    }
    m_caret = index;
    selection_changed();
}

// Key movement clamps the index to the rows and steps off the error row. Shift extends a range
// only onto a file, and only when multi-select has an anchor.
void FileDialog::move_caret(int index, bool shift)
{
    if (m_rows.empty())
        return;
    index = std::clamp(index, 0, static_cast<int>(m_rows.size()) - 1);
    // The caret moves to the row after the error row, or back one row when the error row is last.
    // A list holding only the error row gives -1, which the next check returns on.
    if (m_rows[static_cast<std::size_t>(index)].entry == Row::error) // the error line is no choice
        index = index + 1 < static_cast<int>(m_rows.size()) ? index + 1 : index - 1;
    if (index < 0)
        return;
    const bool extend = shift && m_request.multi_select && !m_request.folders_only && m_anchor >= 0
        && row_is_file(m_rows[static_cast<std::size_t>(index)]);
    // ctrl is always false, so keys never toggle; without extend, the row is selected alone.
    select_click(index, false, extend);
    ensure_visible(index);
}

int FileDialog::page_rows() const
{
    RECT client {};
    ::GetClientRect(m_list, &client);
    // Counts the rows that fit whole inside the one-pixel frame, and never fewer than 1. A
    // 303-pixel-high client gives (303 - 2) / 18 = 16.
    return std::max(1, (client.bottom - client.top - 2) / kRowHeight);
}

void FileDialog::scroll_to(int top)
{
    // Clamped so the last page stays full: 40 rows at 16 per page allow tops 0 to 24.
    top = std::clamp(top, 0, first_row_max());
    if (top == m_top)
        return;
    m_top = top;
    ::InvalidateRect(m_list, nullptr, FALSE);
}

void FileDialog::ensure_visible(int index)
{
    // Scrolls as little as needed. A row below the page becomes the page's last row.
    if (index < m_top)
        scroll_to(index);
    else if (index >= m_top + page_rows())
        scroll_to(index - page_rows() + 1);
}

RECT FileDialog::thumb_rect() const
{
    RECT client {};
    ::GetClientRect(m_list, &client);
    const int track = client.bottom - client.top - 2;
    const int rows = static_cast<int>(m_rows.size());
    const int page = page_rows();
    // The thumb's height is the track scaled by page over rows, at least 12 pixels. Its top moves
    // in proportion to m_top over the largest top, with 64-bit products. For a 301-pixel track and
    // 16 of 40 rows, the height is 120; at top 12, y = 1 + 181 * 12 / 24 = 91.
    const int height = std::max(12, static_cast<int>(static_cast<long long>(track) * page / std::max(rows, 1)));
    const int range = std::max(1, first_row_max());
    const int y = 1 + static_cast<int>(static_cast<long long>(track - height) * m_top / range);
    return RECT { client.right - 1 - kBarWidth, y, client.right - 1, y + height };
}

int FileDialog::row_at(POINT client) const
{
    // y 0 is the frame line.
    if (client.y < 1)
        return -1;
    // A row index past the last row gives -1.
    const int index = m_top + (client.y - 1) / kRowHeight;
    return index < static_cast<int>(m_rows.size()) ? index : -1;
}

void FileDialog::paint_list(HDC dc, RECT client)
{
    FillRect(dc, &client, GetSysColorBrush(COLOR_WINDOW));
    FrameRect(dc, &client, GetSysColorBrush(COLOR_BTNSHADOW));
    const bool bar = has_bar();
    // When the bar is shown, row highlights stop at its left edge.
    const int right = client.right - 1 - (bar ? kBarWidth : 0);
    HGDIOBJ old_font = SelectObject(dc, control_font(m_list));
    SetBkMode(dc, TRANSPARENT);
    const bool focused = ::GetFocus() == m_list;
    // One row past the page is drawn, so a partly shown row at the bottom still appears.
    const int last = std::min(static_cast<int>(m_rows.size()), m_top + page_rows() + 1);
    for (int i = m_top; i < last; ++i) {
        const Row& row = m_rows[static_cast<std::size_t>(i)];
        RECT r { 1, 1 + (i - m_top) * kRowHeight, right, 1 + (i - m_top + 1) * kRowHeight };
        const bool selected = m_selected[static_cast<std::size_t>(i)] != 0;
        if (selected)
            FillRect(dc, &r, GetSysColorBrush(COLOR_HIGHLIGHT));
        if (row_is_folder(row)) {
            // A folder's mark, drawn rather than a glyph the font may lack.
            RECT tab { r.left + 5, r.top + 4, r.left + 10, r.top + 6 };
            RECT body { r.left + 5, r.top + 6, r.left + 17, r.top + 14 };
            // A brush is made and deleted for each folder row, so no brush is held between paints.
            HBRUSH brush = CreateSolidBrush(RGB(0xE8, 0xB8, 0x4F));
            FillRect(dc, &tab, brush);
            FillRect(dc, &body, brush);
            DeleteObject(brush);
        }
        // The error row is always grey. Clicks and keys never select it.
        SetTextColor(dc, GetSysColor(row.entry == Row::error ? COLOR_GRAYTEXT : selected ? COLOR_HIGHLIGHTTEXT : COLOR_WINDOWTEXT));
        const std::wstring text = row_text(row);
        RECT text_rect { r.left + kIconColumn, r.top, r.right - 2, r.bottom };
        DrawText(dc, text.c_str(), static_cast<int>(text.size()), &text_rect, DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX | DT_END_ELLIPSIS);
        // The focus rectangle is drawn only while the list has focus. WM_SETFOCUS and WM_KILLFOCUS
        // repaint the list for this.
        if (focused && i == m_caret)
            DrawFocusRect(dc, &r);
    }
    if (bar) {
        RECT track { right, 1, client.right - 1, client.bottom - 1 };
        FillRect(dc, &track, GetSysColorBrush(COLOR_BTNFACE));
        RECT thumb = thumb_rect();
        FillRect(dc, &thumb, GetSysColorBrush(COLOR_BTNSHADOW));
    }
    SelectObject(dc, old_font);
}

LRESULT FileDialog::list_message(HWND list, UINT msg, WPARAM wParam, LPARAM lParam)
{
    // The coordinates are the signed 16-bit halves of lParam, so a captured pointer above or left
    // of the list gives negative values.
    const auto point = [lParam] {
        const auto value = static_cast<std::uintptr_t>(lParam);
        return POINT { static_cast<std::int16_t>(LOWORD(value)), static_cast<std::int16_t>(HIWORD(value)) };
    };
    const int count = static_cast<int>(m_rows.size());
    // wParam is read as a row index, which only the LB_ messages use.
    const auto index = static_cast<int>(static_cast<std::intptr_t>(wParam));
    switch (msg) {
    case WM_PAINT:
        return paint_control(list, [&](HDC dc, RECT client) { paint_list(dc, client); });
    case WM_ERASEBKGND:
        return 1;
    case WM_GETDLGCODE:
        return DLGC_WANTARROWS;
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
        ::InvalidateRect(list, nullptr, FALSE);
        return 0;
    case WM_LBUTTONDOWN: {
        ::SetFocus(list);
        const POINT p = point();
        // A press in the bar's column pages up above the thumb and down below it. A press on the
        // thumb starts a drag with the mouse captured.
        if (has_bar() && p.x >= thumb_rect().left) {
            const RECT thumb = thumb_rect();
            if (p.y < thumb.top)
                scroll_to(m_top - page_rows());
            else if (p.y >= thumb.bottom)
                scroll_to(m_top + page_rows());
            else {
                // The pointer's offset into the thumb is kept, so the thumb stays under the same
                // point while dragging.
                m_drag_offset = p.y - thumb.top;
                ::SetCapture(list);
            }
            return 0;
        }
        const int row = row_at(p);
        if (row >= 0 && m_rows[static_cast<std::size_t>(row)].entry != Row::error)
            select_click(row, (wParam & MK_CONTROL) != 0, (wParam & MK_SHIFT) != 0);
        return 0;
    }
    case WM_MOUSEMOVE:
        if (m_drag_offset >= 0) {
            RECT client {};
            ::GetClientRect(list, &client);
            const RECT thumb = thumb_rect();
            const int free_track = (client.bottom - client.top - 2) - (thumb.bottom - thumb.top);
            // Maps the thumb's top, one pixel below the client top, linearly onto 0..first_row_max
            // over the free track, and scroll_to clamps any overshoot. With a free track of 181
            // and 24 possible tops, y 90 gives top 11.
            const int y = point().y - m_drag_offset - 1;
            if (free_track > 0)
                scroll_to(static_cast<int>(static_cast<long long>(y) * first_row_max() / free_track));
        }
        return 0;
    case WM_LBUTTONUP:
    // Losing capture in any other way also ends the drag, without calling ReleaseCapture again.
    case WM_CAPTURECHANGED:
        if (m_drag_offset >= 0) {
            m_drag_offset = -1;
            if (msg == WM_LBUTTONUP && ::GetCapture() == list)
                ::ReleaseCapture();
        }
        return 0;
    case WM_LBUTTONDBLCLK: {
        const int row = row_at(point());
        // A double click on the bar's column does nothing; one on a row opens that row.
        if (row >= 0 && !(has_bar() && point().x >= thumb_rect().left))
            open_row(row);
        return 0;
    }
    case WM_MOUSEWHEEL:
        scroll_to(m_top + platform::wheel_scroll_rows(static_cast<std::int16_t>(HIWORD(static_cast<std::uintptr_t>(wParam))), page_rows()));
        return 0;
    case WM_KEYDOWN: {
        const bool shift = (::GetKeyState(VK_SHIFT) & 0x8000) != 0;
        switch (wParam) {
        case VK_UP:
            move_caret(m_caret - 1, shift);
            break;
        case VK_DOWN:
            move_caret(m_caret + 1, shift);
            break;
        case VK_PRIOR:
            move_caret(m_caret - page_rows(), shift);
            break;
        case VK_NEXT:
            move_caret(m_caret + page_rows(), shift);
            break;
        case VK_HOME:
            move_caret(0, shift);
            break;
        case VK_END:
            // With no rows, End gives -1, which move_caret ignores because the list is empty.
            move_caret(count - 1, shift);
            break;
        // Backspace goes to the parent folder, except at the root.
        case VK_BACK:
            if (m_folder != L"/")
                go_to(parent_of(m_folder));
            break;
        default:
            break;
        }
        return 0;
    }
    // What a list box answers about its rows, for whoever drives the dialog.
    case LB_GETCOUNT:
        return count;
    case LB_GETTOPINDEX:
        return m_top;
    case LB_SETTOPINDEX:
        scroll_to(index);
        return 0;
    case LB_GETTEXTLEN:
        return index >= 0 && index < count ? static_cast<LRESULT>(row_text(m_rows[static_cast<std::size_t>(index)]).size()) : LB_ERR;
    case LB_GETTEXT: {
        if (index < 0 || index >= count || !lParam)
            return LB_ERR;
        const std::wstring text = row_text(m_rows[static_cast<std::size_t>(index)]);
        auto* buffer = reinterpret_cast<wchar_t*>(lParam);
        // The row's text and a terminating 0 are copied into the caller's buffer, which the caller
        // sizes from LB_GETTEXTLEN plus one. The length returned excludes the 0.
        std::copy(text.begin(), text.end(), buffer);
        buffer[text.size()] = 0;
        return static_cast<LRESULT>(text.size());
    }
    case LB_GETITEMRECT: {
        if (index < 0 || index >= count || !lParam)
            return LB_ERR;
        RECT client {};
        ::GetClientRect(list, &client);
        *reinterpret_cast<RECT*>(lParam) = RECT { 1, 1 + (index - m_top) * kRowHeight, client.right - 1 - (has_bar() ? kBarWidth : 0),
            1 + (index - m_top + 1) * kRowHeight };
        return 0;
    }
    default:
        return ::DefWindowProc(list, msg, wParam, lParam);
    }
}

} // namespace

// Reads the folder with opendir and readdir and skips every name starting with '.'. It then sorts
// folders first, and each group by name_less. A folder that cannot be opened gives an empty
// listing carrying the error text.
FolderListing list_folder(const std::wstring& folder, bool folders_only)
{
    FolderListing listing;
    DIR* dir = ::opendir(native_path(folder).c_str());
    if (!dir) {
        listing.error = errno_text(errno);
        return listing;
    }
    const int fd = ::dirfd(dir);
    for (;;) {
        // errno is cleared before each readdir. A null result means either the end or an error,
        // and only errno tells the two apart.
        errno = 0;
        const dirent* entry = ::readdir(dir);
        if (!entry) {
            // A folder removed while it is read ends early; what was read stays listed.
            if (errno != 0)
                listing.error = errno_text(errno);
            break;
        }
        if (entry->d_name[0] == '.')
            continue; // ".", ".." and the hidden ones
        bool folder_entry = entry->d_type == DT_DIR;
        // Links and entries of unknown type are resolved with fstatat on the folder's descriptor,
        // following links. A link to a folder is listed as a folder, and a broken link as a file.
        if (entry->d_type == DT_LNK || entry->d_type == DT_UNKNOWN) {
            struct stat st {};
            folder_entry = ::fstatat(fd, entry->d_name, &st, 0) == 0 && S_ISDIR(st.st_mode);
        }
        if (folders_only && !folder_entry)
            continue;
        listing.entries.push_back(FolderEntry { from_utf8(entry->d_name), folder_entry });
    }
    ::closedir(dir);
    std::sort(listing.entries.begin(), listing.entries.end(), [](const FolderEntry& a, const FolderEntry& b) {
        // A folder sorts before a file; two entries of the same kind are ordered by name_less.
        return a.folder != b.folder ? a.folder : name_less(a.name, b.name);
    });
    return listing;
}

// The patterns are split at ';' and trimmed of spaces, and the name matches when any non-empty
// pattern matches. A list with no non-empty pattern, such as "" or " ; ", matches everything. For
// example, "*.png; *.jpg" matches "A.PNG".
bool matches_patterns(std::wstring_view name, std::wstring_view patterns)
{
    bool any = false;
    std::size_t start = 0;
    // start <= size lets the last piece be read, whether it follows the final ';' or is the whole
    // list. find returns npos for it, which is clamped to the size.
    while (start <= patterns.size()) {
        const std::size_t end = std::min(patterns.find(L';', start), patterns.size());
        const std::wstring pattern = trimmed(patterns.substr(start, end - start));
        if (!pattern.empty()) {
            any = true;
            // "*.*" is every file, those without a dot too, as users of file dialogs expect.
            if (pattern == L"*.*" || glob(name, pattern))
                return true;
        }
        start = end + 1;
    }
    return !any;
}

// Returns nullopt on Cancel or when no answer was set. Otherwise it returns the chosen paths, in
// the order they were chosen.
std::optional<std::vector<std::wstring>> show_file_dialog(const FileDialogRequest& request)
{
    // The class must exist before DoModal creates the list control from the template.
    register_list_class();
    FileDialog dialog(request);
    const INT_PTR result = dialog.DoModal();
    if (result != IDOK || dialog.answer.empty())
        return std::nullopt;
    return dialog.answer;
}

} // namespace platform
