#include "tools/RepairAviRecording.h"

#include "recordings/writers/AviWriter.h"
#include "strings/string_ids.h"
#include "tests/support/fixtures.h"

#include "platform/base/text.h"
#include "platform/system/files.h"

#include <algorithm>
#include <gtest/gtest.h>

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
        EXPECT_EQ(outcome.stringId, row.result);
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
    EXPECT_EQ(outcome.stringId, UINT(IDS_REPAIR_COMPLETE));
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
// take the first numbered folder free of both names.
TEST(RepairAviRecording, ASameNamedCopyKeepsItsPlace)
{
    const std::string front = "2020_01_01_12_00_00_F_N.avi", rear = "2020_01_01_12_00_00_R_N.avi";
    struct Case {
        const char* name;
        std::vector<std::string> taken; // relative to the repair folder
        std::string folder;             // where the copies go, relative to the repair folder
    };
    const std::vector<Case> cases = {
        { "nothing there", {}, "" },
        { "the front's name taken", { front }, "2" },
        { "the rear's name taken", { rear }, "2" },
        { "2 taken too", { front, "2/" + rear }, "3" },
        { "a folder of another name is no number", { front, "x/" + front }, "2" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const fs::path repair = dir / "repair";
        for (const std::string& taken : c.taken) {
            fs::create_directories((repair / taken).parent_path());
            write_file(repair / taken, "earlier " + taken);
        }
        fs::create_directories(dir / "card");
        write_file(dir / "card" / front, cutRecording('f'));
        write_file(dir / "card" / rear, cutRecording('r'));
        RepairAviJob job;
        job.frontPath = wide(dir / "card" / front);
        job.repairFolder = wide(repair);
        RepairAviOutcome outcome = RepairAviFiles(job);
        EXPECT_EQ(outcome.stringId, UINT(IDS_REPAIR_COMPLETE));
        const fs::path folder = c.folder.empty() ? repair : repair / c.folder;
        EXPECT_EQ(outcome.newFrontPath, wide(folder / front));
        EXPECT_TRUE(fs::exists(folder / rear));
        for (const std::string& taken : c.taken)
            EXPECT_EQ(read_file(repair / taken), "earlier " + taken);
        // Opened from there and repaired again: rebuilt where it lies.
        EXPECT_EQ(FreeRepairFolder(wide(repair), wide(folder / front)), wide(folder));
    }
}

} // namespace
