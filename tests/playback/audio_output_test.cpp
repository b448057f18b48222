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
#include <functional>
#include <mutex>
#include <set>
#include <sys/resource.h>
#include <thread>
#include <utility>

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

// Whether the channel has shown a picture at `seconds` or later; a loaded
// machine may take a while to show the first.
std::function<bool()> pictures_past(VideoState* is, double seconds)
{
    return [is, seconds] { return is->frame_last_pts != NO_PTS_SECONDS && is->frame_last_pts >= seconds; };
}

// The lowest and highest the pictures' clock was between `from`, when it read
// `clock_at_from`, and `to`: it runs on from each picture's time stamp as the
// picture is handed over, so a picture a loaded machine shows late sets it back.
std::pair<double, double> clock_range(
    const std::vector<Present>& presents, double clock_at_from, double from, double to)
{
    double low = clock_at_from, high = clock_at_from, pts = clock_at_from, since = from;
    for (const Present& p : presents) {
        if (p.handed <= from || p.handed > to)
            continue;
        high = std::max(high, pts + (p.handed - since));
        pts = p.pts;
        since = p.handed;
        low = std::min(low, pts);
    }
    return { low, std::max(high, pts + (to - since)) };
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

// With pictures the sound follows the video clock instead of running on at
// the device's own pace. Here the pictures run 5 % slow (a stand-in takes the
// video packets 35 ms apart instead of 33.3), so a sound that did not follow
// would move ahead of them by 50 ms each second. A loaded machine now and then
// stalls the sound or the pictures, putting them apart at a stroke; the sound
// then comes back to the pictures (by up to 10 %) and never moves away. How
// close they stay on a quiet machine is bench_playback's figure.
TEST(AudioOutput, SoundFollowsThePictures)
{
    // Seconds apart beyond which the sound is off the pictures: well past the
    // half buffer within which it is left alone.
    constexpr double OFF = 0.03;
    // A larger change between two readings 50 ms apart is a stall, not a pull.
    constexpr double STALL = 0.015;
    fs::path file = beep_front(true);
    struct Reading {
        double at, apart; // player clock; sound minus pictures (s)
    };
    std::vector<Reading> readings;
    set_consumer_pace(0, 35000, CONSUMER_REALTIME);
    {
        DiskAudio disk;
        PlayerSession session;
        VideoState* is = play_at_full_volume(session, file);
        ASSERT_NE(is, nullptr);
        // The correction starts once 20 differences (0.4 s of sound) were averaged.
        ASSERT_TRUE(wait_until([is] { return is->play_clock > 0.6; }, 5000, &session.view));
        while (is->play_clock < 3.5 && channel_eof[0] == 0) {
            readings.push_back({ player_now(), audio_clock_now(is) - audio_master_clock(is) });
            sleep_ms(50);
        }
    }
    set_consumer_pace(0, CONSUMER_DECODER, CONSUMER_REALTIME);
    ASSERT_GT(readings.size(), 20u);
    // Over each 200 ms without a stall that starts off the pictures: closer or further.
    int closer = 0, further = 0;
    for (size_t i = 0; i < readings.size(); ++i) {
        if (std::fabs(readings[i].apart) < OFF)
            continue;
        size_t j = i + 1;
        while (j < readings.size() && readings[j].at - readings[i].at < 0.2
            && std::fabs(readings[j].apart - readings[j - 1].apart) < STALL)
            ++j;
        if (j == readings.size() || std::fabs(readings[j].apart - readings[j - 1].apart) >= STALL
            || readings[j].at - readings[i].at > 0.4)
            continue;
        ++(std::fabs(readings[j].apart) < std::fabs(readings[i].apart) ? closer : further);
    }
    // A sound that did not follow would move away every time (53 times to none
    // when tried); one that follows comes closer more often than not, even when
    // a loaded machine starves it for longer than its 10 % can make up.
    EXPECT_LE(further, closer) << further << " times further, " << closer << " times closer";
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

// Away from 1x the device plays zeros; back at 1x the beeps heard are those of
// the flashes on screen from then on, one each, and none of a flash the
// pictures passed while away (which a sound that went on from where it stopped
// would bring). The beeps are told apart by their loudness. How close in time
// a beep meets its flash is bench_playback's figure (A/V back at 1x after 4x):
// a loaded machine starves the sound or the pictures now and then, by more
// than the sound's 10 % can make up, so no bound on it holds here.
TEST(AudioOutput, SilentAwayFrom1xThenBeepsMeetTheirFlashes)
{
    struct Case {
        const char* name;
        int n, multiply;
    };
    // Away for 800 ms from 0.3 s: past the flash at 0.5 s at either speed.
    const Case cases[] = { { "2x", 2, 1 }, { "1/2x", 2, 0 } };
    const fs::path file = beep_front(true);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        set_consumer_pace(0, CONSUMER_DECODER, CONSUMER_REALTIME);
        DiskAudio disk;
        RecordingOutput output;
        long long off_from, off_to;
        double pictures_at;
        {
            PlayerSession session;
            VideoState* is = play_at_full_volume(session, file);
            ASSERT_NE(is, nullptr);
            player_set_display_enabled(is, 1);
            ASSERT_TRUE(wait_until(pictures_past(is, 0.3), 5000, &session.view));
            player_set_speed(is, c.n, c.multiply);
            off_from = disk.written();
            sleep_ms(800);
            off_to = disk.written();
            pictures_at = video_clock_now(is);
            player_set_speed(is, 1, 1);
            ASSERT_TRUE(wait_until([] { return channel_eof[0] == 1; }, 15000, &session.view));
            sleep_ms(100);
        }
        std::vector<int16_t> out = disk.samples();
        // Sound may follow off_from by what stdio held back and the buffer being filled.
        const long long slack = disk.lag_bound(4 * CALLBACK_SAMPLES);
        EXPECT_TRUE(all_zero(out, static_cast<size_t>(off_from + slack) / 2, static_cast<size_t>(off_to) / 2));
        const std::vector<int16_t> left = left_channel(out);
        // The numbers of the beeps heard after the return (the device was silent since it went away).
        std::vector<int> heard;
        for (long onset : beep_onsets(left, static_cast<long>((off_from + slack) / 4)))
            heard.push_back(beep_number(left, onset));
        // The flashes shown after the return whose beep has time to sound before the end.
        std::set<int> shown;
        for (const Present& p : output.presents(0))
            if (std::fabs(p.pts - std::floor(p.pts) - 0.5) < 0.5 / 30 && p.pts > pictures_at && p.pts < 3.6)
                shown.insert(static_cast<int>(std::floor(p.pts)));
        ASSERT_FALSE(shown.empty());
        for (int number : shown)
            EXPECT_EQ(std::count(heard.begin(), heard.end(), number), 1) << "the beep of the flash at " << number << ".5 s";
        // A beep that ended before the pictures' place at the return is not heard.
        for (int number : heard)
            EXPECT_GT(number + 0.6, pictures_at) << "beep " << number << " after the return at " << pictures_at << " s";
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
        DeviceWrites writes(disk, 1);
        RecordingOutput output;
        long long off_from, off_to;
        double pictures_at, back_at;
        {
            PlayerSession session;
            VideoState* is = play_at_full_volume(session, file);
            ASSERT_NE(is, nullptr);
            ASSERT_TRUE(wait_until(pictures_past(is, 0.3), 5000, &session.view));
            player_set_speed(is, c.n, c.multiply);
            off_from = disk.written();
            sleep_ms(600);
            off_to = disk.written();
            back_at = player_now();
            pictures_at = video_clock_now(is);
            player_set_speed(is, 1, 1);
            sleep_ms(400);
        }
        std::vector<int16_t> out = disk.samples(); // mono
        const long long slack = disk.lag_bound(2 * CALLBACK_SAMPLES);
        EXPECT_TRUE(all_zero(out, static_cast<size_t>(off_from + slack) / 2, static_cast<size_t>(off_to) / 2));
        size_t first = static_cast<size_t>(off_to) / 2;
        while (first < out.size() && out[first] == 0)
            ++first;
        ASSERT_LT(first, out.size());
        const double resumed = out[first] / 32767.0 * 8.0;
        // The first callback after the return trims to the pictures' clock of
        // its moment, which a loaded machine puts off: no later than the poller
        // saw the sound written (later by what stdio held back).
        const double written = writes.time_of(2 * static_cast<long long>(first + 1));
        ASSERT_GT(written, 0);
        const auto [low, high] = clock_range(output.presents(0), pictures_at, back_at, written);
        EXPECT_GT(resumed, low + device_latency - 0.045);
        EXPECT_LT(resumed, high + device_latency + 0.045);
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
