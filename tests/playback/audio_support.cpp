/*
 * Makes the beep recordings with the ffmpeg CLI, points SDL at its disk driver while a DiskAudio
 * lives, and reads that driver's output back as 16-bit samples. beep_onsets finds where each beep
 * starts in one channel, and beep_number reads its peak over the next 0.1 s to tell which beep it
 * is, as beep k is 0.15 × (k + 1) of full scale. The environment must be set before a session
 * opens the device, and samples read after it closes.
 */
#include "tests/playback/audio_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include <sys/stat.h>

namespace fs = std::filesystem;

namespace rovana::test {

namespace {
// Beep k (at k + 0.5 s) has the amplitude BEEP_STEP * (k + 1), which tells it from the others.
constexpr double BEEP_STEP = 0.15;
// The same expression feeds both channels; its commas are escaped for the lavfi filter graph.
const char* const BEEP_EXPR = "0.15*(1+floor(t))*sin(2*PI*1000*t)*between(mod(t\\,1)\\,0.5\\,0.6)";
} // namespace

fs::path beep_front(bool with_video)
{
    std::vector<std::string> args;
    if (with_video)
        args = { "-f", "lavfi", "-i", "color=black:s=160x90:r=30:d=4,geq=lum='if(between(mod(T\\,1)\\,0.5\\,0.6)\\,235\\,16)':cb=128:cr=128" };
    args.insert(args.end(), { "-f", "lavfi", "-i",
        std::string("aevalsrc=") + BEEP_EXPR + "|" + BEEP_EXPR + ":s=48000:d=4" });
    if (with_video)
        args.insert(args.end(), { "-c:v", "libx264", "-preset", "veryfast", "-g", "15", "-pix_fmt", "yuv420p" });
    args.insert(args.end(), { "-c:a", "aac", "-b:a", "192k" });
    return ffmpeg_fixture(with_video ? "beeps_F_.mp4" : "beeps_F_.m4a", args);
}

DiskAudio::DiskAudio()
{
    file = dir / "device.raw";
    // These are process environment variables, so only a device SDL opens after this uses them.
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", file.c_str(), 1);
    setenv("SDL_DISKAUDIODELAY", "21", 1);
}

DiskAudio::~DiskAudio()
{
    // The dummy driver is set back, whatever was set before.
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    unsetenv("SDL_DISKAUDIOFILE");
    unsetenv("SDL_DISKAUDIODELAY");
}

std::vector<int16_t> DiskAudio::samples() const
{
    std::string bytes = read_file(file);
    std::vector<int16_t> out(bytes.size() / 2);
    // An odd trailing byte is dropped by the halving above.
    if (!out.empty())
        std::memcpy(out.data(), bytes.data(), out.size() * 2);
    return out;
}

long long DiskAudio::written() const
{
    std::error_code ec;
    auto size = fs::file_size(file, ec);
    // A missing file counts as nothing written.
    return ec ? 0 : static_cast<long long>(size);
}

long long DiskAudio::lag_bound(long long buffer_bytes) const
{
    // glibc gives a file stream the file's block size as its buffer, BUFSIZ at most.
    long long held = BUFSIZ;
    struct stat st {};
    if (stat(file.c_str(), &st) == 0 && st.st_blksize > 0 && st.st_blksize < BUFSIZ)
        held = st.st_blksize;
    return held + buffer_bytes;
}

std::vector<int16_t> left_channel(const std::vector<int16_t>& stereo)
{
    std::vector<int16_t> left(stereo.size() / 2);
    for (size_t i = 0; i < left.size(); ++i)
        left[i] = stereo[2 * i];
    return left;
}

std::vector<long> beep_onsets(const std::vector<int16_t>& mono, long from, long to)
{
    std::vector<long> onsets;
    // The quiet mark starts at `from`, so a loud sample within 0.3 s after it is not an onset.
    long quiet_since = from;
    long end = to < 0 ? static_cast<long>(mono.size()) : std::min<long>(to, static_cast<long>(mono.size()));
    for (long i = from; i < end; ++i) {
        if (std::abs(mono[static_cast<size_t>(i)]) > 2000) {
            // 14400 samples (0.3 s at 48 kHz) of quiet must come first; every loud sample moves
            // the mark, so one beep gives one onset.
            if (i - quiet_since > AUDIO_RATE * 3 / 10)
                onsets.push_back(i);
            quiet_since = i;
        }
    }
    return onsets;
}

int beep_number(const std::vector<int16_t>& mono, long onset)
{
    int peak = 0;
    const long end = std::min<long>(onset + AUDIO_RATE / 10, static_cast<long>(mono.size()));
    for (long i = std::max(onset, 0L); i < end; ++i)
        peak = std::max(peak, std::abs(static_cast<int>(mono[static_cast<size_t>(i)])));
    // Peak over the step's full scale gives k + 1: a peak near 9830 (0.3 of 32767) rounds to 2,
    // beep 1.
    return static_cast<int>(std::lround(peak / (BEEP_STEP * 32767.0))) - 1;
}

bool all_zero(const std::vector<int16_t>& s, size_t from, size_t to)
{
    // The range is cut at the end of `s`, so an empty or past-the-end range passes.
    for (size_t i = from; i < std::min(to, s.size()); ++i)
        if (s[i] != 0)
            return false;
    return true;
}

void sleep_ms(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

} // namespace rovana::test
