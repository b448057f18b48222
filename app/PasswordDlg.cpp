/*
 * Runs the dialog that sets or checks the program's password and car number, and keeps both under
 * one key of the current user's registry. A password is stored only as a record
 * "pbkdf2-sha256$iterations$salt$hash", with a random 16-byte salt and a 32-byte hash in hex;
 * ParseRecord reads a record back and PasswordMatches recomputes the hash to compare. The car
 * number is stored as inverted UTF-8 bytes beside a separate length value. LoadFromRegistry fills
 * the stored values, SetMode picks between checking the stored password (mode 3) and entering a
 * new one with confirmation, and OnOK acts on the mode and writes through SaveToRegistry.
 */
#include "app/PasswordDlg.h"

#include "platform/base/hash_support.h"
#include "platform/base/hmac_sha256.h"
#include "platform/base/text.h"
#include "platform/framework/CFrameWnd.h"
#include "platform/system/registry.h"
#include "platform/system/resource_strings.h"
#include "platform/system/user_interaction.h"
#include "platform/window/dialog_template.h"
#include "platform/window/standard_controls.h"
#include "strings/string_ids.h"

#include <cerrno>
#include <charconv>
#include <string>
#include <sys/random.h>
#include <vector>

namespace {

constexpr const wchar_t* kConfKey = L"SOFTWARE\\Rovana\\conf";
constexpr const wchar_t* kCarNumberValue = L"CAR_REG_NO";
constexpr const wchar_t* kCarNumberLengthValue = L"CAR_REG_NO_LENGTH";
constexpr const wchar_t* kPasswordValue = L"USER_PASSWORD";
constexpr const wchar_t* kPasswordLengthValue = L"USER_PASSWORD_LENGTH";
constexpr const wchar_t* kWriteFailed = L"Err OnRegWriteString";
constexpr const char kRecordScheme[] = "pbkdf2-sha256";
// The encoded text's buffer, its terminator included.
constexpr size_t kTextBuffer = 512;
constexpr size_t kSaltBytes = 16;
constexpr size_t kHashBytes = 32;

// Built once, on the first call, as a function-local static; positions and sizes are in dialog
// units, and the labels and caption stay empty until OnInitDialog fills them from the string
// resources.
const DialogTemplate& password_template()
{
    constexpr DWORD label = WS_CHILD | WS_VISIBLE | SS_RIGHT;
    constexpr DWORD edit = WS_CHILD | WS_VISIBLE | WS_TABSTOP | WS_BORDER | ES_AUTOHSCROLL;
    static const DialogTemplate tmpl {
        .style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT | DS_FIXEDSYS,
        .cx = 250,
        .cy = 138,
        .caption = L"",
        .font_face = L"MS Shell Dlg",
        .point_size = 8,
        .items = {
            { L"Edit", L"", PasswordDlg::IDC_PASSWORD_EDIT, edit, 0, 90, 16, 148, 12 },
            { L"Static", L"", PasswordDlg::IDC_PASSWORD_LABEL, label, 0, 13, 17, 67, 11 },
            { L"Edit", L"", PasswordDlg::IDC_CONFIRM_EDIT, edit, 0, 90, 36, 148, 12 },
            { L"Static", L"", PasswordDlg::IDC_CONFIRM_LABEL, label, 0, 13, 37, 67, 11 },
            { L"Static", L"", PasswordDlg::IDC_CAR_NO_LABEL, label, 0, 13, 62, 67, 12 },
            { L"Edit", L"", PasswordDlg::IDC_CAR_NO_EDIT, edit, 0, 90, 60, 148, 12 },
            { L"Static", L"", PasswordDlg::IDC_LOST_NOTE, label, 0, 43, 92, 195, 16 },
            { L"Button", L"OK", IDOK, WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON, 0, 117, 119, 50, 14 },
            { L"Button", L"Cancel", IDCANCEL, WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON, 0, 175, 119, 50, 14 },
        },
    };
    return tmpl;
}

// Exactly `size` bytes of lower- or upper-case hex, or nullopt.
std::optional<std::vector<uint8_t>> FromHex(std::string_view text, size_t size)
{
    // Two characters per byte, so a salt needs exactly 32 characters and a hash exactly 64.
    if (text.size() != size * 2)
        return std::nullopt;
    std::vector<uint8_t> out(size);
    for (size_t i = 0; i < size; ++i) {
        // Each pair is parsed on its own; a pair such as "0x" or "a " stops early, and the end
        // check below rejects it.
        auto [end, error] = std::from_chars(text.data() + 2 * i, text.data() + 2 * i + 2, out[i], 16);
        if (error != std::errc() || end != text.data() + 2 * i + 2)
            return std::nullopt;
    }
    return out;
}

struct PasswordRecord {
    uint32_t iterations = 0;
    std::vector<uint8_t> salt;
    std::vector<uint8_t> hash;
};

std::optional<PasswordRecord> ParseRecord(std::wstring_view wide)
{
    // Plain ASCII only: anything else is not ours.
    std::string text;
    for (wchar_t c : wide) {
        // Zero and anything above 0x7E make the whole record invalid, so the narrowing to char
        // below never loses bits.
        if (c <= 0 || c > 0x7E)
            return std::nullopt;
        text += static_cast<char>(c);
    }
    std::vector<std::string_view> fields;
    std::string_view rest = text;
    // Splitting on '$' yields one field more than there are separators: "a$b$c$d" gives four, and
    // a trailing '$' gives a fifth, empty field, which the count check rejects.
    for (size_t at; (at = rest.find('$')) != std::string_view::npos; rest.remove_prefix(at + 1))
        fields.push_back(rest.substr(0, at));
    fields.push_back(rest);
    if (fields.size() != 4 || fields[0] != kRecordScheme)
        return std::nullopt;
    PasswordRecord record;
    auto [end, error] = std::from_chars(fields[1].data(), fields[1].data() + fields[1].size(), record.iterations, 10);
    // A leading '0' is refused, which rules out zero iterations and gives each count exactly one
    // spelling; "0100" fails where "100" passes.
    if (error != std::errc() || end != fields[1].data() + fields[1].size() || fields[1].empty() || fields[1][0] == '0'
        || record.iterations > PasswordDlg::kMaxIterations)
        return std::nullopt;
    auto salt = FromHex(fields[2], kSaltBytes);
    auto hash = FromHex(fields[3], kHashBytes);
    if (!salt || !hash)
        return std::nullopt;
    record.salt = std::move(*salt);
    record.hash = std::move(*hash);
    return record;
}

std::string_view AsText(const std::vector<uint8_t>& bytes)
{
    // Views the salt's bytes as characters for the hash call, without copying them.
    return { reinterpret_cast<const char*>(bytes.data()), bytes.size() };
}

// The text's UTF-8 bytes with their terminator, each inverted, one byte a
// character; n the count (0, nothing, when the text needs more than 512 bytes).
std::wstring EncodeText(const std::wstring& text, size_t* n)
{
    const std::string bytes = platform::to_utf8(text);
    *n = bytes.size() + 1 <= kTextBuffer ? bytes.size() + 1 : 0;
    std::wstring encoded;
    for (size_t i = 0; i < *n; ++i) {
        const auto byte = static_cast<unsigned char>(i < bytes.size() ? bytes[i] : '\0');
        encoded += static_cast<wchar_t>(byte ^ 0xFF);
    }
    return encoded;
}

// Reverses EncodeText over the first n stored bytes; up to the first zero.
std::wstring DecodeText(const std::wstring& stored, size_t n)
{
    std::string bytes;
    // Never reads past the stored text, past n, or past 512 characters, whichever comes first.
    for (size_t i = 0; i < std::min({ n, stored.size(), kTextBuffer }); ++i) {
        if (stored[i] < 0 || stored[i] > 0xFF)
            return {}; // not one byte a character: not written by us
        const char byte = static_cast<char>(static_cast<unsigned char>(stored[i]) ^ 0xFF);
        // A stored 0xFF inverts to the terminator that EncodeText wrote, so decoding stops there.
        if (byte == '\0')
            break;
        bytes += byte;
    }
    return platform::from_utf8(bytes);
}

std::optional<std::wstring> QueryText(HKEY key, const wchar_t* name)
{
    DWORD type = 0;
    DWORD size = 0;
    if (RegQueryValueEx(key, name, nullptr, &type, nullptr, &size) != ERROR_SUCCESS || type != REG_SZ)
        return std::nullopt;
    // One extra character of zeroes ensures that a value stored without a terminator still ends
    // inside the buffer.
    std::vector<BYTE> data(size + sizeof(wchar_t));
    if (RegQueryValueEx(key, name, nullptr, &type, data.data(), &size) != ERROR_SUCCESS)
        return std::nullopt;
    return std::wstring(reinterpret_cast<const wchar_t*>(data.data()));
}

LSTATUS SetText(HKEY key, const wchar_t* name, const std::wstring& text)
{
    // The size counts the terminating character, as REG_SZ expects.
    return RegSetValueEx(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
        static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t)));
}

// A stored length: decimal digits only, else 0.
size_t ParseLength(const std::optional<std::wstring>& text)
{
    if (!text)
        return 0;
    size_t value = 0;
    for (wchar_t c : *text) {
        // The bound is tested before each new digit, so the value cannot overflow: "513" gives
        // 513, while "5130" gives 0. DecodeText then caps any length at 512.
        if (c < L'0' || c > L'9' || value > kTextBuffer)
            return 0;
        value = value * 10 + static_cast<size_t>(c - L'0');
    }
    return value;
}

} // namespace

PasswordDlg::PasswordDlg(CWnd* pParent)
    : CDialog(IDD, pParent)
{
}

BOOL PasswordDlg::CreateDialogWindow(CWnd* parent)
{
    // The template is registered only once per IDD; later dialogs reuse the registered one.
    if (!platform::find_dialog_template(IDD))
        platform::register_dialog_template(IDD, password_template());
    return Create(IDD, parent);
}

BOOL PasswordDlg::OnInitDialog()
{
    CDialog::OnInitDialog();
    for (int id : { IDC_PASSWORD_EDIT, IDC_CONFIRM_EDIT })
        ::SendMessage(::GetDlgItem(m_hWnd, id), EM_SETPASSWORDCHAR, L'*', 0);
    SetItemText(IDC_PASSWORD_LABEL, LoadString(g_hResStrings, IDS_PASSWORD, m_langId));
    SetItemText(IDC_CONFIRM_LABEL, LoadString(g_hResStrings, IDS_PASSWORD_CONFIRM, m_langId));
    SetItemText(IDC_CAR_NO_LABEL, LoadString(g_hResStrings, IDS_CAR_NO, m_langId));
    SetItemText(IDC_LOST_NOTE, LoadString(g_hResStrings, IDS_PASSWORD_LOST_NOTE, m_langId));
    SetWindowText(LoadString(g_hResStrings, IDS_PASSWORD_CARNO_TITLE, m_langId).c_str());
    return TRUE;
}

void PasswordDlg::SetMode(int mode)
{
    m_mode = mode;
    // A new mode starts a fresh count of failed attempts and clears both password fields.
    m_failures = 0;
    SetItemText(IDC_PASSWORD_EDIT, L"");
    SetItemText(IDC_CONFIRM_EDIT, L"");
    // Mode 3 checks the stored password: it hides the confirmation field, shows the note and locks
    // the car number. Any other mode, 4 included, is for entering a new password.
    const bool check = mode == 3;
    ShowItem(IDC_LOST_NOTE, check);
    ShowItem(IDC_CONFIRM_EDIT, !check);
    ShowItem(IDC_CONFIRM_LABEL, !check);
    ::EnableWindow(::GetDlgItem(m_hWnd, IDC_CAR_NO_EDIT), check ? FALSE : TRUE);
    SetItemText(IDC_CAR_NO_EDIT, m_carNumber);
}

int PasswordDlg::LoadFromRegistry()
{
    HKEY key = nullptr;
    // RegCreateKeyEx opens the key, or creates it when it is missing.
    if (RegCreateKeyEx(HKEY_CURRENT_USER, kConfKey, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr, &key,
            nullptr)
        != ERROR_SUCCESS)
        return 1;
    const size_t carLength = ParseLength(QueryText(key, kCarNumberLengthValue));
    // The old length value says nothing about the stored form; it is read
    // in its place and ignored.
    QueryText(key, kPasswordLengthValue);
    const auto record = QueryText(key, kPasswordValue);
    // A stored value that is not a valid record, such as one in an older form, is dropped and
    // never matched.
    m_passwordRecord = record && IsPasswordRecord(*record) ? *record : std::wstring();
    // A length of 0 (missing, non-numeric or too long) means that no car number is read.
    const auto car = carLength ? QueryText(key, kCarNumberValue) : std::nullopt;
    m_carNumber = car ? DecodeText(*car, carLength) : std::wstring();
    RegCloseKey(key);
    return 1;
}

int PasswordDlg::SaveToRegistry()
{
    HKEY key = nullptr;
    if (RegCreateKeyEx(HKEY_CURRENT_USER, kConfKey, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr, &key,
            nullptr)
        != ERROR_SUCCESS) {
        ::MessageBox(m_hWnd, kWriteFailed, L"", MB_OK);
        return 0;
    }
    size_t n = 0;
    const std::wstring car = EncodeText(m_carNumber, &n);
    // The old length value told the password's length: it goes, last.
    auto removed = [](LSTATUS status) { return status == ERROR_SUCCESS || status == ERROR_FILE_NOT_FOUND; };
    // The && chain writes in order and stops at the first failure, so the old length value is
    // deleted only after the other three values are written. A value that is already absent counts
    // as removed.
    const bool written = SetText(key, kCarNumberValue, car) == ERROR_SUCCESS
        && SetText(key, kCarNumberLengthValue, std::to_wstring(n)) == ERROR_SUCCESS
        && SetText(key, kPasswordValue, m_passwordRecord) == ERROR_SUCCESS
        && removed(RegDeleteValue(key, kPasswordLengthValue));
    RegCloseKey(key);
    if (!written) {
        ::MessageBox(m_hWnd, kWriteFailed, L"", MB_OK);
        return 0;
    }
    return 1;
}

void PasswordDlg::RequestAppExit()
{
    if (CWnd* main = AfxGetMainWnd(); main && main->m_hWnd)
        main->PostMessage(WM_COMMAND, ID_APP_EXIT, 0);
}

void PasswordDlg::OnOK()
{
    const std::wstring password = ItemText(IDC_PASSWORD_EDIT);
    if (password.empty()) {
        Box(IDS_ENTER_PASSWORD);
        return;
    }
    if (m_mode == 3) {
        if (PasswordMatches(m_passwordRecord, password)) {
            SetMode(4);
            return;
        }
        // With a limit of N, failures 1 to N-1 show the error and clear the fields; the Nth
        // failure ends the program.
        if (++m_failures < kTryLimit) {
            Box(IDS_PASSWORD_INCORRECT);
            SetItemText(IDC_PASSWORD_EDIT, L"");
            SetItemText(IDC_CONFIRM_EDIT, L"");
            return;
        }
        Box(IDS_PASSWORD_5_FAILS_EXIT);
        RequestAppExit();
        CDialog::OnOK();
        return;
    }
    if (ItemText(IDC_CONFIRM_EDIT) != password) {
        Box(IDS_PASSWORD_MISMATCH);
        return;
    }
    // Each new password gets a fresh salt, so the same password gives a different record every
    // time.
    const auto record = MakePasswordRecord(password, m_iterations);
    if (!record) {
        // Without a salt nothing safe can be stored: as a failed write.
        ::MessageBox(m_hWnd, kWriteFailed, L"", MB_OK);
    } else {
        m_passwordRecord = *record;
        const std::wstring carNumber = ItemText(IDC_CAR_NO_EDIT);
        // An empty car number returns with the dialog still open; the new record is held in memory
        // but not written.
        if (carNumber.empty()) {
            Box(IDS_ENTER_CAR_NO);
            return;
        }
        m_carNumber = carNumber;
        SaveToRegistry();
    }
    // The view is enabled again once the dialog closes.
    if (m_pView && m_pView->m_hWnd)
        m_pView->EnableWindow(TRUE);
    CDialog::OnOK();
}

void PasswordDlg::OnCancel()
{
    if (m_mode == 1) {
        // Without a first password the program does not start its work.
        RequestAppExit();
    } else if (m_pView && m_pView->m_hWnd) {
        m_pView->EnableWindow(TRUE);
    }
    CDialog::OnCancel();
}

std::optional<std::wstring> PasswordDlg::MakePasswordRecord(std::wstring_view password, uint32_t iterations)
{
    uint8_t salt[kSaltBytes];
    ssize_t got;
    // The read is retried when interrupted by a signal; a short read or any other error yields no
    // record.
    do
        got = getrandom(salt, sizeof salt, 0);
    while (got < 0 && errno == EINTR);
    // Iterations must be in 1..kMaxIterations, the same range that ParseRecord accepts, so every
    // record made here can be read back.
    if (got != static_cast<ssize_t>(sizeof salt) || iterations == 0 || iterations > kMaxIterations)
        return std::nullopt;
    const auto hash = platform::pbkdf2_hmac_sha256(platform::to_utf8(std::wstring(password)),
        std::string_view(reinterpret_cast<const char*>(salt), sizeof salt), iterations, kHashBytes);
    // Example: 1000 iterations give "pbkdf2-sha256$1000$" followed by 32 hex characters, a '$' and
    // 64 hex characters.
    return platform::from_utf8(std::string(kRecordScheme) + "$" + std::to_string(iterations) + "$"
        + platform::hash::ToHex(salt, sizeof salt) + "$" + platform::hash::ToHex(hash.data(), hash.size()));
}

bool PasswordDlg::IsPasswordRecord(std::wstring_view record) { return ParseRecord(record).has_value(); }

bool PasswordDlg::PasswordMatches(std::wstring_view stored, std::wstring_view password)
{
    const auto record = ParseRecord(stored);
    if (!record)
        return false;
    // The hash is recomputed with the salt and iteration count taken from the stored record, so
    // records made with different counts can still be checked.
    const auto hash = platform::pbkdf2_hmac_sha256(platform::to_utf8(std::wstring(password)), AsText(record->salt),
        record->iterations, kHashBytes);
    // An unparsable stored record returns false above, so it never matches any password.
    return platform::equal_in_constant_time(hash.data(), record->hash.data(), kHashBytes);
}

std::wstring PasswordDlg::ItemText(int id) const { return ::GetWindowText(::GetDlgItem(m_hWnd, id)); }

void PasswordDlg::SetItemText(int id, const std::wstring& text) { ::SetWindowText(::GetDlgItem(m_hWnd, id), text.c_str()); }

void PasswordDlg::ShowItem(int id, bool show) { ::ShowWindow(::GetDlgItem(m_hWnd, id), show ? SW_SHOW : SW_HIDE); }

void PasswordDlg::Box(UINT textId)
{
    platform::MessageBoxRequest box;
    box.owner = m_hWnd;
    // The text is loaded in the dialog's language, m_langId.
    box.text = LoadString(g_hResStrings, textId, m_langId);
    box.caption = L"";
    box.type = MB_OK;
    box.string_id = textId;
    platform::user().message_box(box);
}
