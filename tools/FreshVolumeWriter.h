// Puts folders and whole files onto a FAT32 volume this formatter has just
// made, without mounting it: the camera settings are written back this way
// after a format. It refuses any volume that is not exactly a fresh one of our
// layout (our boot sector, all clusters free but the root's, a root holding
// only the label), so it never has to understand a used file system.
//
// Nothing is written before commit(). Clusters are taken in order from the
// first free one; each folder is one cluster. Single-threaded.
#pragma once

#include "tools/Fat32Layout.h"
#include "tools/VolumeTarget.h"

#include <map>
#include <string>
#include <vector>

namespace tools {

class FreshVolumeWriter {
public:
    // Locks the target exclusively and reads its system area. `time` stamps the entries.
    FreshVolumeWriter(VolumeTarget& target, const LocalTime& time);

    // False when the volume was refused (or could not be read); then every
    // other call fails and nothing is written.
    bool fresh() const { return m_fresh; }

    // Paths are relative to the root, '/'-separated; a folder's parent must exist.
    bool add_folder(const std::string& path);
    bool add_file(const std::string& path, const std::string& bytes);

    // Writes the files, folders, both FATs and both FSInfo copies, then flushes.
    bool commit();

private:
    struct Directory {
        DWORD cluster = 0;
        std::vector<uint8_t> entries; // one cluster
        size_t used = 0;              // bytes of entries in use
    };
    struct Extent {
        DWORD first_cluster;
        std::string bytes;
    };
    struct Chain {
        DWORD first, count;
    };

    bool check_fresh();
    Directory* parent_of(const std::string& path, std::string* name);
    bool add_entry(Directory& directory, const std::string& name, BYTE attributes, DWORD cluster, DWORD size);
    void put_entry(Directory& directory, const char short_name[11], BYTE case_flags, BYTE attributes, DWORD cluster,
        DWORD size);
    bool allocate(uint64_t bytes, DWORD* first_cluster);
    uint64_t cluster_sector(DWORD cluster) const;

    VolumeTarget& m_target;
    LocalTime m_time;
    bool m_fresh = false;
    bool m_committed = false;
    VolumeFacts m_facts;
    Fat32Layout m_layout;
    DWORD m_next_free = 3;
    std::map<std::string, Directory> m_directories; // "" is the root
    std::vector<Extent> m_files;
    std::vector<Chain> m_chains;
};

// The 8.3 name a long name is stored under in a folder ("config.txt" ->
// "CONFIG  TXT"), whether the long name needs entries of its own, and the
// lower-case flags (0x08 base, 0x10 extension) when they suffice.
struct ShortName {
    char name[11];
    bool needs_long_name = false;
    BYTE case_flags = 0;
};
ShortName MakeShortName(const std::string& long_name, const std::vector<std::string>& taken);
BYTE LongNameChecksum(const char short_name[11]);

} // namespace tools
