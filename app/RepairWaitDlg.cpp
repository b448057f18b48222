#include "app/RepairWaitDlg.h"

#include "app/UiTrace.h"
#include "platform/image/resources.h"
#include "platform/window/dialog_template.h"
#include "platform/window/standard_controls.h"

namespace {

// The same in every language: the window carries no translated text.
constexpr const wchar_t* kRepairText = L"파일 복원중입니다";

const DialogTemplate& repair_wait_template()
{
    static const DialogTemplate tmpl {
        .style = WS_POPUP | WS_CAPTION | DS_MODALFRAME | DS_SETFONT | DS_FIXEDSYS, // no system menu: no close box
        .cx = 255,
        .cy = 84,
        .caption = L"복원중입니다.",
        .font_face = L"MS Shell Dlg",
        .point_size = 8,
        .items = {
            { L"Static", L"파일을 복원 중입니다.", RepairWaitDlg::IDC_REPAIR_TEXT, WS_CHILD | WS_VISIBLE | SS_CENTER, 0, 124,
                33, 109, 9 },
            { L"Static", L"", RepairWaitDlg::IDC_REPAIR_PICTURE, WS_CHILD | WS_VISIBLE | SS_BLACKFRAME, 0, 7, 7, 83, 69 },
        },
    };
    return tmpl;
}

} // namespace

RepairWaitDlg::RepairWaitDlg()
    : CDialog(IDD, nullptr)
{
}

BOOL RepairWaitDlg::CreatePanel(UINT id, CWnd* parent)
{
    TraceUiStep("RepairWaitDlg.Create(" + std::to_string(id) + ")");
    if (!platform::find_dialog_template(IDD))
        platform::register_dialog_template(IDD, repair_wait_template());
    return Create(id, parent);
}

void RepairWaitDlg::ShowPanel(int nCmdShow)
{
    TraceUiStep(nCmdShow == SW_HIDE ? "RepairWaitDlg.Hide" : "RepairWaitDlg.Show");
    ShowWindow(nCmdShow);
    // The animation plays while someone can see it: hidden, which is nearly
    // always, its thread would wake 14 times a second for nothing.
    if (nCmdShow == SW_HIDE)
        m_picture.Stop();
    else if (m_picture.HoldsGif())
        m_picture.Draw();
}

void RepairWaitDlg::DoDataExchange(CDataExchange* pDX)
{
    CDialog::DoDataExchange(pDX);
    if (!m_picture.m_hWnd)
        m_picture.SubclassDlgItem(IDC_REPAIR_PICTURE, this);
}

BOOL RepairWaitDlg::OnInitDialog()
{
    CDialog::OnInitDialog();
    if (HWND text = ::GetDlgItem(m_hWnd, IDC_REPAIR_TEXT))
        ::SetWindowText(text, kRepairText);
    // Animated by ShowPanel once shown: made hidden, it starts no thread.
    m_picture.Load(MAKEINTRESOURCE(IDR_REPAIR_GIF), L"GIF");
    return TRUE;
}
