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

} // namespace
