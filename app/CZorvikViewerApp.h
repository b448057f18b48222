// CZorvikViewerApp: the application object. One copy per user, the string
// library mapped for the whole run, the main frame created and shown, and at
// exit the frame, the shared AVI index and (last) the string library released.
// UI thread only.
#pragma once

#include "app/CMainFrame.h"
#include "platform/framework/CWinApp.h"

#include <filesystem>
#include <memory>
#include <string>

namespace platform {
class SingleInstance;
}

struct AppOptions {
    ViewServices services;
    // A folder or file to open once the view exists, as if dropped on it; empty: none.
    std::wstring open_path;
    // Where Kelvaro_Res.so is looked for; empty: the program's own folder.
    std::filesystem::path string_library_folder;
    // Where the single-instance lock and socket live; empty: platform::runtime_folder().
    std::wstring instance_folder;
};

class CZorvikViewerApp : public CWinApp {
public:
    explicit CZorvikViewerApp(AppOptions options = {});
    ~CZorvikViewerApp() override;

    BOOL InitInstance() override;
    int ExitInstance() override;
    // The frame once made; null before InitInstance or after ExitInstance.
    CMainFrame* GetMainFrame() const { return m_frame.get(); }

private:
    AppOptions m_options;
    std::unique_ptr<platform::SingleInstance> m_instance;
    std::unique_ptr<CMainFrame> m_frame;
};

// The answer a second start gives on stderr when it was handed a path it cannot pass on.
inline constexpr const char* kPathNotPassedOn = "Rovana: another copy is running; the path was not passed on to it";
