#include "skin/ResourcePackage.h"

#include "platform/base/text.h"
#include "platform/system/user_interaction.h"
#include "skin/ResStorage.h"
#include "zip/ZipBaseException.h"

#include <exception>

namespace {

constexpr const wchar_t* kCaption = L"Rovana";

} // namespace

bool LoadResourcePackage(ResStorage& store, const wchar_t* packagePath, LoadingTextSink& view)
{
    try {
        if (store.Load(packagePath, &view))
            return true;
        MessageBox(nullptr, kResourceDamagedText, kCaption, MB_OK);
    } catch (const CZipBaseException& e) {
        MessageBox(nullptr, e.GetErrorDescription(), kCaption, MB_OK);
    } catch (const std::exception& e) {
        MessageBox(nullptr, platform::from_utf8(e.what()), kCaption, MB_OK);
    }
    return false;
}
