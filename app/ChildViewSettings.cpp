// What the settings editor asks of the view, forwarded to the view's own
// operations. UI thread only.
#include "app/CChildView.h"

#include "platform/base/text.h"

#include <sys/stat.h>

void CChildView::SettingsViewLink::OnOpenDirectory() { m_view.OnOpenDirectory(); }

void CChildView::SettingsViewLink::OpenCameraConfig()
{
    m_view.OpenCameraConfig();
    if (m_view.m_dataDir.GetFolderPath() || m_view.m_drivePath.empty())
        return;
    // The folder just prepared is no card the scan knows (it has no
    // recordings folders yet), and its configuration file is empty: the
    // editor's save fills that file.
    const std::wstring config = m_view.m_drivePath + DataDirStruct::GetConfigPath();
    struct stat st {};
    if (::stat(platform::to_utf8(config).c_str(), &st) == 0 && S_ISREG(st.st_mode))
        m_view.m_dataDir.SetPath(config.c_str());
}

void CChildView::SettingsViewLink::Set1ChannelDisplay(int mode) { m_view.Set1ChannelDisplay(mode); }
void CChildView::SettingsViewLink::SetNumberOfChannel(int n) { m_view.SetNumberOfChannel(n); }
void CChildView::SettingsViewLink::Relayout() { m_view.Relayout(); }
void CChildView::SettingsViewLink::Stop(int keepRow, int force) { m_view.Stop(keepRow, force); }
void CChildView::SettingsViewLink::Play() { m_view.Play(); }
void CChildView::SettingsViewLink::SetSpeedUnit(int unit) { m_view.SetSpeedUnit(unit); }
