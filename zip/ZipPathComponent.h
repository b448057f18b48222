// Splits a path into prefix, drive, folder, title and extension and puts it
// together again. Both '/' and '\' count as separators when tested; disk
// paths are joined with '/', and a leading '/' stays in the folder as the root.
#pragma once

#include "zip/ZipString.h"

class CZipPathComponent {
public:
    static constexpr wchar_t m_cSeparator = L'/';

    CZipPathComponent() = default;
    explicit CZipPathComponent(const CZipString& path) { SetFullPath(path); }
    virtual ~CZipPathComponent() = default;

    void SetFullPath(const CZipString& path) { Split(path); }

    CZipString GetFileTitle() const { return m_szFileTitle; }
    CZipString GetFileExt() const { return m_szFileExt; }
    CZipString GetFileName() const;
    void SetFileTitle(const CZipString& title) { m_szFileTitle = title; }
    void SetExtension(const CZipString& extension);
    CZipString GetExtension() const { return m_szFileExt; }
    CZipString GetDrive() const { return m_szDrive; }
    CZipString GetPrefix() const { return m_szPrefix; }
    CZipString GetNoDrive() const { return m_szDirectory; }
    CZipString GetFolderPath() const;
    CZipString GetFullPath() const;
    CZipString GetPathWithoutDrive() const;

    static bool IsSeparator(wchar_t c) { return c == L'\\' || c == L'/'; }
    static void TrimTrailingSeparators(CZipString& path);
    static void TrimLeadingSeparators(CZipString& path);
    static void EnsureTrailingSeparator(CZipString& path);
    // How many leading characters match "\\?\unc\" (case-insensitive).
    static int MatchLongPathPrefix(const CZipString& path);
    // No Linux call needs a long-path form; kept as the pure function it is.
    static CZipString WithLongPathPrefix(const CZipString& path, bool folderLimit);

private:
    void Split(const CZipString& path);

    CZipString m_szDirectory;
    CZipString m_szFileTitle;
    CZipString m_szFileExt;
    CZipString m_szDrive;
    CZipString m_szPrefix;
};
