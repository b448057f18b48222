/*
 * Tests for the registry layer: the Win32-style Reg* calls and read_registry_* helpers on
 * HKEY_CURRENT_USER, the file-backed RegistryStore beneath them, and the profile calls built on
 * top. Most store tests build a store on a file inside a fresh temporary folder, change it, then
 * open a second RegistryStore on the same file and check what a later run of the program would
 * read. The cases cover persistence, file permissions, all-or-nothing writes of several values,
 * leftovers of a killed writer, a fixed file format, keeping damaged files under unique names,
 * writers in forked children, a FIFO in the file's place and size limits.
 */
#include "platform/system/files.h"
#include "platform/system/profile.h"
#include "platform/system/registry.h"
#include "platform/system/registry_store.h"
#include "platform/base/text.h"
#include "platform/base/trace.h"

#include "tests/support/fixtures.h"
#include "tests/support/write_faults.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <clocale>
#include <cstring>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace platform;
using rovana::test::read_file;
using rovana::test::TempDir;
using rovana::test::write_file;

namespace {

// Key path used by the Win32 test, by the hand-written file of the earlier-build test and by the
// FIFO test.
const wchar_t* const conf_key = L"SOFTWARE\\Rovana\\conf";

// Converts a filesystem path into the wide string that RegistryStore and the file helpers take.
std::wstring w(const std::filesystem::path& p) { return from_native(p); }

// A store file in a fresh folder, as one process sees it; a second
// RegistryStore on the same file stands for the next run of the program.
struct StoreFixture {
    TempDir dir;
    // The Rovana subfolder is not created here; tests that write the store file by hand create it
    // first.
    std::wstring file = w(dir / "Rovana" / "registry");
    // Members are built in declaration order, so file already holds its path when the store is
    // constructed from it; declaring store before file would hand it an empty string.
    RegistryStore store { file };
};

// Stores text as REG_SZ, with the byte count covering the terminating null or not: "0.5" gives 3 *
// sizeof(wchar_t) bytes without it and 4 * sizeof(wchar_t) with it.
LSTATUS set_text(HKEY key, const wchar_t* name, const std::wstring& text, bool with_terminator)
{
    DWORD bytes = static_cast<DWORD>((text.size() + (with_terminator ? 1 : 0)) * sizeof(wchar_t));
    // c_str() always ends in a null, so the bytes passed are readable even when the count leaves
    // the terminator out.
    return RegSetValueEx(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()), bytes);
}

} // namespace

TEST(Registry, Win32CallsReadAndWriteValues)
{
    HKEY key = nullptr;
    DWORD disposition = 0;
    // The key must not exist yet, which makes the REG_CREATED_NEW_KEY check below meaningful.
    ASSERT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, conf_key, 0, KEY_READ, &key), ERROR_FILE_NOT_FOUND);
    ASSERT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, conf_key, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS,
                  nullptr, &key, &disposition),
        ERROR_SUCCESS);
    EXPECT_EQ(disposition, REG_CREATED_NEW_KEY);
    EXPECT_EQ(set_text(key, L"RearCamSync", L"0.5", false), ERROR_SUCCESS);
    EXPECT_EQ(set_text(key, L"LanguageID", L"3", true), ERROR_SUCCESS);
    EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);
    // A handle that is already closed is reported as invalid rather than closed a second time.
    EXPECT_EQ(RegCloseKey(key), ERROR_INVALID_HANDLE);

    ASSERT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, L"software\\rovana\\CONF", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                  &key, &disposition),
        ERROR_SUCCESS);
    EXPECT_EQ(disposition, REG_OPENED_EXISTING_KEY) << "keys compare without case";
    // Written with and without a terminator, both read back the same way.
    for (const wchar_t* name : { L"RearCamSync", L"languageid" }) {
        BYTE buffer[256] = {};
        DWORD type = 0, size = sizeof buffer;
        ASSERT_EQ(RegQueryValueEx(key, name, nullptr, &type, buffer, &size), ERROR_SUCCESS) << name;
        EXPECT_EQ(type, REG_SZ);
        std::wstring text(reinterpret_cast<const wchar_t*>(buffer));
        // The reported size counts a terminator even for RearCamSync, which was written without
        // one: 3 characters plus 1 gives 4 * sizeof(wchar_t).
        EXPECT_EQ(size, (text.size() + 1) * sizeof(wchar_t));
        EXPECT_EQ(text, std::wstring(name) == L"RearCamSync" ? L"0.5" : L"3");
    }
    DWORD size = 0;
    // A null buffer asks only for the size, which is the same 4 * sizeof(wchar_t).
    EXPECT_EQ(RegQueryValueEx(key, L"RearCamSync", nullptr, nullptr, nullptr, &size), ERROR_SUCCESS);
    EXPECT_EQ(size, 4 * sizeof(wchar_t));
    BYTE small[4];
    size = sizeof small;
    // Four bytes cannot hold four wide characters, so the call fails with ERROR_MORE_DATA and
    // writes the needed size into size.
    EXPECT_EQ(RegQueryValueEx(key, L"RearCamSync", nullptr, nullptr, small, &size), ERROR_MORE_DATA);
    EXPECT_EQ(size, 4 * sizeof(wchar_t));
    EXPECT_EQ(RegQueryValueEx(key, L"Missing", nullptr, nullptr, nullptr, &size), ERROR_FILE_NOT_FOUND);

    DWORD number = 0x12345678;
    EXPECT_EQ(RegSetValueEx(key, L"n", 0, REG_DWORD, reinterpret_cast<BYTE*>(&number), 4), ERROR_SUCCESS);
    // A REG_DWORD must be given exactly 4 bytes; the refused 2-byte write leaves the earlier
    // value, which is read back next.
    EXPECT_EQ(RegSetValueEx(key, L"n", 0, REG_DWORD, reinterpret_cast<BYTE*>(&number), 2), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(read_registry_dword(conf_key, L"n"), std::optional<DWORD>(0x12345678));
    const BYTE blob[] = { 0, 1, 0xFF, '\n', ' ' };
    // The blob holds a zero byte, 0xFF, a newline and a space, and all five bytes come back
    // unchanged.
    EXPECT_EQ(RegSetValueEx(key, L"blob", 0, REG_BINARY, blob, sizeof blob), ERROR_SUCCESS);
    EXPECT_EQ(read_registry_binary(conf_key, L"blob"), std::optional<std::vector<BYTE>>(std::vector<BYTE>(blob, blob + 5)));
    EXPECT_EQ(RegDeleteValue(key, L"blob"), ERROR_SUCCESS);
    EXPECT_EQ(RegDeleteValue(key, L"blob"), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);
    // Once closed, the handle is rejected by queries as well.
    EXPECT_EQ(RegQueryValueEx(key, L"n", nullptr, nullptr, nullptr, &size), ERROR_INVALID_HANDLE);

    EXPECT_EQ(read_registry_text(conf_key, L"RearCamSync"), std::optional<std::wstring>(L"0.5"));
    EXPECT_EQ(read_registry_text(conf_key, L"n"), std::nullopt) << "a DWORD is not text";
    // Deleting the parent key also removes conf beneath it: afterwards neither its value nor the
    // key can be opened.
    EXPECT_EQ(RegDeleteKey(HKEY_CURRENT_USER, L"SOFTWARE\\Rovana"), ERROR_SUCCESS);
    EXPECT_EQ(read_registry_text(conf_key, L"RearCamSync"), std::nullopt);
    EXPECT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, conf_key, 0, KEY_READ, &key), ERROR_FILE_NOT_FOUND);
}

TEST(Registry, ValuesSurviveARestartAndTheFileIsPrivate)
{
    StoreFixture f;
    // Numbers go to the file the same way under a comma-decimal locale.
    const char* saved = std::setlocale(LC_ALL, nullptr);
    std::string saved_locale = saved ? saved : "C";
    // If this locale is not installed, setlocale fails and the test runs under the current locale.
    std::setlocale(LC_ALL, "de_DE.UTF-8");
    ASSERT_TRUE(f.store.create_key(L"A\\B"));
    // The name holds spaces, a backslash, a newline and non-ASCII characters; the backslash is
    // part of the value name and does not separate keys.
    const std::wstring odd_name = L"name with spaces\\and\nnewline \uB85C\uB529";
    // Under this locale a locale-aware %.1f would write 0,5; the expected text 0.5 shows format
    // ignores the locale. The literal backslash-x41, the tab and the accented letter must pass
    // through the file unchanged as UTF-8.
    ASSERT_TRUE(f.store.set(L"A\\B", odd_name, { REG_SZ, to_utf8(format(L"%.1f \\x41 \t\u00E9", 0.5)) }));
    // The empty name is the key's default value; its data holds a zero byte.
    ASSERT_TRUE(f.store.set(L"A\\B", L"", { REG_BINARY, std::string("\0\x01\xFF", 3) }));
    // A key with no values must survive the restart as well.
    ASSERT_TRUE(f.store.create_key(L"Empty"));
    std::setlocale(LC_ALL, saved_locale.c_str());

    RegistryStore next_run(f.file);
    // Lower-case lookups in the new store show that key names still compare without case after a
    // reload.
    EXPECT_TRUE(next_run.key_exists(L"a"));
    EXPECT_TRUE(next_run.key_exists(L"empty"));
    EXPECT_EQ(next_run.get(L"a\\b", odd_name), std::optional<RegistryValue>({ REG_SZ, "0.5 \\x41 \t\xC3\xA9" }));
    EXPECT_EQ(next_run.get(L"A\\B", L""), std::optional<RegistryValue>({ REG_BINARY, std::string("\0\x01\xFF", 3) }));
    struct stat st;
    ASSERT_EQ(stat(native_path(f.file).c_str(), &st), 0);
    // Only the owner may read or write the file.
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    // A change made by the other process is seen by the first one.
    ASSERT_TRUE(next_run.set(L"A\\B", L"later", { REG_SZ, "x" }));
    // f.store was opened before next_run wrote, yet it sees the change rather than an older copy.
    EXPECT_EQ(f.store.get(L"A\\B", L"later"), std::optional<RegistryValue>({ REG_SZ, "x" }));
}

// A set that says true is in the file: the next run of the program reads it.
TEST(Registry, ASetThatSaysTrueIsInTheFile)
{
    struct Case {
        const wchar_t* name;
        RegistryValue value;
    };
    // Each case is a value that looks like nothing: type 0 with no data, an empty string, or a
    // single zero byte, under both the default name and a real one.
    const Case cases[] = {
        { L"", { 0, "" } }, // what a new value's slot holds before it is set
        { L"", { REG_SZ, "" } },
        { L"v", { 0, "" } },
        { L"v", { REG_BINARY, std::string("\0", 1) } },
    };
    for (const Case& c : cases) {
        StoreFixture f;
        ASSERT_TRUE(f.store.create_key(L"K"));
        ASSERT_TRUE(f.store.set(L"K", c.name, c.value)) << to_utf8(c.name);
        // A freshly constructed store knows only what is in the file, so finding the value proves
        // it was written.
        EXPECT_EQ(RegistryStore(f.file).get(L"K", c.name), std::optional<RegistryValue>(c.value)) << to_utf8(c.name);
        // The same value again needs no write and is still there.
        ASSERT_TRUE(f.store.set(L"K", c.name, c.value));
        EXPECT_EQ(RegistryStore(f.file).get(L"K", c.name), std::optional<RegistryValue>(c.value));
    }
}

// Several values go in one write: all of them, or (full disk, missing key,
// one value too large) none, each failure with its errno.
TEST(Registry, SeveralValuesAreOneWrite)
{
    StoreFixture f;
    ASSERT_TRUE(f.store.create_key(L"K"));
    ASSERT_TRUE(f.store.set(L"K", L"a", { REG_SZ, "old a" }));
    // Exact bytes to compare against once every failed attempt below has run.
    const std::string before = read_file(native_path(f.file));
    std::vector<std::pair<std::wstring, RegistryValue>> values { { L"a", { REG_SZ, "new a" } }, { L"b", { REG_SZ, "new b" } } };
    // Returns values with a third entry "c" appended, leaving values itself as it was.
    auto values_with = [&](RegistryValue last) {
        auto copy = values;
        copy.emplace_back(L"c", std::move(last));
        return copy;
    };
    errno = 0;
    // The key does not exist, so nothing is written and errno is ENOENT.
    EXPECT_FALSE(f.store.set_values(L"Missing", values));
    EXPECT_EQ(errno, ENOENT);
    // A 300 KiB value (300 << 10 = 307200 bytes) fails the whole batch with EFBIG, so a and b are
    // not written either.
    EXPECT_FALSE(f.store.set_values(L"K", values_with({ REG_BINARY, std::string(300 << 10, 'x') })));
    EXPECT_EQ(errno, EFBIG);
    // Each of the limits 0, 1, 40 and 60 must make set_values report failure; the byte comparison
    // that follows shows no failed run changed the file.
    for (std::uint64_t limit : { 0, 1, 40, 60 })
        EXPECT_FALSE(rovana::test::InChildWithFileLimit(limit, [&] { return f.store.set_values(L"K", values); }));
    EXPECT_EQ(read_file(native_path(f.file)), before);
    // With every value acceptable, all three land together and a fresh store reads them.
    ASSERT_TRUE(f.store.set_values(L"K", values_with({ REG_SZ, "new c" })));
    RegistryStore next_run(f.file);
    for (const char* name : { "a", "b", "c" })
        EXPECT_EQ(next_run.get(L"K", from_utf8(name)), std::optional<RegistryValue>({ REG_SZ, std::string("new ") + name }));
}

TEST(Registry, KillBetweenTempWriteAndRenameLeavesTheOldFile)
{
    StoreFixture f;
    ASSERT_TRUE(f.store.create_key(L"K"));
    ASSERT_TRUE(f.store.set(L"K", L"v", { REG_SZ, "old" }));
    std::string old_bytes = read_file(native_path(f.file));
    // What a writer killed before its rename leaves: a complete temp file beside the store.
    RegistryStore writer(w(f.dir / "scratch"));
    ASSERT_TRUE(writer.create_key(L"K"));
    ASSERT_TRUE(writer.set(L"K", L"v", { REG_SZ, "new" }));
    // The leftover has the hidden .registry.<suffix>.tmp form, next to the store file.
    write_file(f.dir / "Rovana" / ".registry.abcdefgh.tmp", read_file(f.dir / "scratch"));

    RegistryStore next_run(f.file);
    // The leftover is ignored: the next run reads the old value.
    EXPECT_EQ(next_run.get(L"K", L"v"), std::optional<RegistryValue>({ REG_SZ, "old" }));
    // Opening and reading changes nothing in the store file.
    EXPECT_EQ(read_file(native_path(f.file)), old_bytes);
    // A write still succeeds while the leftover is present.
    ASSERT_TRUE(next_run.set(L"K", L"v", { REG_SZ, "newer" }));
    EXPECT_EQ(RegistryStore(f.file).get(L"K", L"v"), std::optional<RegistryValue>({ REG_SZ, "newer" }));
}

// The file's escapes are fixed: a settings file an earlier build wrote reads
// the same, and is written back byte for byte.
TEST(Registry, FileOfAnEarlierBuildReadsTheSame)
{
    // Hand-written bytes in the store's format: a header line, a K line naming conf_key with its
    // backslashes escaped, then V lines of name, type number and data. The first V line has an
    // empty name (hence two spaces), type 3 and hex data; the others are type 1 with text, and
    // escapes stand for the space, backslash and newline in the last name.
    const std::string earlier = "ROVANA-REGISTRY 1 113 4a3575e1dff647bd\n"
                                "K SOFTWARE\\x5cRovana\\x5cconf\n"
                                "V  3 0001ff\n"
                                "V RearCamSync 1 0.5\n"
                                "V name\\x20with\\x5cand\\x0anewline 1 caf\xC3\xA9\\x20\\x5cx41\n";
    StoreFixture f;
    // The file is written by hand here, so its folder has to be made first.
    std::filesystem::create_directories(f.dir / "Rovana");
    write_file(native_path(f.file), earlier);
    EXPECT_EQ(f.store.get(conf_key, L""), std::optional<RegistryValue>({ REG_BINARY, std::string("\0\x01\xFF", 3) }));
    EXPECT_EQ(f.store.get(conf_key, L"RearCamSync"), std::optional<RegistryValue>({ REG_SZ, "0.5" }));
    EXPECT_EQ(f.store.get(conf_key, L"name with\\and\nnewline"),
        std::optional<RegistryValue>({ REG_SZ, "caf\xC3\xA9 \\x41" }));
    // Setting the value it already holds makes the store write the file again, which must
    // reproduce every byte, header and escapes included.
    ASSERT_TRUE(f.store.set(conf_key, L"RearCamSync", { REG_SZ, "0.5" }));
    EXPECT_EQ(read_file(native_path(f.file)), earlier);
}

TEST(Registry, DamagedFileReadsAsMissingAndTheNextWriteRepairsIt)
{
    std::string sound;
    {
        // The sound file comes from a store in an inner scope, so its temporary folder is gone
        // before the cases run.
        StoreFixture f;
        f.store.create_key(L"K");
        f.store.set(L"K", L"v", { REG_SZ, "value" });
        sound = read_file(native_path(f.file));
    }
    std::string flipped = sound;
    // Changes one bit three bytes from the end, leaving the length as it was.
    flipped[flipped.size() - 3] ^= 0x01;
    std::string bad_record = sound;
    // Replaces the record marker V of the value's line with X and leaves everything else intact.
    bad_record.replace(bad_record.find("V v"), 3, "X v");
    struct Case {
        const char* name;
        std::string bytes;
    } cases[] = {
        { "garbage", "\x89PNG\r\n\x1a\n garbage \xFF\xFE" },
        { "empty", "" },
        { "truncated", sound.substr(0, sound.size() - 4) },
        { "flipped bit", flipped },
        { "bad header", "ROVANA-REGISTRY one 2 0\nK x\n" },
        { "other version", "ROVANA-REGISTRY 9" + sound.substr(sound.find(' ', 17)) },
        { "bad record", bad_record },
    };
    for (const auto& c : cases) {
        StoreFixture f;
        std::filesystem::create_directories(f.dir / "Rovana");
        write_file(native_path(f.file), c.bytes);
        // Collects trace output while the damaged file is read.
        TraceCapture trace;
        EXPECT_FALSE(f.store.key_exists(L"K")) << c.name;
        EXPECT_EQ(f.store.get(L"K", L"v"), std::nullopt) << c.name;
        EXPECT_TRUE(trace.contains("is damaged")) << c.name << ": " << trace.text();
        // Writing after the damage was seen must succeed and leave a file that a fresh store
        // reads.
        ASSERT_TRUE(f.store.create_key(L"K")) << c.name;
        ASSERT_TRUE(f.store.set(L"K", L"v", { REG_SZ, "repaired" })) << c.name;
        EXPECT_EQ(RegistryStore(f.file).get(L"K", L"v"), std::optional<RegistryValue>({ REG_SZ, "repaired" })) << c.name;
        // The damaged bytes are kept unchanged beside the store, under the file name plus
        // .damaged.
        EXPECT_EQ(read_file(native_path(f.file + L".damaged")), c.bytes) << c.name;
    }
}

// Damaged files met one after another are each kept, under names of their
// own; a name that is taken (by a file or a link) is never replaced, and once
// all of them are taken the damaged file stays where it is and the change is
// refused, so no damaged copy is ever lost.
TEST(Registry, EachDamagedFileIsKeptUnderANameOfItsOwn)
{
    // Copy names for n = 1, 2 and 100 are registry.damaged, registry.damaged-2 and
    // registry.damaged-100; the cases use 100 names in all.
    const auto copy_name = [](int n) { return n == 1 ? std::string("registry.damaged") : "registry.damaged-" + std::to_string(n); };
    struct Case {
        const char* name;
        int damaged_in_a_row;  // damaged files, each followed by a change
        int taken_before;      // copy names held before the first of them
        bool link_first;       // the first name held is a link to a file outside the folder
        int refused_from;      // the first damaged file whose change is refused; 0: none
    };
    // With 99 names taken only registry.damaged-100 is free; with 100 taken none is, so the very
    // first change is refused.
    const Case cases[] = {
        { "two in a row", 2, 0, false, 0 },
        { "three in a row after a link at the first name", 3, 1, true, 0 },
        { "the last name free", 1, 99, false, 0 },
        { "every name taken", 2, 100, false, 1 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StoreFixture f;
        const std::filesystem::path folder = f.dir / "Rovana";
        std::filesystem::create_directories(folder);
        // A file outside the folder that the link points at; it must keep its contents.
        write_file(f.dir / "outside", "not the program's");
        for (int n = 1; n <= c.taken_before; ++n) {
            if (n == 1 && c.link_first)
                std::filesystem::create_symlink(f.dir / "outside", folder / copy_name(n));
            else
                write_file(folder / copy_name(n), "earlier copy " + std::to_string(n));
        }
        for (int k = 1; k <= c.damaged_in_a_row; ++k) {
            const std::string bytes = "damaged file " + std::to_string(k);
            write_file(native_path(f.file), bytes);
            const bool refused = c.refused_from != 0 && k >= c.refused_from;
            TraceCapture trace;
            errno = 0;
            // Creating the key on a damaged file moves the file aside first, and the create
            // succeeds unless no copy name is free.
            EXPECT_EQ(f.store.create_key(L"K"), !refused) << k;
            if (refused) {
                // When every name is taken, the failure reports EEXIST.
                EXPECT_EQ(errno, EEXIST) << k;
                EXPECT_EQ(read_file(native_path(f.file)), bytes) << k << ": the damaged file stays in place";
                // The trace names the first and the last copy names tried.
                EXPECT_TRUE(trace.contains("registry.damaged to registry.damaged-100")) << trace.text();
                continue;
            }
            ASSERT_TRUE(f.store.set(L"K", L"v", { REG_SZ, "value " + std::to_string(k) })) << k;
            // The k-th copy lands on the first name after those taken before: with one name taken,
            // the second damaged file goes to copy_name(3), registry.damaged-3.
            EXPECT_EQ(read_file(folder / copy_name(c.taken_before + k)), bytes) << k;
        }
        // Names held before the test keep their contents, and the link is still a link.
        for (int n = 1; n <= c.taken_before; ++n) {
            const std::filesystem::path copy = folder / copy_name(n);
            if (n == 1 && c.link_first)
                EXPECT_TRUE(std::filesystem::is_symlink(copy));
            else
                EXPECT_EQ(read_file(copy), "earlier copy " + std::to_string(n)) << n;
        }
        EXPECT_EQ(read_file(f.dir / "outside"), "not the program's");
        // No name beyond the hundredth is ever made.
        EXPECT_FALSE(std::filesystem::exists(folder / copy_name(101)));
    }
}

TEST(Registry, TwoProcessesWritingAtOnceKeepEveryChange)
{
    StoreFixture f;
    ASSERT_TRUE(f.store.create_key(L"K"));
    constexpr int writers = 2, values_each = 40;
    std::vector<pid_t> children;
    // Each forked child opens its own store on the same file and sets 40 values with names of its
    // own.
    for (int w = 0; w < writers; ++w) {
        pid_t pid = fork();
        if (pid == 0) {
            RegistryStore mine(f.file);
            bool ok = true;
            for (int n = 0; n < values_each; ++n)
                ok = mine.set(L"K", format(L"w%d-%d", w, n), { REG_SZ, "x" }) && ok;
            // _exit leaves the child without running the parent's exit handlers or test teardown.
            _exit(ok ? 0 : 1);
        }
        children.push_back(pid);
    }
    for (pid_t pid : children) {
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        // A zero exit means every set in that child returned true.
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    // All 80 names must be there, so neither writer overwrote the other's changes.
    for (int w = 0; w < writers; ++w)
        for (int n = 0; n < values_each; ++n)
            EXPECT_TRUE(f.store.get(L"K", format(L"w%d-%d", w, n))) << w << '-' << n;
}

TEST(Registry, MissingOrUnwritableFolderFailsWrites)
{
    TempDir dir;
    write_file(dir / "file", "not a folder");
    // The path runs through a regular file, so the store's folder cannot exist or be made; reads
    // find nothing and every write fails.
    RegistryStore store(w(dir / "file" / "Rovana" / "registry"));
    EXPECT_FALSE(store.key_exists(L"K"));
    EXPECT_FALSE(store.create_key(L"K"));
    EXPECT_FALSE(store.set(L"K", L"v", { REG_SZ, "x" }));
}

// A FIFO in the settings file's place held the program's start for ever.
TEST(Registry, AFifoInTheFilesPlaceReadsAsMissingAtOnce)
{
    TempDir dir;
    std::filesystem::create_directories(dir / "Rovana");
    // A FIFO takes the place of the store file.
    ASSERT_EQ(::mkfifo((dir / "Rovana" / "registry").c_str(), 0600), 0);
    // The read runs in a child with a 20-second deadline and succeeds if the value is absent;
    // killed means the deadline passed.
    const auto outcome = rovana::test::InChildWithin(std::chrono::seconds(20),
        [&] { return !RegistryStore(w(dir / "Rovana" / "registry")).get(conf_key, L"LanguageID"); });
    EXPECT_FALSE(outcome.killed) << "hung on the FIFO";
    EXPECT_TRUE(outcome.succeeded);
}

TEST(Registry, OversizedValuesAreRefusedAndTheFileStaysReadable)
{
    StoreFixture f;
    ASSERT_TRUE(f.store.create_key(L"K"));
    // A single 300 KiB value is refused outright.
    EXPECT_FALSE(f.store.set(L"K", L"huge", { REG_BINARY, std::string(300 << 10, 'x') }));
    // Many large values: the one that would make the file unreadable is refused.
    bool refused = false;
    // Values of 250 KiB each, up to 20 of them (about 5 MB); the loop stops at the first refusal.
    for (int i = 0; i < 20 && !refused; ++i)
        refused = !f.store.set(L"K", format(L"v%d", i), { REG_BINARY, std::string(250 << 10, 'y') });
    EXPECT_TRUE(refused);
    // Values written before the refusal still read from a fresh store.
    EXPECT_TRUE(RegistryStore(f.file).get(L"K", L"v0")) << "what was written still reads";
}

TEST(Registry, ApplicationProfile)
{
    // Before SetRegistryKey, reads return the default, here -1 as a UINT, and writes fail.
    EXPECT_EQ(GetProfileInt(L"Settings\\SystemColor", L"clrBase", -1), static_cast<UINT>(-1));
    EXPECT_FALSE(WriteProfileInt(L"Settings\\SystemColor", L"clrBase", 5)) << "no registry key yet";
    SetRegistryKey(L"Rovana");
    // Sections map to keys under Software as shown, and the value written below is read back there
    // through read_registry_dword.
    EXPECT_EQ(profile_section_key(L"Settings\\SystemColor"), L"Software\\Rovana\\Rovana\\Settings\\SystemColor");
    EXPECT_EQ(GetProfileInt(L"Settings\\SystemColor", L"clrBase", 7), 7u);
    EXPECT_TRUE(WriteProfileInt(L"Settings\\SystemColor", L"clrBase", 0x00C08040));
    EXPECT_EQ(GetProfileInt(L"Settings\\SystemColor", L"clrBase", 7), 0x00C08040u);
    EXPECT_EQ(read_registry_dword(L"Software\\Rovana\\Rovana\\Settings\\SystemColor", L"clrBase"),
        std::optional<DWORD>(0x00C08040));
    EXPECT_TRUE(WriteProfileString(L"S", L"name", L"\uB85C\uB529"));
    EXPECT_EQ(GetProfileString(L"S", L"name", L"d"), L"\uB85C\uB529");
    EXPECT_TRUE(WriteProfileString(L"S", L"number", L"-12"));
    // Text that holds a number reads as that number through GetProfileInt: "-12" becomes -12 cast
    // to UINT.
    EXPECT_EQ(GetProfileInt(L"S", L"number", 0), static_cast<UINT>(-12));
    // Writing a null string removes the entry, so the default comes back.
    EXPECT_TRUE(WriteProfileString(L"S", L"name", nullptr));
    EXPECT_EQ(GetProfileString(L"S", L"name", L"d"), L"d");
    std::vector<BYTE> bytes { 1, 2, 3 }, read_back;
    EXPECT_TRUE(WriteProfileBinary(L"S", L"bin", bytes));
    EXPECT_TRUE(GetProfileBinary(L"S", L"bin", read_back));
    EXPECT_EQ(read_back, bytes);
    // A null entry name removes the whole section, which takes bin with it.
    EXPECT_TRUE(WriteProfileString(L"S", nullptr, nullptr));
    EXPECT_FALSE(GetProfileBinary(L"S", L"bin", read_back));
    // Clears the key, so later tests start with no profile key set.
    SetRegistryKey(nullptr);
}
