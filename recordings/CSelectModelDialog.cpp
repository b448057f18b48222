/*
 * Runs a modal chooser built from an in-memory template rather than a resource: DoModal registers
 * the template under IDD the first time, then lets CDialog run it. Clicks on the four radio
 * buttons reach OnCmdMsg, which calls the matching handler, so the shared camera-model index
 * changes at the click and not at OK. OnInitDialog resets that index to the first model and checks
 * its button by message, since DoDataExchange exchanges no control.
 */
#include "recordings/CSelectModelDialog.h"

#include "platform/window/dialog_template.h"
#include "platform/window/standard_controls.h"
#include "recordings/CameraModel.h"

namespace {

// Built once, on the first call, as a function-local static; sizes and positions are dialog units.
// WS_GROUP on the first radio button opens the automatic-radio group and WS_GROUP on OK closes it,
// so the four buttons exclude one another.
const DialogTemplate& select_model_template()
{
    constexpr DWORD kRadio = WS_CHILD | WS_VISIBLE | BS_AUTORADIOBUTTON;
    static const DialogTemplate tmpl {
        .style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_CENTER | DS_SETFONT | DS_FIXEDSYS,
        .cx = 124,
        .cy = 94,
        .caption = L"Select model",
        .font_face = L"MS Shell Dlg",
        .point_size = 8,
        .items = {
            { L"Button", L"Quenda", CSelectModelDialog::IDC_MODEL_QUENDA, kRadio | WS_GROUP | WS_TABSTOP, 0, 14, 10, 96, 10 },
            { L"Button", L"Pelto", CSelectModelDialog::IDC_MODEL_PELTO, kRadio, 0, 14, 24, 96, 10 },
            { L"Button", L"Pelto2", CSelectModelDialog::IDC_MODEL_PELTO2, kRadio, 0, 14, 38, 96, 10 },
            { L"Button", L"Wexa / Wexa2", CSelectModelDialog::IDC_MODEL_WEXA, kRadio, 0, 14, 52, 96, 10 },
            { L"Button", L"OK", IDOK, WS_CHILD | WS_VISIBLE | WS_TABSTOP | WS_GROUP | BS_DEFPUSHBUTTON, 0, 37, 72, 50, 14 },
        },
    };
    return tmpl;
}

} // namespace

CSelectModelDialog::CSelectModelDialog(CWnd* pParent)
    : CDialog(IDD, pParent)
{
}

INT_PTR CSelectModelDialog::DoModal()
{
    // Skipped when IDD is already registered, so later dialogs reuse the first registration.
    if (!platform::find_dialog_template(IDD))
        platform::register_dialog_template(IDD, select_model_template());
    return CDialog::DoModal();
}

BOOL CSelectModelDialog::OnInitDialog()
{
    if (!CDialog::OnInitDialog())
        return FALSE;
    // The index is stored before the check is chosen, so an OK without any click leaves the Quenda
    // index and button selected.
    SetCameraModel(CAMERA_MODEL_QUENDA);
    const int checked = GetCameraModel() == CAMERA_MODEL_QUENDA ? IDC_MODEL_QUENDA
        : GetCameraModel() == CAMERA_MODEL_PELTO                ? IDC_MODEL_PELTO
                                                                : 0;
    if (checked)
        ::SendMessage(::GetDlgItem(m_hWnd, checked), BM_SETCHECK, BST_CHECKED, 0);
    return TRUE;
}

void CSelectModelDialog::DoDataExchange(CDataExchange* pDX)
{
    CDialog::DoDataExchange(pDX);
}

void CSelectModelDialog::OnCancel()
{
    CDialog::OnCancel();
}

void CSelectModelDialog::OnModelQuenda() { SetCameraModel(CAMERA_MODEL_QUENDA); }
void CSelectModelDialog::OnModelPelto() { SetCameraModel(CAMERA_MODEL_PELTO); }
void CSelectModelDialog::OnModelPelto2() { SetCameraModel(CAMERA_MODEL_PELTO2); }
void CSelectModelDialog::OnModelWexa() { SetCameraModel(CAMERA_MODEL_WEXA); }

BOOL CSelectModelDialog::OnCmdMsg(UINT nID, int nCode, void* pExtra, void* pHandlerInfo)
{
    // Handled clicks return TRUE and stop the routing; OK, Cancel and every other notification go
    // on to CDialog.
    if (nCode == BN_CLICKED) {
        switch (nID) {
        case IDC_MODEL_QUENDA: OnModelQuenda(); return TRUE;
        case IDC_MODEL_PELTO: OnModelPelto(); return TRUE;
        case IDC_MODEL_PELTO2: OnModelPelto2(); return TRUE;
        case IDC_MODEL_WEXA: OnModelWexa(); return TRUE;
        default: break;
        }
    }
    return CDialog::OnCmdMsg(nID, nCode, pExtra, pHandlerInfo);
}
