#include "tests/support/private_home.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace fs = std::filesystem;

namespace rovana::test {

namespace {

// Set to the folder by the process that made it, for its children to find.
constexpr const char* kInherited = "ROVANA_PRIVATE_HOME";

[[noreturn]] void give_up(const std::string& why)
{
    std::fprintf(stderr, "private home: %s; not running with the user's own home\n", why.c_str());
    std::exit(1);
}

} // namespace

PrivateHome::PrivateHome(const char* prefix)
{
    if (const char* inherited = std::getenv(kInherited); inherited && *inherited && fs::is_directory(inherited)) {
        m_path = inherited;
        return;
    }
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = (fs::path(tmp && *tmp ? tmp : "/tmp") / (std::string(prefix) + "-XXXXXX")).string();
    if (!::mkdtemp(pattern.data()))
        give_up("cannot make " + pattern);
    m_path = pattern;
    m_owner = ::getpid();
    // The runtime folder must be the user's alone; the temporary folder must
    // exist, or the file layer falls back to /tmp; the settings' folder
    // exists, as a user's does after the first start.
    for (const char* folder : { "runtime", "tmp", "settings" }) {
        if (::mkdir((m_path / folder).c_str(), 0700) != 0)
            give_up("cannot make " + (m_path / folder).string());
    }
    const std::pair<const char*, fs::path> places[] = {
        { "HOME", m_path },
        { "XDG_CONFIG_HOME", m_path / "config" },
        { "ROVANA_CONFIG_HOME", m_path / "settings" },
        { "XDG_STATE_HOME", m_path / "state" },
        { "XDG_CACHE_HOME", m_path / "cache" },
        { "XDG_DATA_HOME", m_path / "data" },
        { "XDG_RUNTIME_DIR", m_path / "runtime" },
        { "TMPDIR", m_path / "tmp" },
        { kInherited, m_path },
    };
    for (const auto& [name, value] : places) {
        if (::setenv(name, value.c_str(), 1) != 0)
            give_up(std::string("cannot set ") + name);
    }
    // The user's own choice of folders for documents and the like is theirs.
    ::unsetenv("XDG_DOCUMENTS_DIR");
}

PrivateHome::~PrivateHome()
{
    // A forked child that ends through exit() must not take its parent's folder.
    if (m_owner != ::getpid())
        return;
    std::error_code ignored;
    fs::remove_all(m_path, ignored);
}

} // namespace rovana::test
