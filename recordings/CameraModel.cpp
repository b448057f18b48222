/*
 * Keeps the camera-model index in one atomic integer and derives from it the family test that the
 * file-name rules consult: family A holds the indices below Wexa, family B the rest. The name
 * rules strip the folders with lastComponent and search what remains for three-character tags such
 * as "_F_" or "_D_". The classification and filter calls first stat the whole path, so a missing
 * file reads as 0 or false. Templates let the same helpers serve wide and narrow strings.
 */
#include "recordings/CameraModel.h"

#include "platform/base/text.h"

#include <atomic>
#include <cwctype>
#include <sys/stat.h>

namespace {

// Read by the player's read thread while the user-interface thread may set it.
std::atomic<int> g_cameraModel { CAMERA_MODEL_QUENDA };

// Indexed by CameraModelIndex; CameraModelName range-checks the index before reading it.
const wchar_t* const kModelNames[CAMERA_MODEL_COUNT] = { L"Quenda", L"Pelto", L"Pelto2", L"Wexa/Wexa2" };

template <typename Char>
std::basic_string_view<Char> lastComponent(std::basic_string_view<Char> path)
{
    // Scans backward for the last separator: "D:\Drive/a_F_.avi" yields "a_F_.avi", a path ending
    // in a separator yields an empty name, and one without separators is returned whole.
    for (size_t i = path.size(); i > 0; --i) {
        if (path[i - 1] == Char('/') || path[i - 1] == Char('\\'))
            return path.substr(i);
    }
    return path;
}

template <typename Char>
bool contains(std::basic_string_view<Char> text, const char* tag)
{
    // Reads exactly three characters of `tag`, so every tag passed in must have at least three.
    Char wide[4] = { Char(tag[0]), Char(tag[1]), Char(tag[2]), Char(0) };
    return text.find(wide) != std::basic_string_view<Char>::npos;
}

template <typename Char>
bool isUnmarked(std::basic_string_view<Char> nameOrPath)
{
    if (IsNonWexaModel())
        return false;
    auto name = lastComponent(nameOrPath);
    return !contains(name, "_F_") && !contains(name, "_R_");
}

bool fileExists(std::wstring_view path)
{
    struct stat st {};
    return ::stat(platform::to_utf8(path).c_str(), &st) == 0;
}

} // namespace

int GetCameraModel()
{
    // Relaxed ordering: only the index itself is shared, and no other data is published along with
    // it.
    return g_cameraModel.load(std::memory_order_relaxed);
}

void SetCameraModel(int index)
{
    g_cameraModel.store(index, std::memory_order_relaxed);
}

bool IsNonWexaModel()
{
    return GetCameraModel() < CAMERA_MODEL_WEXA;
}

int SelectDefaultCameraModel()
{
    SetCameraModel(CAMERA_MODEL_WEXA);
    return CAMERA_MODEL_WEXA;
}

const wchar_t* CameraModelName(int index)
{
    if (index < 0 || index >= CAMERA_MODEL_COUNT)
        return L"???";
    return kModelNames[index];
}

bool IsOtherFamilyRecordingName(std::wstring_view nameOrPath)
{
    std::wstring name(lastComponent(nameOrPath));
    // Lowercased first, so ".AVI" and ".Mp4" match; an extension found anywhere in the name
    // counts, as in "clip.mp4.bak".
    for (wchar_t& c : name)
        c = static_cast<wchar_t>(std::towlower(c));
    const auto has = [&](const wchar_t* extension) { return name.find(extension) != std::wstring::npos; };
    return IsNonWexaModel() ? has(L".avi") : has(L".mp4") || has(L".mov");
}

std::wstring_view RecordingFileName(std::wstring_view nameOrPath)
{
    return lastComponent(nameOrPath);
}

std::string_view RecordingFileName(std::string_view nameOrPath)
{
    return lastComponent(nameOrPath);
}

bool IsUnmarkedChannelName(std::wstring_view nameOrPath)
{
    return isUnmarked(nameOrPath);
}

bool IsUnmarkedChannelName(std::string_view nameOrPath)
{
    return isUnmarked(nameOrPath);
}

int ClassifyRecordingName(std::wstring_view nameOrPath, int mode)
{
    if (mode != 1 && mode != 2)
        mode = 1;
    // The stat takes the whole path; the tags come from the file name alone.
    if (!fileExists(nameOrPath))
        return 0;
    auto name = RecordingFileName(nameOrPath);
    if (IsUnmarkedChannelName(nameOrPath)) {
        // Each later tag overwrites the level, so in mode 2 a name with "_D_" and "_Q_" gives 3
        // and one with only "_T_" gives 2; mode 1 passes every test and ends at 3.
        int level = 0;
        if (mode == 1 || contains(name, "_D_"))
            level = 1;
        if (mode == 1 || contains(name, "_T_"))
            level = 2;
        if (mode == 1 || contains(name, "_Q_"))
            level = 3;
        return level;
    }
    return contains(name, mode == 1 ? "_F_" : "_R_") ? 1 : 0;
}

bool MatchChannelTagFilter(std::wstring_view nameOrPath, std::wstring_view filter)
{
    if (!fileExists(nameOrPath) || !IsUnmarkedChannelName(nameOrPath))
        return false;
    auto name = RecordingFileName(nameOrPath);
    // Filters other than exactly "D", "T" or "Q" never match; a "_T_" name matches "D" and "T" but
    // not "Q".
    if (contains(name, "_Q_") && (filter == L"D" || filter == L"T" || filter == L"Q"))
        return true;
    if (contains(name, "_T_") && (filter == L"D" || filter == L"T"))
        return true;
    return contains(name, "_D_") && filter == L"D";
}
