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
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

const fs::path kCard = ROVANA_SAMPLE_CARD;

std::wstring W(const fs::path& p) { return platform::from_utf8(p.string()); }

// "codec_type,codec_name,duration" of each stream, one line each.
std::string streams_of(const fs::path& file)
{
    std::string out;
    int rc = rovana::test::run_program({ "ffprobe", "-v", "error", "-show_entries",
                                             "stream=codec_type,codec_name,width,height,sample_rate", "-of", "csv=p=0",
                                             file.string() },
        &out);
    return rc == 0 ? out : "ffprobe failed: " + std::to_string(rc);
}

TEST(SampleCard, CatalogueListsFourPairsWithGpsAndGSensor)
{
    rovana::test::ModelScope family(CAMERA_MODEL_WEXA);
    platform::FakeUser user; // asked nothing
    platform::ScopedFakeUser installed(user);
    DataDirStruct catalogue;
    ASSERT_EQ(catalogue.ScanCardFolder(W(kCard).c_str(), 0), 1) << kCard;
    ASSERT_EQ(catalogue.Records().size(), 4u);
    int events = 0;
    for (const auto& [key, record] : catalogue.Records()) {
        SCOPED_TRACE(platform::to_utf8(record->frontPath));
        EXPECT_FALSE(record->rearPath.empty());
        events += record->type == REC_TYPE_EVENT;
        catalogue.ParseRecord(&key);
        EXPECT_EQ(catalogue.GetFrameCount(&key), 100); // 10 s at 10 frames a second
        int fixes = 0;
        const GpsRecord* gps = catalogue.GetGpsRecords(&key, &fixes);
        ASSERT_NE(gps, nullptr);
        ASSERT_EQ(fixes, 10); // one a second
        for (int i = 0; i < fixes; ++i) {
            EXPECT_EQ(gps[i].status, 'A');
            EXPECT_NEAR(gps[i].latitude, 37.5665, 1e-3);
            EXPECT_GT(gps[i].longitude, 126.97);
        }
        EXPECT_LT(gps[0].longitude, gps[fixes - 1].longitude) << "the track moves east";
        int samples = 0;
        const SensorSample* sensor = catalogue.GetSensorSamples(&key, &samples);
        ASSERT_NE(sensor, nullptr);
        ASSERT_EQ(samples, 10);
        EXPECT_FLOAT_EQ(sensor[0].z, 1.0f);
    }
    EXPECT_EQ(events, 1);
}

TEST(SampleCard, FfprobeReadsEveryPictureAndTheFrontSound)
{
    int files = 0;
    for (const char* folder : { "Drive", "DriveEvent" }) {
        for (const auto& entry : fs::directory_iterator(kCard / folder)) {
            const std::string name = entry.path().filename().string();
            SCOPED_TRACE(name);
            const bool front = name.find("_F_") != std::string::npos;
            EXPECT_EQ(streams_of(entry.path()), front ? "mjpeg,video,320,180\npcm_s16le,audio,16000\n" : "mjpeg,video,320,180\n");
            ++files;
        }
    }
    EXPECT_EQ(files, 8);
}

// The short card the playing tests drive through: its recordings one after
// another, the marked values of its first one, and its odd ones.
TEST(SampleCard, ShortCardHoldsItsVariants)
{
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
    ASSERT_EQ(catalogue.Records().size(), std::size(expected));
    auto it = catalogue.Records().begin();
    for (const auto& e : expected) {
        SCOPED_TRACE(e.name);
        const auto& [key, record] = *it++;
        EXPECT_EQ(fs::path(record->frontPath).filename(), e.name);
        EXPECT_EQ(catalogue.GetFilePath(&key, 0) != nullptr, e.rear);
        catalogue.ParseRecord(&key);
        EXPECT_EQ(catalogue.GetFrameCount(&key), e.frames);
    }
    const auto& first = catalogue.Records().begin()->first;
    int fixes = 0, samples = 0;
    const GpsRecord* gps = catalogue.GetGpsRecords(&first, &fixes);
    const SensorSample* sensor = catalogue.GetSensorSamples(&first, &samples);
    ASSERT_EQ(fixes, 3);
    ASSERT_EQ(samples, 3);
    EXPECT_EQ(std::string({ gps[0].status, gps[1].status, gps[2].status }), "AVA");
    EXPECT_EQ(gps[0].speed, 10.0);
    EXPECT_EQ(sensor[0].x, 2.5f);
    EXPECT_EQ(sensor[0].y, -3.0f);

    // Outside the folders a scan reads: a recording without a single frame.
    DataDirStruct damaged;
    DataDirStruct::Key key;
    ASSERT_EQ(damaged.ParseRecordingFile(W(card / "Damaged" / "2024_01_02_08_01_00_F_N.avi").c_str(), &key), REC_TYPE_ALWAYS);
    damaged.ParseRecord(&key);
    EXPECT_EQ(damaged.GetFrameCount(&key), 0);
    EXPECT_NE(damaged.GetFilePath(&key, 0), nullptr);
}

// The tool replaces its folder whole, so a word it does not know is never
// taken for one; --help is the usage, on standard output.
TEST(SampleCard, CommandLineTakesNoOptionForAFolder)
{
    rovana::test::TempDir folder;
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
        { { "--recordings", "0", "card" }, 2, usage },
        { {}, 2, usage },
    };
    for (const auto& c : cases) {
        std::vector<std::string> argv = { "sh", "-c", "cd \"$0\" && exec \"$@\" 2>&1", folder.path().string(), ROVANA_SAMPLE_CARD_TOOL };
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        std::string output;
        EXPECT_EQ(rovana::test::run_program(argv, &output), c.code) << output;
        EXPECT_EQ(output, c.output);
        EXPECT_TRUE(fs::is_empty(folder.path()));
    }
}

} // namespace
