#include "recordings/CSelectModelDialog.h"

#include "recordings/CameraModel.h"

CSelectModelDialog::CSelectModelDialog(HWND parent)
    : m_parent(parent)
{
}

BOOL CSelectModelDialog::OnInitDialog(BOOL baseInitialised)
{
    if (!baseInitialised)
        return FALSE;
    SetCameraModel(CAMERA_MODEL_QUENDA);
    m_checkedRadio = 0;
    if (GetCameraModel() == CAMERA_MODEL_QUENDA)
        m_checkedRadio = IDC_MODEL_QUENDA;
    else if (GetCameraModel() == CAMERA_MODEL_PELTO)
        m_checkedRadio = IDC_MODEL_PELTO;
    return TRUE;
}

void CSelectModelDialog::OnModelQuenda() { SetCameraModel(CAMERA_MODEL_QUENDA); }
void CSelectModelDialog::OnModelPelto() { SetCameraModel(CAMERA_MODEL_PELTO); }
void CSelectModelDialog::OnModelPelto2() { SetCameraModel(CAMERA_MODEL_PELTO2); }
void CSelectModelDialog::OnModelWexa() { SetCameraModel(CAMERA_MODEL_WEXA); }

BOOL CSelectModelDialog::OnCommand(int controlId)
{
    switch (controlId) {
    case IDC_MODEL_QUENDA: OnModelQuenda(); return TRUE;
    case IDC_MODEL_PELTO: OnModelPelto(); return TRUE;
    case IDC_MODEL_PELTO2: OnModelPelto2(); return TRUE;
    case IDC_MODEL_WEXA: OnModelWexa(); return TRUE;
    default: return FALSE;
    }
}
