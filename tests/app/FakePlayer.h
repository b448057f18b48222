// FakePlayer: the player table (app/PlayerApi.h) for logic tests. It runs
// nothing: each call is written to a log ("player_init", "player_close({
// front, rear })"), positions and end marks come from a script, a capture
// fills the caller's buffer with a known pattern of the surface's size, and
// the channel shown alone is a plain value. One FakePlayer is current at a
// time (the table's functions reach it). UI thread, like the player.
#pragma once

#include "app/PlayerApi.h"
#include "playback/VideoWindowPlayer.h"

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
    // What has_failed answers for channel 0 and 1 (a start-up or read error).
    int failed[2] = { 0, 0 };
    // What held_until answers for channel 0 and 1: -1 a whole file, else µs.
    int64_t held_until[2] = { -1, -1 };
    // player_init's answer.
    int init_result = 1;
    // player_open answers nullptr, as when the player cannot start a channel.
    bool refuse_open = false;
    // The surface a capture reports.
    int surface_width = 1920;
    int surface_height = 1080;
    // The pixel a capture writes at (x, y) of `channel`: 0x00RRGGBB.
    static std::uint32_t capture_pattern(int channel, int x, int y);

    // The states player_open hands out for channel 0 and 1.
    VideoState* state(int channel);
    // What the view's video windows paint through: nothing is drawn, the
    // channel shown alone is display_channel.
    VideoWindowPlayer& windows() { return m_windows; }
    static FakePlayer& current();

private:
    friend struct FakePlayerThunks;
    std::string name_of(VideoState* is);
    void log(std::string call);

    struct Channel {
        int channel = 0;
    } m_channels[2] { { 0 }, { 1 } };
    FakePlayer* m_previous = nullptr;

    class Windows : public VideoWindowPlayer {
    public:
        explicit Windows(FakePlayer& owner) : m_owner(owner) { }
        int IsDisplayEnabled(VideoState* is) override { return is ? 1 : 0; }
        int SetDisplayEnabled(VideoState*, int) override { return 1; }
        int GetDisplayChannel() override { return m_owner.display_channel; }
        void RequestRedraw(VideoState*, int) override { }
        void ZoomSelect(VideoState*, int, int, int, int, int) override { }
        void ZoomTrack(VideoState*, int, int, int, int) override { }

    private:
        FakePlayer& m_owner;
    } m_windows { *this };
};
