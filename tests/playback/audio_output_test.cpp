// The sound that reaches the device, written by SDL's disk driver in real
// time, for recordings the ffmpeg CLI makes: beeps, a time ramp, and streams
// of 1 to 6 channels.
#include "playback/audio_output.h"
#include "playback/channel_clock.h"
#include "playback/player_clock.h"
#include "tests/playback/audio_support.h"
#include "tests/playback/player_support.h"
#include "tests/playback/stand_in_consumers.h"
#include "tests/playback/timing_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <sys/resource.h>
#include <thread>

using namespace rovana::test;
namespace fs = std::filesystem;

namespace {

// Mono PCM whose value tells the time: t/8 of full scale. The video has a
// key frame every 2 s, so a seek lands up to 2 s before its target.
fs::path time_ramp()
{
    return ffmpeg_fixture("ramp_F_.mkv",
        { "-f", "lavfi", "-i", "color=gray:s=160x90:r=30:d=6", "-f", "lavfi", "-i", "aevalsrc=t/8:s=48000:d=6", "-c:v",
            "libx264", "-preset", "veryfast", "-g", "60", "-bf", "0", "-pix_fmt", "yuv420p", "-c:a", "pcm_s16le" });
}

fs::path channels_fixture(int channels)
{
    return ffmpeg_fixture("tone" + std::to_string(channels) + "_F_.m4a",
        { "-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000:duration=2", "-ac", std::to_string(channels),
            "-c:a", "aac" });
}

double normalised_correlation(const std::vector<int16_t>& a, long a_from, const std::vector<int16_t>& b, long b_from,
    long count)
{
    double ab = 0, aa = 0, bb = 0;
    for (long i = 0; i < count; ++i) {
        double x = a[static_cast<size_t>(a_from + i)], y = b[static_cast<size_t>(b_from + i)];
        ab += x * y;
        aa += x * x;
        bb += y * y;
    }
    return aa > 0 && bb > 0 ? ab / std::sqrt(aa * bb) : 0;
}

std::vector<int16_t> reference_pcm(const fs::path& file)
{
    std::string out;
    EXPECT_EQ(run_program({ "ffmpeg", "-nostdin", "-v", "error", "-i", file.string(), "-f", "s16le", "-ar", "48000",
                  "-ac", "2", "-" },
                  &out),
        0);
    std::vector<int16_t> samples(out.size() / 2);
    std::memcpy(samples.data(), out.data(), samples.size() * 2);
    return samples;
}

// Opens `file` as the front with sound at full volume (so that the device
// gets the samples unscaled); null unless its start-up went well.
VideoState* play_at_full_volume(PlayerSession& session, const fs::path& file)
{
    player_set_volume(128);
    VideoState* is = session.open(file, 0);
    return is && wait_ready(is) ? is : nullptr;
}

// Plays `file` as the front with sound at full volume until its end and a
// little beyond; the device's output.
std::vector<int16_t> play_through(const fs::path& file, int volume = 128)
{
    DiskAudio disk;
    {
        PlayerSession session;
        player_set_volume(volume);
        VideoState* is = session.open(file, 0);
        EXPECT_NE(is, nullptr);
        if (!is)
            return {};
        EXPECT_TRUE(wait_ready(is));
        EXPECT_GE(is->audio_stream.load(), 0);
        EXPECT_TRUE(wait_until([] { return channel_eof[0] == 1; }, 15000, &session.view));
        sleep_ms(500);
    }
    return disk.samples();
}

// Without pictures nothing bends the sound: the device plays the recording
// sample for sample, then silence.
TEST(AudioOutput, PlaysTheRecordingSampleForSampleAt1x)
{
    fs::path file = beep_front(false);
    std::vector<int16_t> out = play_through(file);
    std::vector<int16_t> ref = reference_pcm(file);
    std::vector<long> got = beep_onsets(left_channel(out));
    std::vector<long> want = beep_onsets(left_channel(ref));
    ASSERT_EQ(want.size(), 4u);
    ASSERT_EQ(got.size(), want.size());
    // Each beep lands where the recording puts it, one callback either way.
    long lag = got[0] - want[0];
    for (size_t i = 1; i < got.size(); ++i)
        EXPECT_NEAR(got[i] - want[i], lag, CALLBACK_SAMPLES) << "beep " << i;
    double best = 0;
    for (long shift = -8; shift <= 8; ++shift)
        best = std::max(best, normalised_correlation(out, 2 * (got[0] + shift), ref, 2 * want[0], 2 * AUDIO_RATE));
    EXPECT_GE(best, 0.99);
    size_t end_of_sound = static_cast<size_t>(2 * (lag + static_cast<long>(ref.size() / 2) + CALLBACK_SAMPLES));
    EXPECT_TRUE(all_zero(out, end_of_sound, out.size()));
}

// With pictures the sound follows the video clock: it stays with the
// pictures instead of running on at the device's own pace. (How close it
// stays is measured by bench_playback; under test load only a bound holds.)
TEST(AudioOutput, SoundFollowsThePictures)
{
    fs::path file = beep_front(true);
    DiskAudio disk;
    PlayerSession session;
    VideoState* is = play_at_full_volume(session, file);
    ASSERT_NE(is, nullptr);
    ASSERT_TRUE(wait_until([is] { return is->play_clock > 1.0; }, 5000, &session.view));
    double sum = 0;
    int readings = 0;
    while (is->play_clock < 3.5 && channel_eof[0] == 0) {
        sum += std::fabs(audio_clock_now(is) - audio_master_clock(is));
        ++readings;
        sleep_ms(50);
    }
    ASSERT_GT(readings, 20);
    EXPECT_LT(sum / readings, 0.15);
}

TEST(AudioOutput, VolumeScalesTheAmplitude)
{
    fs::path file = beep_front(false);
    auto peak = [](const std::vector<int16_t>& s) {
        int p = 0;
        for (int16_t v : s)
            p = std::max(p, std::abs(static_cast<int>(v)));
        return p;
    };
    int full = peak(play_through(file, 128));
    int half = peak(play_through(file, 64));
    ASSERT_GT(full, 10000);
    EXPECT_NEAR(static_cast<double>(half) / full, 0.5, 0.01);
}

// When the device file grew, on the player clock: the disk driver writes
// each buffer right after the callback filled it. A growth is dated halfway
// between the last look that did not see it and the first that did.
class DeviceWrites {
public:
    explicit DeviceWrites(const DiskAudio& disk, int channels = 2)
        : m_frame_bytes(2 * channels)
        , m_poller([this, &disk] {
            double last_look = player_now();
            while (!m_stop) {
                long long size = disk.written();
                double now = player_now();
                {
                    std::lock_guard lock(m_mutex);
                    if (m_growths.empty() || size > m_growths.back().size)
                        m_growths.push_back({ (last_look + now) / 2, size });
                }
                last_look = now;
                sleep_ms(1);
            }
        })
    {
    }
    ~DeviceWrites()
    {
        m_stop = true;
        m_poller.join();
    }
    long long bytes() const
    {
        std::lock_guard lock(m_mutex);
        return m_growths.empty() ? 0 : m_growths.back().size;
    }
    // When the file first held `bytes`; -1 when it never did.
    double time_of(long long bytes) const
    {
        std::lock_guard lock(m_mutex);
        for (const Growth& g : m_growths)
            if (g.size >= bytes)
                return g.time;
        return -1;
    }
    // When the sample (of all channels) written at `index` is heard: its
    // buffer's callback time, then the buffer the device was playing, as the
    // player's audio clock counts; -1 when unseen.
    double heard_at(long index) const
    {
        const long buffer_start = index / CALLBACK_SAMPLES * CALLBACK_SAMPLES;
        const long long buffer_end_bytes = static_cast<long long>(m_frame_bytes) * (buffer_start + CALLBACK_SAMPLES);
        std::lock_guard lock(m_mutex);
        for (const Growth& g : m_growths)
            if (g.size >= buffer_end_bytes)
                return g.time + static_cast<double>(CALLBACK_SAMPLES + index - buffer_start) / AUDIO_RATE;
        return -1;
    }

private:
    struct Growth {
        double time;
        long long size;
    };
    const int m_frame_bytes;
    mutable std::mutex m_mutex;
    std::vector<Growth> m_growths;
    std::atomic<bool> m_stop { false };
    std::thread m_poller;
};

// Away from 1x the device plays zeros; back at 1x each beep is heard with
// its flash on screen.
TEST(AudioOutput, SilentAwayFrom1xThenBeepsMeetTheirFlashes)
{
    struct Case {
        const char* name;
        int n, multiply;
    };
    const Case cases[] = { { "2x", 2, 1 }, { "1/2x", 2, 0 } };
    const fs::path file = beep_front(true);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        set_consumer_pace(0, CONSUMER_DECODER, CONSUMER_REALTIME);
        DiskAudio disk;
        RecordingOutput output;
        long long off_from, off_to, back_at;
        {
            DeviceWrites writes(disk);
            PlayerSession session;
            VideoState* is = play_at_full_volume(session, file);
            ASSERT_NE(is, nullptr);
            player_set_display_enabled(is, 1);
            sleep_ms(300);
            player_set_speed(is, c.n, c.multiply);
            off_from = writes.bytes();
            sleep_ms(600);
            off_to = writes.bytes();
            player_set_speed(is, 1, 1);
            back_at = writes.bytes();
            ASSERT_TRUE(wait_until([] { return channel_eof[0] == 1; }, 15000, &session.view));
            sleep_ms(100);
            std::vector<int16_t> out = disk.samples();
            // Two buffers may have been filled before the change was seen.
            const long long slack = 2 * 4 * CALLBACK_SAMPLES;
            EXPECT_TRUE(all_zero(out, static_cast<size_t>(off_from + slack) / 2, static_cast<size_t>(off_to) / 2));
            std::vector<long> onsets = beep_onsets(left_channel(out));
            // Every flash shown after the return (late enough for its beep to come
            // after it, early enough for the beep to be heard before the end) is heard with its beep.
            std::vector<double> flashes;
            const double back_time = writes.time_of(back_at);
            for (const Present& p : output.presents(0))
                if (std::fabs(p.pts - std::floor(p.pts) - 0.5) < 0.5 / 30 && p.handed > back_time + 0.2 && p.pts < 3.6)
                    flashes.push_back(p.handed);
            ASSERT_FALSE(flashes.empty());
            for (double flash : flashes) {
                double nearest = 1e9;
                for (long onset : onsets)
                    if (std::fabs(writes.heard_at(onset) - flash) < std::fabs(nearest))
                        nearest = writes.heard_at(onset) - flash;
                // Within 45 ms, plus one callback for when the poller saw the
                // device file grow (a loaded machine delays it).
                EXPECT_LT(std::fabs(nearest), 0.045 + static_cast<double>(CALLBACK_SAMPLES) / AUDIO_RATE)
                    << "flash at " << flash;
            }
        }
    }
}

// Back at 1x the sound goes on from where the pictures are, one device
// buffer ahead, not from where it stopped.
TEST(AudioOutput, SoundResumesWhereThePicturesAre)
{
    struct Case {
        const char* name;
        int n, multiply;
    };
    const Case cases[] = { { "2x", 2, 1 }, { "1/2x", 2, 0 } };
    const fs::path file = time_ramp();
    const double device_latency = static_cast<double>(CALLBACK_SAMPLES) / AUDIO_RATE;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DiskAudio disk;
        long long off_from, off_to;
        double pictures_at;
        {
            PlayerSession session;
            VideoState* is = play_at_full_volume(session, file);
            ASSERT_NE(is, nullptr);
            sleep_ms(300);
            player_set_speed(is, c.n, c.multiply);
            off_from = disk.written();
            sleep_ms(600);
            off_to = disk.written();
            pictures_at = video_clock_now(is);
            player_set_speed(is, 1, 1);
            sleep_ms(400);
        }
        std::vector<int16_t> out = disk.samples(); // mono
        const long long slack = 2 * 2 * CALLBACK_SAMPLES;
        EXPECT_TRUE(all_zero(out, static_cast<size_t>(off_from + slack) / 2, static_cast<size_t>(off_to) / 2));
        size_t first = static_cast<size_t>(off_to) / 2;
        while (first < out.size() && out[first] == 0)
            ++first;
        ASSERT_LT(first, out.size());
        const double resumed = out[first] / 32767.0 * 8.0;
        // The first callback after the return trims to the pictures' clock of
        // that moment: a loaded machine may run it a little later.
        EXPECT_GT(resumed, pictures_at + device_latency - 0.045);
        EXPECT_LT(resumed, pictures_at + device_latency + 0.045 + 0.05);
    }
}

// After the open and after a seek the sound waits for the first picture
// and then starts where the pictures are: the ramp's first sample heard
// tells the sound's time, the video clock once that picture is shown the pictures'.
TEST(AudioOutput, FirstSoundLandsWhereThePicturesAre)
{
    struct Case {
        const char* name;
        int64_t seek_us; // -1: the open's start
    };
    const Case cases[] = { { "start", -1 }, { "seek", 3500000 } };
    const fs::path file = time_ramp();
    auto seconds = [](int16_t v) { return v / 32767.0 * 8.0; };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The ramp before the seek stays below 1.5 s, and the key frame lies at 2.0 s.
        const double from = c.seek_us < 0 ? 0.0 : 2.0;
        DiskAudio disk;
        DeviceWrites writes(disk, 1);
        double clock_at = 0, clock = 0; // the video clock, and when it was read
        {
            PlayerSession session;
            player_set_volume(128);
            VideoState* is = session.open(file, 0);
            ASSERT_NE(is, nullptr);
            if (c.seek_us >= 0) {
                ASSERT_TRUE(wait_until([is] { return is->audio_clock > 0.5; }, 5000, &session.view));
                player_seek_us(is, c.seek_us);
            }
            auto shown = [is, from] { return is->frame_last_pts != NO_PTS_SECONDS && is->frame_last_pts >= from; };
            ASSERT_TRUE(wait_until(shown, 5000, &session.view));
            clock_at = player_now();
            clock = video_clock_now(is);
            sleep_ms(500);
        }
        std::vector<int16_t> out = disk.samples(); // mono
        size_t first = 0;
        while (first < out.size() && (out[first] == 0 || seconds(out[first]) < from))
            ++first;
        ASSERT_LT(first, out.size());
        const double heard = writes.heard_at(static_cast<long>(first));
        ASSERT_GT(heard, 0);
        // 45 ms, plus one callback for when the poller saw the device file
        // grow (a loaded machine delays it); the benchmark holds the strict figure.
        EXPECT_NEAR(seconds(out[first]), clock + (heard - clock_at),
            0.045 + static_cast<double>(CALLBACK_SAMPLES) / AUDIO_RATE);
    }
}

TEST(AudioOutput, DeviceChannelsFollowTheStream)
{
    struct Case {
        int channels;
        int device;
    };
    for (Case c : { Case { 6, 6 }, Case { 5, 4 }, Case { 1, 1 } }) {
        SCOPED_TRACE(c.channels);
        fs::path file = channels_fixture(c.channels);
        DiskAudio disk;
        PlayerSession session;
        VideoState* is = session.open(file, 0);
        ASSERT_NE(is, nullptr);
        ASSERT_TRUE(wait_ready(is));
        EXPECT_EQ(is->audio_tgt_channels, c.device);
        ASSERT_TRUE(wait_until([is] { return is->audio_clock > 0.5; }, 5000, &session.view));
    }
}

// Only one channel can own SDL's device: any other plays its pictures silently,
// and closing it leaves the owner's sound playing.
TEST(AudioOutput, WithoutTheDeviceTheChannelPlaysSilently)
{
    PlayerSession session;
    const PlayerRecordings& r = player_recordings();
    VideoState* front = session.open(r.front, 0);
    ASSERT_NE(front, nullptr);
    ASSERT_TRUE(wait_ready(front));
    ASSERT_GE(front->audio_stream.load(), 0);
    VideoState* second = session.open(r.front, 1); // opened with sound too
    ASSERT_NE(second, nullptr);
    ASSERT_TRUE(wait_ready(second));
    EXPECT_LT(second->audio_stream.load(), 0);
    EXPECT_GE(second->video_stream.load(), 0);
    player_close(second);
    session.view.channel[1] = nullptr;
    int64_t before = front->audio_callback_time;
    EXPECT_TRUE(wait_until([&] { return front->audio_callback_time > before + 100000; }, 2000));
    session.view.stop();

    // A device SDL cannot give (someone else holds it): pictures without sound.
    SDL_AudioSpec wanted {};
    wanted.freq = 48000;
    wanted.format = AUDIO_S16SYS;
    wanted.channels = 2;
    wanted.samples = 1024;
    wanted.callback = [](void*, Uint8*, int) {};
    ASSERT_EQ(SDL_OpenAudio(&wanted, nullptr), 0);
    VideoState* silent = session.open(r.front, 0);
    ASSERT_NE(silent, nullptr);
    ASSERT_TRUE(wait_ready(silent));
    EXPECT_LT(silent->audio_stream.load(), 0);
    EXPECT_GE(silent->video_stream.load(), 0);
    session.view.stop();
    SDL_CloseAudio();
}

// A stalled card empties the audio queue: the callback then plays silence
// instead of spinning on the queue.
TEST(AudioOutput, StalledReaderCostsNoCpu)
{
    FaultyCard card(FaultyCard::Mode::hang, 0.3);
    PlayerSession session;
    VideoState* is = session.open(player_recordings().faststart, 0);
    ASSERT_NE(is, nullptr);
    ASSERT_TRUE(wait_ready(is));
    ASSERT_GE(is->audio_stream.load(), 0);
    ASSERT_TRUE(wait_until([is] { return is->audio_clock > 0 && pkt_queue_count(&is->audioq) == 0; }, 5000));
    sleep_ms(200);
    auto cpu_seconds = [] {
        rusage usage {};
        getrusage(RUSAGE_SELF, &usage);
        return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    };
    double before = cpu_seconds();
    int64_t callback_before = is->audio_callback_time;
    sleep_ms(1000);
    double used = cpu_seconds() - before;
    EXPECT_GT(is->audio_callback_time, callback_before) << "the device keeps asking";
    // A spinning callback alone would take a whole core; every thread together stays far below.
    EXPECT_LT(used, 0.4);
}

} // namespace
