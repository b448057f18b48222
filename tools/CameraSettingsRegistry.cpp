// The viewer's display settings in the registry: read after every load,
// written after every save and whenever the speed unit changes.
#include "tools/CameraSettings.h"

#include "platform/base/text.h"
#include "platform/system/registry.h"
#include "platform/system/user_interaction.h"

#include <cerrno>
#include <cmath>
#include <optional>
#include <utility>
#include <vector>

namespace {

constexpr const wchar_t* kSettingsKey = L"SOFTWARE\\Rovana\\conf";
constexpr const wchar_t* kWriteError = L"Err OnRegWriteString";
// Windows reads these values into 256 bytes, 128 of its 2-byte characters; a
// character takes 4 bytes here, so the buffer is sized by characters.
constexpr DWORD kQueryCharacters = 128;

class OpenKey {
public:
    OpenKey()
    {
        if (RegCreateKeyExW(HKEY_CURRENT_USER, kSettingsKey, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS,
                nullptr, &m_key, nullptr)
            != ERROR_SUCCESS)
            m_key = nullptr;
    }
    ~OpenKey()
    {
        if (m_key)
            RegCloseKey(m_key);
    }
    OpenKey(const OpenKey&) = delete;
    OpenKey& operator=(const OpenKey&) = delete;
    HKEY get() const { return m_key; }

private:
    HKEY m_key = nullptr;
};

// The value's text, up to a terminating zero when it has one; nullopt when
// the query fails (missing, too long for the buffer).
std::optional<std::wstring> Query(HKEY key, const wchar_t* name)
{
    wchar_t buffer[kQueryCharacters] = {};
    DWORD size = sizeof buffer;
    DWORD type = 0;
    if (RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(buffer), &size) != ERROR_SUCCESS)
        return std::nullopt;
    std::wstring text(buffer, std::min<DWORD>(size / sizeof(wchar_t), kQueryCharacters));
    if (size_t zero = text.find(L'\0'); zero != std::wstring::npos)
        text.resize(zero);
    return text;
}

} // namespace

void CameraSettings::LoadRegistrySettings()
{
    OpenKey key;
    if (!key.get())
        return;
    std::optional<std::wstring> sync = Query(key.get(), L"RearCamSync");
    if (!sync || sync->empty())
        sync = L"0.0";
    // Read in the C locale; a text that is no number, or no finite one, is 0.
    const float offset = static_cast<float>(_wtof(sync->c_str()));
    rearCamSync = std::isfinite(offset) ? offset : 0.0f;
    rearCamSyncText = *sync;
    const std::optional<std::wstring> language = Query(key.get(), L"LanguageID");
    languageIndex = language ? _wtoi(language->c_str()) : -1;
    SetUnitOfSpeed(Query(key.get(), L"UnitOfSpeed").value_or(L"0").c_str());
    SetNumberOfChannel(Query(key.get(), L"NumberOfChannel").value_or(L"2").c_str());
    Set1ChannelDisplay(Query(key.get(), L"1ChannelDisplay").value_or(L"0").c_str());
}

bool CameraSettings::SaveRegistrySettings(HWND owner)
{
    // "%.1f" and "%d" in the C locale, whatever the user's locale says. One
    // write of the settings file: a crash or a full disk keeps all five of
    // one save, never some of this save beside some of the last.
    const std::vector<std::pair<std::wstring, std::wstring>> values {
        { L"RearCamSync", platform::format(L"%.1f", static_cast<double>(rearCamSync)) },
        { L"LanguageID", platform::format(L"%d", languageIndex) },
        { L"UnitOfSpeed", platform::format(L"%d", unitOfSpeed) },
        { L"NumberOfChannel", platform::format(L"%d", numberOfChannel) },
        { L"1ChannelDisplay", platform::format(L"%d", oneChannelDisplay) },
    };
    if (platform::write_registry_texts(kSettingsKey, values))
        return true;
    const int error = errno;
    MessageBox(owner, std::wstring(kWriteError) + L"\n" + platform::registry_file() + L"\n" + platform::errno_text(error),
        L"", MB_OK);
    return false;
}

void CameraSettings::StepRearCamSync(bool forward)
{
    rearCamSync = forward ? rearCamSync + 0.1f : rearCamSync - 0.1f;
    rearCamSyncText = platform::format(L"%.1f", static_cast<double>(rearCamSync));
}

void CameraSettings::SetUnitOfSpeed(const wchar_t* text) { unitOfSpeed = _wtoi(text); }
void CameraSettings::SetNumberOfChannel(const wchar_t* text) { numberOfChannel = _wtoi(text); }
void CameraSettings::Set1ChannelDisplay(const wchar_t* text) { oneChannelDisplay = _wtoi(text); }
