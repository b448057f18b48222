#include "skin/DroppedPaths.h"

#include "platform/base/text.h"
#include "platform/framework/main_view.h"

#include <filesystem>

namespace {
// Characters read of each dropped path, terminator included.
constexpr UINT DROP_PATH_CHARS = 1024;
} // namespace

void SendDroppedPathsToMainView(HDROP hDropInfo)
{
    const UINT count = ::DragQueryFile(hDropInfo, 0xFFFFFFFF, nullptr, 0);
    for (UINT i = 0; i < count; ++i) {
        wchar_t path[DROP_PATH_CHARS] = {};
        ::DragQueryFile(hDropInfo, i, path, DROP_PATH_CHARS);
        std::error_code error;
        // The native bytes of the name, whatever their encoding.
        const auto status = std::filesystem::status(std::filesystem::path(platform::to_utf8(path)), error);
        if (error)
            continue;
        if (status.type() == std::filesystem::file_type::directory)
            SendToMainView(WM_OPEN_FOLDER, 0, reinterpret_cast<LPARAM>(path));
        else if (status.type() == std::filesystem::file_type::regular)
            SendToMainView(WM_OPEN_RECFILE, 0, reinterpret_cast<LPARAM>(path));
    }
}
