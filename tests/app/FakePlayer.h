// FakePlayer: the player table (app/PlayerApi.h) for logic tests. It runs
// nothing: each call is written to a log ("player_init", "player_close({
// front, rear })"), positions and end marks come from a script, a capture
// fills the caller's buffer with a known pattern of the surface's size, and
// the channel shown alone is a plain value. One FakePlayer is current at a
// time (the table's functions reach it). UI thread, like the player.
#pragma once

#include "app/PlayerApi.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <vector>

class FakePlayer {
public:
    FakePlayer();
    ~FakePlayer();
    FakePlayer(const FakePlayer&) = delete;
    FakePlayer& operator=(const FakePlayer&) = delete;

    const PlayerApi& api() const;

    // Every call, in order.
    std::vector<std::string> calls;
    // Called after each call is logged (a test checks the world at that moment).
    std::function<void(const std::string&)> on_call;
    // What get_position answers, front to back; -1 (done) once empty.
    std::deque<double> positions;
    // 0 or 1 while that channel is shown alone, else 0xFFFF.
    int display_channel = 0xFFFF;
    // player_init's answer.
    int init_result = 1;
    // The surface a capture reports.
    int surface_width = 1920;
    int surface_height = 1080;
    // The pixel a capture writes at (x, y) of `channel`: 0x00RRGGBB.
    static std::uint32_t capture_pattern(int channel, int x, int y);

    // The states player_open hands out for channel 0 and 1.
    VideoState* state(int channel);
    static FakePlayer& current();

private:
    friend struct FakePlayerThunks;
    std::string name_of(VideoState* is);
    void log(std::string call);

    struct Channel {
        int channel = 0;
    } m_channels[2] { { 0 }, { 1 } };
    FakePlayer* m_previous = nullptr;
};
