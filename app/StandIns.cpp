#include "app/StandIns.h"

#include "platform/base/text.h"
#include "platform/gdi/gdi.h"
#include "platform/image/resources.h"
#include "platform/window/standard_controls.h"

namespace {

// Any small blank pop-up: the stand-ins show nothing of their own.
const DialogTemplate& blank_panel_template()
{
    // The immediately invoked lambda builds the template once; later calls return the same object.
    static const DialogTemplate tmpl = [] {
        DialogTemplate t;
        t.style = WS_POPUP | WS_BORDER;
        t.cx = 120;
        t.cy = 60;
        return t;
    }();
    return tmpl;
}

} // namespace

StandInPanel::StandInPanel(const char* name, CallLog& log)
    : m_name(name)
    , m_log(log)
{
}

BOOL StandInPanel::CreatePanel(UINT id, CWnd* parent)
{
    Log("Create(" + std::to_string(id) + ")");
    // An id that already has a template keeps it.
    if (!platform::find_dialog_template(id))
        platform::register_dialog_template(id, blank_panel_template());
    return Create(id, parent);
}

// For example, name "OptDlg" and call "Show" give "OptDlg.Show".
void StandInPanel::Log(const std::string& call) { m_log.push_back(std::string(m_name) + "." + call); }

void StandInPanel::ShowPanel(int nCmdShow)
{
    Log(nCmdShow == SW_HIDE ? "Hide" : "Show");
    ShowWindow(nCmdShow);
}

