#include "skin/ResourcePackage.h"

#include "platform/base/text.h"
#include "platform/system/user_interaction.h"
#include "skin/ResStorage.h"
#include "zip/ZipFileException.h"

#include <exception>

namespace {

constexpr const wchar_t* kCaption = L"Rovana";

} // namespace

bool LoadResourcePackage(ResStorage& store, const wchar_t* packagePath, LoadingTextSink& view)
{
    std::wstring text;
    // A file exception names its own file; every other text gets the
    // package's path on a line of its own, so the user knows which file to mend.
    bool named = false;
    try {
        if (store.Load(packagePath, &view))
            return true;
        // A temp folder that refused the store's file is not the package's
        // fault: the store's text names the folder, and the package's path
        // would point the user at the wrong file.
        named = !store.GetLoadFailure().empty();
        text = named ? store.GetLoadFailure() : kResourceDamagedText;
    } catch (const CZipFileException& e) {
        text = e.GetErrorDescription();
        named = true;
    } catch (const CZipBaseException& e) {
        text = e.GetErrorDescription();
    } catch (const std::exception& e) {
        text = platform::from_utf8(e.what());
    }
    if (!named)
        text += L"\n" + std::wstring(packagePath ? packagePath : L"");
    view.BeforeLoadFailureBox();
    MessageBox(nullptr, text, kCaption, MB_OK);
    return false;
}
