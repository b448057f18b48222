// The running program's own corner of the machine for a benchmark: a fresh
// temporary folder for its settings (ROVANA_CONFIG_HOME) and its
// single-instance lock, and a machine without removable volumes (a /proc,
// /sys and /dev of its own) for its volume table. All removed at the end.
#pragma once

#include "platform/system/volumes.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

namespace bench {

class PrivateMachine {
public:
    PrivateMachine()
    {
        namespace fs = std::filesystem;
        std::string path = (fs::temp_directory_path() / "rovana-bench-XXXXXX").string();
        if (!mkdtemp(path.data()))
            return;
        m_root = path;
        std::error_code ec;
        for (const char* folder : { "config", "proc/self", "sys", "dev" })
            fs::create_directories(m_root / folder, ec);
        std::ofstream(m_root / "proc/self/mountinfo") << "22 1 8:2 / / rw - ext4 /dev/sda2 rw\n";
        m_ok = !ec && setenv("ROVANA_CONFIG_HOME", (m_root / "config").c_str(), 1) == 0;
    }
    ~PrivateMachine()
    {
        std::error_code ec;
        if (!m_root.empty())
            std::filesystem::remove_all(m_root, ec);
    }
    PrivateMachine(const PrivateMachine&) = delete;
    PrivateMachine& operator=(const PrivateMachine&) = delete;

    // False when the folder or the settings' place could not be made.
    bool ok() const { return m_ok; }
    // The folder (also the single-instance lock's).
    const std::filesystem::path& root() const { return m_root; }
    // Where a VolumeTable finds this machine's (empty) list of volumes.
    platform::VolumeRoots volume_roots() const
    {
        return { (m_root / "proc").string(), (m_root / "sys").string(), (m_root / "dev").string() };
    }

private:
    std::filesystem::path m_root;
    bool m_ok = false;
};

} // namespace bench
