/*
 * Gives a fuzz process one private scratch folder, made lazily by scratch() and cached in a
 * function-local static, then removed at exit after its contents are made writable and deleted.
 * scratch() also repoints TMPDIR and ROVANA_CONFIG_HOME into it, so it must run before anything
 * reads them. write_input puts files inside it, and a failure to set up or write aborts.
 */
#include "fuzz/fuzz_support.h"

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fuzz {

namespace {

namespace fs = std::filesystem;

bool writable_folder(const char* path)
{
    struct stat st {};
    // A null or empty path fails before stat. Write and search rights are needed so that mkdtemp
    // can add an entry.
    return path && *path && ::stat(path, &st) == 0 && S_ISDIR(st.st_mode) && ::access(path, W_OK | X_OK) == 0;
}

// Makes everything under `folder` removable again (an extraction may leave
// read-only files and folders), then removes what is inside.
void clear_inside(const fs::path& folder)
{
    std::error_code ec;
    // Restores 0700 on nested folders first so that remove_all can list and delete their contents.
    // Symlinks are skipped so that chmod stays inside the tree.
    for (auto it = fs::recursive_directory_iterator(folder, fs::directory_options::skip_permission_denied, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        if (it->is_directory(ec) && !it->is_symlink(ec))
            ::chmod(it->path().c_str(), 0700);
    }
    ::chmod(folder.c_str(), 0700);
    for (const auto& entry : fs::directory_iterator(folder, ec)) {
        std::error_code ignored;
        if (entry.is_directory(ignored) && !entry.is_symlink(ignored))
            ::chmod(entry.path().c_str(), 0700);
        fs::remove_all(entry.path(), ignored);
    }
}

fs::path& scratch_path()
{
    // Stays empty until scratch() succeeds, which is what remove_scratch checks.
    static fs::path path;
    return path;
}

void remove_scratch()
{
    std::error_code ec;
    if (!scratch_path().empty()) {
        clear_inside(scratch_path());
        fs::remove(scratch_path(), ec);
    }
}

} // namespace

const fs::path& scratch()
{
    fs::path& path = scratch_path();
    if (!path.empty())
        return path;
    std::string parent;
    if (const char* chosen = std::getenv("ROVANA_FUZZ_SCRATCH"); writable_folder(chosen))
        parent = chosen;
    else if (writable_folder("/dev/shm"))
        parent = "/dev/shm";
    else if (const char* tmp = std::getenv("TMPDIR"); writable_folder(tmp))
        parent = tmp;
    else
        parent = "/tmp";
    std::string name = parent + "/rovana-fuzz-XXXXXX";
    // mkdtemp fills in the XXXXXX in place, so name then holds the real folder.
    if (!::mkdtemp(name.data())) {
        std::perror("fuzz: cannot make a scratch folder");
        std::abort();
    }
    path = name;
    std::atexit(remove_scratch);
    const fs::path temp = path / "tmp";
    const fs::path config = path / "config";
    fs::create_directory(temp);
    fs::create_directory(config);
    ::setenv("TMPDIR", temp.c_str(), 1);
    ::setenv("ROVANA_CONFIG_HOME", config.c_str(), 1);
    return path;
}

fs::path write_input(const std::string& name, std::string_view bytes)
{
    fs::path path = scratch() / name;
    // O_NOFOLLOW refuses a symlink at that name, and O_TRUNC lets a repeated name replace the last
    // input.
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    bool ok = fd >= 0;
    // Loops over short writes, so 10 bytes may go out as 6 and then 4. A return of 0 or less
    // fails.
    for (std::size_t done = 0; ok && done < bytes.size();) {
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        ok = n > 0;
        done += ok ? static_cast<std::size_t>(n) : 0;
    }
    if (fd >= 0)
        ok = ::close(fd) == 0 && ok;
    if (!ok) {
        std::perror(("fuzz: cannot write " + path.string()).c_str());
        std::abort();
    }
    return path;
}

void reset_folder(const fs::path& folder)
{
    std::error_code ec;
    // An existing folder is kept and only emptied.
    if (!fs::is_directory(folder, ec))
        fs::create_directories(folder, ec);
    else
        clear_inside(folder);
}

void fail(const std::string& what)
{
    std::fprintf(stderr, "fuzz: %s\n", what.c_str());
    // Flushed before abort so that the message is not lost.
    std::fflush(stderr);
    std::abort();
}

} // namespace fuzz
