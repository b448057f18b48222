// A breadth-first walk over a folder tree: every file of a folder is
// reported before anything in its sub-folders. Only regular files and
// folders are reported, by lstat: a link (which could lead the walk in a
// circle), a FIFO, a device or a socket is skipped with a trace line.
#pragma once

#include "zip/FileFilter.h"

namespace ZipArchiveLib {

class CDirEnumerator {
public:
    // An empty folder walks ".".
    CDirEnumerator(const CZipString& folder, bool recursive = true);
    virtual ~CDirEnumerator() = default;

    // False when Process refused a file (the walk stops there).
    bool Start(FileFilter& filter);
    const CZipString& GetDirectory() const { return m_szDirectory; }
    bool IsRecursive() const { return m_bRecursive; }
    // The folder being walked, with a trailing '/'.
    const CZipString& GetCurrentDirectory() const { return m_szCurrentDirectory; }

protected:
    virtual bool Process(const CZipString& path, const FoundFileInfo& info) = 0;
    virtual void OnEnumerationBegin() {}
    virtual void OnEnumerationEnd(bool) {}
    virtual void EnterDirectory() {}
    virtual void ExitDirectory() {}

private:
    CZipString m_szDirectory;
    bool m_bRecursive;
    CZipString m_szCurrentDirectory;
};

} // namespace ZipArchiveLib
