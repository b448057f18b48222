// What the frame-timing tests share: a player clock the test moves, and an
// output that stands in for the renderers, reading back the number each
// written picture shows and recording every present.
#pragma once

#include "playback/picture_output.h"
#include "playback/playback_trace.h"
#include "playback/player_clock.h"

#include <atomic>
#include <mutex>
#include <vector>

namespace rovana::test {

// Starts at 1000 s; a sleep moves it on. Installed for its lifetime.
class VirtualPlayerClock final : public PlayerClock {
public:
    VirtualPlayerClock() { set_player_clock(this); }
    ~VirtualPlayerClock() override { set_player_clock(nullptr); }
    double now() override { return m_now.load(); }
    void sleep(double seconds) override { advance(seconds); }
    void advance(double seconds) { m_now = m_now.load() + seconds; }

private:
    std::atomic<double> m_now { 1000.0 };
};

struct Present {
    int channel = 0;
    int index = -1; // the frame number read from the picture; -1 unreadable or none
    double pts = 0;
    double due = 0;
    double handed = 0;
};

// Installed as the picture output and the trace sink for its lifetime. Like
// the renderer it keeps two frames per channel and shows them in turn.
class RecordingOutput final : public PictureOutput, public PlaybackTrace {
public:
    RecordingOutput();
    ~RecordingOutput() override;
    PictureSurface surface() override { return {}; }
    HRESULT WriteFrame(int channel, RendererKind kind, int index, BYTE* plane0) override;
    HRESULT PresentNext(int channel, RendererKind kind, int index) override;
    HRESULT RepresentCurrentFrame(int, RendererKind) override { return 0; }
    void on_present(const PresentRecord& record) override;
    void on_seek(const SeekRecord& record) override;

    // The presents of a channel in order (channel -1: of both).
    std::vector<Present> presents(int channel) const;
    std::vector<SeekRecord> seeks() const;
    size_t present_count(int channel) const { return presents(channel).size(); }

private:
    mutable std::mutex m_mutex;
    int m_written[2][2] = { { -1, -1 }, { -1, -1 } };
    int m_shown[2] = { -1, -1 };
    std::vector<Present> m_presents;
    std::vector<SeekRecord> m_seeks;
};

// The frame number drawn in a YUYV picture of the surface size.
int frame_index_of_yuyv(const BYTE* picture, int width, int height);

// Indices that do not follow one another in a list of presents (repeats and gaps).
int index_breaks(const std::vector<Present>& presents);
// Mean time between consecutive presents, skipping the first `skip` of them.
double mean_interval(const std::vector<Present>& presents, size_t skip);
// The time (s) the frame timer skipped over stalls: for each jump between due
// times longer than 1.5 × `nominal`, what it is longer than one picture.
double stalled_time(const std::vector<Present>& presents, size_t skip, double nominal);
// The run's own rhythm: the upper quartile of how far the times between
// consecutive presents (as handed over) strayed from `nominal`, skipping the
// first `skip`; 0 with fewer than two.
double handed_jitter(const std::vector<Present>& presents, size_t skip, double nominal);
// Mean time between the due times of consecutive presents (the frame timer's
// rhythm), without the jumps over stalls longer than 1.5 × `nominal` (counted
// in `stalls`) and the interval after each.
double steady_interval(const std::vector<Present>& presents, size_t skip, double nominal, int* stalls);

} // namespace rovana::test
