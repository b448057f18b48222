// The camera model chooser (dialog template 187, caption "Select model").
// The main view only shows it if SelectDefaultCameraModel() fails, which it
// never does; the handlers below are what its radio buttons do.
#pragma once

#include "platform/base/types.h"

class CSelectModelDialog {
public:
    enum { IDD = 187 };
    enum {
        IDC_MODEL_QUENDA = 20030,
        IDC_MODEL_PELTO = 20031,
        IDC_MODEL_PELTO2 = 20032,
        IDC_MODEL_WEXA = 20033,
    };

    explicit CSelectModelDialog(HWND parent = nullptr);

    // Starts on the first model: sets the index to 0 and checks its radio
    // button. Returns FALSE when the base initialisation failed.
    BOOL OnInitDialog(BOOL baseInitialised = TRUE);
    void OnCancel() {}

    // WM_COMMAND of the radio buttons: the index changes at the click.
    void OnModelQuenda();
    void OnModelPelto();
    void OnModelPelto2();
    void OnModelWexa();

    // Routes a WM_COMMAND control id to its handler; FALSE for other ids.
    BOOL OnCommand(int controlId);

    // The radio button checked at initialisation (0 when none).
    int CheckedRadio() const { return m_checkedRadio; }
    HWND Parent() const { return m_parent; }

private:
    HWND m_parent;
    int m_checkedRadio = 0;
};
