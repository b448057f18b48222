// Sound from awkward recordings through SDL's disk driver: every sample
// format, channel count and rate a decoder may hand over, and damaged or
// unusual audio streams beside a picture. None may crash or hang.
#include "playback/audio_output.h"
#include "tests/playback/audio_support.h"
#include "tests/playback/player_support.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <sstream>
#include <string>

using namespace rovana::test;
namespace fs = std::filesystem;

namespace {

// A recording with this picture plays its 1 s to the end.
const std::vector<std::string> PICTURE = { "-f", "lavfi", "-i", "testsrc2=s=160x90:r=30:d=1" };
const std::vector<std::string> PICTURE_CODEC = { "-c:v", "libx264", "-preset", "veryfast", "-g", "15", "-pix_fmt",
    "yuv420p" };

std::vector<std::string> joined(std::initializer_list<std::vector<std::string>> parts)
{
    std::vector<std::string> out;
    for (const auto& part : parts)
        out.insert(out.end(), part.begin(), part.end());
    return out;
}

std::vector<std::string> tone(double seconds, int rate = AUDIO_RATE)
{
    return { "-f", "lavfi", "-i",
        "sine=frequency=440:sample_rate=" + std::to_string(rate) + ":duration=" + std::to_string(seconds) };
}

struct Played {
    bool opened = false;
    bool ended = false; // the picture (or the sound) reached the end
    bool video = false;
    bool audio = false;
    long long loud_samples = 0; // output samples other than zero
};

// One player and one disk device for a table of recordings, each played in
// turn as the front with sound until its end.
class TablePlayer {
public:
    Played play(const fs::path& file, int timeout_ms = 10000)
    {
        Played played;
        // SDL writes the file afresh each time a channel opens the device.
        std::error_code ec;
        fs::remove(m_disk.file, ec);
        // Full scale; also undoes the muting at the previous recording's end, as
        // the view does. Before the open: a short sound may be over before a
        // loaded machine comes back to this thread.
        player_set_volume(128);
        VideoState* is = m_session.open(file, 0);
        if (!is || !wait_ready(is))
            return played;
        played.opened = true;
        played.video = is->video_stream >= 0;
        played.audio = is->audio_stream >= 0;
        played.ended = wait_until([] { return channel_eof[0] == 1; }, timeout_ms, &m_session.view);
        m_session.view.stop();
        for (int16_t sample : m_disk.samples())
            played.loud_samples += sample != 0;
        return played;
    }

private:
    DiskAudio m_disk; // before the session: SDL picks its driver as the player starts
    PlayerSession m_session;
};

// Patches a recording's bytes into a copy named `name` in the fixture folder.
fs::path patched(const fs::path& source, const std::string& name, const std::function<void(std::string&)>& patch)
{
    fs::path target = fixture_cache() / name;
    std::string bytes = read_file(source);
    patch(bytes);
    write_file(target, bytes);
    return target;
}

// The byte offset and size of each packet of the first audio stream, by ffprobe.
std::vector<std::pair<size_t, size_t>> audio_packets(const fs::path& file)
{
    std::string out;
    EXPECT_EQ(run_program({ "ffprobe", "-v", "error", "-select_streams", "a:0", "-show_entries", "packet=pos,size", "-of",
                  "csv=p=0", file.string() },
                  &out),
        0);
    std::vector<std::pair<size_t, size_t>> packets;
    std::istringstream lines(out);
    std::string line;
    while (std::getline(lines, line)) {
        // "size,pos" in ffprobe's field order.
        size_t comma = line.find(',');
        if (comma == std::string::npos)
            continue;
        packets.emplace_back(std::stoul(line.substr(comma + 1)), std::stoul(line.substr(0, comma)));
    }
    return packets;
}

// Every third AAC frame filled with noise: the decoder rejects them.
fs::path corrupt_aac()
{
    fs::path clean = ffmpeg_fixture("clean_aac1_F_.mp4", joined({ PICTURE, tone(1.0), PICTURE_CODEC, { "-c:a", "aac" } }));
    auto packets = audio_packets(clean);
    EXPECT_GT(packets.size(), 20u);
    return patched(clean, "corrupt_aac_F_.mp4", [&](std::string& bytes) {
        uint32_t noise = 12345;
        for (size_t i = 0; i < packets.size(); i += 3)
            for (size_t at = packets[i].first; at < packets[i].first + packets[i].second && at < bytes.size(); ++at) {
                noise = noise * 1103515245u + 12345u;
                bytes[at] = static_cast<char>(noise >> 24);
            }
    });
}

// Matroska PCM whose header gives a sample rate (8-byte float 0xB5) or a
// channel count (1-byte integer 0x9F) of zero.
fs::path zero_in_header(bool rate)
{
    fs::path clean = ffmpeg_fixture("clean_pcm1_F_.mkv", joined({ PICTURE, tone(1.0), PICTURE_CODEC, { "-c:a", "pcm_s16le" } }));
    return patched(clean, rate ? "rate0_F_.mkv" : "channels0_F_.mkv", [rate](std::string& bytes) {
        const std::string element = rate ? std::string("\xB5\x88\x40\xE7\x70\x00\x00\x00\x00\x00", 10)
                                         : std::string("\x9F\x81\x01", 3);
        size_t at = bytes.find(element);
        ASSERT_NE(at, std::string::npos);
        for (size_t i = 2; i < element.size(); ++i)
            bytes[at + i] = 0;
    });
}

// MPEG-TS whose audio PES headers lose their time stamps (the flags say none;
// the five bytes left behind count as header padding).
fs::path audio_without_time_stamps()
{
    fs::path clean = ffmpeg_fixture("clean1_F_.ts", joined({ PICTURE, tone(1.0), PICTURE_CODEC, { "-c:a", "aac" } }));
    return patched(clean, "no_audio_pts_F_.ts", [](std::string& bytes) {
        constexpr size_t TS_PACKET = 188;
        constexpr int AUDIO_PID = 0x101; // ffmpeg's second stream
        int stripped = 0;
        for (size_t at = 0; at + TS_PACKET <= bytes.size(); at += TS_PACKET) {
            auto byte = [&](size_t i) { return static_cast<unsigned char>(bytes[at + i]); };
            const int pid = (byte(1) & 0x1F) << 8 | byte(2);
            if (byte(0) != 0x47 || pid != AUDIO_PID || !(byte(1) & 0x40))
                continue;
            size_t payload = 4;
            if (byte(3) & 0x20)
                payload += 1 + byte(4);
            if (payload + 9 > TS_PACKET || byte(payload) != 0 || byte(payload + 1) != 0 || byte(payload + 2) != 1)
                continue;
            bytes[at + payload + 7] = static_cast<char>(byte(payload + 7) & 0x3F);
            ++stripped;
        }
        EXPECT_GT(stripped, 2);
    });
}

TEST(AudioInput, AwkwardStreamsBesideAPicture)
{
    struct Case {
        const char* name;
        std::function<fs::path()> make;
        bool sound;
    };
    const Case cases[] = {
        { "sample rate 0", [] { return zero_in_header(true); }, false },
        { "channel count 0", [] { return zero_in_header(false); }, false },
        { "corrupt AAC frames", corrupt_aac, true },
        { "audio shorter than the video",
            [] { return ffmpeg_fixture("short_audio1_F_.mp4", joined({ PICTURE, tone(0.3), PICTURE_CODEC, { "-c:a", "aac" } })); },
            true },
        { "audio starting later",
            [] {
                return ffmpeg_fixture("late_audio1_F_.mkv",
                    joined({ PICTURE, { "-itsoffset", "0.5" }, tone(0.4), PICTURE_CODEC, { "-c:a", "aac" } }));
            },
            true },
        { "audio packets without time stamps", audio_without_time_stamps, true },
    };
    TablePlayer player;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::path file = c.make();
        ASSERT_FALSE(file.empty());
        Played played = player.play(file);
        ASSERT_TRUE(played.opened);
        EXPECT_TRUE(played.video);
        EXPECT_TRUE(played.ended) << "the picture plays to its end";
        EXPECT_EQ(played.audio, c.sound);
        EXPECT_EQ(played.loud_samples > 0, c.sound);
    }
}

// Whatever a decoder delivers is converted for the device and heard.
TEST(AudioInput, SampleFormatsChannelsAndRates)
{
    struct Case {
        const char* codec;
        const char* sample_fmt; // what the decoder gives
        int channels;
        int rate;
        const char* container;
    };
    const Case cases[] = {
        { "pcm_u8", "u8", 1, 8000, "wav" },
        { "pcm_s16le", "s16", 2, 11025, "wav" },
        { "pcm_s32le", "s32", 3, 22050, "wav" },
        { "pcm_f32le", "flt", 4, 32000, "wav" },
        { "pcm_f64le", "dbl", 5, 44100, "wav" },
        { "alac", "s16p", 6, 48000, "m4a" },
        { "alac", "s32p", 7, 88200, "m4a" },
        { "aac", "fltp", 8, 96000, "m4a" },
        { "pcm_s16le", "s16", 8, 96000, "wav" },
    };
    TablePlayer player;
    for (const Case& c : cases) {
        std::string name = std::string(c.codec) + "-" + c.sample_fmt + "-" + std::to_string(c.channels) + "ch-"
            + std::to_string(c.rate) + "-short_F_." + c.container;
        SCOPED_TRACE(name);
        std::vector<std::string> args = tone(0.25, c.rate);
        args.insert(args.end(), { "-ac", std::to_string(c.channels), "-c:a", c.codec });
        if (std::string(c.codec) == "alac")
            args.insert(args.end(), { "-sample_fmt", c.sample_fmt });
        fs::path file = ffmpeg_fixture(name, args);
        std::string probed;
        run_program({ "ffprobe", "-v", "error", "-show_entries", "stream=sample_fmt", "-of", "csv=p=0", file.string() },
            &probed);
        EXPECT_EQ(probed.substr(0, probed.find('\n')), c.sample_fmt);
        Played played = player.play(file);
        ASSERT_TRUE(played.opened);
        EXPECT_TRUE(played.audio);
        EXPECT_TRUE(played.ended);
        EXPECT_GT(played.loud_samples, 0);
    }
}

} // namespace
