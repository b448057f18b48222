#include "app/CZorvikViewerApp.h"

#include "platform/base/trace.h"
#include "platform/framework/app_services.h"
#include "platform/framework/main_view.h"
#include "platform/image/resources.h"
#include "platform/system/files.h"
#include "platform/system/profile.h"
#include "platform/system/resource_strings.h"
#include "platform/system/single_instance.h"
#include "platform/system/user_interaction.h"
#include "recordings/AviIndex.h"
#include "recordings/LogFile.h"

#include <clocale>
#include <cstdio>

namespace {

constexpr UINT IDS_OLE_FAILED = 100;
constexpr UINT IDR_MAINFRAME = 128;
// The size of the video surface every renderer is made with.
constexpr int kSurfaceWidth = 1920;
constexpr int kSurfaceHeight = 1080;
// Exit code of a start that cannot go on (library, package, display).
constexpr int kExitFailure = 1;

} // namespace

CZorvikViewerApp::CZorvikViewerApp(AppOptions options)
    : m_options(std::move(options))
{
    // The user's language for texts, but numbers written for machines (the
    // map's coordinates, registry values) keep the C locale's '.'.
    std::setlocale(LC_ALL, "");
    std::setlocale(LC_NUMERIC, "C");
    StoreScreenMetrics();
    g_nMonitorLeft = 0;
    g_nMonitorTop = 0;
    g_nSurfaceBaseWidth = kSurfaceWidth;
    g_nSurfaceBaseHeight = kSurfaceHeight;
}

CZorvikViewerApp::~CZorvikViewerApp()
{
    // Last: no window that could load a text is left.
    platform::close_string_library();
}

BOOL CZorvikViewerApp::InitInstance()
{
    INITCOMMONCONTROLSEX controls;
    controls.dwICC = ICC_WIN95_CLASSES;
    InitCommonControlsEx(&controls);
    CWinApp::InitInstance();
    if (!AfxOleInit()) {
        MessageBox(nullptr, platform::load_program_string(IDS_OLE_FAILED), L"Rovana", MB_OK);
        m_nExitCode = kExitFailure;
        return FALSE;
    }
    AfxEnableControlContainer();

    const std::wstring folder = m_options.instance_folder.empty() ? platform::runtime_folder() : m_options.instance_folder;
    m_instance = std::make_unique<platform::SingleInstance>(folder);
    if (m_instance->start() == platform::SingleInstance::Start::raised_other) {
        if (!m_options.open_path.empty())
            std::fprintf(stderr, "%s\n", kPathNotPassedOn);
        m_nExitCode = 0;
        return FALSE;
    }

    SetRegistryKey(L"Rovana");
    SetProfileName(platform::load_program_string(IDR_MAINFRAME).c_str());
    const bool strings = m_options.string_library_folder.empty()
        ? platform::open_string_library()
        : platform::open_string_library(m_options.string_library_folder);
    if (!strings) {
        m_nExitCode = kExitFailure;
        return FALSE;
    }

    m_frame = std::make_unique<CMainFrame>(m_options.services);
    m_pMainWnd = m_frame.get();
    CWnd::s_pMainWnd = m_frame.get();
    m_frame->LoadFrame(IDR_MAINFRAME, WS_OVERLAPPEDWINDOW | FWS_ADDTOTITLE);
    if (!m_frame->m_hWnd) {
        // The view refused (the package): its box has been shown; nothing more.
        m_nExitCode = kExitFailure;
        return FALSE;
    }
    m_frame->ShowWindow(SW_SHOW);
    m_frame->UpdateWindow();
    // A format that did not finish last time: its card's files are said, or offered back.
    m_frame->GetView().GetSettingsEditor().OfferUnfinishedRestore(true);

    // Only now, with a frame to raise, does this copy answer a later start.
    if (m_instance->is_first()) {
        HWND frame = m_frame->m_hWnd;
        m_instance->listen([frame] { PostMessage(frame, WM_RAISE_FRAME, 0, 0); });
    }
    if (!m_options.open_path.empty()) {
        auto info = platform::file_info(m_options.open_path);
        const bool folder = info && (info->attributes & FILE_ATTRIBUTE_DIRECTORY);
        // The path lives in the options for the whole run, so the posted pointer stays valid.
        PostToMainView(folder ? WM_OPEN_FOLDER : WM_OPEN_RECFILE, 0,
            reinterpret_cast<LPARAM>(m_options.open_path.c_str()));
    }
    CloseLogFile();
    return TRUE;
}

int CZorvikViewerApp::ExitInstance()
{
    if (m_instance)
        m_instance->stop();
    if (m_frame && m_frame->m_hWnd)
        m_frame->DestroyWindow();
    m_frame.reset();
    m_pMainWnd = nullptr;
    CWnd::s_pMainWnd = nullptr;
    g_hMainView = nullptr;
    FreeAviIndex();
    return CWinApp::ExitInstance();
}
