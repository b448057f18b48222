// What a folder walk reports, and the caller's filters over it.
#pragma once

#include "zip/ZipString.h"

#include <cstdint>
#include <ctime>
#include <vector>

namespace ZipArchiveLib {

// One found file or folder.
struct FoundFileInfo {
    uint64_t m_uFileSize = 0;
    uint32_t m_uAttributes = 0; // Windows-style: 0x10 folder, else 0x20
    time_t m_tCreationTime = 0;
    time_t m_tModificationTime = 0;
    time_t m_tLastAccessTime = 0;

    bool IsDirectory() const { return (m_uAttributes & 0x10) != 0; }
};

// A caller's filter. The base handles everything and accepts it.
class FileFilter {
public:
    explicit FileFilter(bool inverted = false) : m_bInverted(inverted) {}
    virtual ~FileFilter() = default;

    // Whether Evaluate decides about this file or folder; a folder the
    // filter does not handle is entered, a file it does not handle is left out.
    virtual bool HandlesFile(const FoundFileInfo&) { return true; }
    // Accept, negated when inverted and the filter does not invert itself.
    bool Evaluate(const CZipString& path, const CZipString& name, const FoundFileInfo& info)
    {
        bool accepted = Accept(path, name, info);
        return (!HandlesInversion() && m_bInverted) ? !accepted : accepted;
    }

    bool m_bInverted;

protected:
    virtual bool Accept(const CZipString&, const CZipString&, const FoundFileInfo&) { return true; }
    virtual bool HandlesInversion() const { return false; }
};

// Filters combined: kind 0 all members must accept, otherwise one must.
class FilterGroup : public FileFilter {
public:
    explicit FilterGroup(int kind = 0, bool inverted = false) : FileFilter(inverted), m_iType(kind) {}
    void Add(FileFilter* filter) { m_filters.push_back(filter); }

protected:
    bool Accept(const CZipString& path, const CZipString& name, const FoundFileInfo& info) override;
    bool HandlesInversion() const override { return true; }

private:
    int m_iType;
    std::vector<FileFilter*> m_filters; // not owned
};

} // namespace ZipArchiveLib
