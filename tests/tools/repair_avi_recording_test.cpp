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

        RepairAviJob job { DataDirStruct::KeyOfPath(wide(card / row.front)), wide(card / row.front), wide(dir / "repair") };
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
    RepairAviOutcome outcome = RepairAviFiles({ DataDirStruct::KeyOfPath(path), path, wide(folder) });
    EXPECT_EQ(outcome.stringId, UINT(IDS_REPAIR_COMPLETE));
    EXPECT_FALSE(outcome.moveRecord);
    std::string rebuilt = read_file(folder / "2020_01_01_12_00_00_F_N.avi");
    // Every whole chunk survives (from the first at 410); the cut one is gone, an index follows.
    const size_t end = bytes.size() + 5 - 8 - 32;
    EXPECT_EQ(rebuilt.substr(410, end - 410), bytes.substr(410, end - 410));
    EXPECT_EQ(rebuilt.substr(end, 4), "idx1");
    EXPECT_EQ(std::distance(fs::directory_iterator(folder), {}), 1);
}

} // namespace
