#include "skin/DroppedPaths.h"

#include "platform/base/text.h"
#include "platform/framework/main_view.h"

#include <filesystem>
#include <string>

void SendDroppedPathsToMainView(HDROP hDropInfo)
{
    const UINT count = ::DragQueryFile(hDropInfo, 0xFFFFFFFF, nullptr, 0);
    for (UINT i = 0; i < count; ++i) {
        // Whole paths, however long: a path cut short could name another file or folder.
        const UINT length = ::DragQueryFile(hDropInfo, i, nullptr, 0);
        std::wstring path(static_cast<std::size_t>(length) + 1, L'\0');
        path.resize(::DragQueryFile(hDropInfo, i, path.data(), length + 1));
        // A NUL inside would end the name early for the system, naming another file.
        if (path.empty() || path.find(L'\0') != std::wstring::npos)
            continue;
        std::error_code error;
        // The native bytes of the name, whatever their encoding.
        const auto status = std::filesystem::status(std::filesystem::path(platform::to_utf8(path)), error);
        if (error)
            continue;
        const auto param = reinterpret_cast<LPARAM>(path.c_str());
        if (status.type() == std::filesystem::file_type::directory)
            SendToMainView(WM_OPEN_FOLDER, 0, param);
        else if (status.type() == std::filesystem::file_type::regular)
            SendToMainView(WM_OPEN_RECFILE, 0, param);
    }
}
