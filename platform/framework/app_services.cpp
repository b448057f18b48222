/*
 * Implements each start-up call as one that reports success without doing any work, except that
 * InitCommonControlsEx checks its argument.
 */
#include "platform/framework/app_services.h"

#include "platform/controls/common_controls.h"

BOOL InitCommonControlsEx(const INITCOMMONCONTROLSEX* init)
{
    // FALSE for a null pointer or a wrong dwSize; dwICC is not consulted.
    if (!init || init->dwSize != sizeof(INITCOMMONCONTROLSEX))
        return FALSE;
    InitCommonControls();
    return TRUE;
}

BOOL AfxOleInit() { return TRUE; }

void AfxEnableControlContainer() { }

BOOL WTSRegisterSessionNotification(HWND, DWORD) { return TRUE; }

BOOL WTSUnRegisterSessionNotification(HWND) { return TRUE; }
