#include "tests/playback/audio_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace fs = std::filesystem;

namespace rovana::test {

namespace {
const char* const BEEP_EXPR = "0.5*sin(2*PI*1000*t)*between(mod(t\\,1)\\,0.5\\,0.6)";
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
    return ffmpeg_fixture(with_video ? "beep_F_.mp4" : "beep_F_.m4a", args);
}

DiskAudio::DiskAudio()
{
    file = dir / "device.raw";
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", file.c_str(), 1);
    setenv("SDL_DISKAUDIODELAY", "21", 1);
}

DiskAudio::~DiskAudio()
{
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    unsetenv("SDL_DISKAUDIOFILE");
    unsetenv("SDL_DISKAUDIODELAY");
}

std::vector<int16_t> DiskAudio::samples() const
{
    std::string bytes = read_file(file);
    std::vector<int16_t> out(bytes.size() / 2);
    if (!out.empty())
        std::memcpy(out.data(), bytes.data(), out.size() * 2);
    return out;
}

long long DiskAudio::written() const
{
    std::error_code ec;
    auto size = fs::file_size(file, ec);
    return ec ? 0 : static_cast<long long>(size);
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
    long quiet_since = from;
    long end = to < 0 ? static_cast<long>(mono.size()) : std::min<long>(to, static_cast<long>(mono.size()));
    for (long i = from; i < end; ++i) {
        if (std::abs(mono[static_cast<size_t>(i)]) > 2000) {
            if (i - quiet_since > AUDIO_RATE * 3 / 10)
                onsets.push_back(i);
            quiet_since = i;
        }
    }
    return onsets;
}

bool all_zero(const std::vector<int16_t>& s, size_t from, size_t to)
{
    for (size_t i = from; i < std::min(to, s.size()); ++i)
        if (s[i] != 0)
            return false;
    return true;
}

void sleep_ms(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

} // namespace rovana::test
