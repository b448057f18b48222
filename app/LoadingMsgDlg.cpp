/*
 * Shows a loading dialog built from an in-code template, which is registered under IDD_LOADING_MSG
 * only when no template is found there. The dialog has a text line, a picture and the program's
 * file version, read from its version resource. Other code changes the text line by sending
 * WM_SET_LOADING_TEXT with a wide string in lParam.
 */
#include "app/LoadingMsgDlg.h"

#include "platform/base/text.h"
#include "platform/framework/main_view.h"
#include "platform/image/resources.h"
#include "platform/window/standard_controls.h"

namespace {

// The language whose string table a version resource without one translation is asked for.
constexpr WORD kDefaultUiLanguage = 0x0409;

const DialogTemplate& loading_template()
{
    // The template is built once as a static, so the reference handed to registration stays valid
    // for the whole run.
    static const DialogTemplate tmpl {
        .style = WS_POPUP | WS_BORDER | WS_SYSMENU | DS_CENTER | DS_SETFONT | DS_FIXEDSYS,
        .cx = 290,
        .cy = 200,
        .caption = L"",
        .font_face = L"MS Shell Dlg",
        .point_size = 8,
        .items = {
            { L"Static", L"Waiting...", IDC_LOADING_TEXT, WS_CHILD | WS_VISIBLE | SS_LEFT, 0, 3, 190, 271, 11 },
            { L"Static", L"#323", IDC_LOADING_PICTURE, WS_CHILD | WS_VISIBLE | SS_BITMAP, 0, 0, 0, 371, 70 },
            { L"Static", L"", IDC_LOADING_VERSION, WS_CHILD | WS_VISIBLE | SS_RIGHT, 0, 195, 190, 75, 11 },
        },
    };
    return tmpl;
}

} // namespace

std::wstring GetVersionString(HMODULE module, const wchar_t* key)
{
    HRSRC found = FindResource(module, MAKEINTRESOURCE(1), RT_VERSION);
    const void* block = LockResource(LoadResource(module, found));
    if (!block || !key)
        return {};
    void* value = nullptr;
    UINT length = 0;
    std::wstring path;
    // Translation is only used when it holds exactly one language and code-page pair: two
    // little-endian WORDs, 4 bytes in all.
    if (VerQueryValue(block, L"\\VarFileInfo\\Translation", &value, &length) && length == 4) {
        const auto* pair = static_cast<const BYTE*>(value);
        WORD language = static_cast<WORD>(pair[0] | pair[1] << 8);
        WORD code_page = static_cast<WORD>(pair[2] | pair[3] << 8);
        // Each byte is printed as two hex digits, high byte first: the bytes 09 04 B0 04 give
        // language 0x0409, code page 0x04B0 and the path \StringFileInfo\040904B0\FileVersion.
        path = platform::format(L"\\StringFileInfo\\%02X%02X%02X%02X\\%s", language >> 8, language & 0xFF,
            code_page >> 8, code_page & 0xFF, key);
    } else {
        // Without a single translation, the default language is used with code page 04B0.
        path = platform::format(L"\\StringFileInfo\\%04X04B0\\%s", kDefaultUiLanguage, key);
    }
    // The path lives in a buffer of 256 characters.
    if (path.size() >= 256)
        return {};
    // A missing key or an empty value gives an empty string; a found value is read as a
    // null-terminated wide string.
    if (!VerQueryValue(block, path.c_str(), &value, &length) || length == 0)
        return {};
    return std::wstring(static_cast<const wchar_t*>(value));
}

LoadingMsgDlg::LoadingMsgDlg(CWnd* pParent)
    : CDialog(IDD_LOADING_MSG, pParent)
{
}

BOOL LoadingMsgDlg::CreateDialogWindow()
{
    // The template is registered only once, so later loading dialogs reuse the first registration.
    if (!platform::find_dialog_template(IDD_LOADING_MSG))
        platform::register_dialog_template(IDD_LOADING_MSG, loading_template());
    return Create(IDD_LOADING_MSG, nullptr);
}

BOOL LoadingMsgDlg::OnInitDialog()
{
    CDialog::OnInitDialog();
    ::SetWindowText(::GetDlgItem(m_hWnd, IDC_LOADING_VERSION),
        (L"Version: " + GetVersionString(nullptr, L"FileVersion")).c_str());
    return TRUE;
}

LRESULT LoadingMsgDlg::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_SET_LOADING_TEXT) {
        ::SetWindowText(::GetDlgItem(m_hWnd, IDC_LOADING_TEXT), reinterpret_cast<const wchar_t*>(lParam));
        return 0;
    }
    return CDialog::WindowProc(message, wParam, lParam);
}
