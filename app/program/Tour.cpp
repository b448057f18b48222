#include "app/program/Tour.h"

#include "app/CZorvikViewerApp.h"
#include "platform/testing/headless.h"
#include "platform/window/pump.h"

#include <cstdio>

namespace {

bool shot(CZorvikViewerApp& app, const std::filesystem::path& folder, const std::string& name,
    std::vector<std::string>& written)
{
    platform::run_until_idle();
    const auto file = folder / name;
    if (!platform::headless::save_png(platform::headless::capture_window(app.GetMainFrame()->m_hWnd), file)) {
        std::fprintf(stderr, "Rovana: cannot write %s\n", file.c_str());
        return false;
    }
    written.push_back(name);
    return true;
}

} // namespace

std::vector<std::string> RunTour(CZorvikViewerApp& app, const std::filesystem::path& folder)
{
    std::vector<std::string> written;
    if (!app.GetMainFrame() || !shot(app, folder, "01-start.png", written))
        return {};
    return written;
}
