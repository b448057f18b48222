/*
 * Start walks folders from a deque: it reads each folder with opendir and readdir, and lstats each
 * entry. It fills a FoundFileInfo and passes it through the caller's filter to Process. The hooks
 * run in this order: OnEnumerationBegin, then EnterDirectory and ExitDirectory around each folder,
 * then OnEnumerationEnd with the result. A false from Process stops the walk. FilterGroup combines
 * filters and applies its own inversion.
 */
#include "zip/DirEnumerator.h"

#include "platform/base/text.h"
#include "zip/ZipPathComponent.h"
#include "zip/ZipTrace.h"

#include <deque>
#include <memory>

#include <dirent.h>
#include <sys/stat.h>

namespace ZipArchiveLib {

bool FilterGroup::Accept(const CZipString& path, const CZipString& name, const FoundFileInfo& info)
{
    // Kind 0 looks for a member that rejects; any other kind looks for one that accepts. For
    // example, with kind 0 and no inversion, a handling member that rejects makes the group return
    // false, and if no member rejects, the group accepts. Members that do not handle the file are
    // passed over.
    bool deciding = m_iType != 0;
    bool answer = m_iType == 0 ? m_bInverted : !m_bInverted;
    for (FileFilter* filter : m_filters)
        if (filter->HandlesFile(info) && filter->Evaluate(path, name, info) == deciding)
            return answer;
    return !answer;
}

CDirEnumerator::CDirEnumerator(const CZipString& folder, bool recursive)
    : m_szDirectory(folder.empty() ? CZipString(L".") : folder), m_bRecursive(recursive)
{
}

bool CDirEnumerator::Start(FileFilter& filter)
{
    OnEnumerationBegin();
    std::deque<CZipString> queue {m_szDirectory};
    bool result = true;
    while (!queue.empty() && result) {
        m_szCurrentDirectory = queue.front();
        queue.pop_front();
        // Separators are trimmed and one '/' appended so entry names can be joined directly,
        // turning "a//" into "a/".
        CZipPathComponent::TrimTrailingSeparators(m_szCurrentDirectory);
        m_szCurrentDirectory += L'/';
        EnterDirectory();
        std::string native = platform::to_utf8(m_szCurrentDirectory);
        // The unique_ptr closes the folder on every exit. If opendir fails, the folder yields
        // nothing, but EnterDirectory and ExitDirectory still run.
        std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(native.c_str()), &::closedir);
        while (dir && result) {
            const dirent* entry = ::readdir(dir.get());
            if (!entry)
                break;
            std::string name = entry->d_name;
            if (name == "." || name == "..")
                continue;
            struct stat st {};
            // lstat does not follow links, so a link is seen as one and skipped below. An entry
            // that lstat cannot read is skipped without a trace.
            if (::lstat((native + name).c_str(), &st) != 0)
                continue;
            bool folder = S_ISDIR(st.st_mode);
            if (!folder && !S_ISREG(st.st_mode)) {
                ZIP_TRACE("Only regular files and folders are added; skipped a link or a special file.");
                continue;
            }
            // A non-recursive walk neither reports folders nor enters them.
            if (folder && !m_bRecursive)
                continue;
            FoundFileInfo info;
            // A missing owner write bit adds 0x01; for example, a file with mode 0444 gets 0x21.
            info.m_uAttributes = folder ? 0x10 : 0x20;
            if (!(st.st_mode & S_IWUSR))
                info.m_uAttributes |= 0x01;
            info.m_uFileSize = folder ? 0 : static_cast<uint64_t>(st.st_size);
            info.m_tModificationTime = st.st_mtime;
            info.m_tLastAccessTime = st.st_atime;
            // On POSIX, st_ctime is the time of the last status change.
            info.m_tCreationTime = st.st_ctime;
            CZipString wideName = platform::from_utf8(name);
            CZipString path = m_szCurrentDirectory + wideName;
            if (folder) {
                // A folder is queued when the filter does not handle it, or when it is accepted
                // and Process returns true. A folder that Process refuses is not entered, but the
                // walk goes on.
                if (!filter.HandlesFile(info) || (filter.Evaluate(path, wideName, info) && Process(path, info)))
                    queue.push_back(path);
            } else if (filter.HandlesFile(info) && filter.Evaluate(path, wideName, info)) {
                // A false from Process ends both loops, and that false is what Start returns.
                result = Process(path, info);
            }
        }
        ExitDirectory();
    }
    OnEnumerationEnd(result);
    return result;
}

} // namespace ZipArchiveLib
