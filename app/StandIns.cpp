#include "app/StandIns.h"

#include "platform/base/text.h"
#include "platform/gdi/gdi.h"
#include "platform/image/resources.h"
#include "platform/system/registry.h"
#include "platform/system/volumes.h"
#include "platform/window/standard_controls.h"
#include "recordings/DataDirStruct.h"

#include <charconv>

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

// A display setting of the registry as a decimal number; `fallback` when missing or not a number.
int registry_setting(const wchar_t* name, int fallback)
{
    auto text = platform::read_registry_text(L"SOFTWARE\\Rovana\\conf", name);
    if (!text)
        return fallback;
    const std::string narrow = platform::to_utf8(*text);
    int value = 0;
    auto [end, error] = std::from_chars(narrow.data(), narrow.data() + narrow.size(), value);
    return error == std::errc() && end == narrow.data() + narrow.size() ? value : fallback;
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
    if (!platform::find_dialog_template(id))
        platform::register_dialog_template(id, blank_panel_template());
    return Create(id, parent);
}

void StandInPanel::Log(const std::string& call) { m_log.push_back(std::string(m_name) + "." + call); }

void StandInPanel::ShowPanel(int nCmdShow)
{
    Log(nCmdShow == SW_HIDE ? "Hide" : "Show");
    ShowWindow(nCmdShow);
}

void OptDlg::SetResStorage(ResStorage* store)
{
    m_store = store;
    Log("SetResStorage");
}

void OptDlg::SetDataDir(DataDirStruct* catalogue, void*)
{
    m_catalogue = catalogue;
    Log("SetDataDir");
}

void OptDlg::LoadRegistrySettings()
{
    Log("LoadRegistrySettings");
    m_unitOfSpeed = registry_setting(L"UnitOfSpeed", 0);
    m_numberOfChannel = registry_setting(L"NumberOfChannel", 2);
    m_oneChannelDisplay = registry_setting(L"1ChannelDisplay", 0);
}

void OptDlg::UseDefaultConfig()
{
    Log("UseDefaultConfig");
    if (m_catalogue && m_store)
        m_catalogue->SetKeyList(m_store->GetDefaultConfig());
}

void PlaybackControlDialog::SetScrollTargets(HWND position, HWND volume, HWND speed)
{
    Log(std::string("SetScrollTargets(") + (position && volume && speed ? "3 sliders" : "missing sliders") + ")");
}

int ScanRemovableUsbDrives(platform::VolumeTable& volumes, const ResStorage& store, int* vendorIds, int* productIds)
{
    int found = 0;
    for (const platform::Volume& volume : volumes.volumes()) {
        const int drive = volume.letter - L'A';
        if (!volume.usb || drive < 0 || drive >= 26)
            continue;
        vendorIds[drive] = volume.vendor_id;
        productIds[drive] = volume.product_id;
        if (store.FindDevice(volume.vendor_id, volume.product_id))
            found = 1;
    }
    return found;
}
