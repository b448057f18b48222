// The host program's scripted tour, headless and under a virtual X server:
// one screenshot per step of the whole host window, read back pixel by pixel,
// and each channel's capture against ffmpeg's own picture.
#include "tests/support/fixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

using namespace rovana::test;
namespace fs = std::filesystem;

namespace {

// Under 256 pictures in all, so that the strip's eight bits name each one.
constexpr int FPS = 20;
// Rows of the 320x180 picture: a band whose colour names the channel, a moving
// test picture, and a strip of eight columns that shows the frame number.
constexpr int BAND_ROWS = 24;
constexpr int STRIP_ROWS = 20;
constexpr int PICTURE_H = 180;

// A 12 s recording (the tour ends before it does); the front has sound.
fs::path tour_recording(bool front)
{
    const std::string length = ":r=" + std::to_string(FPS) + ":d=12";
    const std::string band = front ? "0x000080" : "0x800000";
    const std::string graph = "color=c=" + band + ":s=320x" + std::to_string(BAND_ROWS) + length
        + ",format=yuv420p[b];testsrc2=s=320x" + std::to_string(PICTURE_H - BAND_ROWS - STRIP_ROWS) + length
        + ",format=yuv420p[p];nullsrc=s=320x" + std::to_string(STRIP_ROWS) + length
        + ",format=gray,geq=lum='if(mod(floor(N/pow(2\\,floor(8*X/W)))\\,2)\\,235\\,16)',format=yuv420p[n];"
          "[b][p][n]vstack=inputs=3[out0]";
    std::vector<std::string> args = { "-f", "lavfi", "-i", graph };
    if (front)
        args.insert(args.end(), { "-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000:duration=12", "-c:a", "aac" });
    args.insert(args.end(), { "-c:v", "libx264", "-preset", "veryfast", "-pix_fmt", "yuv420p", "-g", "30" });
    return ffmpeg_fixture(front ? "tour20_F_.mp4" : "tour20_R_.mp4", args);
}

// An image as 8-bit B, G, R, A per pixel.
struct Bgra {
    int width = 0, height = 0;
    std::string bytes;
    const unsigned char* at(int x, int y) const
    {
        return reinterpret_cast<const unsigned char*>(bytes.data()) + (static_cast<size_t>(y) * width + x) * 4;
    }
};

// Width and height from a PNG's IHDR chunk.
std::pair<int, int> png_size(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    unsigned char header[24] = {};
    in.read(reinterpret_cast<char*>(header), sizeof header);
    auto be32 = [&](int at) { return header[at] << 24 | header[at + 1] << 16 | header[at + 2] << 8 | header[at + 3]; };
    return { be32(16), be32(20) };
}

// `input` decoded by ffmpeg (after the `filter`, when given) to BGRA.
Bgra decode(const fs::path& input, int width, int height, const std::string& filter = "")
{
    Bgra image { width, height, {} };
    std::vector<std::string> argv = { "ffmpeg", "-nostdin", "-v", "error", "-i", input.string() };
    if (!filter.empty())
        argv.insert(argv.end(), { "-vf", filter });
    argv.insert(argv.end(), { "-frames:v", "1", "-f", "rawvideo", "-pix_fmt", "bgra", "-" });
    EXPECT_EQ(run_program(argv, &image.bytes), 0) << input;
    EXPECT_EQ(image.bytes.size(), static_cast<size_t>(width) * height * 4) << input;
    if (image.bytes.size() != static_cast<size_t>(width) * height * 4)
        image = {};
    return image;
}

Bgra decode_png(const fs::path& png)
{
    auto [width, height] = png_size(png);
    return decode(png, width, height);
}

// The frame number a picture shows in its strip, scaled to `image`'s height.
int shown_frame(const Bgra& image)
{
    const int y = (PICTURE_H - STRIP_ROWS / 2) * image.height / PICTURE_H;
    std::vector<unsigned char> row(static_cast<size_t>(image.width));
    for (int x = 0; x < image.width; ++x)
        row[static_cast<size_t>(x)] = image.at(x, y)[1];
    return frame_index_of(row.data(), image.width, 1, image.width);
}

// A channel's capture is ffmpeg's picture at the same time stamp, brought to
// the capture's size and through the display surface's 4:2:2 as the player does.
void expect_capture_matches(const fs::path& capture, const fs::path& recording)
{
    SCOPED_TRACE(capture.filename().string());
    ASSERT_TRUE(fs::exists(capture));
    Bgra ours = decode_png(capture);
    ASSERT_GT(ours.width, 0);
    int frame = shown_frame(ours);
    ASSERT_GE(frame, 0);
    char pts[32];
    std::snprintf(pts, sizeof pts, "%.6f", static_cast<double>(frame) / FPS);
    Bgra reference = decode(recording, ours.width, ours.height,
        std::string("select=eq(n\\,") + std::to_string(frame) + "),scale=" + std::to_string(ours.width) + ":"
            + std::to_string(ours.height) + ":flags=fast_bilinear,format=yuyv422");
    ASSERT_GT(reference.width, 0) << "frame " << frame << " at " << pts << " s";
    double total = 0;
    long count = 0;
    for (size_t i = 0; i < ours.bytes.size(); ++i)
        if (i % 4 != 3) {
            total += std::abs(static_cast<int>(static_cast<unsigned char>(ours.bytes[i]))
                - static_cast<int>(static_cast<unsigned char>(reference.bytes[i])));
            ++count;
        }
    EXPECT_LE(total / static_cast<double>(count), 3.0) << "frame " << frame << " at " << pts << " s";
}

bool near_grey(const unsigned char* p, int level, int tolerance)
{
    for (int i = 0; i < 3; ++i)
        if (std::abs(p[i] - level) > tolerance)
            return false;
    return true;
}

// The band of the channel a window of the screenshot shows: 0 front (blue),
// 1 rear (red), -1 neither. `x0`..`x1`: the columns of the window's picture.
int band_channel(const Bgra& shot, int x0, int x1)
{
    int blue = 0, red = 0, total = 0;
    for (int y = 2; y < BAND_ROWS * shot.height / PICTURE_H - 2; ++y)
        for (int x = x0; x < x1; x += 2) {
            const unsigned char* p = shot.at(x, y);
            blue += p[0] > 90 && p[2] < 40 && p[1] < 40;
            red += p[2] > 90 && p[0] < 40 && p[1] < 40;
            ++total;
        }
    if (blue > total / 2)
        return 0;
    if (red > total / 2)
        return 1;
    return -1;
}

// Pixels of the on-screen text's light grey (its white on the band's colour)
// in the band of a window.
int text_pixels(const Bgra& shot, int x0, int x1)
{
    int lit = 0;
    for (int y = 0; y < BAND_ROWS * shot.height / PICTURE_H; ++y)
        for (int x = x0; x < x1; ++x) {
            const unsigned char* p = shot.at(x, y);
            const int low = std::min({ p[0], p[1], p[2] }), high = std::max({ p[0], p[1], p[2] });
            lit += low > 140 && high - low < 40;
        }
    return lit;
}

// Rows (or columns) along a line of the zoom rectangle's white: pixels
// (x, y) + i * (dx, dy) for i < count, each allowed a pixel of scaling either way.
int white_run(const Bgra& shot, int x, int y, int dx, int dy, int count)
{
    int found = 0;
    for (int i = 0; i < count; ++i) {
        bool white = false;
        for (int off = -2; off <= 2 && !white; ++off)
            white = near_grey(shot.at(x + i * dx + off * dy, y + i * dy + off * dx), 255, 20);
        found += white;
    }
    return found;
}

// Whether the columns x0..x1 of a screenshot hold a picture, not one flat
// colour (a closed or black window): a tenth of the pixels at least differ
// clearly from the first.
bool shows_picture(const Bgra& shot, int x0, int x1)
{
    const unsigned char* first = shot.at(x0, 0);
    long differing = 0, total = 0;
    for (int y = 0; y < shot.height; y += 2)
        for (int x = x0; x < x1; x += 2, ++total)
            for (int i = 0; i < 3; ++i)
                if (std::abs(shot.at(x, y)[i] - first[i]) > 24) {
                    ++differing;
                    break;
                }
    return differing * 10 > total;
}

// Every screenshot of a tour shows two pictures, one in each half (the
// enlarged front fills both), and both captures are there.
void expect_every_shot_shows_two_pictures(const fs::path& shots)
{
    const char* names[] = { "01-play.png", "02-pause.png", "03-step.png", "04-seek-50.png", "05-speed-2x.png", "06-zoom.png",
        "07-enlarged.png", "08-restored.png" };
    for (const char* name : names) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(fs::exists(shots / name));
        Bgra shot = decode_png(shots / name);
        ASSERT_GT(shot.width, 0);
        EXPECT_TRUE(shows_picture(shot, 0, shot.width / 2)) << "the left half";
        EXPECT_TRUE(shows_picture(shot, shot.width / 2, shot.width)) << "the right half";
    }
    EXPECT_TRUE(fs::exists(shots / "capture-front.png"));
    EXPECT_TRUE(fs::exists(shots / "capture-rear.png"));
}

// Runs the tour on a front/rear pair; `wrapper` goes before the program (a virtual X server).
void run_tour(const std::vector<std::string>& wrapper)
{
    fs::path front_source = tour_recording(true);
    fs::path rear_source = tour_recording(false);
    TempDir dir;
    fs::copy_file(front_source, dir / "20240101_120000_N_F_.mp4");
    fs::copy_file(rear_source, dir / "20240101_120000_N_R_.mp4");
    fs::path shots = dir / "shots";

    std::vector<std::string> argv = wrapper;
    argv.insert(argv.end(), { TWO_CHANNEL_DEMO, (dir / "20240101_120000_N_F_.mp4").string(), "--script", "--shots",
                                shots.string(), "--size", "320x180" });
    std::string out;
    ASSERT_EQ(run_program(argv, &out), 0) << out;
    EXPECT_NE(out.find(shots.string()), std::string::npos) << out;
    expect_every_shot_shows_two_pictures(shots);
    // Side by side the front shows left and the rear right, each with its text.
    for (const char* name : { "01-play.png", "02-pause.png", "03-step.png", "04-seek-50.png", "05-speed-2x.png",
             "08-restored.png" }) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(fs::exists(shots / name));
        ASSERT_EQ(png_size(shots / name), std::make_pair(640, 180));
        Bgra shot = decode_png(shots / name);
        ASSERT_GT(shot.width, 0);
        EXPECT_EQ(band_channel(shot, 0, 320), 0);
        EXPECT_EQ(band_channel(shot, 320, 640), 1);
        EXPECT_GT(text_pixels(shot, 0, 160), 20);
        EXPECT_GT(text_pixels(shot, 320, 480), 20);
    }
    {
        // The drag from (60, 40) over (160, 100): its rectangle on the front,
        // the magnified part of the front in the rear window.
        Bgra shot = decode_png(shots / "06-zoom.png");
        ASSERT_GT(shot.width, 0);
        EXPECT_EQ(white_run(shot, 60, 45, 0, 1, 50), 50) << "its left edge";
        EXPECT_EQ(white_run(shot, 70, 40, 1, 0, 80), 80) << "its top edge";
        EXPECT_EQ(band_channel(shot, 0, 320), 0);
        EXPECT_NE(band_channel(shot, 320, 640), 1) << "the rear window shows the zoom, not the rear";
    }
    {
        // Enlarged: the front alone over the whole host, its text once, at the left.
        Bgra shot = decode_png(shots / "07-enlarged.png");
        ASSERT_GT(shot.width, 0);
        EXPECT_EQ(band_channel(shot, 0, 320), 0);
        EXPECT_EQ(band_channel(shot, 320, 640), 0);
        EXPECT_GT(text_pixels(shot, 0, 160), 20);
        EXPECT_EQ(text_pixels(shot, 320, 480), 0);
    }
    expect_capture_matches(shots / "capture-front.png", front_source);
    expect_capture_matches(shots / "capture-rear.png", rear_source);
}

// File names are bytes: a folder with Hangul, accents and spaces and names
// that are not UTF-8 at all play like any other.
TEST(TwoChannelDemo, PlaysAPairWhateverBytesItsNamesHold)
{
    unsetenv("DISPLAY");
    struct Case {
        const char* name;
        std::string folder, front, rear;
    };
    const Case cases[] = {
        { "Hangul, accents and spaces", "my drive 블랙박스 café", "20240101_120000_N_F_정상.mp4",
            "20240101_120000_N_R_정상.mp4" },
        { "not UTF-8", "card \xff\xfe", "20240101_120000_N_F_\xe9t\xe9.mp4", "20240101_120000_N_R_\xe9t\xe9.mp4" },
    };
    const fs::path front_source = tour_recording(true), rear_source = tour_recording(false);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const fs::path folder = dir / c.folder;
        fs::create_directories(folder);
        fs::copy_file(front_source, folder / c.front);
        fs::copy_file(rear_source, folder / c.rear);
        const fs::path shots = folder / "shots";
        std::string out;
        ASSERT_EQ(run_program({ TWO_CHANNEL_DEMO, (folder / c.front).string(), "--script", "--shots", shots.string(),
                      "--size", "320x180" },
                      &out),
            0)
            << out;
        Bgra shot = decode_png(shots / "01-play.png");
        ASSERT_GT(shot.width, 0);
        EXPECT_EQ(band_channel(shot, 0, 320), 0);
        EXPECT_EQ(band_channel(shot, 320, 640), 1) << "the rear found by its name";
        EXPECT_TRUE(fs::exists(shots / "capture-rear.png"));
    }
}

// Without a file the host plays a sample pair that it makes once, into the
// cache folder, each file whole or not at all; no run, failed or interrupted,
// leaves anything in $TMPDIR.
TEST(TwoChannelDemo, KeepsItsSampleInTheCacheAndNothingInTheTempFolder)
{
    unsetenv("DISPLAY");
    TempDir dir;
    const fs::path tmp = dir / "tmp", sample = dir / "cache" / "Rovana" / "sample";
    fs::create_directories(tmp);
    struct Case {
        const char* name;
        std::vector<std::string> args;
        int status;
        bool makes_sample; // when the run is not cut short
    };
    const Case cases[] = {
        // Two seconds: on a loaded machine the start takes a while, and making the pair longer.
        { "interrupted while making it", { "timeout", "2" }, 124, true },
        { "first run", {}, 0, true },
        { "second run", {}, 0, false },
        { "a missing file", { "", (dir / "none_F_.mp4").string() }, 1, false },
        { "a wrong option", { "", "--size", "1x1" }, 2, false },
    };
    // What a maker killed outright an hour ago left: the next maker removes it.
    fs::create_directories(sample);
    std::ofstream(sample / ".sample-killed.mp4") << "partial";
    fs::last_write_time(sample / ".sample-killed.mp4", fs::file_time_type::clock::now() - std::chrono::hours(1));
    fs::permissions(sample / ".sample-killed.mp4", fs::perms::owner_read | fs::perms::owner_write);
    std::vector<fs::file_time_type> made;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // "" in `args` stands for the program, which otherwise comes after them.
        std::vector<std::string> argv = { "env", "TMPDIR=" + tmp.string(), "XDG_CACHE_HOME=" + (dir / "cache").string() };
        bool placed = false;
        for (const std::string& arg : c.args) {
            argv.push_back(arg.empty() ? TWO_CHANNEL_DEMO : arg);
            placed = placed || arg.empty();
        }
        if (!placed)
            argv.insert(argv.end(), { TWO_CHANNEL_DEMO, "--script", "--size", "160x90" });
        // On an idle machine the interrupted run may have finished the pair.
        std::error_code none_yet;
        const bool made_already = fs::exists(sample / "20240101_120000_N_F_.mp4", none_yet)
            && fs::exists(sample / "20240101_120000_N_R_.mp4", none_yet);
        std::string out;
        EXPECT_EQ(run_program(argv, &out), c.status) << out;
        if (c.status != 124) {
            EXPECT_EQ(out.find("making a sample pair") != std::string::npos, c.makes_sample && !made_already) << out;
        }
        EXPECT_TRUE(fs::is_empty(tmp));
        std::vector<std::string> kept;
        std::error_code none; // an interrupted start may not have made the folder yet
        for (const auto& entry : fs::directory_iterator(sample, none)) {
            kept.push_back(entry.path().filename().string());
            EXPECT_EQ(fs::status(entry).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write)
                << entry.path();
        }
        std::sort(kept.begin(), kept.end());
        if (c.status == 124) {
            // Whatever was done by then is whole.
            for (const std::string& name : kept)
                EXPECT_TRUE(name == "20240101_120000_N_F_.mp4" || name == "20240101_120000_N_R_.mp4"
                    || name == ".sample-killed.mp4")
                    << name;
            continue;
        }
        ASSERT_EQ(kept, (std::vector<std::string> { "20240101_120000_N_F_.mp4", "20240101_120000_N_R_.mp4" }));
        std::vector<fs::file_time_type> times = { fs::last_write_time(sample / kept[0]), fs::last_write_time(sample / kept[1]) };
        if (!made.empty()) {
            EXPECT_EQ(times, made) << "made once";
        }
        made = times;
    }
    // The sample's own tour (its rear a still picture) shows both pictures at every step.
    expect_every_shot_shows_two_pictures(dir / "cache" / "Rovana" / "shots");
}

// A recording that ends before the tour does: the step whose pictures are
// gone fails the tour, which says so and exits 1. One picture a channel, so
// that it ends at the first step however slowly a busy machine plays it (a
// clip of seconds could outlast every step, the seeks taking it back).
TEST(TwoChannelDemo, TourThatLosesItsPicturesFails)
{
    unsetenv("DISPLAY");
    TempDir dir;
    for (const char* tag : { "F", "R" }) {
        const std::string name = std::string("20240101_120000_N_") + tag + "_.mp4";
        ASSERT_EQ(run_program({ "ffmpeg", "-nostdin", "-v", "error", "-f", "lavfi", "-i", "testsrc2=s=160x90:r=20", "-frames:v",
                      "1", "-c:v", "libx264", "-preset", "veryfast", "-pix_fmt", "yuv420p", (dir / name).string() }),
            0);
    }
    std::string out;
    EXPECT_EQ(run_program({ "sh", "-c", "exec \"$0\" \"$@\" 2>&1", TWO_CHANNEL_DEMO,
                  (dir / "20240101_120000_N_F_.mp4").string(), "--script", "--shots", (dir / "shots").string(), "--size",
                  "160x90" },
                  &out),
        1);
    EXPECT_NE(out.find("the tour's step"), std::string::npos) << out;
    EXPECT_NE(out.find("stopped playing"), std::string::npos) << out;
}

// --help is the usage; a word starting with '-' is never taken for a recording.
TEST(TwoChannelDemo, CommandLineNamesAWrongOption)
{
    const struct {
        const char* arg;
        int status;
        std::string starts; // of standard output and error
    } cases[] = {
        { "--help", 0, "usage: two_channel_demo " },
        { "--bogus", 2, "two_channel_demo: unknown option --bogus\nusage: two_channel_demo " },
        { "--shots", 2, "two_channel_demo: --shots needs a value\nusage: two_channel_demo " },
    };
    for (const auto& c : cases) {
        std::string out;
        EXPECT_EQ(run_program({ "sh", "-c", "exec \"$0\" \"$@\" 2>&1", TWO_CHANNEL_DEMO, c.arg }, &out), c.status) << out;
        EXPECT_TRUE(out.starts_with(c.starts)) << out;
    }
}

// A file that cannot play is named with the reason, and nothing opens.
TEST(TwoChannelDemo, SaysWhyAFileCannotPlay)
{
    unsetenv("DISPLAY");
    TempDir dir;
    write_file(dir / "empty_F_.mp4", "");
    write_file(dir / "notes_F_.mp4", "not a recording at all\n");
    RecordingRecipe sound_only;
    sound_only.video_codec = "";
    const fs::path sound = recording(sound_only);
    ASSERT_FALSE(sound.empty());
    fs::create_directories(dir / "no front");
    struct Case {
        fs::path input;
        std::string says;
    };
    const Case cases[] = {
        { dir / "missing folder", "cannot play " + (dir / "missing folder").string() + ": no such file" },
        { dir / "empty_F_.mp4", ": not a recording (" },
        { dir / "notes_F_.mp4", ": not a recording (Invalid data found when processing input)" },
        { sound, ": no video stream" },
        { dir / "no front", "no front recording (a name with _F_) in " + (dir / "no front").string() },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input);
        std::string out;
        EXPECT_EQ(run_program({ "sh", "-c", "exec \"$0\" \"$@\" 2>&1", TWO_CHANNEL_DEMO, c.input.string(), "--script" },
                      &out),
            1);
        EXPECT_NE(out.find(c.says), std::string::npos) << out;
        EXPECT_EQ(out.find("Failed to initialize VideoState"), std::string::npos) << out;
    }
}

TEST(TwoChannelDemo, HeadlessScriptWritesItsScreenshots)
{
    unsetenv("DISPLAY"); // headless, as scripts/run without a display
    run_tour({});
}

TEST(TwoChannelDemo, SameScriptOnX11)
{
    if (!have_program("xvfb-run"))
        GTEST_SKIP() << "xvfb-run is missing";
    run_tour({ "xvfb-run", "-a", "-s", "-screen 0 1280x800x24" });
}

} // namespace
