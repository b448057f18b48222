// The name grammar of both camera families and the scans that build the
// catalogue from a card, a folder or single files.
#include "recordings/DataDirStruct.h"

#include "recordings/CameraModel.h"
#include "recordings/FileIo.h"
#include "platform/system/resource_strings.h"
#include "strings/program_text_ids.h"
#include "strings/string_ids.h"

#include "platform/framework/main_view.h"
#include "platform/base/text.h"

#include <algorithm>
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_set>

namespace {

// Characters of a file name that carry date, time and channel.
constexpr size_t kNameStemLength = 22;
// Index of the channel letter within the stem.
constexpr size_t kChannelIndex = 20;
// Family A writes ".mov" only after a longer type word; an earlier ".mov" is part of the word.
constexpr size_t kFamilyAMovIndex = 29;
// The type word stops at the first '.' after the stem, but never runs longer than this.
constexpr size_t kTypeWordMax = 9;

// Folders of a card, scanned in this order.
constexpr const char* kCardFolders[] = { "Drive", "DriveEvent", "Parking", "ParkingEvent", "Manual" };

std::wstring Lower(std::wstring_view text)
{
    std::wstring out(text);
    for (wchar_t& c : out) {
        if (c >= L'A' && c <= L'Z')
            c = static_cast<wchar_t>(c - L'A' + L'a');
    }
    return out;
}

bool EndsWith(std::wstring_view text, std::wstring_view tail)
{
    return text.size() >= tail.size() && text.substr(text.size() - tail.size()) == tail;
}

// One separator between components and a trailing one: the same folder gives
// the same key whether it was scanned with its card or added alone.
std::wstring FolderWithSeparator(std::wstring_view folder)
{
    std::wstring out;
    out.reserve(folder.size() + 1);
    for (wchar_t c : folder) {
        if (c == L'/' && !out.empty() && out.back() == L'/')
            continue;
        out += c;
    }
    if (out.empty() || out.back() != L'/')
        out += L'/';
    return out;
}

// The name after the last '/' (a backslash is an ordinary character of a name here).
std::wstring_view FileNameOf(std::wstring_view path)
{
    size_t slash = path.rfind(L'/');
    return slash == std::wstring_view::npos ? path : path.substr(slash + 1);
}

// "config.txt" or "*.ini" (any case): taken as the camera's configuration.
bool IsConfigFileName(std::wstring_view name)
{
    const std::wstring lower = Lower(name);
    return lower == L"config.txt" || EndsWith(lower, L".ini");
}

bool IsRegularFile(const std::wstring& path)
{
    struct stat st {};
    return stat(platform::to_utf8(path).c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The index of the channel letter in a file name (after an "R_"/"T_" prefix).
size_t ChannelIndexOf(std::wstring_view name)
{
    bool prefixed = name.size() >= 2 && (name[0] == L'R' || name[0] == L'T') && name[1] == L'_';
    return (prefixed ? 2 : 0) + kChannelIndex;
}

// Regular, visible files of a folder, sorted by their bytes. Decides from the
// directory entry (a stat only for unknown types and links); opens no file.
// False, errno set, when the folder cannot be read.
bool ListFolder(const std::string& folder, std::vector<std::string>& names)
{
    DIR* dir = opendir(folder.c_str());
    if (!dir)
        return false;
    int fd = dirfd(dir);
    while (dirent* entry = readdir(dir)) {
        if (entry->d_name[0] == '.')
            continue; // hidden, "." and ".."
        bool regular = entry->d_type == DT_REG;
        if (entry->d_type == DT_UNKNOWN || entry->d_type == DT_LNK) {
            struct stat st {};
            regular = fstatat(fd, entry->d_name, &st, 0) == 0 && S_ISREG(st.st_mode);
        }
        if (regular)
            names.emplace_back(entry->d_name);
    }
    closedir(dir);
    std::sort(names.begin(), names.end());
    return true;
}

} // namespace

// The regular files of one scanned folder, for rear look-ups without a stat.
struct DataDirStruct::FolderListing {
    std::unordered_set<std::wstring> names;
};

// At most one box of each kind for a folder add.
struct DataDirStruct::MessageOnce {
    bool alreadyAdded = false;
    bool badName = false;
};

std::wstring DataDirStruct::RearNameOf(std::wstring_view name)
{
    size_t at = ChannelIndexOf(name);
    if (at >= name.size() || name[at] != L'F')
        return {};
    std::wstring rear(name);
    rear[at] = L'R';
    return rear;
}

DataDirStruct::Key DataDirStruct::KeyOf(std::wstring_view folder, std::wstring_view name)
{
    std::wstring base = folder.empty() ? std::wstring() : FolderWithSeparator(folder);
    Key key;
    key.reserve(kNameStemLength + base.size() + 3);
    key.append(name.substr(0, kNameStemLength));
    key += L'_';
    key += base;
    key += L"/E";
    return key;
}

DataDirStruct::Key DataDirStruct::KeyOfPath(std::wstring_view path)
{
    std::wstring_view name = FileNameOf(path);
    return KeyOf(path.substr(0, path.size() - name.size()), name);
}

int DataDirStruct::ParseName(const std::wstring& folder, const std::wstring& name, const FolderListing* listing,
    Key* newKey, int* channelOut)
{
    if (name.size() < kNameStemLength)
        return 0;
    std::wstring lower = Lower(name);
    size_t ext;
    if (IsNonWexaModel()) {
        ext = lower.find(L".mov");
        if (ext == std::wstring::npos || ext < kFamilyAMovIndex)
            ext = lower.find(L".mp4");
    } else {
        ext = lower.find(L".avi");
    }
    if (ext == std::wstring::npos || ext < kNameStemLength)
        return 0;

    bool unmarked = IsUnmarkedChannelName(std::wstring_view(name));
    size_t offset = ChannelIndexOf(name) - kChannelIndex;
    std::wstring_view rest = std::wstring_view(name).substr(offset);
    if (rest.size() < kNameStemLength)
        return 0;
    static constexpr size_t kDigits[] = { 0, 1, 2, 3, 5, 6, 8, 9, 11, 12, 14, 15, 17, 18 };
    for (size_t at : kDigits) {
        if (rest[at] < L'0' || rest[at] > L'9')
            return 0;
    }
    auto number = [&](size_t at, size_t digits) {
        int value = 0;
        for (size_t i = 0; i < digits; ++i)
            value = value * 10 + (rest[at + i] - L'0');
        return value;
    };
    wchar_t channel = rest[kChannelIndex];
    size_t wordEnd = std::min({ rest.find(L'.', kNameStemLength), kNameStemLength + kTypeWordMax, rest.size() });
    int type = RecordTypeFromSuffix(platform::to_utf8(rest.substr(kNameStemLength, wordEnd - kNameStemLength)));
    if (type == 0)
        return 0;
    int year = number(0, 4), month = number(5, 2), day = number(8, 2);
    int hour = number(11, 2), minute = number(14, 2), second = number(17, 2);
    if (month > 12 || day > 31 || hour > 23 || minute > 59 || second > 59)
        return 0;
    if (channelOut)
        *channelOut = static_cast<int>(channel);

    Key key = KeyOf(folder, name);

    bool front = unmarked || channel == L'F';
    auto it = m_records.find(key);
    if (it != m_records.end()) {
        if (front) {
            it->second->frontPath = folder + name;
            return 1;
        }
    } else if (front) {
        auto record = std::make_unique<RecFileInfo>();
        record->frontPath = folder + name;
        if (!unmarked) {
            std::wstring rearName = RearNameOf(name);
            bool present = !rearName.empty()
                && (listing ? listing->names.count(rearName) > 0 : IsRegularFile(folder + rearName));
            if (present)
                record->rearPath = folder + rearName;
        }
        record->type = type;
        record->year = year;
        record->month = month;
        record->day = day;
        record->hour = hour;
        record->minute = minute;
        record->second = second;
        auto inserted = m_records.emplace(std::move(key), std::move(record)).first;
        if (newKey)
            *newKey = inserted->first;
    }
    return channel == L'R' ? 2 : type;
}

int DataDirStruct::ParseRecordingFile(const wchar_t* path, Key* newKey)
{
    if (!path)
        return 0;
    std::wstring full(path);
    if (!IsRegularFile(full))
        return 0;
    size_t slash = full.rfind(L'/');
    std::wstring name = slash == std::wstring::npos ? full : full.substr(slash + 1);
    std::wstring folder = slash == std::wstring::npos ? std::wstring() : FolderWithSeparator(full.substr(0, slash + 1));
    if (name.empty() || name[0] == L'.')
        return 0;
    return ParseName(folder, name, nullptr, newKey, nullptr);
}

int DataDirStruct::AddFileOrFolder(const wchar_t* path, CListCtrl* list) { return AddFile(path, list, nullptr); }

int DataDirStruct::AddFile(const wchar_t* path, CListCtrl* list, MessageOnce* once)
{
    if (!path)
        return 0;
    int fd = recordings::OpenRegularFile(platform::to_utf8(path), O_RDONLY);
    if (fd < 0)
        return 0;
    ::close(fd);
    std::wstring_view name = FileNameOf(path);
    if (name == L"." || name == L"..")
        return 0;
    std::wstring lower = Lower(name);
    if (IsConfigFileName(name)) {
        if (TryLoadConfigFile(path))
            SendToMainView(WM_CONFIG_LOADED, 0, 0);
        return 0;
    }
    if (!list)
        return 0;

    auto report = [&](UINT id, bool* shown) {
        if (shown && *shown)
            return;
        if (shown)
            *shown = true;
        ShowMessage(id, LoadString(g_hResStrings, id, m_language) + L" (" + path + L" )");
    };
    Key key;
    int result = ParseRecordingFile(path, &key);
    if (result == 1) {
        report(IDS_FILE_ALREADY_ADDED, once ? &once->alreadyAdded : nullptr);
        return 0;
    }
    if (result == 0) {
        // Another camera's recording is not a badly named one of this camera's.
        if (IsOtherFamilyRecordingName(lower)) {
            if (!once)
                ReportNoReadableRecording(path, false);
            return 0;
        }
        bool recordingLike = lower.find(L".mp4") != std::wstring::npos
            || (IsNonWexaModel() ? lower.find(L".mov") : lower.find(L".avi")) != std::wstring::npos;
        if (recordingLike)
            report(IDS_BAD_FILE_NAME_FORMAT, once ? &once->badName : nullptr);
        return 0;
    }
    if (result == 2)
        return 1;
    auto it = m_records.find(key);
    if (key.empty() || it == m_records.end()) {
        // A channel letter other than 'F' or 'R': no record was made.
        report(IDS_BAD_FILE_NAME_FORMAT, once ? &once->badName : nullptr);
        return 0;
    }
    AddRow(list, list->GetItemCount(), *it);
    return 1;
}

int DataDirStruct::AddFolderFiles(const wchar_t* folder, CListCtrl* list)
{
    if (!folder)
        return 0;
    std::string bytes = platform::to_utf8(folder);
    DIR* dir = opendir(bytes.c_str());
    if (!dir)
        return 0;
    std::vector<std::string> names;
    while (dirent* entry = readdir(dir))
        names.emplace_back(entry->d_name);
    closedir(dir);
    std::sort(names.begin(), names.end());
    std::wstring base = FolderWithSeparator(folder);
    MessageOnce once;
    for (const std::string& name : names) {
        if (name == "." || name == "..")
            continue;
        if (m_scanProgress)
            m_scanProgress();
        std::wstring path = base + platform::from_utf8(name);
        AddFile(path.c_str(), list, &once);
    }
    return 1;
}

bool DataDirStruct::HoldsRecordingIn(const wchar_t* folder) const
{
    if (!folder)
        return false;
    const std::wstring base = FolderWithSeparator(folder);
    return std::any_of(m_records.begin(), m_records.end(), [&](const Element& element) {
        const std::wstring& front = element.second->frontPath;
        return front.size() > base.size() && front.compare(0, base.size(), base) == 0
            && front.find(L'/', base.size()) == std::wstring::npos;
    });
}

bool DataDirStruct::HoldsFiles(const wchar_t* folder, bool card)
{
    if (!folder)
        return false;
    const std::wstring base = FolderWithSeparator(folder);
    std::vector<std::wstring> folders;
    if (card) {
        for (const char* sub : kCardFolders)
            folders.push_back(base + platform::from_utf8(sub));
    } else {
        folders.push_back(base);
    }
    return std::any_of(folders.begin(), folders.end(), [](const std::wstring& candidate) {
        std::vector<std::string> names;
        ListFolder(platform::to_utf8(candidate), names);
        return std::any_of(names.begin(), names.end(), [](const std::string& name) { return !IsConfigFileName(platform::from_utf8(name)); });
    });
}

void DataDirStruct::ReportNoReadableRecording(const std::wstring& path, bool folder) const
{
    ShowMessage(0,
        LoadProgramText(folder ? IDS_NO_RECORDING_READ_HERE : IDS_RECORDING_NOT_READ, m_language)
            + LoadProgramText(IsNonWexaModel() ? IDS_READS_MP4_MOV : IDS_READS_AVI, m_language)
            + CameraModelName(GetCameraModel()) + LoadProgramText(IDS_READS_CAMERA_END, m_language) + L" (" + path + L" )");
}

void DataDirStruct::ReportUnreadFolders() const
{
    if (m_unreadFolders.empty())
        return;
    std::wstring text = LoadProgramText(IDS_CARD_FOLDERS_NOT_READ, m_language);
    for (const UnreadFolder& folder : m_unreadFolders)
        text += L"\n" + folder.path + L"\n" + platform::errno_text(folder.error);
    ShowMessage(0, text);
}

bool DataDirStruct::IsCardFolder(const wchar_t* root, int configOnly) const
{
    if (!root)
        return false;
    if (configOnly)
        return true;
    // Whether they can be read is the scan's to tell: a card with an
    // unreadable folder still lists the others.
    std::wstring base = FolderWithSeparator(root);
    for (const wchar_t* folder : { L"Drive", L"DriveEvent" }) {
        std::string path = platform::to_utf8(base + folder);
        struct stat st {};
        if (stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
            return false;
    }
    return true;
}

int DataDirStruct::ScanCardFolder(const wchar_t* root, int configOnly)
{
    if (!IsCardFolder(root, configOnly))
        return 0;
    m_unreadFolders.clear();
    // The configuration is read while every record is whole: its check-byte
    // question runs a message loop, and the playlist's rows point at the
    // records until the caller fills it again.
    const std::wstring configPath = std::wstring(root) + GetConfigPath();
    std::vector<CIniFile::Record> config = ReadConfigRecords(configPath);
    // The view stops playback before any record it plays goes away.
    SendToMainView(WM_PLAY_ERROR, 0, 0);
    Clear(configOnly);
    m_configRecords = std::move(config);
    // Only a configuration that loaded becomes the current file: a save to a
    // file that failed to load, or whose check-byte question was declined,
    // would rewrite it with the editor's keys alone.
    if (!m_configRecords.empty())
        m_configPath = configPath;
    if (configOnly)
        return 1;

    std::wstring base = FolderWithSeparator(root);
    for (const char* sub : kCardFolders) {
        std::wstring folder = FolderWithSeparator(base + platform::from_utf8(sub));
        std::vector<std::string> names;
        if (!ListFolder(platform::to_utf8(folder), names)) {
            // A folder the card does not have adds nothing and says nothing.
            if (errno != ENOENT)
                m_unreadFolders.push_back({ base + platform::from_utf8(sub), errno });
            continue;
        }
        FolderListing listing;
        listing.names.reserve(names.size());
        std::vector<std::wstring> wide;
        wide.reserve(names.size());
        for (const std::string& name : names) {
            wide.push_back(platform::from_utf8(name));
            listing.names.insert(wide.back());
        }
        for (const std::wstring& name : wide) {
            if (m_scanProgress)
                m_scanProgress();
            ParseName(folder, name, &listing, nullptr, nullptr);
        }
    }
    return 1;
}

int DataDirStruct::MoveRecord(const wchar_t* newFrontPath, const Key* oldKey, const Key* newKey, CListCtrl* list, int item)
{
    if (!newFrontPath || !oldKey || !newKey)
        return 0;
    auto it = m_records.find(*oldKey);
    if (it == m_records.end())
        return 0;
    Key target = *newKey; // the caller's key may live in the element erased below
    std::unique_ptr<RecFileInfo> record = std::move(it->second);
    m_records.erase(it);

    record->frontPath = newFrontPath;
    record->rearPath.clear();
    std::wstring_view name = FileNameOf(record->frontPath);
    if (!IsUnmarkedChannelName(name)) {
        std::wstring rearName = RearNameOf(name);
        std::wstring rear = record->frontPath.substr(0, record->frontPath.size() - name.size()) + rearName;
        if (!rearName.empty() && IsRegularFile(rear))
            record->rearPath = rear;
    }
    auto& element = *m_records.try_emplace(std::move(target)).first;
    element.second = std::move(record); // a record already there is released
    if (list)
        list->SetItemData(item, ItemOfElement(element));
    return 1;
}
