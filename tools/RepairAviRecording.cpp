#include "tools/RepairAviRecording.h"

#include "tools/RepairAviFile.h"

#include "platform/system/files.h"
#include "strings/string_ids.h"

#include <sys/stat.h>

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

// The name as it is: path_join would take a backslash of a name for a separator.
std::wstring Join(const std::wstring& folder, std::wstring_view name)
{
    return folder + (folder.empty() || folder.back() != L'/' ? L"/" : L"") + std::wstring(name);
}

bool IsRegularFile(const std::wstring& path)
{
    struct stat st {};
    return ::stat(platform::native_path(path).c_str(), &st) == 0 && S_ISREG(st.st_mode);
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

UINT RepairAviRecording(const std::wstring& path, const std::wstring& folder, std::wstring* rebuilt)
{
    // Already in the folder: rebuilt in place (the rebuild reads it whole before replacing it).
    std::wstring target = IsInFolder(path, folder) ? path : Join(folder, NameOf(path));
    if (RepairAviFile(path, target) != 0)
        return IDS_REPAIR_FAILED;
    if (rebuilt)
        *rebuilt = target;
    return IDS_REPAIR_COMPLETE;
}

RepairAviOutcome RepairAviFiles(RepairAviJob job)
{
    RepairAviOutcome outcome;
    outcome.stringId = IDS_REPAIR_FAILED;
    std::wstring folder = job.repairFolder.empty() ? RepairAviFolder() : job.repairFolder;
    if (!platform::ensure_folder(folder, 0700))
        return outcome;
    std::wstring rearName = DataDirStruct::RearNameOf(NameOf(job.frontPath));
    if (!rearName.empty()) {
        std::wstring rear = Join(FolderOf(job.frontPath), rearName);
        if (IsRegularFile(rear))
            RepairAviRecording(rear, folder);
    }
    std::wstring copy;
    outcome.stringId = RepairAviRecording(job.frontPath, folder, &copy);
    if (outcome.stringId == IDS_REPAIR_COMPLETE && copy != job.frontPath) {
        outcome.moveRecord = true;
        outcome.newFrontPath = copy;
        outcome.newKey = DataDirStruct::KeyOfPath(copy);
    }
    return outcome;
}
