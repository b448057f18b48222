// Which video stream a channel plays, checked against ffprobe's view of the file.
#include "tests/playback/player_support.h"

#include "platform/framework/main_view.h"
#include "platform/base/text.h"
#include "recordings/CameraModel.h"

#include <gtest/gtest.h>

namespace rovana::test {
namespace {

struct ChoiceCase {
    const char* what;
    std::filesystem::path PlayerRecordings::*file;
    int camera_model;
    int channel;
    int nth_video; // expected: the n-th video stream of the file, in ffprobe's order
};

const ChoiceCase choice_cases[] = {
    { "front name: best stream", &PlayerRecordings::front, CAMERA_MODEL_WEXA, 0, 0 },
    { "rear name: best stream", &PlayerRecordings::rear, CAMERA_MODEL_WEXA, 1, 0 },
    { "one file, front channel", &PlayerRecordings::two_video, CAMERA_MODEL_WEXA, 0, 0 },
    { "one file, rear channel", &PlayerRecordings::two_video, CAMERA_MODEL_WEXA, 1, 1 },
    { "stream 0 is audio", &PlayerRecordings::audio_first, CAMERA_MODEL_WEXA, 0, 0 },
    { "family A: never one file", &PlayerRecordings::two_video, CAMERA_MODEL_QUENDA, 1, 0 },
};

TEST(StreamChoice, Table)
{
    for (const auto& c : choice_cases) {
        SCOPED_TRACE(c.what);
        const auto& file = player_recordings().*c.file;
        std::vector<int> video = ffprobe_video_streams(file);
        ASSERT_GT(static_cast<int>(video.size()), c.nth_video);
        PlayerSession session;
        SetCameraModel(c.camera_model);
        VideoState* is = session.open(file, c.channel);
        ASSERT_NE(is, nullptr);
        ASSERT_TRUE(wait_ready(is));
        EXPECT_EQ(is->video_stream, video[c.nth_video]);
    }
}

TEST(StreamChoice, FolderTagDoesNotMarkTheFile)
{
    TempDir dir;
    std::filesystem::create_directory(dir / "backup_F_2024");
    std::filesystem::create_symlink(player_recordings().two_video, dir / "backup_F_2024" / "20240101_121000_N_D_.avi");
    // Asked first: the channel plays on meanwhile and closes its streams at its end.
    std::vector<int> video = ffprobe_video_streams(player_recordings().two_video);
    ASSERT_EQ(video.size(), 2u);
    PlayerSession session;
    VideoState* is = player_open("backup_F_2024/20240101_121000_N_D_.avi", platform::from_utf8(dir.path().string()).c_str(), 1920, 1080, 0, 1);
    session.view.channel[1] = is;
    ASSERT_NE(is, nullptr);
    ASSERT_TRUE(wait_ready(is));
    EXPECT_EQ(is->video_stream, video[1]);
}

TEST(StreamChoice, ChannelWithoutItsStreamReportsOnceAndPlayerServesOn)
{
    PlayerSession session;
    VideoState* front = session.open(player_recordings().front, 0);
    ASSERT_NE(front, nullptr);
    VideoState* rear = session.open(player_recordings().one_video, 1);
    ASSERT_NE(rear, nullptr);
    // The failed channel says so (the view is not pumped yet, so both states live).
    ASSERT_TRUE(wait_until([&] { return player_has_failed(rear) == 1; }, 5000));
    EXPECT_EQ(player_has_failed(front), 0);
    EXPECT_EQ(player_has_failed(nullptr), 0);
    ASSERT_TRUE(wait_until([&] { return session.view.count(WM_PLAY_ERROR, 1) > 0; }, 5000, &session.view));
    EXPECT_EQ(channel_eof[1], 1);
    // The view stopped both channels; the player takes the next recording.
    EXPECT_EQ(session.view.channel[0], nullptr);
    VideoState* next = session.open(player_recordings().front, 0);
    ASSERT_NE(next, nullptr);
    EXPECT_TRUE(wait_until([next] { return next->play_clock > 0.2; }, 5000, &session.view));
    EXPECT_EQ(session.view.count(WM_PLAY_ERROR, 1), 1);
    EXPECT_EQ(session.view.messages().size(), 1u);
}

struct PathCase {
    const char* what;
    std::string folder; // under the temp folder
    std::string name;   // what player_open gets: relative to the folder, or "" for absolute
};

TEST(StreamChoice, AwkwardPathsOpenTheRightFile)
{
    TempDir dir;
    std::string long_folder;
    while (long_folder.size() < 1100)
        long_folder += "a_rather_long_folder_name_for_the_recordings/";
    const PathCase cases[] = {
        { "spaces", "my clips/", "20240101 120000 N_F_.mp4" },
        { "quotes", "it's \"here\"/", "clip's \"best\"_F_.mp4" },
        { "UTF-8", "Fahrt_äöü_日本/", "Aufnahme_ß_F_.mp4" },
        { "colon", "", "12:00:00_F_.mp4" },
        { "longer than 1023 bytes", long_folder, "20240101_120000_N_F_.mp4" },
        { "relative with a folder", "", "sub dir/20240101_120000_N_F_.mp4" },
    };
    PlayerSession session;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::path folder = dir.path() / c.folder;
        std::filesystem::path file = folder / c.name;
        std::filesystem::create_directories(file.parent_path());
        // The right file plays 3 s; a decoy of 2.5 s sits beside the folder.
        std::filesystem::create_symlink(player_recordings().front, file);
        std::error_code ec;
        std::filesystem::create_symlink(player_recordings().rear_short, dir / c.name, ec);
        VideoState* is = player_open(c.name.c_str(), platform::from_utf8(folder.string()).c_str(), 1920, 1080, 0, 0);
        session.view.channel[0] = is;
        ASSERT_NE(is, nullptr);
        ASSERT_TRUE(wait_ready(is));
        EXPECT_NEAR(static_cast<double>(is->duration_us) / 1e6, 3.0, 0.1);
        session.view.stop();
    }
}

} // namespace
} // namespace rovana::test
