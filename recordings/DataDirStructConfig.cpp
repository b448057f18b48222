// The camera's configuration records held by the catalogue, for the settings
// editor: where the file lies on a card, loading it, reading and changing
// values, and writing it back.
#include "recordings/DataDirStruct.h"

#include "recordings/CameraModel.h"
#include "recordings/FileIo.h"
#include "platform/system/resource_strings.h"
#include "strings/program_text_ids.h"
#include "strings/string_ids.h"

#include "platform/base/text.h"

#include <algorithm>
#include <cerrno>

namespace {

// Keys and values cross into the key file as at most this many bytes.
constexpr size_t kAnsiMax = 1023;

std::string ToAnsi(const wchar_t* text)
{
    return platform::utf8_cut_to(platform::to_utf8(text ? text : L""), kAnsiMax);
}

} // namespace

std::wstring DataDirStruct::GetConfigPath()
{
    return IsNonWexaModel() ? L"/Parameter/config.txt" : L"/config.txt";
}

recordings::KeyFile DataDirStruct::ConfigFileOf(const std::wstring& path)
{
    const std::wstring onCard = GetConfigPath();
    if (path.size() > onCard.size() && path.ends_with(onCard))
        return { path.substr(0, path.size() - onCard.size()), onCard.substr(1) };
    return path;
}

std::vector<CIniFile::Record> DataDirStruct::ReadConfigRecords(const std::wstring& path, bool* shown) const
{
    std::vector<CIniFile::Record> records = CIniFile::GetSection("", ConfigFileOf(path), m_language);
    const int error = errno;
    // Nothing there, or the user declined a bad check byte: nothing to explain.
    const bool refused = records.empty() && error != ENOENT && error != ENOTDIR && error != ECANCELED;
    if (refused)
        ShowMessage(IDS_FILE_NOT_READ,
            LoadFailureText(IDS_FILE_NOT_READ, m_language, path, recordings::KeyFileFailureReason(ConfigFileOf(path), error, m_language)));
    if (shown)
        *shown = refused;
    return records;
}

bool DataDirStruct::TryLoadConfigFile(const wchar_t* path)
{
    if (!path)
        return false;
    bool shown = false;
    std::vector<CIniFile::Record> records = ReadConfigRecords(path, &shown);
    if (records.empty()) {
        if (!shown)
            ShowMessage(0, std::wstring(L"Config file is incorrect.\nCurrnet model is ") + CameraModelName(GetCameraModel()) + L".");
        return false;
    }
    m_configRecords = std::move(records);
    m_configPath = path;
    return true;
}

int DataDirStruct::LoadConfigFile(const wchar_t* path)
{
    if (!path)
        return 0;
    TryLoadConfigFile(path);
    return 1;
}

int DataDirStruct::SetKeyList(std::vector<CIniFile::Record> records)
{
    m_configRecords = std::move(records);
    return 1;
}

void DataDirStruct::GetConfigValue(const wchar_t* key, wchar_t* value) const
{
    if (!value)
        return;
    std::wstring text = platform::from_utf8(CIniFile::GetValue(ToAnsi(key), "", m_configRecords));
    size_t n = std::min(text.size(), static_cast<size_t>(kConfigValueCapacity - 1));
    std::copy_n(text.begin(), n, value);
    value[n] = L'\0';
}

bool DataDirStruct::SetConfigValue(const wchar_t* key, const wchar_t* value)
{
    const std::string name = ToAnsi(key);
    const std::string text = ToAnsi(value);
    const auto held = std::find_if(m_configRecords.begin(), m_configRecords.end(), CIniFile::SectionKeyMatch { "", name });
    // A new key goes after the last one held, where the save adds it to the
    // file, so the list reads in the file's order.
    const auto last = std::find_if(m_configRecords.rbegin(), m_configRecords.rend(),
        [](const CIniFile::Record& r) { return r.section.empty(); });
    if (held != m_configRecords.end() || name.empty() || last == m_configRecords.rend())
        return CIniFile::SetValue(name, text, "", m_configRecords);
    m_configRecords.insert(last.base(), CIniFile::Record { {}, ' ', "", name, text });
    return true;
}

int DataDirStruct::SaveConfigFile()
{
    if (m_configPath.empty())
        return 0;
    // Only the held keys change: sections, comments and keys the editor does not know stay as they are.
    if (CIniFile::MergeIntoFile(ConfigFileOf(m_configPath), m_configRecords))
        return 1;
    const int error = errno;
    // Only a family-B file that is not there (that writer never makes one) is
    // the library's "missing file" message; any other failure names its reason.
    if (error != ENOENT || IsNonWexaModel()) {
        ShowMessage(IDS_FILE_NOT_SAVED, LoadFailureText(IDS_FILE_NOT_SAVED, m_language, m_configPath,
                                            recordings::KeyFileFailureReason(ConfigFileOf(m_configPath), error, m_language)));
        return 0;
    }
    // The translated text is never used as a format: its "%s" is replaced as plain text.
    std::wstring text = LoadString(g_hResStrings, IDS_SD_FILE_MISSING, m_language);
    if (size_t at = text.find(L"%s"); at != std::wstring::npos)
        text.replace(at, 2, m_configPath);
    ShowMessage(IDS_SD_FILE_MISSING, text);
    return 0;
}

void DataDirStruct::SetPath(const wchar_t* path) { m_configPath = path ? path : L""; }

const wchar_t* DataDirStruct::GetFolderPath() const { return m_configPath.empty() ? nullptr : m_configPath.c_str(); }

bool DataDirStruct::AddConfigSection(const wchar_t* section)
{
    return CIniFile::SetValue("", "", ToAnsi(section), m_configRecords);
}
