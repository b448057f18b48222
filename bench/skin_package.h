// What the skinned-control benchmarks start from: the program's compiled-in
// resources, the string library and the generated package, loaded as the
// program loads them. Needs ROVANA_RESOURCE_PACKAGE and ROVANA_STRING_LIBRARY.
#pragma once

#include "platform/base/text.h"
#include "platform/system/resource_strings.h"
#include "recordings/CameraModel.h"
#include "res/ProgramResources.h"
#include "skin/LoadingTextSink.h"
#include "skin/ResStorage.h"

#include <cstdio>

namespace bench {

// False, having said so on stderr for `program`, when the package does not load.
inline bool load_skin_package(ResStorage& store, const char* program)
{
    struct QuietSink final : LoadingTextSink {
        void SetLoadingText(const wchar_t*) override { }
    } loading;
    InstallProgramResources();
    g_hResStrings = LoadLibraryAsDataFile(ROVANA_STRING_LIBRARY);
    SetCameraModel(CAMERA_MODEL_WEXA);
    if (store.Load(platform::from_utf8(ROVANA_RESOURCE_PACKAGE).c_str(), &loading))
        return true;
    std::fprintf(stderr, "%s: the package does not load\n", program);
    return false;
}

} // namespace bench
