// How recordings reach the view: a card or folder, single files, a camera
// configuration, and a camera card reader announced when it is plugged in.
#include "app/CChildView.h"

#include "platform/base/text.h"
#include "platform/system/files.h"

BOOL CChildView::OpenPath(const wchar_t* path, int)
{
    m_log.push_back("CChildView.OpenPath(" + platform::to_utf8(path ? path : L"") + ")");
    auto info = path && *path ? platform::file_info(path) : std::nullopt;
    return info && (info->attributes & FILE_ATTRIBUTE_DIRECTORY);
}

void CChildView::OnOpenDirectory() { }

void CChildView::OnOpenFile() { }

void CChildView::OpenCameraConfig() { }

LRESULT CChildView::OnOpenFolder(WPARAM, LPARAM lParam)
{
    const auto* path = reinterpret_cast<const wchar_t*>(lParam);
    m_log.push_back("OnOpenFolder(" + platform::to_utf8(path ? path : L"") + ")");
    return 0;
}

LRESULT CChildView::OnOpenRecFile(WPARAM, LPARAM lParam)
{
    const auto* path = reinterpret_cast<const wchar_t*>(lParam);
    m_log.push_back("OnOpenRecFile(" + platform::to_utf8(path ? path : L"") + ")");
    return 0;
}

LRESULT CChildView::OnVolumeArrived(WPARAM letter, LPARAM)
{
    m_log.push_back(std::string("OnVolumeArrived(") + static_cast<char>(letter) + ")");
    return 0;
}

LRESULT CChildView::OnVolumeRemoved(WPARAM letter, LPARAM)
{
    m_log.push_back(std::string("OnVolumeRemoved(") + static_cast<char>(letter) + ")");
    return 0;
}

LRESULT CChildView::OnNotifierClicked(WPARAM, LPARAM) { return 0; }

void CChildView::OnOpenDriveTimer() { }
