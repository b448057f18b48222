/*
 * Drives the playing view through a timed stretch of use, and finds where a playlist row is on
 * screen. RunUse stops both channels and throws away the pump's earlier stretches. It then starts
 * row 0, turns the pump and restarts row 0 whenever neither channel has a player state. Each new
 * playing row resets the step schedule, and each step fires once when its time has come.
 */
#include "app/program/TimedUse.h"

#include "app/CChildView.h"
#include "platform/testing/real_time_pump.h"

#include <chrono>
#include <thread>

namespace {

// The pump's wait between turns; short, so that a stall is not hidden in it.
constexpr auto kPumpWait = std::chrono::milliseconds(2);

double wall()
{
    // Seconds on the steady clock, so the difference between two calls is elapsed real time.
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

bool playing(CChildView& view) { return view.GetChannelState(0) || view.GetChannelState(1); }

} // namespace

std::optional<POINT> PlaylistRowPoint(CChildView& view, int row)
{
    CListCtrl& list = view.GetPlaylist().GetListCtrl();
    CRect item, screen;
    // A row the list lacks gives no rectangle and so no point.
    if (!list.GetItemRect(row, &item, LVIR_BOUNDS))
        return std::nullopt;
    list.GetWindowRect(&screen);
    // The item rectangle is relative to the list, so the list's screen corner is added; a row from
    // 40 to 60 lands at screen.top + 50.
    return POINT { screen.left + item.left + 20, screen.top + (item.top + item.bottom) / 2 };
}

std::vector<double> RunUse(CChildView& view, platform::RealTimePump& pump, double seconds)
{
    view.Stop(0, 1);
    pump.run(0.2);
    // Drops the stop's stretches so that only the use is returned.
    pump.take();
    pump.act([&] { view.PlayRecFile(0); });
    const double end = wall() + seconds;
    int row = view.GetPlayingRow();
    double row_start = wall();
    int step = 0;
    static constexpr double kFractions[] = { 0.3, 0.5, 0.7, 0.97 };
    while (wall() < end) {
        pump.turn();
        if (!playing(view))
            pump.act([&] { view.PlayRecFile(0); });
        if (view.GetPlayingRow() != row) {
            row = view.GetPlayingRow();
            row_start = wall();
            // The schedule is timed from the start of each recording.
            step = 0;
        }
        const double t = wall() - row_start;
        // The steps of one recording, each done once when its time comes.
        if (step == 0 && t >= 1.0) {
            pump.act([&] { view.SetPlaySpeed(5, 1); });
            ++step;
        } else if (step == 1 && t >= 2.0) {
            pump.act([&] { view.SeekToFraction(kFractions[0]); });
            ++step;
        } else if (step == 2 && t >= 3.0) {
            pump.act([&] { view.SetPlaySpeed(3, 1); });
            ++step;
        } else if (step == 3 && t >= 3.5) {
            pump.act([&] {
                view.Pause();
                for (int i = 0; i < 5; ++i)
                    view.StepFrame();
                view.Play();
            });
            ++step;
        } else if (step >= 4 && step < 7 && t >= 2.0 * (step - 1)) {
            pump.act([&] { view.SeekToFraction(kFractions[step - 3]); });
            ++step;
        }
        std::this_thread::sleep_for(kPumpWait);
    }
    view.Stop(0, 1);
    pump.run(0.2);
    return pump.take();
}
