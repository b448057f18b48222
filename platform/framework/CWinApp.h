// CWinApp: the application object. AfxWinMain runs its InitInstance, then the
// message loop until WM_QUIT, then ExitInstance, and returns the exit code.
// The program derives one class and makes one object of it. UI thread only.
//
//     class CMyApp : public CWinApp {
//         BOOL InitInstance() override;   // FALSE ends the process before the loop
//         int ExitInstance() override;    // last word before exit; returns the code
//     };
//     int main() { CMyApp app; return AfxWinMain(app); }
#pragma once

#include "platform/window/cwnd.h"

class CWinApp : public CCmdTarget {
public:
    CWinApp();
    ~CWinApp() override;
    CWinApp(const CWinApp&) = delete;
    CWinApp& operator=(const CWinApp&) = delete;

    virtual BOOL InitInstance() { return TRUE; }
    // The message loop until WM_QUIT; its code becomes m_nExitCode. Returns ExitInstance().
    virtual int Run();
    // Returns m_nExitCode.
    virtual int ExitInstance() { return m_nExitCode; }

    // Names the registry key of the application profile (platform/system/profile.h).
    void SetRegistryKey(const wchar_t* key);

    // The main window: its destruction ends the message loop.
    CWnd* m_pMainWnd = nullptr;
    // What the process returns: the loop's WM_QUIT code, or what InitInstance set before failing.
    int m_nExitCode = 0;
};

// The one application object, null outside its lifetime.
CWinApp* AfxGetApp();
// InitInstance, then (when it succeeded) Run; otherwise ExitInstance. The process's exit code.
int AfxWinMain(CWinApp& app);
