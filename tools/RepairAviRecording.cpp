#include "tools/RepairAviRecording.h"

#include "tools/RepairAviFile.h"

#include "platform/system/files.h"
#include "strings/string_ids.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

std::wstring_view NameOf(std::wstring_view path)
{
    size_t slash = path.rfind(L'/');
    return slash == std::wstring_view::npos ? path : path.substr(slash + 1);
}

std::wstring FolderOf(std::wstring_view path)
{
    size_t slash = path.rfind(L'/');
    return slash == std::wstring_view::npos ? L"." : std::wstring(path.substr(0, slash == 0 ? 1 : slash));
}

// How many numbered folders a name may take before the repair gives up.
constexpr int kMaxRepairFolders = 1000;

bool IsNumber(std::wstring_view name)
{
    return !name.empty() && name.size() < 6 && std::all_of(name.begin(), name.end(), [](wchar_t c) { return c >= L'0' && c <= L'9'; });
}

bool Exists(const std::wstring& path)
{
    struct stat st {};
    return ::lstat(platform::native_path(path).c_str(), &st) == 0;
}

bool IsRegularFile(const std::wstring& path)
{
    struct stat st {};
    return ::stat(platform::native_path(path).c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Removes from `folder` what a killed repair of the recording left there: the
// temps of its two names that no rebuild holds, and a rear copy without its
// front (the record moves only with the front, so nothing points at it).
// False when a rebuild of one of the names is at work there.
bool ClearKilledRepair(const std::wstring& folder, const std::wstring& frontName, const std::wstring& rearName)
{
    platform::UniqueFd dir(::open(platform::native_path(folder).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!dir)
        return true;
    const std::string front = platform::to_utf8(frontName), rear = platform::to_utf8(rearName);
    std::vector<std::string> temps;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(platform::native_path(folder), error)) {
        const std::string name = entry.path().filename().string();
        if (platform::is_temp_beside(name, front) || (!rear.empty() && platform::is_temp_beside(name, rear)))
            temps.push_back(name);
    }
    for (const std::string& name : temps) {
        platform::UniqueFd temp(::openat(dir.get(), name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
        if (!temp)
            continue;
        if (::flock(temp.get(), LOCK_EX | LOCK_NB) != 0)
            return false;
        ::unlinkat(dir.get(), name.c_str(), 0);
    }
    if (!rear.empty() && !Exists(platform::entry_path(folder, frontName)) && IsRegularFile(platform::entry_path(folder, rearName)))
        ::unlinkat(dir.get(), rear.c_str(), 0);
    return true;
}

} // namespace

std::wstring RepairAviFolder() { return platform::path_join(platform::data_folder(), L"repair"); }

bool IsInFolder(const std::wstring& path, const std::wstring& folder)
{
    struct stat parent {}, repair {};
    return ::stat(platform::native_path(FolderOf(path)).c_str(), &parent) == 0
        && ::stat(platform::native_path(folder).c_str(), &repair) == 0 && parent.st_dev == repair.st_dev
        && parent.st_ino == repair.st_ino;
}

UINT RepairAviOutcome::StringId() const { return failure == kAviRepaired ? IDS_REPAIR_COMPLETE : IDS_REPAIR_FAILED; }

int RepairAviRecording(const std::wstring& path, const std::wstring& folder, std::wstring* rebuilt, int* error)
{
    // Already in the folder: rebuilt in place (the rebuild reads it whole before replacing it).
    std::wstring target = IsInFolder(path, folder) ? path : platform::entry_path(folder, NameOf(path));
    const int rebuild = RepairAviFile(path, target);
    if (error)
        *error = rebuild == kAviRepaired ? 0 : errno;
    if (rebuilt)
        *rebuilt = target;
    return rebuild;
}

std::wstring FreeRepairFolder(const std::wstring& base, const std::wstring& frontPath)
{
    if (!platform::ensure_folder(base, 0700))
        return {};
    const std::wstring frontName(NameOf(frontPath));
    const std::wstring rearName = DataDirStruct::RearNameOf(frontName);
    // A recording opened from the repair folder or one of its numbered folders is rebuilt where it lies.
    const std::wstring parent = FolderOf(frontPath);
    std::wstring here;
    if (IsInFolder(frontPath, base))
        here = base;
    else if (IsNumber(NameOf(parent)) && IsInFolder(parent, base))
        here = parent;
    if (!here.empty()) {
        ClearKilledRepair(here, frontName, rearName);
        return here;
    }
    for (int n = 1; n <= kMaxRepairFolders; ++n) {
        std::wstring folder = n == 1 ? base : platform::entry_path(base, std::to_wstring(n));
        if (n > 1 && !platform::ensure_folder(folder, 0700))
            return {};
        // What a killed repair of this recording left goes first: it takes no folder of its own.
        if (ClearKilledRepair(folder, frontName, rearName) && !Exists(platform::entry_path(folder, frontName))
            && (rearName.empty() || !Exists(platform::entry_path(folder, rearName))))
            return folder;
    }
    errno = EEXIST; // every numbered folder holds a copy of that name
    return {};
}

RepairAviOutcome RepairAviFiles(RepairAviJob job)
{
    RepairAviOutcome outcome;
    const std::wstring base = job.repairFolder.empty() ? RepairAviFolder() : job.repairFolder;
    const std::wstring folder = FreeRepairFolder(base, job.frontPath);
    if (folder.empty()) {
        outcome.error = errno;
        outcome.failure = kAviNotWritten;
        outcome.failedPath = base;
        return outcome;
    }
    // The folder is the program's own: the temps killed rebuilds of other recordings left go once stale.
    platform::remove_stale_temps_beside(folder);
    std::wstring rearName = DataDirStruct::RearNameOf(NameOf(job.frontPath));
    if (!rearName.empty()) {
        std::wstring rear = platform::entry_path(FolderOf(job.frontPath), rearName);
        if (IsRegularFile(rear))
            RepairAviRecording(rear, folder);
    }
    std::wstring copy;
    outcome.failure = RepairAviRecording(job.frontPath, folder, &copy, &outcome.error);
    if (outcome.failure != kAviRepaired)
        outcome.failedPath = outcome.failure == kAviNotWritten ? copy : job.frontPath;
    if (outcome.failure == kAviRepaired && copy != job.frontPath) {
        outcome.moveRecord = true;
        outcome.newFrontPath = copy;
        outcome.newKey = DataDirStruct::KeyOfPath(copy);
    }
    return outcome;
}
