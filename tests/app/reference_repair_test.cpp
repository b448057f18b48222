// A family-A recording found broken when its playlist row is double-clicked,
// repaired through the view: the converter and the reference clip come from a
// tools folder the test points the view at, either a stand-in converter or
// the real one. What the user is asked and told, what lies beside the
// recording afterwards, and whether the row still plays.
#include "platform/base/text.h"
#include "platform/system/files.h"
#include "recordings/CameraModel.h"
#include "tests/app/app_fixture.h"
#include "tests/recordings/support/ModelScope.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

using namespace rovana::test;
namespace fs = std::filesystem;

namespace {

// A recording and a reference clip of the same encoder settings, other
// content: MP4 with AAC sound, or MOV with 16-bit PCM.
fs::path clip(bool reference, bool mov)
{
    return ffmpeg_fixture(std::string("app_repair_") + (reference ? "ref" : "intact") + (mov ? ".mov" : ".mp4"),
        { "-f", "lavfi", "-i", std::string(reference ? "testsrc" : "testsrc2") + "=size=160x120:rate=30:duration=1",
            "-f", "lavfi", "-i", "sine=duration=1", "-c:v", "libx264", "-bf", "0", "-g", "30", "-c:a",
            mov ? "pcm_s16le" : "aac", "-shortest" });
}

uint32_t be32(const std::string& bytes, size_t at)
{
    uint32_t value = 0;
    for (size_t i = 0; i < 4; ++i)
        value = value << 8 | static_cast<unsigned char>(bytes[at + i]);
    return value;
}

// The recording as a camera leaves it without power: everything from a
// little before its moov is gone, and its mdat's size was never written.
std::string broken_copy(const std::string& intact)
{
    size_t mdat = std::string::npos, moov = std::string::npos;
    for (size_t at = 0; at + 8 <= intact.size() && be32(intact, at) >= 8; at += be32(intact, at)) {
        const std::string type = intact.substr(at + 4, 4);
        if (type == "mdat")
            mdat = at;
        else if (type == "moov")
            moov = at;
    }
    EXPECT_NE(mdat, std::string::npos);
    EXPECT_NE(moov, std::string::npos);
    std::string bytes = intact.substr(0, moov - 300);
    bytes.replace(mdat, 4, std::string(4, '\0'));
    return bytes;
}

// A stand-in converter: it writes its arguments, one a line, to args.txt
// beside it, then copies `output` (a file; empty: 5000 bytes of 'x') to its
// last argument and exits with `code`.
void write_fake_converter(const fs::path& tools, const fs::path& output, int code)
{
    std::ofstream script(tools / "ffmpeg.exe");
    script << "#!/bin/sh\n"
           << "printf '%s\\n' \"$@\" > '" << (tools / "args.txt").string() << "'\n"
           << "eval out=\\${$#}\n"
           << (output.empty() ? std::string("head -c 5000 /dev/zero | tr '\\0' x") : "cat '" + output.string() + "'")
           << " > \"$out\" || exit 1\n"
           << "exit " << code << "\n";
    script.close();
    fs::permissions(tools / "ffmpeg.exe", fs::perms::owner_all);
}

bool work_folder_left()
{
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(platform::native_path(platform::cache_folder()), error))
        if (entry.path().filename().string().starts_with("repair-"))
            return true;
    return false;
}

std::wstring row_key(CChildView& view, int row)
{
    const DataDirStruct::Key* key = DataDirStruct::KeyOfItem(view.GetPlaylist().GetListCtrl().GetItemData(row));
    return key ? std::wstring(*key) : std::wstring();
}

// The row of the recording whose file is `name` (its key starts with the name's first 22 characters).
int row_of(CChildView& view, const std::string& name)
{
    const std::wstring prefix = platform::from_utf8(name.substr(0, 22));
    for (int row = 0; row < view.GetPlaylist().GetListCtrl().GetItemCount(); ++row)
        if (row_key(view, row).starts_with(prefix))
            return row;
    return -1;
}

} // namespace

class ReferenceRepairTest : public AppTest {
protected:
    TempDir m_files;
};

TEST_F(ReferenceRepairTest, ABrokenRecordingIsRepairedWhereItLies)
{
    struct Pair {
        fs::path intact, reference;
        std::string intactBytes, brokenBytes;
    };
    Pair pairs[2];
    for (bool mov : { false, true }) {
        Pair& pair = pairs[mov ? 1 : 0];
        pair.intact = clip(false, mov);
        pair.reference = clip(true, mov);
        ASSERT_FALSE(pair.intact.empty());
        ASSERT_FALSE(pair.reference.empty());
        pair.intactBytes = read_file(pair.intact);
        pair.brokenBytes = broken_copy(pair.intactBytes);
    }
    ASSERT_TRUE(Start());
    ModelScope model(CAMERA_MODEL_QUENDA);
    CChildView& view = View();

    enum Converter { standInRepairs, standInFails, real };
    const struct {
        const char* name;
        std::string file; // one recording per case, a second apart
        bool mov;
        Converter converter;
        const wchar_t* outcome;
    } cases[] = {
        { "the stand-in's output takes the recording's name", "2024_06_01_10_00_00_F_norm.mp4", false, standInRepairs,
            L"Complete" },
        { "a converter exiting with 1 changes nothing, though it wrote 5000 bytes", "2024_06_01_10_00_01_F_norm.mp4",
            false, standInFails, L"Fail to repair video file" },
        { "the real converter recovers an MP4 with AAC", "2024_06_01_10_00_02_F_norm.mp4", false, real, L"Complete" },
        { "and a MOV with PCM sound", "2024_06_01_10_00_03_F_parking.mov", true, real, L"Complete" },
    };
    const fs::path card = m_files / "card";
    fs::create_directories(card);
    for (const auto& c : cases)
        write_file(card / c.file, pairs[c.mov ? 1 : 0].brokenBytes);
    OpenFolder(card);
    ASSERT_EQ(view.GetPlaylist().GetListCtrl().GetItemCount(), static_cast<int>(std::size(cases)));

    for (size_t n = 0; n < std::size(cases); ++n) {
        const auto& c = cases[n];
        SCOPED_TRACE(c.name);
        const Pair& pair = pairs[c.mov ? 1 : 0];
        const fs::path tools = m_files / ("tools" + std::to_string(n));
        fs::create_directories(tools);
        fs::copy_file(pair.reference, tools / "ref.mp4");
        if (c.converter == real)
            fs::create_symlink(fs::path(ROVANA_APP_DIR) / "ffmpeg.exe", tools / "ffmpeg.exe");
        else
            write_fake_converter(tools, c.converter == standInRepairs ? pair.intact : fs::path(),
                c.converter == standInRepairs ? 0 : 1);
        view.SetRepairToolsFolder(platform::from_native(tools));
        const fs::path recording = card / c.file;
        const int row = row_of(view, c.file);
        ASSERT_NE(row, -1);
        const std::wstring key = row_key(view, row);

        // A failure is one box: the failure, the recording, what failed.
        const std::wstring outcome = c.converter == standInFails
            ? std::wstring(c.outcome) + L"\n" + platform::from_native(recording) + L"\nffmpeg.exe made no repaired file."
            : c.outcome;
        const std::wstring malformed = L"Files are malformed or are missing.\n" + platform::from_native(recording);
        m_user.expect_message_box().text(malformed).answer(IDOK);
        m_user.expect_message_box().text(L"Do you want to repair this broken file?").answer(IDYES);
        m_user.expect_message_box().text(outcome).answer(IDOK);
        const size_t asked = m_user.transcript().size();
        ASSERT_TRUE(DoubleClickRow(row));
        DrainRepairs();
        EXPECT_EQ(m_user.expectations_left(), 0u);
        std::vector<std::wstring> told;
        for (const platform::TranscriptEntry& entry : m_user.transcript())
            told.push_back(entry.text);
        told.erase(told.begin(), told.begin() + static_cast<std::ptrdiff_t>(std::min(asked, told.size())));
        EXPECT_EQ(told, (std::vector<std::wstring> { malformed,
                            L"Do you want to repair this broken file?", outcome }));

        // Beside the recording: the broken file as original_ after a repair,
        // nothing after a failure; no work folder either way.
        const fs::path original = card / ("original_" + c.file);
        const bool repaired = c.converter != standInFails;
        if (repaired) {
            EXPECT_EQ(read_file(original), pair.brokenBytes);
            EXPECT_NE(read_file(recording), pair.brokenBytes);
        } else {
            EXPECT_FALSE(fs::exists(original));
            EXPECT_EQ(read_file(recording), pair.brokenBytes);
        }
        if (c.converter == standInRepairs) {
            EXPECT_EQ(read_file(recording), pair.intactBytes);
        }
        EXPECT_FALSE(work_folder_left());

        // The converter saw copies in the work folder, never the recording.
        if (c.converter != real) {
            const std::vector<std::string> args = read_lines(tools / "args.txt");
            ASSERT_EQ(args.size(), 10u);
            EXPECT_EQ(args[0], "-y");
            EXPECT_TRUE(args[2].ends_with("/_reference.mov")) << args[2];
            EXPECT_TRUE(args[4].ends_with("/_broken.mov")) << args[4];
            EXPECT_EQ(std::vector<std::string>(args.begin() + 5, args.end() - 1),
                (std::vector<std::string> { "-broken_aac", "aac", "-codec", "copy" }));
            EXPECT_TRUE(args[9].ends_with("/_repair.mov")) << args[9];
        }

        // The row is still there under its key; a repaired recording now plays.
        ASSERT_EQ(row_of(view, c.file), row);
        EXPECT_EQ(row_key(view, row), key);
        if (repaired) {
            ASSERT_TRUE(DoubleClickRow(row));
            EXPECT_EQ(view.GetPlayingKey(), key);
            EXPECT_NE(view.GetChannelState(0), nullptr);
            EXPECT_EQ(view.GetFrontPath(), platform::from_native(recording));
        }
    }
    // The recordings and the original_ files of the three repaired, nothing else.
    EXPECT_EQ(std::distance(fs::directory_iterator(card), {}), 7);
}
