/*
 * Registers the list view and header window classes with their procedures; call_once makes this
 * happen once per process, even with repeated or concurrent calls.
 */
#include "platform/controls/common_controls.h"

#include "platform/controls/list_view.h"
#include "platform/window/window.h"

#include <mutex>

void InitCommonControls()
{
    static std::once_flag registered;
    std::call_once(registered, [] {
        WNDCLASS list_view {};
        // CS_DBLCLKS lets the list view receive double clicks.
        list_view.style = CS_DBLCLKS;
        list_view.lpfnWndProc = &platform::list_view_proc;
        list_view.lpszClassName = L"SysListView32";
        RegisterClass(&list_view);
        WNDCLASS header {};
        header.lpfnWndProc = &platform::header_proc;
        header.lpszClassName = L"SysHeader32";
        RegisterClass(&header);
    });
}
