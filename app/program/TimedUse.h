// What the tour's timing mode (on a display) and bench_play (headless) time
// alike, so that their figures compare:
// - FirstPictures: which channels presented a picture since the last reset;
// - PlaylistRowPoint: where a double click on a playlist row lands;
// - RunUse: a stretch of ordinary use of the playing view: play from the
//   first row at 1x; per recording a speed change at 1 s and back at 3 s, a
//   five-step frame burst at 3.5 s, seeks at every other second (the last
//   near the end, so that the end rule plays the next row); after the last
//   row the card starts again from row 0. Each action is done as a message
//   handler would do it, and every busy stretch of the pump is timed.
// User-interface thread only (FirstPictures is told on the player's event thread).
#pragma once

#include "platform/base/types.h"
#include "playback/playback_trace.h"

#include <atomic>
#include <optional>
#include <vector>

class CChildView;
namespace platform {
class RealTimePump;
}

class FirstPictures final : public PlaybackTrace {
public:
    void on_present(const PresentRecord& record) override
    {
        if (record.channel == 0 || record.channel == 1)
            m_seen[record.channel] = true;
    }
    void on_seek(const SeekRecord&) override { }
    void reset() { m_seen[0] = m_seen[1] = false; }
    bool both() const { return m_seen[0] && m_seen[1]; }
    bool seen(int channel) const { return m_seen[channel]; }

private:
    std::atomic<bool> m_seen[2] = { false, false };
};

// The screen point a click on playlist row `row` goes to, as a user clicks it:
// 20 pixels into the row, halfway down; none when the list has no such row.
std::optional<POINT> PlaylistRowPoint(CChildView& view, int row);

// Runs for `seconds` (real time) and stops; the pump's stretches (ms) meanwhile.
std::vector<double> RunUse(CChildView& view, platform::RealTimePump& pump, double seconds);
