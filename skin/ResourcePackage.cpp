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
    std::wstring text;
    try {
        if (store.Load(packagePath, &view))
            return true;
        text = store.GetLoadFailure().empty() ? kResourceDamagedText : store.GetLoadFailure();
    } catch (const CZipBaseException& e) {
        text = e.GetErrorDescription();
    } catch (const std::exception& e) {
        text = platform::from_utf8(e.what());
    }
    view.BeforeLoadFailureBox();
    MessageBox(nullptr, text, kCaption, MB_OK);
    return false;
}
