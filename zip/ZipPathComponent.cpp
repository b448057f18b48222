/*
 * Split breaks a full path into five fields (prefix, drive, folder, title, extension), and the
 * getters put them back together. GetFolderPath joins prefix, drive and folder; GetFullPath adds
 * the name through Join, which inserts a '/' only where the two parts would otherwise touch. The
 * static helpers trim separators and recognise the long-path prefix, and Split relies on them.
 */
#include "zip/ZipPathComponent.h"

#include <cwctype>

namespace {
// Lowercase and eight characters long, which caps the count returned by MatchLongPathPrefix at 8.
const wchar_t kLongUncPrefix[] = L"\\\\?\\unc\\";
}

// Counts leading characters that agree with kLongUncPrefix. For example, "\\server\x" gives 2,
// because 's' differs from '?'. "\\?\C:\x" gives 4, because 'c' differs from 'u'. "\\?\UNC\x"
// gives 8.
int CZipPathComponent::MatchLongPathPrefix(const CZipString& path)
{
    int count = 0;
    for (; count < 8 && count < static_cast<int>(path.size()); ++count) {
        wchar_t c = path[count];
        // Only ASCII capitals are folded, by adding 32, so "\\?\UNC\" matches the lowercase table.
        if (c >= L'A' && c <= L'Z')
            c += 32;
        if (c != kLongUncPrefix[count])
            break;
    }
    return count;
}

// Paths shorter than 248 characters (folders) or 260 (files) come back unchanged. A match of 4 or
// more already carries a long-path form. Otherwise a prefix is added.
CZipString CZipPathComponent::WithLongPathPrefix(const CZipString& path, bool folderLimit)
{
    if (path.size() < (folderLimit ? 248u : 260u))
        return path;
    int match = MatchLongPathPrefix(path);
    if (match >= 4)
        return path;
    if (match == 2)
        return kLongUncPrefix + path.substr(2);
    return L"\\\\?\\" + path;
}

void CZipPathComponent::TrimTrailingSeparators(CZipString& path)
{
    size_t n = path.size();
    // Stops at zero, so a path made only of separators becomes empty.
    while (n && IsSeparator(path[n - 1]))
        --n;
    path.resize(n);
}

void CZipPathComponent::TrimLeadingSeparators(CZipString& path)
{
    size_t n = 0;
    while (n < path.size() && IsSeparator(path[n]))
        ++n;
    path.erase(0, n);
}

// Several trailing separators collapse into one '/'. An empty path becomes "/".
void CZipPathComponent::EnsureTrailingSeparator(CZipString& path)
{
    TrimTrailingSeparators(path);
    path += m_cSeparator;
}

// All leading dots are stripped, so "..zip" is stored as "zip" and "." as an empty extension.
void CZipPathComponent::SetExtension(const CZipString& extension)
{
    size_t n = 0;
    while (n < extension.size() && extension[n] == L'.')
        ++n;
    m_szFileExt = extension.substr(n);
}

// Example: for "C:\dir\sub\file.tar.gz" there is no prefix (match 0) and the drive is "C:". The
// folder "\dir\sub\" trims to "dir\sub" (it starts with '\', not '/', so it is not a root), the
// title is "file.tar" and the extension is "gz".
void CZipPathComponent::Split(const CZipString& fullPath)
{
    CZipString path = fullPath;
    int match = MatchLongPathPrefix(path);
    if (match == 2 || match == 4 || match == 8) {
        m_szPrefix = path.substr(0, match);
        path.erase(0, match);
    } else {
        m_szPrefix.clear();
    }
    m_szDrive.clear();
    // A drive needs a letter followed by ':'. "1:x" keeps its first two characters in the path.
    if (path.size() >= 2 && path[1] == L':' && std::iswalpha(static_cast<wint_t>(path[0]))) {
        m_szDrive = path.substr(0, 2);
        path.erase(0, 2);
    }
    size_t lastSeparator = CZipString::npos;
    // Counting down with i-- > 0 reaches index 0 without wrapping the unsigned index.
    for (size_t i = path.size(); i-- > 0;)
        if (IsSeparator(path[i])) {
            lastSeparator = i;
            break;
        }
    CZipString folder, name;
    if (lastSeparator == CZipString::npos) {
        name = path;
    } else {
        folder = path.substr(0, lastSeparator + 1);
        name = path.substr(lastSeparator + 1);
    }
    // A leading '/' is the root of a disk path and stays; backslashes at
    // either end go, as a Windows split removes them.
    bool root = !folder.empty() && folder[0] == L'/' && m_szPrefix.empty();
    // Example: "/home/u/a.txt" gives the folder "/home/u/", which is a root. Trimming gives
    // "home/u", and the '/' put back yields "/home/u".
    TrimLeadingSeparators(folder);
    TrimTrailingSeparators(folder);
    if (root)
        folder.insert(folder.begin(), L'/');
    m_szDirectory = folder;
    // The last dot splits the name: ".bashrc" gives an empty title and the extension "bashrc",
    // while "archive." gives the title "archive" and no extension.
    size_t dot = name.rfind(L'.');
    if (dot == CZipString::npos) {
        m_szFileTitle = name;
        m_szFileExt.clear();
    } else {
        m_szFileTitle = name.substr(0, dot);
        SetExtension(name.substr(dot + 1));
    }
}

// The dot is added only with a non-empty extension, so a title alone rebuilds without a trailing
// '.'.
CZipString CZipPathComponent::GetFileName() const
{
    CZipString name = m_szFileTitle;
    if (!m_szFileExt.empty())
        name += L"." + m_szFileExt;
    return name;
}

namespace {
// No separator is added when either side is empty or the path already ends in '/' or '\'.
void Join(CZipString& path, const CZipString& more)
{
    if (!path.empty() && !more.empty() && !CZipPathComponent::IsSeparator(path.back()))
        path += CZipPathComponent::m_cSeparator;
    path += more;
}
} // namespace

// A '/' is joined in only between a drive and a folder, as in "C:" with "dir\sub" giving
// "C:/dir\sub". A UNC prefix "\\" is simply followed by "server\share".
CZipString CZipPathComponent::GetFolderPath() const
{
    CZipString path = m_szPrefix + m_szDrive;
    if (!m_szDrive.empty() && !m_szDirectory.empty())
        Join(path, m_szDirectory);
    else
        path += m_szDirectory;
    return path;
}

// A bare file name with no folder comes back as "./name". An empty name returns the folder alone.
CZipString CZipPathComponent::GetFullPath() const
{
    CZipString path = GetFolderPath();
    CZipString name = GetFileName();
    if (!name.empty()) {
        if (path.empty())
            path = L".";
        Join(path, name);
    }
    return path;
}

// Prefix and drive are dropped. With no folder the result is just the file name.
CZipString CZipPathComponent::GetPathWithoutDrive() const
{
    CZipString path = m_szDirectory;
    Join(path, GetFileName());
    return path;
}
