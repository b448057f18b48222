// What the audio tests share: recordings the ffmpeg CLI makes for them, and
// SDL's disk driver writing the device's output to a file in real time.
#pragma once

#include "tests/support/fixtures.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace rovana::test {

// Device rate of the acceptance recordings (Hz) and samples per callback.
constexpr int AUDIO_RATE = 48000;
constexpr int CALLBACK_SAMPLES = 1024;

// A 100 ms beep of 1 kHz at 0.5, 1.5, 2.5 and 3.5 s of a 4 s recording (AAC
// 48 kHz stereo), with a white picture while it sounds when `with_video`.
// Each beep is louder than the one before: beep_number tells which one it is.
std::filesystem::path beep_front(bool with_video);

// SDL's disk driver in real time, writing to a private file, for the sessions
// made while it lives; the tests' dummy driver again afterwards.
class DiskAudio {
public:
    DiskAudio();
    ~DiskAudio();
    DiskAudio(const DiskAudio&) = delete;
    DiskAudio& operator=(const DiskAudio&) = delete;
    // Interleaved samples written so far (read once the session has ended).
    std::vector<int16_t> samples() const;
    // Bytes written so far (stdio may hold back a few KiB).
    long long written() const;
    // How far the device may be ahead of written(): what stdio holds back at
    // most, plus the buffer of `buffer_bytes` the device may be filling.
    long long lag_bound(long long buffer_bytes) const;
    TempDir dir;
    std::filesystem::path file;
};

std::vector<int16_t> left_channel(const std::vector<int16_t>& stereo);
// Starts (sample index) of the beeps: a loud sample after at least 0.3 s of quiet.
std::vector<long> beep_onsets(const std::vector<int16_t>& mono, long from = 0, long to = -1);
// Which beep of beep_front (0 for the one at 0.5 s) starts at `onset`, from its loudness.
int beep_number(const std::vector<int16_t>& mono, long onset);
// No sample in [from, to) is other than zero.
bool all_zero(const std::vector<int16_t>& s, size_t from, size_t to);
void sleep_ms(int ms);

} // namespace rovana::test
