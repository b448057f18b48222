// A test program's or benchmark's own home. For the life of the object HOME,
// the XDG folders (config, state, cache, data, runtime), the settings store's
// ROVANA_CONFIG_HOME and TMPDIR all point into one fresh folder, so that
// neither the process nor any program it starts reads or writes the user's
// own files; the folder goes with the object, whatever was left in it.
//
// A process that inherits one (a death test's child, which runs the test
// program's main again; a program a test starts) keeps its parent's: only the
// process that made the folder removes it. Made before any thread starts
// (setenv); not copyable.
#pragma once

#include <filesystem>
#include <sys/types.h>

namespace rovana::test {

class PrivateHome {
public:
    // `prefix` names the folder under the system's temporary folder
    // ("<prefix>-XXXXXX"); keep it short, as sockets are made inside. When it cannot be made the process ends with 1,
    // saying so on stderr: running on with the user's home is not an option.
    explicit PrivateHome(const char* prefix);
    ~PrivateHome();
    PrivateHome(const PrivateHome&) = delete;
    PrivateHome& operator=(const PrivateHome&) = delete;

    const std::filesystem::path& path() const { return m_path; }

private:
    std::filesystem::path m_path;
    pid_t m_owner = -1; // the process that made the folder; -1 when inherited
};

} // namespace rovana::test
