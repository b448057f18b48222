// The sample card the build makes: the catalogue reads it as a camera's card,
// and ffprobe, an independent reader, reads every file.
#include "recordings/CameraModel.h"
#include "recordings/DataDirStruct.h"
#include "recordings/GpsRecord.h"

#include "platform/base/text.h"
#include "platform/testing/fake_user.h"
#include "tests/recordings/support/ModelScope.h"
#include "tests/support/fixtures.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Card folder whose path the build passes in as ROVANA_SAMPLE_CARD; the first two tests read it in
// place.
const fs::path kCard = ROVANA_SAMPLE_CARD;

// ScanCardFolder and ParseRecordingFile take wide strings, so the UTF-8 path is widened here. The
// returned string is a temporary, so W(...).c_str() is valid only for the call it is passed to.
std::wstring W(const fs::path& p) { return platform::from_utf8(p.string()); }

// "codec_type,codec_name,duration" of each stream, one line each.
std::string streams_of(const fs::path& file)
{
    std::string out;
    // ffprobe prints one CSV line per stream with the listed fields, in its own order, without a
    // section prefix (p=0). The output goes into `out`.
    int rc = rovana::test::run_program({ "ffprobe", "-v", "error", "-show_entries",
                                             "stream=codec_type,codec_name,width,height,sample_rate", "-of", "csv=p=0",
                                             file.string() },
        &out);
    // The failure text never equals an expected stream list, so a failing ffprobe fails the
    // comparison and the exit code shows in the message.
    return rc == 0 ? out : "ffprobe failed: " + std::to_string(rc);
}

// The built card under the WEXA model: four front/rear pairs, exactly one of them an event. Each
// pair has 100 frames, ten GPS fixes and ten sensor samples.
TEST(SampleCard, CatalogueListsFourPairsWithGpsAndGSensor)
{
    // The model is set only for this test. The scope puts back the previous model on exit, so
    // later tests see the model they started with.
    rovana::test::ModelScope family(CAMERA_MODEL_WEXA);
    platform::FakeUser user; // asked nothing
    platform::ScopedFakeUser installed(user);
    DataDirStruct catalogue;
    // The card path is streamed on failure so the log shows which folder was scanned.
    ASSERT_EQ(catalogue.ScanCardFolder(W(kCard).c_str(), 0), 1) << kCard;
    ASSERT_EQ(catalogue.Records().size(), 4u);
    int events = 0;
    for (const auto& [key, record] : catalogue.Records()) {
        SCOPED_TRACE(platform::to_utf8(record->frontPath));
        EXPECT_FALSE(record->rearPath.empty());
        // The comparison adds 1 for an event record and 0 otherwise. The total must be 1 at the
        // end.
        events += record->type == REC_TYPE_EVENT;
        // Each record is parsed before its frame count, GPS fixes and sensor samples are asked
        // for.
        catalogue.ParseRecord(&key);
        EXPECT_EQ(catalogue.GetFrameCount(&key), 100); // 10 s at 10 frames a second
        int fixes = 0;
        const GpsRecord* gps = catalogue.GetGpsRecords(&key, &fixes);
        ASSERT_NE(gps, nullptr);
        // The count comes back through `fixes`. It is asserted before the loop indexes `gps`, so
        // the loop never reads past a short array.
        ASSERT_EQ(fixes, 10); // one a second
        for (int i = 0; i < fixes; ++i) {
            EXPECT_EQ(gps[i].status, 'A');
            EXPECT_NEAR(gps[i].latitude, 37.5665, 1e-3);
            EXPECT_GT(gps[i].longitude, 126.97);
        }
        // Compares only the first and last fix. Together with the per-fix bounds above, this shows
        // an eastward track.
        EXPECT_LT(gps[0].longitude, gps[fixes - 1].longitude) << "the track moves east";
        int samples = 0;
        const SensorSample* sensor = catalogue.GetSensorSamples(&key, &samples);
        ASSERT_NE(sensor, nullptr);
        ASSERT_EQ(samples, 10);
        EXPECT_FLOAT_EQ(sensor[0].z, 1.0f);
    }
    EXPECT_EQ(events, 1);
}

// Every file in both folders must be readable by ffprobe. Front files, named with "_F_", carry
// MJPEG video and 16 kHz PCM audio; the others carry video only.
TEST(SampleCard, FfprobeReadsEveryPictureAndTheFrontSound)
{
    int files = 0;
    for (const char* folder : { "Drive", "DriveEvent" }) {
        for (const auto& entry : fs::directory_iterator(kCard / folder)) {
            const std::string name = entry.path().filename().string();
            SCOPED_TRACE(name);
            // For example, "…_F_N.avi" counts as front, while a name without "_F_" is a rear
            // picture-only file.
            const bool front = name.find("_F_") != std::string::npos;
            EXPECT_EQ(streams_of(entry.path()), front ? "mjpeg,video,320,180\npcm_s16le,audio,16000\n" : "mjpeg,video,320,180\n");
            ++files;
        }
    }
    // Eight files make the four pairs the catalogue test finds.
    EXPECT_EQ(files, 8);
}

// The short card the playing tests drive through: its recordings one after
// another, the marked values of its first one, and its odd ones.
TEST(SampleCard, ShortCardHoldsItsVariants)
{
    // The short card is written into a fresh temporary folder by the build's tool, so this test
    // does not depend on the shared card.
    rovana::test::ModelScope family(CAMERA_MODEL_WEXA);
    platform::FakeUser user; // asked nothing
    platform::ScopedFakeUser installed(user);
    rovana::test::TempDir folder;
    const fs::path card = folder / "card";
    ASSERT_EQ(rovana::test::run_program({ ROVANA_SAMPLE_CARD_TOOL, "--short", card.string() }), 0);
    DataDirStruct catalogue;
    ASSERT_EQ(catalogue.ScanCardFolder(W(card).c_str(), 0), 1);
    const struct {
        const char* name;
        int frames;
        bool rear;
    } expected[] = { { "2024_01_02_08_00_00_F_N.avi", 30, true }, { "2024_01_02_08_00_03_F_N.avi", 20, true },
        { "2024_01_02_08_00_05_T_N.avi", 20, false }, { "2024_01_02_08_00_07_F_E.avi", 20, false } };
    // Matching sizes keep `it` from passing the end in the loop below.
    ASSERT_EQ(catalogue.Records().size(), std::size(expected));
    auto it = catalogue.Records().begin();
    for (const auto& e : expected) {
        SCOPED_TRACE(e.name);
        const auto& [key, record] = *it++;
        EXPECT_EQ(fs::path(record->frontPath).filename(), e.name);
        // A path at index 0 is asked for before the record is parsed. It must exist exactly when
        // `rear` is true.
        EXPECT_EQ(catalogue.GetFilePath(&key, 0) != nullptr, e.rear);
        catalogue.ParseRecord(&key);
        EXPECT_EQ(catalogue.GetFrameCount(&key), e.frames);
    }
    const auto& first = catalogue.Records().begin()->first;
    int fixes = 0, samples = 0;
    const GpsRecord* gps = catalogue.GetGpsRecords(&first, &fixes);
    const SensorSample* sensor = catalogue.GetSensorSamples(&first, &samples);
    // Both counts are asserted before gps[0..2] and sensor[0] are read.
    ASSERT_EQ(fixes, 3);
    ASSERT_EQ(samples, 3);
    // The three status characters are packed into one string, so a mismatch shows all three at
    // once. The middle fix must be 'V'.
    EXPECT_EQ(std::string({ gps[0].status, gps[1].status, gps[2].status }), "AVA");
    EXPECT_EQ(gps[0].speed, 10.0);
    EXPECT_EQ(sensor[0].x, 2.5f);
    EXPECT_EQ(sensor[0].y, -3.0f);

    // Outside the folders a scan reads: a recording without a single frame.
    DataDirStruct damaged;
    // A single file from the "Damaged" folder, which the card scan does not read, is parsed
    // directly into a fresh catalogue. The key is filled through the pointer.
    DataDirStruct::Key key;
    ASSERT_EQ(damaged.ParseRecordingFile(W(card / "Damaged" / "2024_01_02_08_01_00_F_N.avi").c_str(), &key), REC_TYPE_ALWAYS);
    damaged.ParseRecord(&key);
    // The recording parses without error and reports zero frames. It still has a path at index 0.
    EXPECT_EQ(damaged.GetFrameCount(&key), 0);
    EXPECT_NE(damaged.GetFilePath(&key, 0), nullptr);
}

// The tool replaces its folder whole, so a word it does not know is never
// taken for one; --help is the usage, on standard output.
TEST(SampleCard, CommandLineTakesNoOptionForAFolder)
{
    rovana::test::TempDir folder;
    // Every refusal below prints its reason line followed by this exact usage text.
    const std::string usage = "usage: rovana_sample_card [--folders | --short | --long | --recordings N] CARD_FOLDER\n";
    const struct {
        std::vector<std::string> args;
        int code;
        std::string output; // standard output and error
    } cases[] = {
        { { "--help" }, 0, usage },
        { { "-h" }, 0, usage },
        { { "--bogus" }, 2, "rovana_sample_card: unknown option --bogus\n" + usage },
        { { "--short", "--help" }, 2, "rovana_sample_card: unknown option --help\n" + usage },
        { { "--recordings", "0", "card" }, 2, "rovana_sample_card: --recordings takes 1 to 44640, not \"0\"\n" + usage },
        { { "--recordings", "card" }, 2, "rovana_sample_card: --recordings takes 1 to 44640, not \"card\"\n" + usage },
        { {}, 2, "rovana_sample_card: no CARD_FOLDER named\n" + usage },
        { { "--short" }, 2, "rovana_sample_card: no CARD_FOLDER named\n" + usage },
        { { "card", "more" }, 2, "rovana_sample_card: one CARD_FOLDER only, not also more\n" + usage },
    };
    // Each case runs in the same folder, which must still be empty afterwards, so neither help nor
    // any refusal creates anything there.
    for (const auto& c : cases) {
        // sh receives the folder as $0 and the tool with its arguments as "$@". It changes into
        // the folder and execs the tool, so the exit code is the tool's own, and 2>&1 gathers both
        // streams into `output`.
        std::vector<std::string> argv = { "sh", "-c", "cd \"$0\" && exec \"$@\" 2>&1", folder.path().string(), ROVANA_SAMPLE_CARD_TOOL };
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        std::string output;
        EXPECT_EQ(rovana::test::run_program(argv, &output), c.code) << output;
        EXPECT_EQ(output, c.output);
        EXPECT_TRUE(fs::is_empty(folder.path()));
    }
}

// What a tree holds: each path below `root` with its file's bytes, its
// link's target, or "/" for a folder.
std::map<std::string, std::string> tree_of(const fs::path& root)
{
    // A std::map keeps paths sorted, so two snapshots compare equal regardless of directory
    // iteration order.
    std::map<std::string, std::string> tree;
    // The iterator does not descend through directory links by default, so a link is recorded
    // once, by its target.
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
        const fs::path& path = it->path();
        // Keys are relative to `root`, so the same tree gives the same keys between two snapshots
        // of one root.
        const std::string name = fs::relative(path, root).string();
        // Links are tested first because is_directory follows a link; a link to a folder would
        // otherwise be recorded as "/".
        if (it->is_symlink())
            tree[name] = "-> " + fs::read_symlink(path).string();
        else if (it->is_directory())
            tree[name] = "/";
        else
            tree[name] = rovana::test::read_file(path);
    }
    return tree;
}

// The tool replaces its folder whole, so it takes only a folder it may: one
// not there, an empty one, or one it made itself (its mark inside) holding
// nothing but what it wrote there (the mark lists it). Anything
// else is refused by name and left as it was, and "DIR/" is DIR. (The root
// folder is refused by the rule "." and ".." show; it is not tried here,
// where a fault would reach the whole machine.)
TEST(SampleCard, ReplacesOnlyAFolderItMadeOrAnEmptyOne)
{
    using Prepare = std::function<void(const fs::path& here, const fs::path& tool_card)>;
    // A user's folder with one file the tool did not write. Several cases share it as their setup.
    const Prepare mine = [](const fs::path& here, const fs::path&) {
        fs::create_directory(here / "mine");
        rovana::test::write_file(here / "mine" / "notes.txt", "mine");
    };
    const std::string refused = "rovana_sample_card: will not replace ";
    const struct {
        const char* name;
        // `made` always exists before `prepare` runs, because the loop builds it first.
        Prepare prepare; // in the folder the tool runs in; `tool_card` is a card the tool made there
        std::string folder; // as given to the tool
        int code;
        std::string output; // "" when the card is made
    } cases[] = {
        { "a name not there", [](auto&, auto&) {}, "card", 0, "" },
        { "an empty folder", [](auto& here, auto&) { fs::create_directory(here / "card"); }, "card", 0, "" },
        { "a card the tool made, a file added", [](auto&, auto& made) { rovana::test::write_file(made / "added", "x"); },
            "made", 2, refused + "made: it holds made/added, which this tool did not make\n" },
        { "a card the tool made, the user's file and folder in it (the first named)",
            [](auto&, auto& made) {
                // Only one offender is named: made/Drive/mine, the folder itself rather than the
                // clip inside it. notes.txt is not mentioned.
                rovana::test::write_file(made / "notes.txt", "my notes");
                fs::create_directory(made / "Drive" / "mine");
                rovana::test::write_file(made / "Drive" / "mine" / "clip.txt", "x");
            },
            "made/", 2, refused + "made: it holds made/Drive/mine, which this tool did not make\n" },
        { "a card the tool made, a link in place of its file",
            [](auto&, auto& made) {
                // The tool's own file name is kept, but as a link. The name alone does not make it
                // the tool's.
                fs::remove(made / "Drive" / "2024_03_01_00_00_00_F_N.avi");
                fs::create_symlink("../notes.txt", made / "Drive" / "2024_03_01_00_00_00_F_N.avi");
            },
            "made", 2, refused + "made: it holds made/Drive/2024_03_01_00_00_00_F_N.avi, which this tool did not make\n" },
        { "a card the tool made, with a slash", [](auto&, auto&) {}, "made/", 0, "" },
        { "a leftover of a run cut short", [](auto& here, auto& made) { fs::rename(made, here / "card.partial"); }, "card",
            0, "" },
        { "a leftover of a run cut short while writing its mark",
            [](auto& here, auto&) {
                // This mark holds only the start of its text, yet the leftover is replaced (exit
                // code 0).
                fs::create_directory(here / "card.partial");
                rovana::test::write_file(here / "card.partial" / ".rovana-sample-card", "This folder was made by");
            },
            "card", 0, "" },
        { "the user's folder, with a slash", mine, "mine/", 2, refused + "mine: it holds files this tool did not make\n" },
        { "the user's folder", mine, "mine", 2, refused + "mine: it holds files this tool did not make\n" },
        { "the folder it runs in", mine, ".", 2, refused + ".: it is no folder of its own; name one for the card\n" },
        { "its parent", mine, "..", 2, refused + "..: it is no folder of its own; name one for the card\n" },
        { "the home folder, empty", [](auto&, auto&) {}, "../home", 2, refused + "../home: it is the home folder\n" },
        { "a file", [](auto& here, auto&) { rovana::test::write_file(here / "card", "mine"); }, "card", 2,
            refused + "card: it is not a folder\n" },
        { "a link to a folder", [](auto& here, auto&) { fs::create_directory_symlink("made", here / "card"); }, "card", 2,
            refused + "card: it is a symbolic link; name the folder itself\n" },
        { "a folder whose mark says something else",
            [mine](auto& here, auto&) {
                // `mine` ignores its second argument, so an empty path is passed.
                mine(here, {});
                rovana::test::write_file(here / "mine" / ".rovana-sample-card", "mine");
            },
            "mine", 2, refused + "mine: it holds files this tool did not make\n" },
        { "a folder whose mark is a link to a card's",
            [mine](auto& here, auto&) {
                // The mark is a link to a real card's mark. Reaching the right bytes through a
                // link is still refused.
                mine(here, {});
                fs::create_symlink("../made/.rovana-sample-card", here / "mine" / ".rovana-sample-card");
            },
            "mine", 2, refused + "mine: it holds files this tool did not make\n" },
        { "the user's folder where the card is built", [](auto& here, auto&) {
             // The guard also covers the ".partial" build folder beside the target, and names that
             // folder in the refusal.
             fs::create_directory(here / "card.partial");
             rovana::test::write_file(here / "card.partial" / "notes.txt", "mine");
         },
            "card", 2, refused + "card.partial: it holds files this tool did not make\n" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        rovana::test::TempDir folder;
        // `here` and `home` are siblings, so "../home" as seen from `here` names the folder HOME
        // points to.
        const fs::path here = folder / "here", home = folder / "home";
        fs::create_directories(here);
        fs::create_directories(home);
        const fs::path made = here / "made";
        // Every case starts with a one-recording card named "made" next to the target. Cases that
        // alter it use the `made` argument.
        ASSERT_EQ(rovana::test::run_program({ ROVANA_SAMPLE_CARD_TOOL, "--recordings", "1", made.string() }), 0);
        c.prepare(here, made);
        // The snapshot covers the whole temporary tree, including `home`, so a refusal must leave
        // even neighbouring folders byte-for-byte unchanged.
        const auto before = tree_of(folder.path());
        std::string output;
        // env runs in `here` with HOME set to the test's home. sh gets "sh" as $0 and execs the
        // tool with stderr merged into stdout.
        const int code = rovana::test::run_program(
            { "env", "-C", here.string(), "HOME=" + home.string(), "sh", "-c", "exec \"$@\" 2>&1", "sh",
                ROVANA_SAMPLE_CARD_TOOL, "--recordings", "1", c.folder },
            &output);
        EXPECT_EQ(code, c.code) << output;
        EXPECT_EQ(output, c.output);
        if (c.code != 0) {
            EXPECT_EQ(tree_of(folder.path()), before) << "nothing is touched";
            continue;
        }
        // The card, whole, under the name given; nothing left beside it.
        std::string card = c.folder;
        // "made/" and "made" must produce the same card, so the trailing slash is dropped before
        // the paths are checked.
        if (card.ends_with('/'))
            card.pop_back();
        EXPECT_TRUE(fs::is_regular_file(here / card / "Drive" / "2024_03_01_00_00_00_F_N.avi"));
        // No ".partial" folder may remain, including in the cases where one was left before the
        // run.
        EXPECT_FALSE(fs::exists(here / (card + ".partial")));
    }
}

} // namespace
