#include "tools/RepairAviRecording.h"

#include "recordings/writers/AviWriter.h"
#include "strings/string_ids.h"
#include "tests/support/fixtures.h"
#include "tests/support/write_faults.h"

#include "platform/base/text.h"
#include "platform/system/files.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>

namespace {

namespace fs = std::filesystem;
using rovana::test::read_file;
using rovana::test::TempDir;
using rovana::test::write_file;

std::wstring wide(const fs::path& path) { return platform::from_utf8(path.string()); }

// A camera recording cut in its last chunk, without an index.
std::string cutRecording(char fill)
{
    recordings::AviWriter writer;
    writer.setCameraLayout();
    writer.writeIndex = false;
    for (int i = 0; i < 3; ++i) {
        writer.addFrame(std::string(200, fill));
        writer.addSound(std::string(32, '\0'));
    }
    std::string bytes = writer.bytes();
    return bytes.substr(0, bytes.size() - 5);
}

TEST(RepairAviRecording, RearFirstThenFrontIntoTheRepairFolder)
{
    struct Case {
        const char* name;
        std::string front;             // file name on the card
        bool rear;                     // a rear file lies beside it
        bool frontRebuilds;            // else its header is not the camera's
        UINT result;
        std::vector<std::string> copies; // in the repair folder afterwards
    };
    const std::string stem = "2020_01_01_12_00_00_F";
    const std::vector<Case> cases = {
        { "front and rear", stem + "_N.avi", true, true, IDS_REPAIR_COMPLETE,
            { "2020_01_01_12_00_00_F_N.avi", "2020_01_01_12_00_00_R_N.avi" } },
        { "front alone", stem + "_E.avi", false, true, IDS_REPAIR_COMPLETE, { "2020_01_01_12_00_00_F_E.avi" } },
        { "front fails: nothing moves", stem + "_N.avi", true, false, IDS_REPAIR_FAILED,
            { "2020_01_01_12_00_00_R_N.avi" } },
        { "shell characters are a name", stem + "_$(touch x);`y`.avi", true, true, IDS_REPAIR_COMPLETE,
            { stem + "_$(touch x);`y`.avi", "2020_01_01_12_00_00_R_$(touch x);`y`.avi" } },
        { "quotes and backslashes are a name", stem + "_\"a\\b.avi", false, true, IDS_REPAIR_COMPLETE,
            { stem + "_\"a\\b.avi" } },
        { "the longest name a folder takes", stem + "_" + std::string(229, 'n') + ".avi", true, true,
            IDS_REPAIR_COMPLETE, { stem + "_" + std::string(229, 'n') + ".avi",
            "2020_01_01_12_00_00_R_" + std::string(229, 'n') + ".avi" } },
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        TempDir dir;
        fs::create_directories(dir / "card");
        // Beside the repair folder, with its name as a prefix: another folder.
        const fs::path card = dir / "repair2";
        fs::create_directories(card);
        const std::string front = row.frontRebuilds ? cutRecording('f') : "RIFF, but not a camera's";
        write_file(card / row.front, front);
        std::string rearName = platform::to_utf8(DataDirStruct::RearNameOf(platform::from_utf8(row.front)));
        if (row.rear)
            write_file(card / rearName, cutRecording('r'));

        RepairAviJob job;
        job.key = DataDirStruct::KeyOfPath(wide(card / row.front));
        job.frontPath = wide(card / row.front);
        job.repairFolder = wide(dir / "repair");
        RepairAviOutcome outcome = RepairAviFiles(job);
        EXPECT_EQ(outcome.StringId(), row.result);
        std::vector<std::string> copies;
        for (const auto& entry : fs::directory_iterator(dir / "repair"))
            copies.push_back(entry.path().filename().string());
        std::sort(copies.begin(), copies.end());
        EXPECT_EQ(copies, row.copies);
        // The card is only read.
        EXPECT_EQ(read_file(card / row.front), front);
        if (row.rear) {
            EXPECT_EQ(read_file(card / rearName), cutRecording('r'));
        }
        EXPECT_EQ(outcome.moveRecord, row.result == IDS_REPAIR_COMPLETE);
        if (outcome.moveRecord) {
            EXPECT_EQ(outcome.newFrontPath, wide(dir / "repair" / row.front));
            EXPECT_EQ(outcome.newKey, DataDirStruct::KeyOfPath(wide(dir / "repair" / row.front)));
        }
        EXPECT_FALSE(fs::exists(dir / "x") || fs::exists(card / "x") || fs::exists("x"));
    }
}

TEST(RepairAviRecording, AFileAlreadyInTheFolderIsRebuiltInPlace)
{
    TempDir dir;
    const fs::path folder = dir / "repair";
    fs::create_directories(folder);
    const std::string bytes = cutRecording('f');
    write_file(folder / "2020_01_01_12_00_00_F_N.avi", bytes);
    // Reached by another spelling of the same folder.
    const std::wstring path = wide(dir.path()) + L"//repair/./2020_01_01_12_00_00_F_N.avi";
    EXPECT_TRUE(IsInFolder(path, wide(folder)));
    EXPECT_FALSE(IsInFolder(wide(dir / "repair2" / "x.avi"), wide(folder)));
    RepairAviJob job;
    job.key = DataDirStruct::KeyOfPath(path);
    job.frontPath = path;
    job.repairFolder = wide(folder);
    RepairAviOutcome outcome = RepairAviFiles(job);
    EXPECT_EQ(outcome.StringId(), UINT(IDS_REPAIR_COMPLETE));
    EXPECT_FALSE(outcome.moveRecord);
    std::string rebuilt = read_file(folder / "2020_01_01_12_00_00_F_N.avi");
    // Every whole chunk survives (from the first at 410); the cut one is gone, an index follows.
    const size_t end = bytes.size() + 5 - 8 - 32;
    EXPECT_EQ(rebuilt.substr(410, end - 410), bytes.substr(410, end - 410));
    EXPECT_EQ(rebuilt.substr(end, 4), "idx1");
    EXPECT_EQ(std::distance(fs::directory_iterator(folder), {}), 1);
}

// A copy of the same name in the repair folder (another card's recording of
// the same minute, an earlier repair) is never overwritten: the new copies
// take the first numbered folder free of both names, and of a rebuild of
// them at work. What a killed repair left (its temp, a rear copy without its
// front, which no record points at) goes instead.
TEST(RepairAviRecording, ASameNamedCopyKeepsItsPlace)
{
    const std::string front = "2020_01_01_12_00_00_F_N.avi", rear = "2020_01_01_12_00_00_R_N.avi";
    const std::string frontTemp = "." + front + ".k1lled00.tmp";
    struct Case {
        const char* name;
        std::vector<std::string> taken; // relative to the repair folder
        std::string folder;             // where the copies go, relative to the repair folder
        std::vector<std::string> gone;  // of the taken, what a killed repair left
        bool held = false;              // the temps are held by a rebuild at work
    };
    const std::vector<Case> cases = {
        { "nothing there", {}, "", {} },
        { "the front's name taken", { front }, "2", {} },
        { "a rear copy alone is a killed repair's", { rear }, "", { rear } },
        { "and so is a temp nobody holds", { frontTemp, rear }, "", { frontTemp, rear } },
        { "a rebuild at work keeps its folder", { frontTemp, rear }, "2", {}, true },
        { "2 taken too", { front, "2/" + front }, "3", {} },
        { "a folder of another name is no number", { front, "x/" + front }, "2", {} },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const fs::path repair = dir / "repair";
        std::vector<platform::UniqueFd> held;
        for (const std::string& taken : c.taken) {
            fs::create_directories((repair / taken).parent_path());
            write_file(repair / taken, "earlier " + taken);
            if (c.held && taken.ends_with(".tmp")) {
                held.emplace_back(::open((repair / taken).c_str(), O_RDONLY | O_CLOEXEC));
                ASSERT_EQ(::flock(held.back().get(), LOCK_EX), 0);
            }
        }
        fs::create_directories(dir / "card");
        write_file(dir / "card" / front, cutRecording('f'));
        write_file(dir / "card" / rear, cutRecording('r'));
        RepairAviJob job;
        job.frontPath = wide(dir / "card" / front);
        job.repairFolder = wide(repair);
        RepairAviOutcome outcome = RepairAviFiles(job);
        EXPECT_EQ(outcome.StringId(), UINT(IDS_REPAIR_COMPLETE));
        const fs::path folder = c.folder.empty() ? repair : repair / c.folder;
        EXPECT_EQ(outcome.newFrontPath, wide(folder / front));
        EXPECT_TRUE(fs::exists(folder / rear));
        EXPECT_NE(read_file(folder / rear), "earlier " + rear);
        for (const std::string& taken : c.taken) {
            const bool gone = std::find(c.gone.begin(), c.gone.end(), taken) != c.gone.end();
            if (gone && taken == rear)
                continue; // replaced by the new rear copy
            EXPECT_EQ(fs::exists(repair / taken), !gone) << taken;
            if (!gone) {
                EXPECT_EQ(read_file(repair / taken), "earlier " + taken);
            }
        }
        // Opened from there and repaired again: rebuilt where it lies.
        EXPECT_EQ(FreeRepairFolder(wide(repair), wide(folder / front)), wide(folder));
    }
}

// The repair folder's disk fills at every size of the rebuilt copies, or the
// repair is killed at instants spread over it: each copy is absent or whole
// (byte for byte the rebuild of a clean run), a failure names the file and
// the system's reason, and what a kill left goes with the next repair of that
// recording, which takes the same folder.
TEST(RepairAviRecording, AFullDiskOrAKillLeavesNoPartOfACopy)
{
    const std::string front = "2020_01_01_12_00_00_F_N.avi", rear = "2020_01_01_12_00_00_R_N.avi";
    TempDir dir;
    fs::create_directories(dir / "card");
    std::string frontBytes, rearBytes;
    {
        recordings::AviWriter writer;
        writer.setCameraLayout();
        writer.writeIndex = false;
        for (int i = 0; i < 200; ++i) {
            writer.addFrame(std::string(3000, char('a' + i % 26)));
            writer.addSound(std::string(320, char(i)));
        }
        frontBytes = writer.bytes();
        frontBytes.resize(frontBytes.size() - 5);
        rearBytes = frontBytes.substr(0, frontBytes.size() - 4000);
    }
    write_file(dir / "card" / front, frontBytes);
    write_file(dir / "card" / rear, rearBytes);
    const fs::path repair = dir / "repair";
    RepairAviJob job;
    job.frontPath = wide(dir / "card" / front);
    job.repairFolder = wide(repair);
    ASSERT_EQ(RepairAviFiles(job).StringId(), UINT(IDS_REPAIR_COMPLETE));
    const std::string frontRebuilt = read_file(repair / front), rearRebuilt = read_file(repair / rear);
    const auto checkFolder = [&](bool tempsAllowed) {
        for (const auto& entry : fs::directory_iterator(repair)) {
            const std::string name = entry.path().filename().string();
            if (name == front)
                EXPECT_EQ(read_file(entry.path()), frontRebuilt);
            else if (name == rear)
                EXPECT_EQ(read_file(entry.path()), rearRebuilt);
            else
                EXPECT_TRUE(tempsAllowed && name[0] == '.' && name.ends_with(".tmp")) << name;
        }
    };
    const auto clear = [&] {
        fs::remove(repair / front);
        fs::remove(repair / rear);
    };
    const auto repairs = [&] { return RepairAviFiles(job).StringId() == IDS_REPAIR_COMPLETE; };
    for (std::uint64_t limit : { 0ul, 1ul, 4096ul, 200000ul, rearRebuilt.size() - 1, rearRebuilt.size(),
             frontRebuilt.size() - 1, frontRebuilt.size() }) {
        SCOPED_TRACE(limit);
        clear();
        const bool repaired = rovana::test::InChildWithFileLimit(limit, repairs);
        EXPECT_EQ(repaired, limit >= frontRebuilt.size());
        checkFolder(false);
        EXPECT_EQ(fs::exists(repair / front), repaired);
    }
    // What a full disk tells: the front's copy and the system's reason.
    clear();
    EXPECT_TRUE(rovana::test::InChildWithFileLimit(4096, [&] {
        const RepairAviOutcome outcome = RepairAviFiles(job);
        return outcome.StringId() == IDS_REPAIR_FAILED && outcome.error == EFBIG
            && outcome.failedPath == wide(repair / front);
    }));

    clear();
    const auto took = rovana::test::TimeInChild(repairs);
    constexpr int kKills = 24;
    int leftOver = 0;
    for (int i = 0; i < kKills; ++i) {
        SCOPED_TRACE(i);
        clear();
        rovana::test::InChildKilledAfter(took * i / kKills, repairs);
        checkFolder(true);
        if (fs::exists(repair / front))
            continue;
        // Repaired again at once: what the kill left (a temp, a rear copy alone) takes no folder of its own.
        leftOver += std::distance(fs::directory_iterator(repair), {}) > 0;
        const RepairAviOutcome again = RepairAviFiles(job);
        EXPECT_EQ(again.newFrontPath, wide(repair / front));
        checkFolder(false);
        EXPECT_TRUE(fs::exists(repair / rear));
        EXPECT_FALSE(fs::exists(repair / "2"));
    }
    std::printf("[ figures  ] avi repair: %d kills, %d left a temp or a rear copy alone, each cleared by the next repair\n",
        kKills, leftOver);
    // Ten minutes on, the next repair finds the kills' temps stale and removes them.
    for (const auto& entry : fs::directory_iterator(repair))
        fs::last_write_time(entry.path(), fs::file_time_type::clock::now() - std::chrono::minutes(11));
    clear();
    ASSERT_TRUE(repairs());
    checkFolder(false);
    // The card is only read.
    EXPECT_EQ(read_file(dir / "card" / front), frontBytes);
    EXPECT_EQ(read_file(dir / "card" / rear), rearBytes);
}

} // namespace
