/*
 * Registers the first application object constructed as the one AfxGetApp returns, and runs the
 * program in order: InitInstance, then the loop, then ExitInstance.
 */
#include "platform/framework/CWinApp.h"

#include "platform/base/trace.h"
#include "platform/system/profile.h"
#include "platform/window/pump.h"

namespace {

CWinApp* g_app = nullptr;

} // namespace

CWinApp::CWinApp()
{
    if (g_app)
        platform::trace("a second application object; the first stays AfxGetApp()\n");
    else
        g_app = this;
}

CWinApp::~CWinApp()
{
    // Only the registered object clears the pointer, so destroying a second object leaves the
    // first reachable.
    if (g_app == this)
        g_app = nullptr;
}

int CWinApp::Run()
{
    m_nExitCode = platform::run_message_loop();
    return ExitInstance();
}

void CWinApp::SetRegistryKey(const wchar_t* key) { ::SetRegistryKey(key); }

CWinApp* AfxGetApp() { return g_app; }

int AfxWinMain(CWinApp& app)
{
    if (!app.InitInstance())
        return app.ExitInstance();
    return app.Run();
}
