#include "app/StandIns.h"

#include "platform/base/text.h"
#include "platform/gdi/gdi.h"
#include "platform/image/resources.h"
#include "platform/window/standard_controls.h"

namespace {

// Any small blank pop-up: the stand-ins show nothing of their own.
const DialogTemplate& blank_panel_template()
{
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

int MapBGDlg::MoveTo(double latitude, double longitude)
{
    RunScript(platform::format("javascript:MoveTo(%f, %f);", latitude, longitude));
    return 1;
}

void MapBGDlg::ShowNotice(int n)
{
    RunScript(n == 0 ? "javascript:ShowNotice(true);" : n == 1 ? "javascript:ShowNotice(false);" : "");
}

void MapBGDlg::RunScript(std::string script)
{
    if (m_scripts.size() == 256)
        m_scripts.pop_front();
    m_scripts.push_back(std::move(script));
}

StandInPanel::StandInPanel(const char* name, CallLog& log)
    : m_name(name)
    , m_log(log)
{
}

BOOL StandInPanel::CreatePanel(UINT id, CWnd* parent)
{
    Log("Create(" + std::to_string(id) + ")");
    if (!platform::find_dialog_template(id))
        platform::register_dialog_template(id, blank_panel_template());
    return Create(id, parent);
}

SlidingPanelStandIn::SlidingPanelStandIn(const char* name, CallLog& log, eComponentID component)
    : m_name(name)
    , m_log(log)
    , m_component(component)
{
}

BOOL SlidingPanelStandIn::CreatePanel(UINT id, CWnd* parent)
{
    Log("Create(" + std::to_string(id) + ")");
    if (!platform::find_dialog_template(id))
        platform::register_dialog_template(id, blank_panel_template());
    return Create(id, parent);
}

void SlidingPanelStandIn::Log(const std::string& call) { m_log.push_back(std::string(m_name) + "." + call); }

void SlidingPanelStandIn::ShowPanel(int nCmdShow)
{
    Log(nCmdShow == SW_HIDE ? "Hide" : "Show");
    ShowWindow(nCmdShow);
}

void SlidingPanelStandIn::SetResStorage(ResStorage* store)
{
    m_store = store;
    Log("SetResStorage");
}

void SlidingPanelStandIn::CreateSkinControls()
{
    Log("CreateSkinControls");
    if (!m_store || !m_hWnd)
        return;
    const CRect size = m_store->GetRect(m_component, RECT {});
    SetWindowPos(nullptr, 0, 0, size.Width(), size.Height(), SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void StandInPanel::Log(const std::string& call) { m_log.push_back(std::string(m_name) + "." + call); }

void StandInPanel::ShowPanel(int nCmdShow)
{
    Log(nCmdShow == SW_HIDE ? "Hide" : "Show");
    ShowWindow(nCmdShow);
}

