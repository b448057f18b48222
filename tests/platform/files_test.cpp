/*
 * Tests the platform file layer, which takes wide-string paths and Windows-style results
 * (GetLastError, GetFileAttributes, FILETIME) over POSIX calls. It covers path joining and
 * entry-name checks, private temp files, atomic whole-file writes and copies that leave either the
 * old target or the whole new one, access below a root folder that follows no link, the per-user
 * folders taken from environment variables, and attribute and time conversions. Each test works in
 * its own TempDir. Tests that need a plain user, a file-size limit, a kill or a time bound run the
 * code in a child process through the tests/support helpers, and many end by counting folder
 * entries to show that no temp file was left.
 */
#include "platform/system/files.h"
#include "platform/base/last_error.h"
#include "platform/base/text.h"

#include "tests/support/fixtures.h"
#include "tests/support/other_users.h"
#include "tests/support/write_faults.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <functional>
#include <optional>
#include <utility>
#include <cstdlib>
#include <set>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace platform;
using rovana::test::ScopedEnv;
using rovana::test::TempDir;

namespace {

// Turns a std::filesystem path into the wide string the platform calls take, through from_native.
std::wstring w(const std::filesystem::path& p) { return from_native(p); }

} // namespace

// Per the cases, a trailing slash on the folder is not doubled, backslashes in the name become
// slashes, an absolute name replaces the folder, an empty folder leaves the name as it is, and
// non-ASCII text passes through unchanged.
TEST(Files, PathJoin)
{
    struct Case {
        std::wstring folder, name, joined;
    } cases[] = {
        { L"/card", L"config.txt", L"/card/config.txt" },
        { L"/card/", L"DCIM\\100\\a.mp4", L"/card/DCIM/100/a.mp4" },
        { L"/card", L"/abs/b.avi", L"/abs/b.avi" },
        { L"", L"rel", L"rel" },
        { L"/\uB85C\uB529", L"\uD30C\uC77C.mp4", L"/\uB85C\uB529/\uD30C\uC77C.mp4" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(path_join(c.folder, c.name), c.joined);
}

// A name read off a card is one entry of a folder, exactly as it is, or none.
TEST(Files, EntryNames)
{
    // Unlike path_join, entry_path keeps backslashes as characters, so "a.mp4\\..\\..\\b.mp4"
    // stays one entry. "..", ".", an empty name, a slash and an embedded NUL are refused, while
    // "..." is accepted.
    struct Case {
        std::wstring folder, name;
        std::optional<std::wstring> path; // nullopt: no entry name
    } cases[] = {
        { L"/card", L"a.mp4\\..\\..\\b.mp4", L"/card/a.mp4\\..\\..\\b.mp4" },
        { L"/card/", L"...", L"/card/..." },
        { L"", L"rel", L"rel" },
        { L"/card", L"..", std::nullopt },
        { L"/card", L".", std::nullopt },
        { L"/card", L"", std::nullopt },
        { L"/card", L"a/b", std::nullopt },
        { L"/card", std::wstring(L"a\0b", 3), std::nullopt },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(to_utf8(c.name));
        // entry_path is checked only for names that is_entry_name accepts.
        EXPECT_EQ(is_entry_name(c.name), c.path.has_value());
        if (c.path) {
            EXPECT_EQ(entry_path(c.folder, c.name), *c.path);
        }
    }
}

// Twenty temp files in one folder must all get distinct paths, each with the asked prefix and
// suffix and mode 0600. The working folder must be the same afterwards, so create_temp_file must
// not change into the folder.
TEST(Files, TempFilesAreExclusiveAndPrivate)
{
    TempDir dir;
    char cwd_before[4096];
    ASSERT_TRUE(getcwd(cwd_before, sizeof cwd_before));
    std::set<std::wstring> names;
    for (int i = 0; i < 20; ++i) {
        auto file = create_temp_file(w(dir.path()), L"v", L".tmp");
        ASSERT_TRUE(file);
        EXPECT_TRUE(file->fd);
        // insert().second is false for a name already in the set, so any path handed out twice
        // fails here.
        EXPECT_TRUE(names.insert(file->path).second);
        std::string name = native_path(file->path).filename().string();
        EXPECT_EQ(name.substr(0, 1), "v");
        EXPECT_EQ(name.substr(name.size() - 4), ".tmp");
        struct stat st;
        ASSERT_EQ(stat(native_path(file->path).c_str(), &st), 0);
        // Masking with 0777 drops the file-type and special bits, leaving only the permission
        // bits.
        EXPECT_EQ(st.st_mode & 0777, 0600u);
    }
    char cwd_after[4096];
    ASSERT_TRUE(getcwd(cwd_after, sizeof cwd_after));
    EXPECT_STREQ(cwd_before, cwd_after);
}

TEST(Files, TempFileInAMissingOrUnwritableFolderFails)
{
    TempDir dir;
    // A missing folder is reported through GetLastError as ERROR_FILE_NOT_FOUND.
    EXPECT_FALSE(create_temp_file(w(dir / "missing"), L"v"));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    // Root writes into any folder: the folder is tried by a plain user.
    const uid_t user = rovana::test::PlainUser();
    // The test is skipped where the helper reports that it cannot act as another user.
    if (!rovana::test::CanActAs(user))
        GTEST_SKIP() << "this test cannot act as another user here";
    rovana::test::GiveTo(dir.path(), user);
    // 0500 leaves the owner read and search permission but no write, so the plain user who now
    // owns the folder cannot create an entry in it.
    chmod(dir.path().c_str(), 0500);
    // The lambda returns true only if create_temp_file fails in the child run as that user.
    EXPECT_TRUE(rovana::test::InChildAs(user, dir.path(), [] { return !create_temp_file(L".", L"v"); }));
    // Gives the owner write permission back so the folder's contents can be removed afterwards.
    chmod(dir.path().c_str(), 0700);
}

TEST(Files, TempBesideAnyNameFitsAndStaleOnesGo)
{
    TempDir dir;
    // The longest names a folder takes, in one-byte and in three-byte characters.
    for (std::string name : { std::string(255, 'a'), std::string(85 * 3, '\0') }) {
        // The NUL-filled second string is recognised by its first byte and overwritten three bytes
        // at a time.
        if (name[0] == '\0')
            for (size_t i = 0; i < name.size(); i += 3)
                name.replace(i, 3, "\xEB\xA1\x9C");
        // The temp name beside a 255-byte target must itself fit within the folder's name limit,
        // so it cannot be the whole name plus extra characters. The rename then shows it is a
        // usable path in that folder.
        auto temp = create_temp_beside(dir / name);
        ASSERT_TRUE(temp) << name.size();
        EXPECT_EQ(::rename(native_path(temp->path).c_str(), (dir / name).c_str()), 0);
        EXPECT_TRUE(std::filesystem::exists(dir / name));
    }

    // What a killed writer left: old ones of this target go, the rest stays.
    auto age = [&](const std::string& name, int seconds) {
        // Moves a file's modification time the given number of seconds into the past.
        auto when = std::filesystem::file_time_type::clock::now() - std::chrono::seconds(seconds);
        std::filesystem::last_write_time(dir / name, when);
    };
    // Leftovers are named ".<target>.<8 characters>.tmp". Only the hour-old one for config.txt
    // with that shape may go. A fresh one, one with a differently shaped middle part ("notours"),
    // one for another target, and a link are all kept.
    rovana::test::write_file(dir / ".config.txt.abcd1234.tmp", "old");
    age(".config.txt.abcd1234.tmp", 3600);
    rovana::test::write_file(dir / ".config.txt.fresh123.tmp", "in use");
    rovana::test::write_file(dir / ".config.txt.notours.tmp", "other");
    age(".config.txt.notours.tmp", 3600);
    rovana::test::write_file(dir / ".other.txt.abcd1234.tmp", "other target");
    age(".other.txt.abcd1234.tmp", 3600);
    rovana::test::write_file(dir / "victim", "outside");
    std::filesystem::create_symlink(dir / "victim", dir / ".config.txt.link1234.tmp");
    // The atomic write of config.txt is what sweeps its stale temps.
    ASSERT_TRUE(write_file_atomically(w(dir / "config.txt"), "new"));
    std::set<std::string> left;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
        left.insert(entry.path().filename().string());
    EXPECT_FALSE(left.count(".config.txt.abcd1234.tmp"));
    for (const char* kept : { ".config.txt.fresh123.tmp", ".config.txt.notours.tmp", ".other.txt.abcd1234.tmp",
             ".config.txt.link1234.tmp", "victim", "config.txt" })
        EXPECT_TRUE(left.count(kept)) << kept;
    // The link was removed neither by following it nor by writing through it: victim still holds
    // its own bytes.
    EXPECT_EQ(rovana::test::read_file(dir / "victim"), "outside");
    // A copy's temp beside its target goes the same way.
    ASSERT_TRUE(copy_file(w(dir / "victim"), w(dir / "other.txt")));
    EXPECT_FALSE(std::filesystem::exists(dir / ".other.txt.abcd1234.tmp"));
}

TEST(Files, AtomicWriteReplacesAndLeavesNoTempBehind)
{
    TempDir dir;
    std::wstring target = w(dir / "settings");
    // The second write is longer than the first, so a result that overwrote the first in place
    // without truncating would still show up as wrong.
    ASSERT_TRUE(write_file_atomically(target, "one"));
    ASSERT_TRUE(write_file_atomically(target, "two, longer"));
    EXPECT_EQ(read_small_file(target), std::optional<std::string>("two, longer"));
    struct stat st;
    ASSERT_EQ(stat((dir.path() / "settings").c_str(), &st), 0);
    // Without a mode argument, the written file ends up with mode 0600.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    int entries = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir.path()))
        ++entries;
    // Only the target remains, so neither write left a temp file.
    EXPECT_EQ(entries, 1);
    // Fails when the parent folder does not exist.
    EXPECT_FALSE(write_file_atomically(w(dir / "missing" / "x"), "data"));
    // An 11-byte file under a 3-byte cap gives nullopt, not a shortened prefix.
    EXPECT_EQ(read_small_file(target, 3), std::nullopt) << "over the limit";
    EXPECT_EQ(read_small_file(w(dir / "none")), std::nullopt);
}

TEST(Files, CopyReplacesTheTargetWholeOrNotAtAll)
{
    TempDir dir;
    // More than two copy steps, so progress is seen between them.
    std::string bytes(17 << 20, '\0');
    // Every 4093rd byte is set to a value that depends on its offset, so a copy that shifted or
    // repeated a chunk would differ from the source.
    for (size_t i = 0; i < bytes.size(); i += 4093)
        bytes[i] = char(i >> 12);
    rovana::test::write_file(dir / "source", bytes);
    rovana::test::write_file(dir / "target", "the old target");
    std::vector<ULONGLONG> seen;
    CopyOptions options;
    // Each progress call gets the bytes copied so far and the total. The total must equal the
    // source size, and the last call must report all of it.
    options.progress = [&](ULONGLONG copied, ULONGLONG total) {
        EXPECT_EQ(total, bytes.size());
        seen.push_back(copied);
    };
    ASSERT_TRUE(copy_file(w(dir / "source"), w(dir / "target"), options));
    EXPECT_EQ(rovana::test::read_file(dir / "target"), bytes);
    ASSERT_GE(seen.size(), 3u);
    EXPECT_EQ(seen.back(), bytes.size());

    rovana::test::write_file(dir / "target", "the old target");
    std::atomic<bool> cancel { false };
    // The first progress call sets the flag, so the copy stops after its first step and fails with
    // ERROR_CANCELLED.
    options.progress = [&](ULONGLONG, ULONGLONG) { cancel = true; };
    options.cancel = &cancel;
    EXPECT_FALSE(copy_file(w(dir / "source"), w(dir / "target"), options));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_CANCELLED));

    // The disk fills during the copy.
    struct rlimit saved {};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    // The soft RLIMIT_FSIZE of 1 MiB makes writes past 1 MiB fail. SIGXFSZ, whose default action
    // ends the process, is ignored so that the failure comes back from copy_file.
    auto previous = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = saved;
    small.rlim_cur = 1 << 20;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    bool copied = copy_file(w(dir / "source"), w(dir / "target"));
    // The limit and the signal action are restored before the result is checked.
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previous);
    EXPECT_FALSE(copied);

    // A missing source, a folder as source, and a target in a folder that does not exist all fail.
    EXPECT_FALSE(copy_file(w(dir / "missing"), w(dir / "target")));
    EXPECT_FALSE(copy_file(w(dir.path()), w(dir / "target")));
    EXPECT_FALSE(copy_file(w(dir / "source"), w(dir / "no folder" / "target")));
    // After the cancel, the full disk and these failures, the target still holds its old bytes.
    EXPECT_EQ(rovana::test::read_file(dir / "target"), "the old target");
    // Only source and target remain in the folder.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 2) << "no temp file left";
    // A backslash is a character of the name, not a folder.
    EXPECT_TRUE(copy_file(w(dir / "target"), w(dir / "back\\slash")));
    EXPECT_EQ(rovana::test::read_file(dir / "back\\slash"), "the old target");
}

// A FIFO in a source's place is refused at once (an open without O_NONBLOCK
// waited for a writer for ever), and so is a folder.
TEST(Files, SourcesThatAreNoRegularFilesAreRefusedAtOnce)
{
    TempDir dir;
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
    rovana::test::write_file(dir / "target", "the old target");
    // InChildWithFileLimit-style helper: the lambda runs in a child that is killed after 20
    // seconds. outcome.killed tells whether it was killed, and outcome.succeeded holds the
    // lambda's result.
    const auto outcome = rovana::test::InChildWithin(std::chrono::seconds(20), [&] {
        errno = 0;
        const bool copied = copy_file(w(dir / "fifo"), w(dir / "target"));
        // errno is saved right after each call, because the next call can overwrite it.
        const int copyError = errno;
        const bool folderCopied = copy_file(w(dir.path()), w(dir / "target"));
        const int folderError = errno;
        // A FIFO gives EINVAL and a folder gives EISDIR. read_small_file refuses the FIFO too.
        return !copied && copyError == EINVAL && !folderCopied && folderError == EISDIR
            && !read_small_file(w(dir / "fifo"));
    });
    EXPECT_FALSE(outcome.killed) << "hung on the FIFO";
    EXPECT_TRUE(outcome.succeeded);
    EXPECT_EQ(rovana::test::read_file(dir / "target"), "the old target");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 2) << "no temp file left";
}

// A source written while it is copied (a camera still recording, another
// program) gave a copy of neither version: now the copy fails, the old
// target stays, and the failure says another program uses the file.
TEST(Files, ACopyWhoseSourceChangesMeanwhileFails)
{
    TempDir dir;
    // Three copy steps: the change comes after the first.
    const std::string bytes(20 << 20, 'v');
    // Each row changes the source through a descriptor kept open during the copy: four bytes
    // appended at its 20 MiB end, a cut to 4 MiB, or its first three bytes rewritten at the same
    // size.
    const struct {
        const char* name;
        std::function<void(int fd)> change;
    } rows[] = {
        { "grown", [](int fd) { ASSERT_EQ(::pwrite(fd, "more", 4, 20 << 20), 4); } },
        { "cut", [](int fd) { ASSERT_EQ(::ftruncate(fd, 4 << 20), 0); } },
        { "rewritten at its start, same size", [](int fd) { ASSERT_EQ(::pwrite(fd, "new", 3, 0), 3); } },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        rovana::test::write_file(dir / "source", bytes);
        rovana::test::write_file(dir / "target", "the old target");
        // An hour old, so that a change now has a time of its own, whatever the clock's grain.
        const auto hourAgo = std::filesystem::file_time_type::clock::now() - std::chrono::hours(1);
        std::filesystem::last_write_time(dir / "source", hourAgo);
        // Opened before the copy starts, so each change goes through this descriptor while
        // copy_file reads the file.
        UniqueFd writer(::open((dir / "source").c_str(), O_WRONLY | O_CLOEXEC));
        ASSERT_TRUE(writer);
        bool changed = false;
        CopyOptions options;
        options.progress = [&](ULONGLONG, ULONGLONG) {
            // std::exchange returns the old flag and sets it, so the change runs on the first
            // progress call only.
            if (!std::exchange(changed, true))
                row.change(writer.get());
        };
        EXPECT_FALSE(copy_file(w(dir / "source"), w(dir / "target"), options));
        // The failure is given both as errno EBUSY and as ERROR_SHARING_VIOLATION.
        EXPECT_EQ(errno, EBUSY);
        EXPECT_EQ(GetLastError(), DWORD(ERROR_SHARING_VIOLATION));
        EXPECT_EQ(rovana::test::read_file(dir / "target"), "the old target");
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 2) << "no temp file left";
    }
}

// The disk fills at every size of the copy, or the copier is killed at
// instants spread over it: the target is the old file or the whole new one,
// never a part; what a kill left beside it goes with the next copy once stale.
TEST(Files, ACopyFullDiskOrKilledLeavesTheOldTargetOrTheWholeNewOne)
{
    TempDir dir;
    std::string bytes(3 << 20, '\0');
    // Each byte depends on its offset, so the bytes of any prefix differ from those at other
    // offsets.
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = char(i * 31 + (i >> 13));
    rovana::test::write_file(dir / "source", bytes);
    const std::string old = "the old target";
    // The longest name a folder takes: its temp name is cut to fit.
    const std::filesystem::path target = dir / std::string(255, 't');
    const auto copy = [&] { return copy_file(w(dir / "source"), w(target)); };
    // Lists every entry except source and target; these are whatever a copy left beside the
    // target.
    const auto others = [&] {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
            if (entry.path() != dir / "source" && entry.path() != target)
                names.push_back(entry.path().filename().string());
        return names;
    };
    // The limits fall at zero, one byte, either side of 4096, just past 64 KiB, 1 MiB, 2 MiB plus
    // 17, and one below, at and one past the source size. The copy succeeds exactly when the limit
    // is at least the size.
    for (std::uint64_t limit : { 0ul, 1ul, 4095ul, 4096ul, 65537ul, 1ul << 20, (2ul << 20) + 17, bytes.size() - 1,
             bytes.size(), bytes.size() + 1 }) {
        SCOPED_TRACE(limit);
        rovana::test::write_file(target, old);
        // Runs the copy in a child whose file-size limit is the given number of bytes.
        const bool copied = rovana::test::InChildWithFileLimit(limit, copy);
        EXPECT_EQ(copied, limit >= bytes.size());
        EXPECT_EQ(rovana::test::read_file(target), copied ? bytes : old);
        // A failed copy at any limit leaves no temp file.
        EXPECT_TRUE(others().empty());
    }
    // Measures one copy in a child. The kills then land at i/24 of that time, for i from 0 to 23.
    const auto took = rovana::test::TimeInChild(copy);
    constexpr int kKills = 24;
    int killed = 0;
    for (int i = 0; i < kKills; ++i) {
        rovana::test::write_file(target, old);
        const auto outcome = rovana::test::InChildKilledAfter(took * i / kKills, copy);
        // Only kills that landed before the copy finished count, and at least one of them must.
        killed += outcome.killed;
        const std::string now = rovana::test::read_file(target);
        EXPECT_TRUE(now == old || now == bytes) << i;
    }
    EXPECT_GT(killed, 0);
    // What the kills left is stale an hour later: the next copy of that target removes it.
    for (const std::string& name : others())
        std::filesystem::last_write_time(dir / name, std::filesystem::file_time_type::clock::now() - std::chrono::hours(1));
    ASSERT_TRUE(copy());
    EXPECT_EQ(rovana::test::read_file(target), bytes);
    EXPECT_TRUE(others().empty());
}

// A copy is readable by whom the source is, as far as the user's mask lets
// it (the temp file it is made in starts private).
TEST(Files, CopyTakesTheSourcesModeUnderTheUsersMask)
{
    // Per the cases, the copy's mode is the source's mode without the umask bits: for example,
    // 0666 under 022 gives 0644 and 0755 under 077 gives 0700.
    TempDir dir;
    rovana::test::write_file(dir / "source", "bytes");
    const struct {
        mode_t source, mask, copy;
    } cases[] = {
        { 0644, 022, 0644 },
        { 0666, 022, 0644 },
        { 0640, 022, 0640 },
        { 0755, 077, 0700 },
        { 0600, 0, 0600 },
    };
    for (const auto& c : cases) {
        ASSERT_EQ(::chmod((dir / "source").c_str(), c.source), 0);
        // umask returns the previous mask, which is put back right after the copy.
        const mode_t saved = ::umask(c.mask);
        const bool copied = copy_file(w(dir / "source"), w(dir / "target"));
        ::umask(saved);
        ASSERT_TRUE(copied);
        struct stat st {};
        ASSERT_EQ(::stat((dir / "target").c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, c.copy) << std::oct << c.source << " under " << c.mask;
    }
}

TEST(Files, RenameNoReplaceKeepsAnExistingTarget)
{
    TempDir dir;
    rovana::test::write_file(dir / "a", "a");
    rovana::test::write_file(dir / "b", "b");
    // Refuses an existing target with EEXIST and changes neither file.
    EXPECT_FALSE(rename_no_replace(w(dir / "a"), w(dir / "b")));
    EXPECT_EQ(errno, EEXIST);
    EXPECT_EQ(rovana::test::read_file(dir / "a"), "a");
    EXPECT_EQ(rovana::test::read_file(dir / "b"), "b");
    EXPECT_TRUE(rename_no_replace(w(dir / "a"), w(dir / "c")));
    EXPECT_EQ(rovana::test::read_file(dir / "c"), "a");
    EXPECT_FALSE(std::filesystem::exists(dir / "a"));
    // Fails once the source is gone.
    EXPECT_FALSE(rename_no_replace(w(dir / "a"), w(dir / "d")));
}

TEST(Files, AtomicWriteModesAndTargetsThatAreNoFiles)
{
    TempDir dir;
    // Keeps the special bits through 07777. A failed stat leaves st zeroed, which gives 0.
    auto mode_of = [](const std::filesystem::path& p) {
        struct stat st {};
        stat(p.c_str(), &st);
        return st.st_mode & 07777;
    };
    const auto target = dir / "config.txt";
    // A camera file keeps the mode it has; a new one gets the mode asked for.
    ASSERT_TRUE(write_file_atomically(w(target), "new", 0644, FileModePolicy::keep_existing));
    EXPECT_EQ(mode_of(target), 0644u);
    chmod(target.c_str(), 0640);
    ASSERT_TRUE(write_file_atomically(w(target), "again", 0644, FileModePolicy::keep_existing));
    EXPECT_EQ(mode_of(target), 0640u);
    EXPECT_EQ(read_small_file(w(target)), std::optional<std::string>("again"));
    ASSERT_TRUE(write_file_atomically(w(target), "private", 0600));
    EXPECT_EQ(mode_of(target), 0600u);

    // A folder or FIFO in the file's place is left as it is.
    ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0600), 0);
    std::filesystem::create_directory(dir / "folder");
    // A FIFO or a folder at the name is refused under both policies.
    for (const char* name : { "fifo", "folder" }) {
        for (FileModePolicy policy : { FileModePolicy::exact, FileModePolicy::keep_existing })
            EXPECT_FALSE(write_file_atomically(w(dir / name), "x", 0600, policy)) << name;
    }
    struct stat st {};
    ASSERT_EQ(stat((dir / "fifo").c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    // Only config.txt, fifo and folder remain.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 3) << "no temp file left";
}

// Below a card's root no link is followed, whatever name it stands at; a
// link at the written file's own name is replaced, never written through.
TEST(Files, BelowARootNoLinkIsFollowed)
{
    struct Case {
        const char* name;
        const char* relative;  // what is read and written below the root
        const char* link;      // where a link to the outside is planted ("" none)
        bool toFolder;
        int readError;         // 0: the read gives the card's bytes
        int writeError;        // 0: the write lands on the card
    };
    const Case cases[] = {
        { "no link", "P/f", "", false, 0, 0 },
        { "a link at the file", "P/f", "P/f", false, ELOOP, 0 },
        { "a link at its folder", "P/f", "P", true, ELOOP, ELOOP },
        { "a link at a folder further up", "P/Q/f", "P", true, ELOOP, ELOOP },
        { "a way out by ..", "P/../../outside/f", "", false, EINVAL, EINVAL },
        { "a FIFO at the file", "P/fifo", "", false, EINVAL, EINVAL },
        { "a folder at the file", "P", "", false, EISDIR, EISDIR },
    };
    // Each case starts fresh with card/P/f, card/P/Q/f and a FIFO card/P/fifo, plus outside/f and
    // outside/Q/f holding "outside".
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const auto card = dir / "card", outside = dir / "outside";
        std::filesystem::create_directories(card / "P" / "Q");
        std::filesystem::create_directories(outside / "Q");
        rovana::test::write_file(card / "P" / "f", "card");
        rovana::test::write_file(card / "P" / "Q" / "f", "card");
        ASSERT_EQ(mkfifo((card / "P" / "fifo").c_str(), 0600), 0);
        for (const char* name : { "f", "Q/f" })
            rovana::test::write_file(outside / name, "outside");
        // A non-empty link path is replaced under card by a link to the outside folder or to
        // outside/f.
        if (*c.link) {
            std::filesystem::remove_all(card / c.link);
            if (c.toFolder)
                std::filesystem::create_directory_symlink(outside, card / c.link);
            else
                std::filesystem::create_symlink(outside / "f", card / c.link);
        }
        const std::wstring root = w(card), relative = from_utf8(c.relative);
        errno = 0;
        const auto read = read_file_below(root, relative);
        EXPECT_EQ(read.has_value() ? 0 : errno, c.readError);
        // A successful read must give the card's bytes. A failed read passes this check.
        EXPECT_EQ(read.value_or("card"), "card");
        errno = 0;
        const UniqueFd opened = open_file_below(root, relative, O_RDWR);
        // Opening in place fails with the read's errors, including ELOOP for a link at the file,
        // which the atomic write instead replaces.
        EXPECT_EQ(opened ? 0 : errno, c.readError) << "opened to be rewritten in place";
        errno = 0;
        const bool written = write_file_atomically_below(root, relative, "new", 0644, FileModePolicy::keep_existing);
        EXPECT_EQ(written ? 0 : errno, c.writeError);
        if (written) {
            // A successful write leaves a regular file, not the planted link.
            EXPECT_FALSE(std::filesystem::is_symlink(card / c.relative));
            EXPECT_EQ(rovana::test::read_file(card / c.relative), "new");
        }
        for (const char* name : { "f", "Q/f" })
            EXPECT_EQ(rovana::test::read_file(outside / name), "outside") << name;
        // outside holds exactly f, Q and Q/f, so nothing was made there.
        EXPECT_EQ(std::distance(std::filesystem::recursive_directory_iterator(outside), {}), 3) << "nothing made outside";
    }
    // The root itself is the user's choice: a link there is followed.
    TempDir dir;
    std::filesystem::create_directories(dir / "real");
    std::filesystem::create_directory_symlink(dir / "real", dir / "chosen");
    // A link that is the root itself is followed, so the file lands in real.
    ASSERT_TRUE(write_file_atomically_below(w(dir / "chosen"), L"f", "x", 0644, FileModePolicy::keep_existing));
    EXPECT_EQ(rovana::test::read_file(dir / "real" / "f"), "x");
    // A folder is made below the root, never through a link.
    EXPECT_TRUE(make_folder_below(w(dir / "chosen"), L"P", 0755));
    // Making a folder that already exists succeeds.
    EXPECT_TRUE(make_folder_below(w(dir / "chosen"), L"P", 0755)) << "one that is there";
    std::filesystem::create_directory_symlink(dir / "real" / "P", dir / "real" / "L");
    // L is a link below the root, so neither L nor a folder under it is made, and nothing appears
    // through it.
    EXPECT_FALSE(make_folder_below(w(dir / "chosen"), L"L", 0755));
    EXPECT_FALSE(make_folder_below(w(dir / "chosen"), L"L/M", 0755));
    EXPECT_FALSE(std::filesystem::exists(dir / "real" / "P" / "M"));
}

// A whole file below a root is read up to its cap, told by its size before
// the read and by its bytes during it, for a /proc file whose size says 0.
TEST(Files, BelowARootAFileIsReadUpToItsCap)
{
    TempDir dir;
    rovana::test::write_file(dir / "file", std::string(64, 'x'));
    rovana::test::write_file(dir / "hole", "x");
    // 1 MiB plus one byte in size, made sparse by resize_file.
    std::filesystem::resize_file(dir / "hole", (std::uintmax_t { 1 } << 20) + 1); // no disk space taken
    struct Case {
        const char* name;
        std::wstring root;
        const wchar_t* relative;
        size_t cap;
        int error; // 0: read whole
    };
    // Per the cases, a 64-byte file is read at cap 64 and refused with EFBIG at 63, a sparse file
    // past its cap is refused, and /proc/self/status is read under a 1 MiB cap but refused under a
    // 16-byte one.
    const Case cases[] = {
        { "at the cap", w(dir.path()), L"file", 64, 0 },
        { "one byte past it", w(dir.path()), L"file", 63, EFBIG },
        { "a hole past the cap", w(dir.path()), L"hole", size_t { 1 } << 20, EFBIG },
        { "a /proc file", L"/proc/self", L"status", size_t { 1 } << 20, 0 },
        { "a /proc file past the cap", L"/proc/self", L"status", 16, EFBIG },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        errno = 0;
        const auto read = read_file_below(c.root, c.relative, c.cap);
        EXPECT_EQ(read ? 0 : errno, c.error);
        if (read) {
            // The /proc read must give bytes even though that file's size is reported as 0.
            EXPECT_FALSE(read->empty());
            EXPECT_LE(read->size(), c.cap);
        }
    }
}

// A link at the name of a whole-file write is replaced by the new file; what
// it pointed at is not written.
TEST(Files, AnAtomicWriteReplacesALinkAtItsName)
{
    TempDir dir;
    rovana::test::write_file(dir / "outside", "outside");
    // The outside file's 0600 differs from the asked 0644, so the final mode shows which one the
    // write used.
    chmod((dir / "outside").c_str(), 0600);
    std::filesystem::create_symlink(dir / "outside", dir / "settings");
    ASSERT_TRUE(write_file_atomically(w(dir / "settings"), "new", 0644, FileModePolicy::keep_existing));
    EXPECT_FALSE(std::filesystem::is_symlink(dir / "settings"));
    EXPECT_EQ(rovana::test::read_file(dir / "settings"), "new");
    EXPECT_EQ(rovana::test::read_file(dir / "outside"), "outside");
    struct stat st {};
    ASSERT_EQ(stat((dir / "settings").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0644u) << "a new file's mode, not the link target's";
}

TEST(Files, Folders)
{
    TempDir dir;
    {
        ScopedEnv root("ROVANA_CONFIG_HOME", nullptr);
        ScopedEnv xdg("XDG_CONFIG_HOME", (dir.path() / "cfg").c_str());
        // Without ROVANA_CONFIG_HOME, the config folder is XDG_CONFIG_HOME/Rovana, and
        // ensure_config_folder creates it as a folder.
        EXPECT_EQ(config_folder(), w(dir / "cfg" / "Rovana"));
        EXPECT_EQ(ensure_config_folder(), w(dir / "cfg" / "Rovana"));
        EXPECT_EQ(GetFileAttributes(config_folder()), FILE_ATTRIBUTE_DIRECTORY);
        ScopedEnv home("HOME", dir.path().c_str());
        ScopedEnv no_xdg("XDG_CONFIG_HOME", nullptr);
        // A later ScopedEnv for the same variable overrides the earlier one for the rest of the
        // block. Without XDG_CONFIG_HOME, the folder falls back to HOME/.config/Rovana.
        EXPECT_EQ(config_folder(), w(dir / ".config" / "Rovana"));
        EXPECT_EQ(documents_folder(), w(dir / "Documents"));
        {
            ScopedEnv no_cache("XDG_CACHE_HOME", nullptr);
            // Each XDG variable, when set, replaces the HOME-based default, and Rovana is appended
            // in both cases.
            EXPECT_EQ(cache_folder(), w(dir / ".cache" / "Rovana"));
            ScopedEnv cache("XDG_CACHE_HOME", (dir.path() / "cache").c_str());
            EXPECT_EQ(cache_folder(), w(dir / "cache" / "Rovana"));
            ScopedEnv no_data("XDG_DATA_HOME", nullptr);
            EXPECT_EQ(data_folder(), w(dir / ".local" / "share" / "Rovana"));
            ScopedEnv data("XDG_DATA_HOME", (dir.path() / "data").c_str());
            EXPECT_EQ(data_folder(), w(dir / "data" / "Rovana"));
        }
        std::filesystem::create_directories(dir / ".config");
        rovana::test::write_file(dir / ".config" / "user-dirs.dirs",
            "# comment\nXDG_DESKTOP_DIR=\"$HOME/Desktop\"\nXDG_DOCUMENTS_DIR=\"$HOME/Dokumente\"\n");
        // XDG_DOCUMENTS_DIR in user-dirs.dirs wins over HOME/Documents, with $HOME expanded.
        EXPECT_EQ(documents_folder(), w(dir / "Dokumente"));
        ScopedEnv relative_runtime("XDG_RUNTIME_DIR", "relative");
        // A relative XDG_RUNTIME_DIR is not used, and the runtime folder falls back to the config
        // folder.
        EXPECT_EQ(runtime_folder(), w(dir / ".config" / "Rovana"));
        ScopedEnv no_state("XDG_STATE_HOME", nullptr);
        EXPECT_EQ(state_folder(), w(dir / ".local" / "state" / "Rovana"));
        ScopedEnv relative_state("XDG_STATE_HOME", "relative");
        // A relative XDG_STATE_HOME is ignored, like an unset one.
        EXPECT_EQ(state_folder(), w(dir / ".local" / "state" / "Rovana"));
        ScopedEnv state("XDG_STATE_HOME", (dir.path() / "st").c_str());
        EXPECT_EQ(state_folder(), w(dir / "st" / "Rovana"));
    }
    {
        ScopedEnv root("ROVANA_CONFIG_HOME", (dir.path() / "override").c_str());
        // ROVANA_CONFIG_HOME is used as it is, with nothing appended.
        EXPECT_EQ(config_folder(), w(dir / "override"));
    }
    {
        // A folder that is not there is kept, so that making a file there says why it cannot.
        ScopedEnv tmp("TMPDIR", (dir.path() / "nope").c_str());
        EXPECT_EQ(temp_folder(), w(dir / "nope"));
        ScopedEnv tmp2("TMPDIR", (dir.path().string() + "/").c_str());
        // A trailing slash on TMPDIR is dropped, and a relative TMPDIR gives /tmp.
        EXPECT_EQ(temp_folder(), w(dir.path()));
        ScopedEnv relative("TMPDIR", "relative");
        EXPECT_EQ(temp_folder(), L"/tmp");
    }
    std::wstring program = program_folder();
    EXPECT_FALSE(program.empty());
    // The program folder must be non-empty, and the platform_tests entry in it must not report the
    // folder bit.
    EXPECT_EQ(GetFileAttributes(path_join(program, L"platform_tests")) & FILE_ATTRIBUTE_DIRECTORY, 0u);
}

TEST(Files, AttributesAndTimes)
{
    TempDir dir;
    std::wstring file = w(dir / "a.mp4");
    rovana::test::write_file(native_path(file), "12345");
    auto info = file_info(file);
    ASSERT_TRUE(info);
    // A plain file reports FILE_ATTRIBUTE_NORMAL and its byte size.
    EXPECT_EQ(info->attributes, FILE_ATTRIBUTE_NORMAL);
    EXPECT_EQ(info->size, 5u);
    // Takes the modification time first and the access time second, as the two checks below show.
    ASSERT_TRUE(set_file_times(file, 1600000000, 1600000100));
    info = file_info(file);
    EXPECT_EQ(info->modification_time, 1600000000);
    EXPECT_EQ(info->access_time, 1600000100);
    ASSERT_TRUE(set_file_attributes(file, FILE_ATTRIBUTE_READONLY));
    EXPECT_EQ(GetFileAttributes(file), FILE_ATTRIBUTE_READONLY);
    ASSERT_TRUE(set_file_attributes(file, FILE_ATTRIBUTE_NORMAL));
    EXPECT_EQ(GetFileAttributes(file), FILE_ATTRIBUTE_NORMAL);
    rovana::test::write_file(dir / ".hidden", "");
    // A name that starts with a dot reports FILE_ATTRIBUTE_HIDDEN.
    EXPECT_EQ(GetFileAttributes(w(dir / ".hidden")), FILE_ATTRIBUTE_HIDDEN);
    EXPECT_EQ(GetFileAttributes(w(dir / "missing")), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    EXPECT_TRUE(free_disk_space(w(dir.path())));
    EXPECT_FALSE(set_file_times(w(dir / "missing"), 0, 0));

    // 2020-09-13 12:26:40 UTC as a FILETIME.
    FILETIME ft = filetime_from_unix(1600000000);
    // A FILETIME counts 100 ns ticks since 1601 in two 32-bit halves: (1600000000 + 11644473600) ×
    // 10^7 = 132444736000000000.
    ULONGLONG ticks = (static_cast<ULONGLONG>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
    EXPECT_EQ(ticks, 132444736000000000ull);
    EXPECT_EQ(unix_from_filetime(ft), 1600000000);
    // A zero FILETIME is 1601, which is 11644473600 seconds before the Unix epoch.
    EXPECT_EQ(unix_from_filetime(FILETIME {}), -11644473600LL);
}
