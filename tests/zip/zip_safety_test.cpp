// A change that fails for a full disk, and one cut short by a kill, must not
// cost an archive the entries it held: after a failed write the library puts
// a readable archive back itself; after a kill, opening the archive for
// writing rebuilds its directory. Each outcome is judged by python's zipfile,
// `unzip -t` and this library. The figures (runs, readable, entries kept) go
// to the test's output for the record.
#include "tests/zip/zip_fixtures.h"

#include "platform/base/text.h"
#include "tests/support/write_faults.h"
#include "zip/ZipMemFile.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <map>
#include <sys/resource.h>
#include <unistd.h>

using namespace ziptest;
using rovana::test::InChildWithFileLimit;
using rovana::test::read_file;
using rovana::test::run_program;
using rovana::test::ScopedEnv;
using rovana::test::TempDir;
using rovana::test::write_file;

namespace {

using Entries = std::map<std::string, std::string>;

const Files kStart = {
    {"e0.txt", sample_bytes(20000, 21)},
    {"e1.bin", sample_bytes(30000, 22, false)},
    {"e2.txt", sample_bytes(40000, 23)},
    {"e3.bin", sample_bytes(10000, 24, false)},
};

// A change as a child process makes it: opens, changes, closes; true when
// every call succeeded. `source` holds what an add or replace takes.
struct Operation {
    const char* name;
    std::function<bool(CZipArchive&, const fs::path& source)> change;
    // The entries that may differ afterwards, and how: a name that may be
    // missing, or hold other bytes, or appear in addition.
    std::vector<std::string> mayChange;
};

bool ends_closed(CZipArchive& zip, bool done)
{
    zip.Close(done ? CZipArchive::afNoException : CZipArchive::afAfterException);
    return done;
}

const Operation kOperations[] = {
    {"add deflated", [](CZipArchive& z, const fs::path& source) {
         return z.AddEntry(W(source), L"new.txt", 6);
     }, {"new.txt"}},
    {"add stored", [](CZipArchive& z, const fs::path& source) { return z.AddEntry(W(source), L"new.txt", 0); },
     {"new.txt"}},
    {"add through the low-level calls", [](CZipArchive& z, const fs::path& source) {
         const std::string data = read_file(source);
         CZipFileHeader templ;
         templ.SetFileName(L"new.txt");
         if (!z.BeginNewEntry(templ, 6))
             return false;
         for (size_t at = 0; at < data.size(); at += 7000)
             if (!z.WriteEntryData(data.data() + at, static_cast<uint32_t>(std::min<size_t>(7000, data.size() - at))))
                 return false;
         return z.FinishNewEntry();
     }, {"new.txt"}},
    {"stored replace", [](CZipArchive& z, const fs::path& source) {
         NewEntryInfo info(W(source), CZipString(L"e1.bin"));
         info.m_iComprLevel = 0;
         info.m_uReplaceIndex = 1;
         return z.AddEntry(info);
     }, {"e1.bin"}},
    {"deflated replace", [](CZipArchive& z, const fs::path& source) {
         NewEntryInfo info(W(source), CZipString(L"e1.bin"));
         info.m_uReplaceIndex = 1;
         return z.AddEntry(info);
     }, {"e1.bin"}},
    {"encrypt", [](CZipArchive& z, const fs::path&) {
         z.SetPassword(L"pw");
         return z.EncryptEntries(nullptr);
     }, {}},
    {"rename", [](CZipArchive& z, const fs::path&) {
         return z[2]->SetFileName(L"a/much/longer/name/of/the/third/entry.txt", false);
     }, {"e2.txt", "a/much/longer/name/of/the/third/entry.txt"}},
    {"archive comment", [](CZipArchive& z, const fs::path&) {
         return z.SetGlobalComment(platform::from_utf8(std::string(3000, 'c')));
     }, {}},
    {"entry comment and attributes", [](CZipArchive& z, const fs::path&) {
         return z[0]->SetComment(platform::from_utf8(std::string(2000, 'k'))) && z[3]->SetWindowsAttributes(0x21);
     }, {}},
    {"remove", [](CZipArchive& z, const fs::path&) { return z.DeleteEntry(1); }, {"e1.bin"}},
    {"leading data", [](CZipArchive& z, const fs::path& source) {
         return z.InsertLeadingData(W(source));
     }, {}},
};

// What other readers and this library make of the archive: readable by all
// three, and the entries (name -> bytes) as this library reads them.
struct Judgement {
    bool readable = false;
    Entries entries;
};

Judgement judge_archive(const fs::path& path, const std::string& password = "")
{
    Judgement j;
    std::vector<std::string> unzip = {"unzip", "-tqq"};
    if (!password.empty())
        unzip.insert(unzip.end(), {"-P", password});
    unzip.push_back(path.string());
    const bool unzipOk = run_program(unzip) == 0;
    const bool pythonOk =
        run_program({"python3", "-c",
                     "import sys, zipfile\n"
                     "z = zipfile.ZipFile(sys.argv[1])\n"
                     "z.setpassword(sys.argv[2].encode() or None)\n"
                     "sys.exit(0 if z.testzip() is None else 1)\n",
                     path.string(), password}) == 0;
    bool oursOk = error_of([&] {
                      for (auto& [name, bytes] : read_all(path, password)) {
                          std::replace(name.begin(), name.end(), '\\', '/');
                          j.entries[name] = bytes;
                      }
                  }) == 0;
    j.readable = unzipOk && pythonOk && oursOk;
    return j;
}

// Every entry of the start is there with its bytes, unless the operation
// may change it.
bool keeps_the_start(const Judgement& j, const Operation& op)
{
    for (const auto& [name, bytes] : kStart) {
        const bool mayChange = std::find(op.mayChange.begin(), op.mayChange.end(), name) != op.mayChange.end();
        auto it = j.entries.find(name);
        if (!mayChange && (it == j.entries.end() || it->second != bytes))
            return false;
    }
    return true;
}

struct Scene {
    TempDir dir;
    TempDir temp;
    fs::path path = dir / "a.zip";
    fs::path source = dir / "source.txt";
    std::string start;
    Scene()
    {
        {
            CZipArchive zip;
            zip.Open(W(path), CZipArchive::zipCreate);
            CZipMemFile data;
            for (const auto& [name, bytes] : kStart) {
                data.SetLength(0);
                data.Write(bytes.data(), static_cast<uint32_t>(bytes.size()));
                zip.AddEntry(data, platform::from_utf8(name), name.ends_with(".txt") ? 6 : 0);
            }
            zip.Close();
        }
        start = read_file(path);
        write_file(source, sample_bytes(60000, 25));
    }
    void reset() const { write_file(path, start); }
};

// generalBuffer: the block of data moves (65536 by default).
bool run_change(const Operation& op, const fs::path& path, const fs::path& source, int generalBuffer = 65536)
{
    CZipArchive zip;
    zip.SetBufferSizes(65536, generalBuffer);
    zip.Open(W(path), CZipArchive::zipOpen);
    bool done = false;
    try {
        done = op.change(zip, source);
    } catch (...) {
        return ends_closed(zip, false);
    }
    try {
        return ends_closed(zip, done);
    } catch (...) {
        return false;
    }
}

class ZipFullDisk : public ::testing::TestWithParam<Operation> {};

// The disk fills at every size from the archive's own up to past what the
// change needs: each change either succeeds or reports its failure, and the
// archive is readable with every entry it had.
TEST_P(ZipFullDisk, AFailedChangeLeavesAReadableArchiveWithEveryEntry)
{
    const Operation& op = GetParam();
    Scene setup;
    ScopedEnv tmpdir("TMPDIR", setup.temp.path().c_str());
    // How large the change makes the file when nothing stops it.
    setup.reset();
    ASSERT_TRUE(InChildWithFileLimit(1u << 30, [&] { return run_change(op, setup.path, setup.source); }));
    const uint64_t base = setup.start.size();
    const uint64_t grown = std::max<uint64_t>(fs::file_size(setup.path), base) + 4096;
    int runs = 0, failed = 0, readable = 0, kept = 0;
    constexpr int kSteps = 6;
    for (int k = 0; k <= kSteps; ++k) {
        const uint64_t limit = base + (grown - base) * static_cast<uint64_t>(k) / kSteps;
        setup.reset();
        const bool done = InChildWithFileLimit(limit, [&] { return run_change(op, setup.path, setup.source); });
        ++runs;
        failed += !done;
        const Judgement j = judge_archive(setup.path, op.name == std::string("encrypt") && done ? "pw" : "");
        readable += j.readable;
        kept += j.readable && keeps_the_start(j, op);
        EXPECT_TRUE(j.readable) << "limit " << limit;
        EXPECT_TRUE(keeps_the_start(j, op)) << "limit " << limit;
        EXPECT_TRUE(fs::is_empty(setup.temp.path())) << "a temporary archive was left, limit " << limit;
    }
    std::printf("[ figures  ] full disk, %s: %d runs, %d failed, %d readable, %d with every entry\n", op.name, runs,
                failed, readable, kept);
}

INSTANTIATE_TEST_SUITE_P(Operations, ZipFullDisk, ::testing::ValuesIn(kOperations),
                         [](const auto& info) { return test_name(info.param.name); });

class ZipKilled : public ::testing::TestWithParam<Operation> {};

// Every entry of the start is there after the change: with its bytes, or,
// when the change may touch it, under its new name or with the source's
// bytes; only a removal may take one away.
bool loses_nothing(const Judgement& j, const Operation& op, const std::string& sourceBytes)
{
    for (const auto& [name, bytes] : kStart) {
        auto it = j.entries.find(name);
        if (it != j.entries.end() && it->second == bytes)
            continue;
        if (std::find(op.mayChange.begin(), op.mayChange.end(), name) == op.mayChange.end())
            return false;
        const bool elsewhere = std::any_of(op.mayChange.begin(), op.mayChange.end(), [&](const std::string& other) {
            auto at = j.entries.find(other);
            return at != j.entries.end() && (at->second == bytes || at->second == sourceBytes);
        });
        if (!elsewhere && op.name != std::string("remove"))
            return false;
    }
    return true;
}

// Kills at instants spread over the whole change, its data moved in small
// blocks so that they land inside moves too: opening for writing afterwards
// finishes or takes back the step the kill cut, and the archive is readable
// with every entry it had (the removed one may go).
TEST_P(ZipKilled, OpeningForWritingAfterAKillLosesNoEntry)
{
    const Operation& op = GetParam();
    Scene setup;
    ScopedEnv tmpdir("TMPDIR", setup.temp.path().c_str());
    // A larger source, so that a kill lands in the middle of an add.
    const std::string sourceBytes = sample_bytes(1u << 20, 26);
    write_file(setup.source, sourceBytes);
    constexpr int kRuns = 16;
    int rawReadable = 0, readable = 0, kept = 0;
    const int killed = rovana::test::KillAtSpreadInstants(
        kRuns, [&] { setup.reset(); }, [&] { return run_change(op, setup.path, setup.source, 4096); },
        [&](const rovana::test::KillOutcome&) {
            rawReadable += run_program({"unzip", "-tqq", setup.path.string()}) == 0;
            CZipArchive zip;
            const int openError = error_of([&] { zip.Open(W(setup.path), CZipArchive::zipOpen); });
            if (openError == 0)
                zip.Close();
            EXPECT_EQ(0, openError);
            EXPECT_FALSE(fs::exists(setup.path.string() + "-journal"));
            Judgement j = judge_archive(setup.path);
            if (!j.readable && op.name == std::string("encrypt"))
                j = judge_archive(setup.path, "pw");
            readable += j.readable;
            kept += j.readable && loses_nothing(j, op, sourceBytes);
            EXPECT_TRUE(j.readable);
            EXPECT_TRUE(loses_nothing(j, op, sourceBytes));
        });
    std::printf("[ figures  ] killed, %s: %d runs, %d killed before the end, %d passing unzip -t as left, %d readable after "
                "reopening, %d with every entry\n",
                op.name, kRuns, killed, rawReadable, readable, kept);
}

INSTANTIATE_TEST_SUITE_P(Operations, ZipKilled, ::testing::ValuesIn(kOperations),
                         [](const auto& info) { return test_name(info.param.name); });

} // namespace

namespace {

// What opening for writing makes of an archive a crash cut short.
struct RecoveryRow {
    const char* name;
    std::function<std::string(const std::string& archive, uint32_t directory)> cut;
    int openCode;          // error of the open for writing (0 when it opens)
    size_t entriesKept;    // entries of kStart listed afterwards
};

const RecoveryRow kRecoveries[] = {
    {"cut where the directory began", [](const std::string& a, uint32_t d) { return a.substr(0, d); }, 0, 4},
    {"cut inside the last entry", [](const std::string& a, uint32_t d) { return a.substr(0, d - 100); }, 0, 3},
    {"half a directory", [](const std::string& a, uint32_t d) { return a.substr(0, d + 60); }, 0, 4},
    {"the first entry damaged", [](const std::string& a, uint32_t d) {
         std::string b = a.substr(0, d);
         b[200] = static_cast<char>(b[200] ^ 0x55);
         return b;
     }, 0, 3},
    {"no local header at all", [](const std::string&, uint32_t) { return std::string(5000, 'x'); },
     CZipException::cdirNotFound, 0},
};

class ZipRecovery : public ::testing::TestWithParam<RecoveryRow> {};

TEST_P(ZipRecovery, OpeningForWritingRebuildsTheDirectoryFromWhatChecksOut)
{
    const RecoveryRow& row = GetParam();
    Scene setup;
    uint32_t directory = 0;
    {
        CZipArchive zip;
        ASSERT_TRUE(zip.Open(W(setup.path), CZipArchive::zipOpenReadOnly));
        directory = zip.GetCentralDir().GetInfo().m_uOffset;
        zip.Close();
    }
    const std::string cut = row.cut(setup.start, directory);
    write_file(setup.path, cut);
    // A read-only open reports the damage as it is.
    CZipArchive reader;
    CZipString description;
    try {
        reader.Open(W(setup.path), CZipArchive::zipOpenReadOnly);
    } catch (const CZipException& e) {
        EXPECT_EQ(CZipException::cdirNotFound, e.GetCause());
        description = e.GetErrorDescription();
    }
    // With no journal beside it, nothing tells a change cut short: a copy
    // or a download cut off looks the same.
    EXPECT_EQ(CZipString::npos, description.find(L"cut short")) << platform::to_utf8(description);
    CZipArchive zip;
    EXPECT_EQ(row.openCode, error_of([&] { zip.Open(W(setup.path), CZipArchive::zipOpen); }));
    if (row.openCode != 0)
        return;
    zip.Close();
    // Nothing of the file is cut: the rebuilt directory follows it.
    EXPECT_EQ(cut, read_file(setup.path).substr(0, cut.size()));
    const Judgement j = judge_archive(setup.path);
    EXPECT_TRUE(j.readable);
    size_t kept = 0;
    for (const auto& [name, bytes] : kStart) {
        auto it = j.entries.find(name);
        kept += it != j.entries.end() && it->second == bytes;
    }
    EXPECT_EQ(row.entriesKept, kept);
    EXPECT_EQ(row.entriesKept, j.entries.size());
}

INSTANTIATE_TEST_SUITE_P(Cuts, ZipRecovery, ::testing::ValuesIn(kRecoveries),
                         [](const auto& info) { return test_name(info.param.name); });

} // namespace

namespace {

// Ends the process, as a kill would, when its `at`-th step of work begins.
struct EndAtStep : CZipActionCallback {
    int steps = 0, at = 0;
    void Begin(const wchar_t*, const wchar_t*) override
    {
        if (++steps == at)
            _exit(0);
    }
    bool OnProgress(uint64_t) override { return true; }
};

// An encryption moves every entry's data: a crash at the start of any of its
// moves or encodings leaves an archive that opens for writing, with every
// entry but the one being worked on (each moved entry has its old header in
// front of its data until it is encoded).
TEST(ZipEncryptCrash, EveryStepLeavesAnArchiveWithAllButOneEntry)
{
    for (int at = 1; at <= 2 * static_cast<int>(kStart.size()) + 1; ++at) {
        SCOPED_TRACE(at);
        Scene setup;
        setup.reset();
        InChildWithFileLimit(1u << 30, [&] {
            CZipArchive zip;
            zip.Open(W(setup.path), CZipArchive::zipOpen);
            EndAtStep end;
            end.at = at;
            zip.RegisterCallback(&end, CZipActionCallback::cbEncryptMoveData | CZipActionCallback::cbEncrypt);
            zip.SetPassword(L"pw");
            return zip.EncryptEntries(nullptr);
        });
        CZipArchive zip;
        ASSERT_EQ(error_of([&] { zip.Open(W(setup.path), CZipArchive::zipOpen); }), 0);
        EXPECT_GE(zip.GetCount() + 1u, kStart.size());
        zip.Close();
    }
}

} // namespace

namespace {

// Ends the process, as a kill would, at its `at`-th progress report.
struct EndAtProgress : CZipActionCallback {
    int reports = 0, at = 0;
    bool OnProgress(uint64_t) override
    {
        if (++reports == at)
            _exit(0);
        return true;
    }
};

// Leaves what a rename's commit killed at its `at`-th progress report leaves
// (4 KiB blocks: the kill lands inside its move): the archive half moved,
// with no directory, and its journal.
void kill_commit(const fs::path& archive, int at)
{
    InChildWithFileLimit(1u << 30, [&] {
        CZipArchive zip;
        zip.SetBufferSizes(65536, 4096);
        zip.Open(W(archive), CZipArchive::zipOpen);
        EndAtProgress end;
        end.at = at;
        zip.RegisterCallback(&end, CZipActionCallback::cbModify);
        zip[0]->SetFileName(L"a/longer/name.txt", false);
        return zip.ApplyHeaderChanges();
    });
}

fs::path journal_of(const fs::path& archive) { return platform::to_utf8(CZipJournal::PathFor(W(archive))); }

// Fields of a journal's header (little-endian, as it writes them), which a
// row forges before the journal is sealed again over them.
enum JournalField : size_t { kKind = 8, kRecords = 12, kLength = 16, kEnd = 32, kDistance = 40, kBodyLength = 56 };
constexpr size_t kJournalHeader = 80;

void forge(const fs::path& journal, std::initializer_list<std::pair<JournalField, uint64_t>> fields)
{
    std::string bytes = read_file(journal);
    for (const auto& [at, value] : fields)
        for (size_t i = 0; i < (at == kKind || at == kRecords ? 4u : 8u); ++i)
            bytes[at + i] = static_cast<char>(value >> (8 * i));
    write_file(journal, bytes);
}

// An overwrite step: its move's fields are all zero.
void make_overwrite(const fs::path& journal)
{
    std::string bytes = read_file(journal);
    std::fill(bytes.begin() + 24, bytes.begin() + 56, '\0');
    bytes[kKind] = 1;
    write_file(journal, bytes);
}

void reseal(const fs::path& archive) { CZipJournal::Reseal(W(archive)); }

// A user's file, which no journal row may change.
const std::string kNotes = "the user's own notes\n";

enum class Fate { replayed, removed, setAside };

// What lies beside an archive at its journal's name, and what opening the
// archive for writing must make of it.
struct JournalRow {
    const char* name;
    // Puts the archive (kStart's, at `archive` unless the row moves it) and
    // its journal in place.
    std::function<void(const Scene&, fs::path& archive)> make;
    Fate fate;       // replayed: the rename is finished, every entry there
    bool cutShort;   // a read-only open says a change was cut short
};

const JournalRow kJournals[] = {
    {"as left", [](const Scene&, fs::path& a) { kill_commit(a, 5); }, Fate::replayed, true},
    {"as left, behind leading data", [](const Scene& s, fs::path& a) {
         CZipArchive zip;
         zip.Open(W(a), CZipArchive::zipOpen);
         zip.InsertLeadingData(W(s.source));
         zip.Close();
         kill_commit(a, 5);
     }, Fate::replayed, true},
    {"as left by an archive of a 248-byte name", [](const Scene& s, fs::path& a) {
         a = s.dir / (std::string(244, 'x') + ".zip");
         write_file(a, s.start);
         kill_commit(a, 5);
     }, Fate::replayed, true},
    {"empty", [](const Scene&, fs::path& a) {
         kill_commit(a, 5);
         write_file(journal_of(a), "");
     }, Fate::removed, false},
    {"cut before its end", [](const Scene&, fs::path& a) {
         kill_commit(a, 5);
         write_file(journal_of(a), read_file(journal_of(a)).substr(0, 100));
     }, Fate::setAside, false},
    {"a kept byte changed", [](const Scene&, fs::path& a) {
         kill_commit(a, 5);
         std::string bytes = read_file(journal_of(a));
         bytes[100] = static_cast<char>(bytes[100] ^ 1);
         write_file(journal_of(a), bytes);
     }, Fate::setAside, false},
    {"a user's file by that name", [](const Scene&, fs::path& a) {
         kill_commit(a, 5);
         write_file(journal_of(a), kNotes);
     }, Fate::setAside, false},
    {"beside a copy restored from before the change", [](const Scene& s, fs::path& a) {
         kill_commit(a, 5);
         write_file(a, s.start);
     }, Fate::setAside, false},
    {"beside the archive further on in the same move", [](const Scene& s, fs::path& a) {
         kill_commit(a, 5);
         const std::string journal = read_file(journal_of(a));
         write_file(a, s.start);
         fs::remove(journal_of(a));
         kill_commit(a, 9);
         write_file(journal_of(a), journal);
     }, Fate::setAside, false},
    {"beside another archive as long, cut at the same point", [](const Scene&, fs::path& a) {
         kill_commit(a, 5);
         const std::string journal = read_file(journal_of(a));
         {
             CZipArchive zip;
             zip.Open(W(a), CZipArchive::zipCreate);
             CZipMemFile data;
             for (const auto& [name, bytes] : kStart) {
                 const std::string other = name == "e1.bin" ? sample_bytes(bytes.size(), 99, false) : bytes;
                 data.SetLength(0);
                 data.Write(other.data(), static_cast<uint32_t>(other.size()));
                 zip.AddEntry(data, platform::from_utf8(name), name.ends_with(".txt") ? 6 : 0);
             }
             zip.Close();
         }
         fs::remove(journal_of(a));
         kill_commit(a, 5);
         write_file(journal_of(a), journal);
     }, Fate::setAside, false},
    {"a hard link to a user's file", [](const Scene& s, fs::path& a) {
         kill_commit(a, 5);
         fs::remove(journal_of(a));
         write_file(s.dir / "notes.txt", kNotes);
         fs::create_hard_link(s.dir / "notes.txt", journal_of(a));
     }, Fate::setAside, false},
    {"a hard link to the archive itself", [](const Scene&, fs::path& a) {
         fs::create_hard_link(a, journal_of(a));
     }, Fate::setAside, false},
    {"a symbolic link to a user's file", [](const Scene& s, fs::path& a) {
         write_file(s.dir / "notes.txt", kNotes);
         fs::create_symlink(s.dir / "notes.txt", journal_of(a));
     }, Fate::setAside, false},
    {"an overwrite declaring a 2 GiB archive", [](const Scene&, fs::path& a) {
         kill_commit(a, 5);
         make_overwrite(journal_of(a));
         forge(journal_of(a), {{kLength, 2ull << 30}});
         reseal(a);
     }, Fate::setAside, false},
    {"a move to 2^40", [](const Scene&, fs::path& a) {
         kill_commit(a, 5);
         const std::string bytes = read_file(journal_of(a));
         uint64_t end = 0;
         for (size_t i = 0; i < 8; ++i)
             end |= static_cast<uint64_t>(static_cast<uint8_t>(bytes[kEnd + i])) << (8 * i);
         forge(journal_of(a), {{kDistance, (1ull << 40) - end}});
         reseal(a);
     }, Fate::setAside, false},
    {"a header and an 8 GiB hole", [](const Scene&, fs::path& a) {
         kill_commit(a, 5);
         forge(journal_of(a), {{kBodyLength, 8ull << 30}});
         fs::resize_file(journal_of(a), kJournalHeader + (8ull << 30));
     }, Fate::setAside, false},
    {"10,000,000 empty records", [](const Scene&, fs::path& a) {
         kill_commit(a, 5);
         make_overwrite(journal_of(a));
         forge(journal_of(a), {{kRecords, 10'000'000}, {kBodyLength, 120'000'000}});
         fs::resize_file(journal_of(a), kJournalHeader);
         fs::resize_file(journal_of(a), kJournalHeader + 120'000'000);
         reseal(a);
     }, Fate::setAside, false},
};

class ZipJournalReplay : public ::testing::TestWithParam<JournalRow> {};

double cpu_seconds(const rusage& r)
{
    return static_cast<double>(r.ru_utime.tv_sec + r.ru_stime.tv_sec) + (r.ru_utime.tv_usec + r.ru_stime.tv_usec) / 1e6;
}

// Opening for writing replays only a whole journal made for the archive as
// it stands, within what its step could write, at a cost the archive bounds;
// any other it sets aside (never emptied, never followed) and goes on with
// the archive untouched. A read-only open tells a change cut short only by
// such a journal.
TEST_P(ZipJournalReplay, OpeningForWritingAppliesOnlyTheJournalOfThisArchive)
{
    const JournalRow& row = GetParam();
    Scene setup;
    setup.reset();
    fs::path archive = setup.path;
    row.make(setup, archive);
    const fs::path journal = journal_of(archive);
    const fs::path aside = platform::to_utf8(CZipJournal::NotAppliedPathFor(W(archive)));
    const fs::file_status left = fs::symlink_status(journal);
    ASSERT_TRUE(fs::exists(left));
    const uintmax_t journalSize = fs::is_regular_file(left) ? fs::file_size(journal) : 0;
    const std::string journalBytes = journalSize <= (1u << 20) ? read_file(journal) : "";
    const std::string before = read_file(archive);

    CZipString description;
    try {
        CZipArchive reader;
        reader.Open(W(archive), CZipArchive::zipOpenReadOnly);
        reader.Close();
    } catch (const CZipException& e) {
        description = e.GetErrorDescription();
    }
    EXPECT_EQ(row.cutShort, description.find(L"cut short") != CZipString::npos) << platform::to_utf8(description);
    if (row.cutShort) {
        EXPECT_NE(CZipString::npos, description.find(W(journal.filename()))) << platform::to_utf8(description);
    }

    // In a child that no file may grow past 64 MiB: a bound broken costs no disk.
    const bool opened = InChildWithFileLimit(64u << 20, [&] {
        rusage start {}, end {};
        getrusage(RUSAGE_SELF, &start);
        CZipArchive zip;
        if (error_of([&] {
                zip.Open(W(archive), CZipArchive::zipOpen);
                zip.Close();
            }) != 0)
            return false;
        getrusage(RUSAGE_SELF, &end);
        return cpu_seconds(end) - cpu_seconds(start) < 2.0 && end.ru_maxrss - start.ru_maxrss < 64 * 1024;
    });
    EXPECT_TRUE(opened) << "the open for writing failed, or took 2 s of CPU or 64 MiB";
    EXPECT_FALSE(fs::exists(fs::symlink_status(journal)));
    if (row.fate == Fate::replayed) {
        Entries entries;
        EXPECT_EQ(0, error_of([&] {
                      for (auto& [name, bytes] : read_all(archive)) {
                          std::replace(name.begin(), name.end(), '\\', '/');
                          entries[name] = bytes;
                      }
                  }));
        EXPECT_EQ(kStart.size(), entries.size());
        EXPECT_TRUE(kStart[0].second == entries["a/longer/name.txt"]);
        for (size_t i = 1; i < kStart.size(); ++i)
            EXPECT_TRUE(kStart[i].second == entries[kStart[i].first]) << kStart[i].first;
    } else {
        // Untouched by the journal (a rebuilt directory may follow).
        EXPECT_EQ(before, read_file(archive).substr(0, before.size()));
    }
    const fs::file_status kept = fs::symlink_status(aside);
    EXPECT_EQ(row.fate == Fate::setAside, fs::exists(kept));
    if (row.fate == Fate::setAside && fs::exists(kept)) {
        EXPECT_EQ(left.type(), kept.type());
        if (fs::is_regular_file(kept)) {
            EXPECT_EQ(journalSize, fs::file_size(aside));
            if (!journalBytes.empty()) {
                EXPECT_EQ(journalBytes, read_file(aside));
            }
        }
    }
    if (fs::exists(setup.dir / "notes.txt")) {
        EXPECT_EQ(kNotes, read_file(setup.dir / "notes.txt"));
    }
}

INSTANTIATE_TEST_SUITE_P(Journals, ZipJournalReplay, ::testing::ValuesIn(kJournals),
                         [](const auto& info) { return test_name(info.param.name); });

} // namespace
