// RepairWaitDlg: the small window that says a repair is running, a fixed
// text beside the animated GIF 327 of the program's table. The main view
// creates it once, without a parent, and hides it; the repair places, shows
// and hides it. It has no close box: only the repair hides it.
//
// UI thread (the repair's workers reach it through the view). The picture's
// animation thread runs while the window is shown.
#pragma once

#include "platform/window/cdialog.h"
#include "skin/PictureEx.h"

class RepairWaitDlg : public CDialog {
public:
    static constexpr UINT IDD = 326;
    static constexpr int IDC_REPAIR_TEXT = 1006;
    static constexpr int IDC_REPAIR_PICTURE = 1007;
    static constexpr UINT IDR_REPAIR_GIF = 327;

    RepairWaitDlg();

    // Creates the window from template `id` (326) without a parent; hidden.
    // Both trace their step ("ui: RepairWaitDlg.Create(326)", "ui: RepairWaitDlg.Show").
    BOOL CreatePanel(UINT id, CWnd* parent);
    // Shows or hides the window, starting or stopping its animation with it.
    void ShowPanel(int nCmdShow);

    // Binds control 1007 to the picture.
    void DoDataExchange(CDataExchange* pDX) override;
    // Sets the fixed text and starts the animation (an empty frame when GIF 327 is missing).
    BOOL OnInitDialog() override;

    const CPictureEx& GetPicture() const { return m_picture; }

private:
    CPictureEx m_picture;
};
