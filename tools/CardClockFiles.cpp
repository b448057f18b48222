#include "tools/CardClockFiles.h"

#include "recordings/DataDirStruct.h"

#include "platform/base/text.h"

namespace {

// The camera reads its clock files into a buffer of this many bytes.
constexpr size_t kClockFileMax = 1023;
constexpr std::wstring_view kConfigName = L"config.txt";

std::tm LocalTime(std::time_t when)
{
    std::tm local {};
    localtime_r(&when, &local);
    return local;
}

} // namespace

std::wstring MakeClockText(std::time_t when)
{
    const std::tm t = LocalTime(when);
    return platform::format(L"%4d %02d %02d %02d %02d %02d", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_hour,
        t.tm_min, t.tm_sec);
}

std::wstring MakeFormatTimeText(std::time_t when)
{
    const std::tm t = LocalTime(when);
    return platform::format(L"Format Time=%04d%02d%02d%02d%02d%02d", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday,
        t.tm_hour, t.tm_min, t.tm_sec);
}

std::wstring ConfigFolderText(const std::wstring& configPath)
{
    // Only a whole last component counts: a folder named "my config.txt files"
    // stays in the path, and the files land beside the configuration file.
    const size_t slash = configPath.rfind(L'/');
    const size_t nameStart = slash == std::wstring::npos ? 0 : slash + 1;
    if (std::wstring_view(configPath).substr(nameStart) == kConfigName)
        return configPath.substr(0, nameStart);
    return configPath;
}

CardFile ClockFileBeside(const std::wstring& configPath, const std::wstring& name)
{
    const recordings::KeyFile config = DataDirStruct::ConfigFileOf(configPath);
    return { config.root, ConfigFolderText(config.relative) + name };
}

bool WriteClockFile(const CardFile& file, const std::wstring& text)
{
    return WriteBufferToFile(file, platform::utf8_cut_to(platform::to_utf8(text), kClockFileMax));
}
