// A change that fails for a full disk, one that is cancelled, and one cut
// short by a kill, must not cost an archive the entries it held: after a
// failed write the library puts a readable archive back itself; after a kill,
// opening the archive for writing finishes or takes back the step its journal
// holds and rebuilds the directory. Each outcome is judged by python's
// zipfile, `unzip -t` and this library. The figures (runs, readable, entries
// kept) go to the test's output for the record.
#include "tests/zip/zip_fixtures.h"

#include "platform/base/text.h"
#include "tests/support/mounted_image.h"
#include "tests/support/other_users.h"
#include "tests/support/write_faults.h"
#include "zip/ZipFile.h"
#include "zip/ZipMemFile.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <map>
#include <optional>
#include <sys/resource.h>
#include <unistd.h>

using namespace ziptest;
using rovana::test::InChildWithFileLimit;
using rovana::test::InChildWithWriteFault;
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
    // The entries' local headers carry a Unicode path record, as other
    // writers' do (this library drops it from the headers it writes).
    bool unicodePaths = false;
};

// closeAfterFailure: how the caller closes when the change failed.
bool ends_closed(CZipArchive& zip, bool done, int closeAfterFailure = CZipArchive::afAfterException)
{
    zip.Close(done ? CZipArchive::afNoException : closeAfterFailure);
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
         // A caller that writes the data itself reports its own progress.
         CZipActionCallback* progress = z.GetCallback(CZipActionCallback::cbAdd);
         for (size_t at = 0; at < data.size(); at += 7000) {
             const auto n = static_cast<uint32_t>(std::min<size_t>(7000, data.size() - at));
             if (!z.WriteEntryData(data.data() + at, n) || (progress && !progress->ReportProgress(n)))
                 return false;
         }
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

// Ends the process, as a kill would, at its `at`-th progress report of any kind.
struct EndAtProgress : CZipActionCallback {
    int reports = 0, at = 0;
    bool OnProgress(uint64_t) override
    {
        if (++reports == at)
            _exit(0);
        return true;
    }
};

// Cancels at its `at`-th progress report of any kind.
struct CancelAtProgress : CZipActionCallback {
    int reports = 0, at = 0;
    std::function<void()> onCancel;
    bool OnProgress(uint64_t) override
    {
        if (++reports != at)
            return true;
        if (onCancel)
            onCancel();
        return false;
    }
};

constexpr int kEveryKind = -1;

// A journal of the archive's, under its own name or a shortened one.
bool is_journal(const std::string& path)
{
    return path.find("-journal") != std::string::npos || path.find("~journal") != std::string::npos;
}

bool has_journal(const fs::path& folder)
{
    for (const auto& entry : fs::directory_iterator(folder))
        if (is_journal(entry.path().filename().string()))
            return true;
    return false;
}

// Python's zipfile reading the archives a test leaves run after run, in one
// start of python for them all (which takes seconds on a busy machine).
class PythonReader {
public:
    // A copy of the archive as it is now, to be read with the password.
    void keep(const fs::path& archive, const std::string& password, const std::string& label)
    {
        const fs::path copy = m_dir / (std::to_string(m_labels.size()) + ".zip");
        fs::copy_file(archive, copy);
        m_arguments.insert(m_arguments.end(), {copy.string(), password});
        m_labels.push_back(label);
    }
    // Reads every archive kept: a failure of the test for each it cannot.
    // How many it read.
    int expect_all_read()
    {
        std::vector<std::string> argv = {"python3", "-c",
                                         "import sys, zipfile\n"
                                         "for path, password in zip(sys.argv[1::2], sys.argv[2::2]):\n"
                                         "    try:\n"
                                         "        z = zipfile.ZipFile(path)\n"
                                         "        z.setpassword(password.encode() or None)\n"
                                         "        print(1 if z.testzip() is None else 0)\n"
                                         "    except Exception:\n"
                                         "        print(0)\n"};
        argv.insert(argv.end(), m_arguments.begin(), m_arguments.end());
        std::string output;
        EXPECT_EQ(0, run_program(argv, &output));
        int read = 0;
        for (size_t i = 0; i < m_labels.size(); ++i) {
            const bool ok = i * 2 + 1 <= output.size() && output[i * 2] == '1';
            read += ok;
            EXPECT_TRUE(ok) << "python's zipfile cannot read the archive of " << m_labels[i];
        }
        return read;
    }

private:
    TempDir m_dir;
    std::vector<std::string> m_arguments;
    std::vector<std::string> m_labels;
};

// Without `python` it reads the archive at once; with it, the archive is
// kept for python's reading later, and `readable` tells of the other two.
Judgement judge_archive(const fs::path& path, const std::string& password = "", PythonReader* python = nullptr,
                        const std::string& label = "")
{
    Judgement j;
    std::vector<std::string> unzip = {"unzip", "-tqq"};
    if (!password.empty())
        unzip.insert(unzip.end(), {"-P", password});
    unzip.push_back(path.string());
    const bool unzipOk = run_program(unzip) == 0;
    bool pythonOk = true;
    if (python)
        python->keep(path, password, label);
    else
        pythonOk = run_program({"python3", "-c",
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

const Operation& operation_named(const std::string& name)
{
    return *std::find_if(std::begin(kOperations), std::end(kOperations),
                         [&](const Operation& op) { return op.name == name; });
}

std::vector<Operation> operations_named(std::initializer_list<std::string> names)
{
    std::vector<Operation> operations;
    for (const std::string& name : names)
        operations.push_back(operation_named(name));
    return operations;
}

// The password of the archives a change leaves: an encryption's, which the
// readers take for plain entries too.
std::string password_of(const Operation& op) { return std::string(op.name).starts_with("encrypt") ? "pw" : ""; }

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

struct Scene {
    TempDir dir;
    TempDir temp;
    fs::path path = dir / "a.zip";
    fs::path source = dir / "source.txt";
    std::string start;
    explicit Scene(bool unicodePaths = false)
    {
        // Written under a stand-in id this library keeps, then patched to the
        // Unicode path record's, which it would drop.
        constexpr uint16_t kStandIn = 0x7074;
        {
            CZipArchive zip;
            zip.Open(W(path), CZipArchive::zipCreate);
            CZipMemFile data;
            for (const auto& [name, bytes] : kStart) {
                const int level = name.ends_with(".txt") ? 6 : 0;
                if (!unicodePaths) {
                    data.SetLength(0);
                    data.Write(bytes.data(), static_cast<uint32_t>(bytes.size()));
                    zip.AddEntry(data, platform::from_utf8(name), level);
                    continue;
                }
                // Version 1, the CRC of the name, the name.
                CZipFileHeader templ;
                templ.SetFileName(platform::from_utf8(name));
                std::vector<uint8_t>& record = templ.GetLocalExtraField().AddRecord(kStandIn)->m_data;
                const std::string crc = rovana::test::le32(crc32_of(name));
                record.push_back(1);
                record.insert(record.end(), crc.begin(), crc.end());
                record.insert(record.end(), name.begin(), name.end());
                zip.BeginNewEntry(templ, level);
                zip.WriteEntryData(bytes.data(), static_cast<uint32_t>(bytes.size()));
                zip.FinishNewEntry();
            }
            zip.Close();
        }
        start = read_file(path);
        if (unicodePaths) {
            for (const auto& entry : rovana::test::zip_layout(start).entries)
                start = rovana::test::patched(start, entry.local + 30 + entry.name.size(), rovana::test::le16(0x7075));
            write_file(path, start);
        }
        write_file(source, sample_bytes(60000, 25));
    }
    void reset() const { write_file(path, start); }
};

// generalBuffer: the block of data moves (65536 by default); a callback
// hears every kind of progress.
bool run_change(const Operation& op, const fs::path& path, const fs::path& source, int generalBuffer = 65536,
                CZipActionCallback* callback = nullptr, int closeAfterFailure = CZipArchive::afAfterException)
{
    CZipArchive zip;
    zip.SetBufferSizes(65536, generalBuffer);
    zip.Open(W(path), CZipArchive::zipOpen);
    if (callback)
        zip.RegisterCallback(callback, kEveryKind);
    bool done = false;
    try {
        done = op.change(zip, source);
    } catch (...) {
    }
    try {
        return ends_closed(zip, done, closeAfterFailure);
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
    PythonReader python;
    Scene setup;
    ScopedEnv tmpdir("TMPDIR", setup.temp.path().c_str());
    // How large the change makes the file when nothing stops it.
    setup.reset();
    ASSERT_TRUE(InChildWithFileLimit(1u << 30, [&] { return run_change(op, setup.path, setup.source); }));
    const uint64_t base = setup.start.size();
    const uint64_t grown = std::max<uint64_t>(fs::file_size(setup.path), base) + 4096;
    const std::string sourceBytes = read_file(setup.source);
    int runs = 0, failed = 0, readable = 0, kept = 0;
    constexpr int kSteps = 6;
    for (int k = 0; k <= kSteps; ++k) {
        const uint64_t limit = base + (grown - base) * static_cast<uint64_t>(k) / kSteps;
        setup.reset();
        const bool done = InChildWithFileLimit(limit, [&] { return run_change(op, setup.path, setup.source); });
        ++runs;
        failed += !done;
        const Judgement j = judge_archive(setup.path, password_of(op), &python, "limit " + std::to_string(limit));
        readable += j.readable;
        kept += j.readable && loses_nothing(j, op, sourceBytes);
        EXPECT_TRUE(j.readable) << "limit " << limit;
        EXPECT_TRUE(loses_nothing(j, op, sourceBytes)) << "limit " << limit;
        EXPECT_TRUE(fs::is_empty(setup.temp.path())) << "a temporary archive was left, limit " << limit;
    }
    const int read = python.expect_all_read();
    std::printf("[ figures  ] full disk, %s: %d runs, %d failed, %d readable (%d by python), %d with every entry\n",
                op.name, runs, failed, readable, read, kept);
}

INSTANTIATE_TEST_SUITE_P(Operations, ZipFullDisk, ::testing::ValuesIn(kOperations),
                         [](const auto& info) { return test_name(info.param.name); });

class ZipJournalFullDisk : public ::testing::TestWithParam<Operation> {};

// The disk is full for the journal alone (a file-size limit never reaches
// it: it is smaller than the archive), at sizes from none to more than the
// largest step keeps: each change succeeds, or is refused or put back with
// its journal gone, and the archive, closed as usual after the failure, is
// readable with every entry it had.
TEST_P(ZipJournalFullDisk, AFailedChangeLeavesAReadableArchiveWithEveryEntry)
{
    const Operation& op = GetParam();
    PythonReader python;
    Scene setup;
    ScopedEnv tmpdir("TMPDIR", setup.temp.path().c_str());
    const std::string sourceBytes = read_file(setup.source);
    int runs = 0, failed = 0, kept = 0;
    for (uint64_t room = 0; room <= 64u << 10; room += 8u << 10) {
        setup.reset();
        const bool done = InChildWithWriteFault({is_journal, room}, [&] {
            return run_change(op, setup.path, setup.source, 4096, nullptr, CZipArchive::afNoException);
        });
        ++runs;
        failed += !done;
        const Judgement j = judge_archive(setup.path, password_of(op), &python, "room " + std::to_string(room));
        kept += j.readable && loses_nothing(j, op, sourceBytes);
        EXPECT_TRUE(j.readable) << "room " << room;
        EXPECT_TRUE(loses_nothing(j, op, sourceBytes)) << "room " << room;
        EXPECT_FALSE(has_journal(setup.dir.path())) << "room " << room;
    }
    EXPECT_GT(failed, 0) << "the journal's disk was never full";
    const int read = python.expect_all_read();
    std::printf("[ figures  ] journal's disk full, %s: %d runs, %d failed, %d readable with every entry (%d by "
                "python)\n",
                op.name, runs, failed, kept, read);
}

INSTANTIATE_TEST_SUITE_P(Operations, ZipJournalFullDisk, ::testing::ValuesIn(operations_named({"encrypt", "rename"})),
                         [](const auto& info) { return test_name(info.param.name); });

class ZipKilled : public ::testing::TestWithParam<Operation> {};

// What opening for writing makes of the archive a kill left: the step its
// journal holds is finished or taken back, and the archive is readable with
// every entry it had (the removed one may go). `rawReadable` counts the
// archives unzip -t passed as the kill left them.
void judge_after_kill(const fs::path& archive, const Operation& op, const std::string& sourceBytes, PythonReader& python,
                      int run, int& rawReadable, int& readable, int& kept)
{
    const std::string password = password_of(op);
    std::vector<std::string> unzip = {"unzip", "-tqq", archive.string()};
    if (!password.empty())
        unzip.insert(unzip.begin() + 2, {"-P", password});
    rawReadable += run_program(unzip) == 0;
    CZipArchive zip;
    const int openError = error_of([&] { zip.Open(W(archive), CZipArchive::zipOpen); });
    if (openError == 0)
        zip.Close();
    EXPECT_EQ(0, openError) << run;
    // No journal stays, nor one a way back was writing.
    EXPECT_FALSE(has_journal(archive.parent_path())) << run;
    const Judgement j = judge_archive(archive, password, &python, "run " + std::to_string(run));
    readable += j.readable;
    kept += j.readable && loses_nothing(j, op, sourceBytes);
    EXPECT_TRUE(j.readable) << run;
    EXPECT_TRUE(loses_nothing(j, op, sourceBytes)) << run;
}

// The process ends at each progress report of the change in turn, its data
// moved in small blocks so that the ends land inside moves, encodings and
// writes of entries: opening for writing afterwards loses no entry.
TEST_P(ZipKilled, OpeningForWritingAfterAKillLosesNoEntry)
{
    const Operation& op = GetParam();
    PythonReader python;
    Scene setup(op.unicodePaths);
    ScopedEnv tmpdir("TMPDIR", setup.temp.path().c_str());
    // A larger source, so that an add reports in its middle (after each
    // 64 KiB it reads).
    const std::string sourceBytes = sample_bytes(256u << 10, 26);
    write_file(setup.source, sourceBytes);
    int runs = 0, rawReadable = 0, readable = 0, kept = 0;
    for (bool ended = true; ended; ++runs) {
        ASSERT_LT(runs, 500) << "the change never ran to its end";
        setup.reset();
        EndAtProgress end;
        end.at = runs + 1;
        ended = !InChildWithFileLimit(1u << 30,
                                      [&] { return run_change(op, setup.path, setup.source, 4096, &end); });
        judge_after_kill(setup.path, op, sourceBytes, python, runs, rawReadable, readable, kept);
    }
    EXPECT_GT(runs, 1) << "no run was cut short";
    const int read = python.expect_all_read();
    std::printf("[ figures  ] killed, %s: %d runs, %d ended at a progress report, %d passing unzip -t as left, %d "
                "readable after reopening (%d by python), %d with every entry\n",
                op.name, runs, runs - 1, rawReadable, readable, read, kept);
}

std::vector<Operation> killed_operations()
{
    std::vector<Operation> operations(std::begin(kOperations), std::end(kOperations));
    Operation encrypt = operation_named("encrypt");
    encrypt.name = "encrypt, Unicode path records";
    encrypt.unicodePaths = true;
    operations.push_back(encrypt);
    return operations;
}

INSTANTIATE_TEST_SUITE_P(Operations, ZipKilled, ::testing::ValuesIn(killed_operations()),
                         [](const auto& info) { return test_name(info.param.name); });

class ZipKilledGoingBack : public ::testing::TestWithParam<Operation> {};

// A move cancelled at each progress report in turn goes back, and the way
// back's journal cannot be written: the process ends there as a kill would,
// or the disk is full for it. Until the way back's journal is sealed the way
// there's is kept, and the file keeps what it needs, so that the close or
// the next open finishes the move and loses no entry.
TEST_P(ZipKilledGoingBack, TheMoveIsFinishedAtTheNextOpen)
{
    const Operation& op = GetParam();
    for (const bool killed : {true, false}) {
        SCOPED_TRACE(killed ? "killed" : "the disk full");
        PythonReader python;
        Scene setup;
        ScopedEnv tmpdir("TMPDIR", setup.temp.path().c_str());
        const std::string sourceBytes = read_file(setup.source);
        int runs = 0, rawReadable = 0, readable = 0, kept = 0;
        for (bool ended = true; ended; ++runs) {
            ASSERT_LT(runs, 500) << "the change never ran to its end";
            setup.reset();
            bool goingBack = false;
            CancelAtProgress cancel;
            cancel.at = runs + 1;
            cancel.onCancel = [&] { goingBack = true; };
            const rovana::test::WriteFault fault {
                [&](const std::string& path) { return goingBack && is_journal(path); }, 0, killed};
            ended = !InChildWithWriteFault(fault, [&] { return run_change(op, setup.path, setup.source, 4096, &cancel); });
            judge_after_kill(setup.path, op, sourceBytes, python, runs, rawReadable, readable, kept);
        }
        EXPECT_GT(runs, 1) << "no run was cut short";
        const int read = python.expect_all_read();
        std::printf("[ figures  ] %s going back, %s: %d runs, %d readable after reopening (%d by python), %d with "
                    "every entry\n",
                    killed ? "killed" : "disk full", op.name, runs, readable, read, kept);
    }
}

INSTANTIATE_TEST_SUITE_P(Operations, ZipKilledGoingBack,
                         ::testing::ValuesIn(operations_named({"encrypt", "rename", "stored replace", "leading data"})),
                         [](const auto& info) { return test_name(info.param.name); });

// Files of the user's with names this library's journals could take.
struct NamesakeRow {
    const char* name; // beside a.zip
    bool old;         // last written eleven minutes ago
};

const NamesakeRow kNamesakes[] = {
    {".a.zip-journal.k3j9x2qa.tmp", true},
    {"a.zip-journal.next", false},
};

class ZipNamesakes : public ::testing::TestWithParam<NamesakeRow> {};

// A rename cancelled inside its move goes back beside a file of the user's
// named like a journal's: the file keeps its bytes, and the archive every
// entry.
TEST_P(ZipNamesakes, AFileNamedLikeAJournalIsLeftAsItIs)
{
    const NamesakeRow& row = GetParam();
    const Operation& op = operation_named("rename");
    PythonReader python;
    Scene setup;
    ScopedEnv tmpdir("TMPDIR", setup.temp.path().c_str());
    setup.reset();
    const fs::path namesake = setup.path.parent_path() / row.name;
    const std::string mine = "the user's own\n";
    write_file(namesake, mine);
    if (row.old)
        fs::last_write_time(namesake, fs::file_time_type::clock::now() - std::chrono::minutes(11));
    CancelAtProgress cancel;
    cancel.at = 2;
    EXPECT_FALSE(run_change(op, setup.path, setup.source, 4096, &cancel));
    CZipArchive zip;
    ASSERT_EQ(error_of([&] { zip.Open(W(setup.path), CZipArchive::zipOpen); }), 0);
    zip.Close();
    ASSERT_TRUE(fs::exists(namesake));
    EXPECT_EQ(mine, read_file(namesake));
    const Judgement j = judge_archive(setup.path, "", &python, row.name);
    EXPECT_TRUE(j.readable);
    EXPECT_TRUE(loses_nothing(j, op, read_file(setup.source)));
    python.expect_all_read();
}

INSTANTIATE_TEST_SUITE_P(Names, ZipNamesakes, ::testing::ValuesIn(kNamesakes), [](const auto& info) {
    return test_name((std::string(info.param.name) + (info.param.old ? " old" : "")).c_str());
});

// A change whose journal cannot be made, for a reason that lasts.
struct RefusalRow {
    const char* name;
    const char* operation; // a row of kOperations
    bool folderNotWritable; // else the disk is full for the journal
    uint64_t room;          // then, the journal's room
};

const RefusalRow kRefusals[] = {
    {"remove, the folder not writable", "remove", true},
    {"remove, no room for the journal", "remove", false, 0},
    {"encrypt, room for the moves only", "encrypt", false, 16u << 10},
    {"stored replace, room for the moves only", "stored replace", false, 16u << 10},
};

class ZipRefused : public ::testing::TestWithParam<RefusalRow> {};

// A change that cannot keep its journal is refused before it changes
// anything: the archive stays byte for byte as it was, no journal stays, and
// the error names the journal.
TEST_P(ZipRefused, AChangeThatCannotKeepItsJournalLeavesTheArchiveAsItWas)
{
    const RefusalRow& row = GetParam();
    // Permissions do not bind root: the change is made as a plain user.
    const uid_t user = rovana::test::PlainUser();
    if (row.folderNotWritable && !rovana::test::CanActAs(user))
        GTEST_SKIP() << "this test cannot act as another user here";
    const Operation& op = operation_named(row.operation);
    Scene setup;
    ScopedEnv tmpdir("TMPDIR", setup.temp.path().c_str());
    setup.reset();
    const fs::perms perms = fs::status(setup.dir.path()).permissions();
    if (row.folderNotWritable) {
        rovana::test::GiveTo(setup.dir.path(), user);
        fs::permissions(setup.dir.path(), fs::perms::owner_read | fs::perms::owner_exec);
    }
    const rovana::test::WriteFault fault {[&](const std::string& path) { return !row.folderNotWritable && is_journal(path); },
                                          row.room};
    const bool namedTheJournal = InChildWithWriteFault(fault, [&] {
        if (!rovana::test::BecomeUser(row.folderNotWritable ? user : ::geteuid(), setup.dir.path()))
            return false;
        CZipArchive zip;
        zip.SetBufferSizes(65536, 4096);
        zip.Open(W(setup.path.filename()), CZipArchive::zipOpen);
        bool named = false;
        try {
            op.change(zip, setup.source);
        } catch (const CZipFileException& e) {
            named = is_journal(platform::to_utf8(e.GetFileName()));
        } catch (const CZipBaseException&) {
        }
        zip.Close(CZipArchive::afAfterException);
        return named;
    });
    fs::permissions(setup.dir.path(), perms);
    EXPECT_TRUE(namedTheJournal);
    EXPECT_EQ(setup.start, read_file(setup.path));
    EXPECT_FALSE(has_journal(setup.dir.path()));
}

INSTANTIATE_TEST_SUITE_P(Causes, ZipRefused, ::testing::ValuesIn(kRefusals),
                         [](const auto& info) { return test_name(info.param.name); });

// A source whose `failAt`-th read fails.
struct FailingSource : CZipMemFile {
    int reads = 0, failAt = 0;
    uint32_t Read(void* buffer, uint32_t count) override
    {
        if (++reads == failAt)
            CZipException::Throw(CZipException::genericError);
        return CZipMemFile::Read(buffer, count);
    }
};

// A replacement of e1.bin cut short.
struct CutShortRow {
    const char* name;
    int level;        // 0 stored, -1 deflated (through a temporary archive)
    bool sourceFails; // else a progress report cancels
};

const CutShortRow kCutShort[] = {
    {"stored, cancelled", 0, false},
    {"deflated, cancelled", -1, false},
    {"stored, its source failing", 0, true},
};

class ZipReplacementCutShort : public ::testing::TestWithParam<CutShortRow> {};

// A replacement cancelled at each progress report in turn, or whose source
// fails at each read in turn: the bytes its new entry was written over come
// back from its journal at once, so the old entry stays (or the new one
// when it was whole), and every other entry with it.
TEST_P(ZipReplacementCutShort, TheOldEntryStays)
{
    const CutShortRow& row = GetParam();
    const Operation& op = operation_named("stored replace");
    PythonReader python;
    Scene setup;
    ScopedEnv tmpdir("TMPDIR", setup.temp.path().c_str());
    const std::string sourceBytes = read_file(setup.source);
    int runs = 0, kept = 0;
    for (bool cut = true; cut; ++runs) {
        ASSERT_LT(runs, 500) << "the replacement never ran to its end";
        setup.reset();
        CancelAtProgress cancel;
        cancel.at = row.sourceFails ? 0 : runs + 1;
        FailingSource source;
        source.failAt = row.sourceFails ? runs + 1 : 0;
        source.Write(sourceBytes.data(), static_cast<uint32_t>(sourceBytes.size()));
        {
            CZipArchive zip;
            zip.SetBufferSizes(65536, 4096);
            zip.Open(W(setup.path), CZipArchive::zipOpen);
            zip.RegisterCallback(&cancel, kEveryKind);
            NewEntryInfo info(source, CZipString(L"e1.bin"));
            info.m_iComprLevel = row.level;
            info.m_uReplaceIndex = 1;
            info.m_nBufSize = 4096;
            bool done = false;
            try {
                done = zip.AddEntry(info);
            } catch (const CZipBaseException&) {
            }
            zip.RegisterCallback(nullptr, kEveryKind);
            zip.Close(done ? CZipArchive::afNoException : CZipArchive::afAfterException);
        }
        cut = row.sourceFails ? source.reads >= source.failAt : cancel.reports >= cancel.at;
        EXPECT_FALSE(has_journal(setup.dir.path())) << runs;
        const Judgement j = judge_archive(setup.path, "", &python, "run " + std::to_string(runs));
        kept += j.readable && loses_nothing(j, op, sourceBytes);
        EXPECT_TRUE(j.readable) << runs;
        EXPECT_TRUE(loses_nothing(j, op, sourceBytes)) << runs;
    }
    EXPECT_GT(runs, 1) << "no run was cut short";
    const int read = python.expect_all_read();
    std::printf("[ figures  ] replacement cut short, %s: %d runs, %d readable with every entry (%d by python)\n",
                row.name, runs, kept, read);
}

INSTANTIATE_TEST_SUITE_P(Cuts, ZipReplacementCutShort, ::testing::ValuesIn(kCutShort),
                         [](const auto& info) { return test_name(info.param.name); });

// A replacement cancelled at each progress report in turn while something
// else gives its journal a second name (a backup tool's hard link): the
// journal is set aside, not replayed, and the old entry, which it alone can
// put back, is not listed over the new one's half-written bytes.
TEST(ZipTakeBack, AJournalSetAsideTakesNothingBack)
{
    PythonReader python;
    Scene setup;
    ScopedEnv tmpdir("TMPDIR", setup.temp.path().c_str());
    const std::string sourceBytes = read_file(setup.source);
    const fs::path journal = setup.path.string() + "-journal", link = setup.dir / "journal-link";
    int runs = 0;
    for (bool cut = true; cut; ++runs) {
        ASSERT_LT(runs, 500) << "the replacement never ran to its end";
        setup.reset();
        fs::remove(link);
        CancelAtProgress cancel;
        cancel.at = runs + 1;
        cancel.onCancel = [&] {
            if (fs::exists(journal))
                fs::create_hard_link(journal, link);
        };
        CZipMemFile source;
        source.Write(sourceBytes.data(), static_cast<uint32_t>(sourceBytes.size()));
        {
            CZipArchive zip;
            zip.SetBufferSizes(65536, 4096);
            zip.Open(W(setup.path), CZipArchive::zipOpen);
            zip.RegisterCallback(&cancel, kEveryKind);
            NewEntryInfo info(source, CZipString(L"e1.bin"));
            info.m_iComprLevel = 0;
            info.m_uReplaceIndex = 1;
            info.m_nBufSize = 4096;
            bool done = false;
            try {
                done = zip.AddEntry(info);
            } catch (const CZipBaseException&) {
            }
            zip.RegisterCallback(nullptr, kEveryKind);
            zip.Close(done ? CZipArchive::afNoException : CZipArchive::afAfterException);
        }
        cut = cancel.reports >= cancel.at;
        const Judgement j = judge_archive(setup.path, "", &python, "run " + std::to_string(runs));
        EXPECT_TRUE(j.readable) << runs;
        for (const auto& [name, bytes] : kStart) {
            if (name != "e1.bin") {
                EXPECT_TRUE(j.entries.count(name) && j.entries.at(name) == bytes) << runs << " " << name;
            }
        }
    }
    python.expect_all_read();
}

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

struct EncryptCrashRow {
    const char* name;
    bool unicodePaths;
};

const EncryptCrashRow kEncryptCrashes[] = {
    {"plain headers", false},
    {"Unicode path records", true},
};

class ZipEncryptCrash : public ::testing::TestWithParam<EncryptCrashRow> {};

// An encryption moves every entry's data: a crash at the start of any of its
// moves or encodings leaves an archive that opens for writing with every
// entry (each moved entry has a plain header in front of its data until it
// is encoded, however long its old one was).
TEST_P(ZipEncryptCrash, EveryStepLeavesAnArchiveWithEveryEntry)
{
    PythonReader python;
    for (int at = 1; at <= 2 * static_cast<int>(kStart.size()) + 1; ++at) {
        SCOPED_TRACE(at);
        Scene setup(GetParam().unicodePaths);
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
        zip.Close();
        const Judgement j = judge_archive(setup.path, "pw", &python, "step " + std::to_string(at));
        EXPECT_TRUE(j.readable);
        EXPECT_EQ(Entries(kStart.begin(), kStart.end()), j.entries);
    }
    python.expect_all_read();
}

INSTANTIATE_TEST_SUITE_P(Headers, ZipEncryptCrash, ::testing::ValuesIn(kEncryptCrashes),
                         [](const auto& info) { return test_name(info.param.name); });

} // namespace

namespace {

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

// Leaves a killed commit's journal with one of its kept bytes changed, which
// no open applies; the journal's bytes.
std::string leave_a_damaged_journal(const fs::path& archive)
{
    kill_commit(archive, 5);
    std::string bytes = read_file(journal_of(archive));
    bytes[100] = static_cast<char>(bytes[100] ^ 1);
    write_file(journal_of(archive), bytes);
    return bytes;
}

// Fields of a journal's header (little-endian, as it writes them), which a
// row forges before the journal is sealed again over them.
enum JournalField : size_t {
    kKind = 8, kRecords = 12, kLength = 16, kEnd = 32, kDistance = 40, kBodyLength = 56, kGrowth = 64
};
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

// A journal sealed over the archive as it stands, whose replay writes zeros
// over its first half and cuts it there: anyone who may read the archive can
// forge one.
void forge_cutting_journal(const fs::path& archive)
{
    const uint64_t size = fs::file_size(archive), half = size / 2;
    const fs::path zeros = archive.parent_path() / "zeros";
    write_file(zeros, std::string(size, '\0'));
    {
        CZipFile file(W(zeros), CZipFile::modeReadWrite);
        CZipJournal journal;
        journal.Begin(file);
        journal.Keep(0, half);
        journal.Seal();
        journal.Leave();
    }
    fs::rename(journal_of(zeros), journal_of(archive));
    fs::remove(zeros);
    forge(journal_of(archive), {{kLength, half}, {kGrowth, size - half}});
    reseal(archive);
}

// In a folder every user may write (sticky, as a shared temporary folder
// is), the first user's archive and, at its journal's name, what `put` makes
// there as the second user's, with `mode`.
void beside_another_users(const Scene& s, fs::path& a, fs::perms mode, const std::function<void(const fs::path&)>& put)
{
    const fs::path shared = s.dir / "shared";
    fs::create_directory(shared);
    fs::permissions(shared, fs::perms::all | fs::perms::sticky_bit);
    a = shared / "a.zip";
    write_file(a, s.start);
    rovana::test::GiveTo(a, rovana::test::kFirstUser);
    put(a);
    fs::permissions(journal_of(a), mode);
    rovana::test::GiveTo(journal_of(a), rovana::test::kSecondUser);
}

// What a kill leaves beside the archive at `first` (kill_commit), then beside
// another archive at `second` (the same behind leading data): the second
// journal must not take the first one's.
void kill_both(const Scene& s, const fs::path& first, const fs::path& second)
{
    write_file(first, s.start);
    kill_commit(first, 5);
    write_file(second, s.start);
    {
        CZipArchive zip;
        zip.Open(W(second), CZipArchive::zipOpen);
        zip.InsertLeadingData(W(s.source));
        zip.Close();
    }
    kill_commit(second, 5);
}

// The name an older release gave the journal of an archive whose name leaves
// no room for "-journal", less that ending: the name cut to 230 bytes, "~"
// and its 64-bit FNV-1a hash.
std::string old_short_journal_name(const std::string& name)
{
    uint64_t hash = 0xcbf29ce484222325ull;
    for (const unsigned char c : name)
        hash = (hash ^ c) * 0x100000001b3ull;
    char tag[18];
    std::snprintf(tag, sizeof tag, "~%016llx", static_cast<unsigned long long>(hash));
    return name.substr(0, 230) + tag;
}

// A user's file, which no journal row may change.
const std::string kNotes = "the user's own notes\n";

// refused: the open for writing fails, naming the file and saying why, and
// leaves the archive and the file as they were.
enum class Fate { replayed, removed, setAside, refused };

// What lies beside an archive at its journal's name, and what opening the
// archive for writing must make of it.
struct JournalRow {
    const char* name;
    // Puts the archive (kStart's, at `archive` unless the row moves it) and
    // its journal in place.
    std::function<void(const Scene&, fs::path& archive)> make;
    Fate fate;       // replayed: the rename is finished, every entry there
    bool cutShort;   // a read-only open says a change was cut short
    uid_t opener = 0; // who opens it for writing (0: the test's own user)
    std::vector<const char*> says = {}; // refused: what the error says besides the file's name
};

// What the error says of a file of the second user's.
const std::vector<const char*> kAnotherUsers = {"belongs to another user", "uid 1002)"};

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
    {"as left, then another archive's named as its old shortened journal", [](const Scene& s, fs::path& a) {
         const std::string longName = std::string(247, 'q') + ".zip";
         a = s.dir / longName;
         kill_both(s, a, s.dir / old_short_journal_name(longName));
     }, Fate::replayed, true},
    {"as left, then another archive's whose long name has the same old hash", [](const Scene& s, fs::path& a) {
         a = s.dir / (std::string(230, 'p') + "7sIpVVdG5Pt_copy.zip");
         kill_both(s, a, s.dir / (std::string(230, 'p') + "8Rj56PWACdm_copy.zip"));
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
         leave_a_damaged_journal(a);
     }, Fate::setAside, false},
    {"as left, then made writable by everyone", [](const Scene&, fs::path& a) {
         kill_commit(a, 5);
         fs::permissions(journal_of(a), fs::perms(0666));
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
    {"not applied, with 100 set aside before", [](const Scene&, fs::path& a) {
         leave_a_damaged_journal(a);
         const std::string aside = platform::to_utf8(CZipJournal::NotAppliedPathFor(W(a)));
         for (int n = 1; n <= 100; ++n)
             write_file(aside + (n == 1 ? "" : "-" + std::to_string(n)), kNotes);
     }, Fate::refused, false, 0, {"a.zip-journal.not-applied to a.zip-journal.not-applied-100", "remove those"}},
    {"another user's, sealed over the archive, in a shared folder", [](const Scene& s, fs::path& a) {
         beside_another_users(s, a, fs::perms(0666), forge_cutting_journal);
     }, Fate::refused, false, rovana::test::kFirstUser, kAnotherUsers},
    {"another user's file of mode 0644, in a shared folder", [](const Scene& s, fs::path& a) {
         beside_another_users(s, a, fs::perms(0644), [](const fs::path& archive) { write_file(journal_of(archive), kNotes); });
     }, Fate::refused, false, rovana::test::kFirstUser, kAnotherUsers},
    {"another user's file of mode 0600, in a shared folder", [](const Scene& s, fs::path& a) {
         beside_another_users(s, a, fs::perms(0600), [](const fs::path& archive) { write_file(journal_of(archive), kNotes); });
     }, Fate::refused, false, rovana::test::kFirstUser, kAnotherUsers},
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
    if (row.opener && !rovana::test::CanActAsOtherUsers())
        GTEST_SKIP() << "this test cannot act as other users here";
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
    const bool asideBefore = fs::exists(fs::symlink_status(aside));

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
        if (row.opener && !rovana::test::BecomeUser(row.opener, archive.parent_path()))
            return false;
        rusage start {}, end {};
        getrusage(RUSAGE_SELF, &start);
        CZipArchive zip;
        std::string error;
        try {
            zip.Open(W(row.opener ? archive.filename() : archive), CZipArchive::zipOpen);
            zip.Close();
        } catch (const CZipBaseException& e) {
            error = platform::to_utf8(e.GetErrorDescription());
        }
        getrusage(RUSAGE_SELF, &end);
        if (row.fate == Fate::refused) {
            std::fprintf(stderr, "the open for writing: %s\n", error.c_str());
            bool says = error.find(journal.filename().string()) != std::string::npos;
            for (const char* text : row.says)
                says = says && error.find(text) != std::string::npos;
            return says;
        }
        return error.empty() && cpu_seconds(end) - cpu_seconds(start) < 2.0 && end.ru_maxrss - start.ru_maxrss < 64 * 1024;
    });
    if (row.fate == Fate::refused) {
        EXPECT_TRUE(opened) << "the open for writing did not fail naming the file and saying why";
    } else {
        EXPECT_TRUE(opened) << "the open for writing failed, or took 2 s of CPU or 64 MiB";
    }
    EXPECT_EQ(row.fate == Fate::refused, fs::exists(fs::symlink_status(journal)));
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
    } else if (row.fate == Fate::refused) {
        EXPECT_TRUE(before == read_file(archive)) << "the archive changed";
        EXPECT_TRUE(journalBytes == read_file(journal)) << "the file at the journal's name changed";
    } else {
        // Untouched by the journal (a rebuilt directory may follow).
        EXPECT_EQ(before, read_file(archive).substr(0, before.size()));
    }
    const fs::file_status kept = fs::symlink_status(aside);
    EXPECT_EQ(row.fate == Fate::setAside || asideBefore, fs::exists(kept));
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

// An archive whose path leaves no room for its journal's in a path (4,088
// bytes of the 4,095 a path may have) is changed, and a kill inside its
// change is replayed, as any other's.
TEST(ZipLongPath, AnArchiveOfA4088BytePathIsChanged)
{
    constexpr size_t kPath = 4088;
    Scene setup;
    fs::path folder = setup.dir.path();
    while (kPath - folder.string().size() - 1 > 240) {
        folder /= std::string(std::min<size_t>(200, kPath - folder.string().size() - 1 - 40 - 1), 'd');
        fs::create_directory(folder);
    }
    const fs::path archive = folder / (std::string(kPath - folder.string().size() - 1 - 4, 'n') + ".zip");
    ASSERT_EQ(kPath, archive.string().size());
    write_file(archive, setup.start);
    kill_commit(archive, 5);
    CZipArchive zip;
    ASSERT_EQ(0, error_of([&] {
                  zip.Open(W(archive), CZipArchive::zipOpen);
                  zip[1]->SetFileName(L"renamed.bin", false);
                  zip.Close();
              }));
    Entries entries;
    for (auto& [name, bytes] : read_all(archive)) {
        std::replace(name.begin(), name.end(), '\\', '/');
        entries[name] = bytes;
    }
    EXPECT_EQ(kStart.size(), entries.size());
    EXPECT_TRUE(kStart[0].second == entries["a/longer/name.txt"]);
    EXPECT_TRUE(kStart[1].second == entries["renamed.bin"]);
    for (size_t i = 2; i < kStart.size(); ++i)
        EXPECT_TRUE(kStart[i].second == entries[kStart[i].first]) << kStart[i].first;
}

// A journal its bounds admit at their widest: one-byte records, one for each
// byte of the archive (13 journal bytes to each), in the order of a row.
struct OneByteRecordsRow {
    const char* name;
    // The records (offset, byte) in the order written, which turn the
    // archive into `other` where they fall.
    std::function<std::vector<std::pair<uint32_t, char>>(const std::string& other)> records;
};

const OneByteRecordsRow kOneByteRecords[] = {
    {"first byte to last", [](const std::string& other) {
         std::vector<std::pair<uint32_t, char>> out;
         for (uint32_t i = 0; i < other.size(); ++i)
             out.emplace_back(i, other[i]);
         return out;
     }},
    {"last byte to first", [](const std::string& other) {
         std::vector<std::pair<uint32_t, char>> out;
         for (auto i = static_cast<uint32_t>(other.size()); i-- > 0;)
             out.emplace_back(i, other[i]);
         return out;
     }},
    {"the two halves in turns", [](const std::string& other) {
         std::vector<std::pair<uint32_t, char>> out;
         const auto half = static_cast<uint32_t>(other.size() / 2);
         for (uint32_t i = 0; i < half; ++i) {
             out.emplace_back(i, other[i]);
             out.emplace_back(half + i, other[half + i]);
         }
         return out;
     }},
    {"each byte of the first half twice, a wrong one first", [](const std::string& other) {
         std::vector<std::pair<uint32_t, char>> out;
         for (uint32_t i = 0; i < other.size() / 2; ++i) {
             out.emplace_back(i, static_cast<char>(~other[i]));
             out.emplace_back(i, other[i]);
         }
         return out;
     }},
};

class ZipJournalReplayOfOneByteRecords : public ::testing::TestWithParam<OneByteRecordsRow> {};

double thread_cpu_seconds()
{
    timespec t {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// How much longer than reading the archive and writing it once replaying
// its journal may take, both in this thread's time, which a busy machine
// does not stretch. Replaying reads the journal, 13 times the archive, a few
// times over to check it, and takes 30 to 150 times as long; a read and a
// write a record took some 10,000 times as long.
constexpr double kReplayPerCopy = 1000;

// Replaying the widest journal the checks admit costs about one pass over
// the archive and its journal, whatever order its records come in, and
// leaves the archive as writing them one by one would.
TEST_P(ZipJournalReplayOfOneByteRecords, CostsAboutOnePassOverTheArchive)
{
    const OneByteRecordsRow& row = GetParam();
    constexpr size_t kArchiveBytes = 2u << 20;
    TempDir dir;
    const fs::path archive = dir / "a.zip";
    const fs::path copy = dir / "copy.zip";
    const std::string start = sample_bytes(kArchiveBytes, 7, false);
    const std::vector<std::pair<uint32_t, char>> records = row.records(sample_bytes(kArchiveBytes, 8, false));
    std::string wanted = start;
    for (const auto& [offset, byte] : records)
        wanted[offset] = byte;

    double replay = INFINITY, pass = INFINITY;
    for (int round = 0; round < 3 && !(replay < kReplayPerCopy * pass); ++round) {
        write_file(archive, start);
        rovana::test::write_one_byte_journal(archive, records);

        double begin = thread_cpu_seconds();
        {
            const std::string bytes = read_file(archive);
            write_file(copy, bytes);
        }
        pass = std::min(pass, thread_cpu_seconds() - begin);

        begin = thread_cpu_seconds();
        bool replayed = false;
        EXPECT_EQ(0, error_of([&] {
                      CZipFile file(W(archive), CZipFile::modeReadWrite);
                      replayed = CZipJournal::Replay(file, file.GetFilePath());
                  }));
        replay = std::min(replay, thread_cpu_seconds() - begin);
        std::printf("%zu records replayed in %.4f s of CPU; the archive read and written in %.4f s\n", records.size(),
                    replay, pass);
        EXPECT_TRUE(replayed);
        EXPECT_FALSE(fs::exists(fs::symlink_status(journal_of(archive))));
        EXPECT_TRUE(wanted == read_file(archive)) << "the archive is not as its records leave it";
    }
    EXPECT_LT(replay, kReplayPerCopy * pass);
}

INSTANTIATE_TEST_SUITE_P(Orders, ZipJournalReplayOfOneByteRecords, ::testing::ValuesIn(kOneByteRecords),
                         [](const auto& info) { return test_name(info.param.name); });

} // namespace

namespace {

using rovana::test::ChildProcess;
using rovana::test::MountedImage;
using namespace std::chrono_literals;

// What the open for writing of `archive` and its close reported: "" when
// nothing failed, else the error's description.
std::string open_for_writing(const fs::path& archive)
{
    CZipArchive zip;
    try {
        zip.Open(W(archive), CZipArchive::zipOpen);
        zip.Close();
    } catch (const CZipBaseException& e) {
        return platform::to_utf8(e.GetErrorDescription());
    }
    return "";
}

const rovana::test::WriteFault kNoFault {[](const std::string&) { return false; }};
// The open that waits for none or is refused says why.
constexpr char kChangedElsewhere[] = "another program is changing it";

// A change on a card's or a stick's file system, as desktops mount them.
struct CardRow {
    const char* name;
    MountedImage::Kind kind;
    const char* operation; // a row of kOperations
    uid_t user;            // who changes and reopens it (0: the test's own user)
};

const CardRow kCards[] = {
    {"ntfs-3g, rename", MountedImage::Kind::ntfs3g, "rename", 0},
    {"ntfs-3g, encrypt", MountedImage::Kind::ntfs3g, "encrypt", 0},
    {"exfat-fuse, rename", MountedImage::Kind::exfatFuse, "rename", 0},
    {"exfat-fuse, encrypt", MountedImage::Kind::exfatFuse, "encrypt", 0},
    // Every file shows the mounting user (root) as its owner, the journal too.
    {"ntfs-3g, rename by a plain user", MountedImage::Kind::ntfs3g, "rename", rovana::test::kFirstUser},
    {"exfat-fuse, encrypt by a plain user", MountedImage::Kind::exfatFuse, "encrypt", rovana::test::kFirstUser},
};

class ZipOnCardFileSystems : public ::testing::TestWithParam<CardRow> {};

// Where every file shows mode 0777 and the mounting user as its owner, the
// library's own journal is still applied: a change killed at every other
// progress report and reopened for writing loses no entry, and the
// read-only open of an archive a kill left without its directory names the
// journal beside it.
TEST_P(ZipOnCardFileSystems, AKilledChangeIsReplayedAndLosesNothing)
{
    const CardRow& row = GetParam();
    if (row.user && !rovana::test::CanActAs(row.user))
        GTEST_SKIP() << "this test cannot act as another user here";
    TempDir folder;
    const MountedImage image(row.kind, folder.path());
    if (!image.unavailable().empty())
        GTEST_SKIP() << MountedImage::NameOf(row.kind) << ": " << image.unavailable();
    const Operation& op = operation_named(row.operation);
    PythonReader python;
    Scene setup;
    ScopedEnv tmpdir("TMPDIR", setup.temp.path().c_str());
    const fs::path archive = image.root() / "a.zip";
    const std::string sourceBytes = read_file(setup.source);
    write_file(image.root() / "source.txt", sourceBytes);
    // As the row's user, in the mounted folder (the test's own folders are closed to it).
    const auto as_user = [&](const std::function<bool()>& body) {
        return !row.user || rovana::test::BecomeUser(row.user, image.root()) ? body() : false;
    };
    const fs::path named = row.user ? fs::path("a.zip") : archive;
    int runs = 0, noDirectory = 0, hinted = 0, kept = 0;
    for (bool ended = true; ended; ++runs) {
        ASSERT_LT(runs, 250) << "the change never ran to its end";
        write_file(archive, setup.start);
        EndAtProgress end;
        end.at = 2 * runs + 1;
        ended = !InChildWithFileLimit(1u << 30, [&] {
            return as_user([&] { return run_change(op, named, named.parent_path() / "source.txt", 4096, &end); });
        });
        try {
            CZipArchive reader;
            reader.Open(W(archive), CZipArchive::zipOpenReadOnly);
            reader.Close();
        } catch (const CZipException& e) {
            const std::string description = platform::to_utf8(e.GetErrorDescription());
            noDirectory += e.GetCause() == CZipException::cdirNotFound;
            hinted += description.find("cut short") != std::string::npos &&
                      description.find("a.zip-journal") != std::string::npos;
        }
        ChildProcess reopen(kNoFault, [&] {
            std::string error = "could not act as the user";
            as_user([&] {
                error = open_for_writing(named);
                return true;
            });
            return error;
        });
        reopen.Start();
        EXPECT_EQ("", reopen.Finish(60s).value_or("(no answer)")) << "run " << runs;
        EXPECT_FALSE(has_journal(image.root())) << "run " << runs;
        const Judgement j = judge_archive(archive, password_of(op), &python, "run " + std::to_string(runs));
        kept += j.readable && loses_nothing(j, op, sourceBytes);
        EXPECT_TRUE(j.readable) << "run " << runs;
        EXPECT_TRUE(loses_nothing(j, op, sourceBytes)) << "run " << runs;
    }
    EXPECT_GT(runs, 1) << "no run was cut short";
    // (A kill after a step's journal went, before the directory was written, leaves none to name.)
    EXPECT_GT(hinted, 0) << "no read-only open named the journal a kill left";
    const int read = python.expect_all_read();
    std::printf("[ figures  ] %s: %d runs, %d left without a directory (%d named the journal), %d with every entry "
                "(%d read by python)\n",
                row.name, runs, noDirectory, hinted, kept, read);
}

INSTANTIATE_TEST_SUITE_P(Disks, ZipOnCardFileSystems, ::testing::ValuesIn(kCards),
                         [](const auto& info) { return test_name(info.param.name); });

// On exfat-fuse, which has neither RENAME_NOREPLACE nor hard links, a
// journal that is not applied cannot be moved aside without the risk of
// replacing a file: the open for writing is refused, saying what to do, and
// the journal and the archive stay as they were.
TEST(ZipOnExfatFuse, AJournalThatCannotBeSetAsideIsLeftAndNamed)
{
    TempDir folder;
    const MountedImage image(MountedImage::Kind::exfatFuse, folder.path());
    if (!image.unavailable().empty())
        GTEST_SKIP() << "exfat-fuse: " << image.unavailable();
    Scene setup;
    const fs::path archive = image.root() / "a.zip";
    write_file(archive, setup.start);
    const std::string journal = leave_a_damaged_journal(archive);
    const std::string before = read_file(archive);
    const std::string error = open_for_writing(archive);
    EXPECT_NE(std::string::npos, error.find("a.zip-journal")) << error;
    EXPECT_NE(std::string::npos, error.find("move the journal elsewhere or remove it")) << error;
    EXPECT_EQ(journal, read_file(journal_of(archive)));
    EXPECT_TRUE(before == read_file(archive)) << "the archive changed";
    EXPECT_FALSE(fs::exists(platform::to_utf8(CZipJournal::NotAppliedPathFor(W(archive)))));
}

// Two opens for writing of an archive a kill left with its journal.
struct TwoWritersRow {
    const char* name;
    const char* operation; // a row of kOperations, killed at each of kTwoWritersKills
    bool held; // the first open is held at its first write to the archive (its replay) while the second comes; else both start together
    std::optional<MountedImage::Kind> disk = {}; // else the test's temp folder
};

const int kTwoWritersKills[] = {2, 4, 6, 9, 13};

const TwoWritersRow kTwoWriters[] = {
    {"remove, one held in its replay", "remove", true},
    {"rename, one held in its replay", "rename", true},
    {"encrypt, one held in its replay", "encrypt", true},
    {"stored replace, one held in its replay", "stored replace", true},
    {"remove, both at once", "remove", false},
    {"rename, both at once", "rename", false},
    {"encrypt, both at once", "encrypt", false},
    {"stored replace, both at once", "stored replace", false},
    {"rename, one held in its replay, on ntfs-3g", "rename", true, MountedImage::Kind::ntfs3g},
    {"encrypt, one held in its replay, on exfat-fuse", "encrypt", true, MountedImage::Kind::exfatFuse},
};

class ZipTwoWriters : public ::testing::TestWithParam<TwoWritersRow> {};

// Only one open for writing replays a journal and changes the archive at a
// time: the other is refused, saying that another program is changing it,
// and no entry is lost.
TEST_P(ZipTwoWriters, NothingIsLostAndTheRefusedOneSaysWhy)
{
    const TwoWritersRow& row = GetParam();
    const Operation& op = operation_named(row.operation);
    PythonReader python;
    Scene setup;
    ScopedEnv tmpdir("TMPDIR", setup.temp.path().c_str());
    const std::string sourceBytes = read_file(setup.source);
    TempDir folder;
    std::optional<MountedImage> image;
    if (row.disk) {
        image.emplace(*row.disk, folder.path());
        if (!image->unavailable().empty())
            GTEST_SKIP() << MountedImage::NameOf(*row.disk) << ": " << image->unavailable();
    }
    const fs::path archive = image ? image->root() / "a.zip" : setup.path;
    const rovana::test::WriteFault atTheArchive {
        [](const std::string& path) { return path.ends_with("/a.zip"); }, 0, false, row.held};
    int held = 0, refused = 0, kept = 0;
    for (const int at : kTwoWritersKills) {
        write_file(archive, setup.start);
        EndAtProgress end;
        end.at = at;
        InChildWithFileLimit(1u << 30, [&] { return run_change(op, archive, setup.source, 4096, &end); });
        ChildProcess first(row.held ? atTheArchive : kNoFault, [&] { return open_for_writing(archive); });
        ChildProcess second(kNoFault, [&] { return open_for_writing(archive); });
        std::optional<std::string> a, b;
        first.Start();
        if (row.held) {
            const bool stopped = first.WaitStopped(30s);
            held += stopped;
            second.Start();
            b = second.Finish(30s);
            a = first.Finish(30s);
            if (stopped) {
                EXPECT_NE(std::string::npos, b.value_or("").find(kChangedElsewhere))
                    << "kill at " << at << ", the second open: " << b.value_or("(no answer)");
            }
        } else {
            second.Start();
            a = first.Finish(30s);
            b = second.Finish(30s);
        }
        ASSERT_TRUE(a && b) << "kill at " << at << ": an open did not end";
        for (const std::string& said : {*a, *b}) {
            refused += !said.empty();
            EXPECT_TRUE(said.empty() || said.find(kChangedElsewhere) != std::string::npos)
                << "kill at " << at << ": " << said;
        }
        EXPECT_TRUE(a->empty() || b->empty()) << "kill at " << at << ": neither opened";
        EXPECT_FALSE(has_journal(archive.parent_path())) << "kill at " << at;
        const Judgement j = judge_archive(archive, password_of(op), &python, "kill at " + std::to_string(at));
        kept += j.readable && loses_nothing(j, op, sourceBytes);
        EXPECT_TRUE(j.readable) << "kill at " << at;
        EXPECT_TRUE(loses_nothing(j, op, sourceBytes)) << "kill at " << at;
    }
    if (row.held) {
        EXPECT_GT(held, 0) << "no open was held in a replay";
    }
    const int read = python.expect_all_read();
    std::printf("[ figures  ] two writers, %s: %zu kills, %d held, %d refused, %d with every entry (%d by python)\n",
                row.name, std::size(kTwoWritersKills), held, refused, kept, read);
}

INSTANTIATE_TEST_SUITE_P(Writers, ZipTwoWriters, ::testing::ValuesIn(kTwoWriters),
                         [](const auto& info) { return test_name(info.param.name); });

// What another program, one that takes no lock, does to a journal or its
// archive while a replay is held at its first write.
struct UnderReplayRow {
    const char* name;
    std::function<void(const fs::path& archive)> change;
    const char* says;
};

const UnderReplayRow kUnderReplay[] = {
    {"the journal cut", [](const fs::path& a) { fs::resize_file(journal_of(a), 100); }, "the journal was cut"},
    {"the archive cut", [](const fs::path& a) { fs::resize_file(a, 1000); }, "the archive was cut"},
    {"the archive replaced", [](const fs::path& a) {
         write_file(a.parent_path() / "other.zip", read_file(a));
         fs::rename(a.parent_path() / "other.zip", a);
     }, "another file took the archive's name"},
};

class ZipReplayUnderChange : public ::testing::TestWithParam<UnderReplayRow> {};

// A journal or an archive that changes under a replay is reported as that,
// not as a disk error, and the journal stays for the next open.
TEST_P(ZipReplayUnderChange, IsReportedAsThatAndTheJournalKept)
{
    const UnderReplayRow& row = GetParam();
    Scene setup;
    setup.reset();
    kill_commit(setup.path, 5);
    ASSERT_TRUE(fs::exists(journal_of(setup.path)));
    ChildProcess replay({[](const std::string& path) { return path.ends_with("/a.zip"); }, 0, false, true},
                        [&] { return open_for_writing(setup.path); });
    replay.Start();
    ASSERT_TRUE(replay.WaitStopped(30s));
    row.change(setup.path);
    const std::string said = replay.Finish(30s).value_or("(no answer)");
    EXPECT_NE(std::string::npos, said.find(row.says)) << said;
    EXPECT_NE(std::string::npos, said.find("another program")) << said;
    EXPECT_EQ(std::string::npos, said.find("Input/output error")) << said;
    EXPECT_TRUE(fs::exists(journal_of(setup.path)));
}

INSTANTIATE_TEST_SUITE_P(Changes, ZipReplayUnderChange, ::testing::ValuesIn(kUnderReplay),
                         [](const auto& info) { return test_name(info.param.name); });

// Where RENAME_NOREPLACE is refused, a journal set aside never takes the
// place of a file that another program made at its name a moment before:
// it goes under the next name.
TEST(ZipSetAside, WithoutRenameNoReplaceAFileAtItsNameIsNeverReplaced)
{
    Scene setup;
    setup.reset();
    const std::string journal = leave_a_damaged_journal(setup.path);
    const fs::path aside = platform::to_utf8(CZipJournal::NotAppliedPathFor(W(setup.path)));
    const rovana::test::RenameFault fault {[&](const std::string& name) {
        if (name == aside.filename().string() && !fs::exists(aside))
            write_file(aside, kNotes);
    }};
    EXPECT_TRUE(rovana::test::InChildWithRenameFault(fault, [&] { return open_for_writing(setup.path).empty(); }));
    ASSERT_TRUE(fs::exists(aside));
    EXPECT_TRUE(kNotes == read_file(aside)) << "the file at the name was replaced";
    EXPECT_TRUE(journal == read_file(aside.string() + "-2")) << "the journal was not set aside under the next name";
    EXPECT_FALSE(fs::exists(journal_of(setup.path)));
}

// A kill between the set-aside's second name and the removal of the first
// left both names on one journal: the next open removes the first and gives
// the file no third name.
TEST(ZipSetAside, WithoutRenameNoReplaceAKillBetweenItsStepsLeavesOneName)
{
    Scene setup;
    setup.reset();
    const std::string journal = leave_a_damaged_journal(setup.path);
    const fs::path aside = platform::to_utf8(CZipJournal::NotAppliedPathFor(W(setup.path)));
    fs::create_hard_link(journal_of(setup.path), aside);
    const rovana::test::RenameFault fault {[](const std::string&) {}};
    EXPECT_TRUE(rovana::test::InChildWithRenameFault(fault, [&] { return open_for_writing(setup.path).empty(); }));
    EXPECT_TRUE(journal == read_file(aside));
    EXPECT_FALSE(fs::exists(aside.string() + "-2")) << "the journal was given a third name";
    EXPECT_FALSE(fs::exists(journal_of(setup.path)));
}

} // namespace
