/*
 * Installed as the playback trace, it records the hook calls other threads make under m_mutex. On
 * the UI thread it pumps messages, times each drain as a stall and samples the packet queues. run
 * waits for pictures on both channels, measures CPU over steady 1x playback, steps through speed,
 * seeks, zoom, reset and close, and writes the log.
 */
#include "playback/demo/BenchRun.h"

#include "platform/framework/main_view.h"
#include "platform/window/pump.h"
#include "playback/demo/DemoView.h"
#include "playback/player_clock.h"
#include "playback/video_state.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <sys/resource.h>
#include <thread>

namespace {

// Seconds the pair has to show its first pictures.
constexpr double FIRST_PICTURE_TIMEOUT = 15.0;
// Seconds after the first pictures before the CPU count starts: start-up work
// (opening, the first decode, filling the queues) is not steady playback.
constexpr double CPU_SETTLE_SECONDS = 5.0;
// The pump's wait between drains; short, so that a stall is not hidden in it.
constexpr auto PUMP_WAIT = std::chrono::milliseconds(2);

double cpu_seconds()
{
    // User plus system CPU time of the whole process, in seconds.
    rusage u {};
    getrusage(RUSAGE_SELF, &u);
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec)
        + static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// VmHWM of this process in MB; 0 when /proc cannot say.
double peak_rss_mb()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0) {
            std::istringstream fields(line.substr(6));
            double kb = 0;
            fields >> kb;
            return kb / 1024.0;
        }
    return 0;
}

int queued_bytes(PacketFifo& q)
{
    std::lock_guard lock(q.mutex);
    return q.size;
}

} // namespace

BenchRun::BenchRun(DemoView& view, BenchPlan plan)
    : m_view(view)
    , m_plan(std::move(plan))
{
}

BenchRun::~BenchRun()
{
    // Removes the hooks when run did not, so that no thread calls into a destroyed object.
    if (m_installed)
        set_playback_trace(nullptr);
}

void BenchRun::start()
{
    m_log.opened = player_now();
    set_playback_trace(this);
    m_installed = true;
}

void BenchRun::on_present(const PresentRecord& record)
{
    std::lock_guard lock(m_mutex);
    m_log.presents.push_back(record);
}

void BenchRun::on_seek(const SeekRecord& record)
{
    // The time is taken before the lock, so that waiting on another hook does not shift the seek's
    // time.
    double now = player_now();
    std::lock_guard lock(m_mutex);
    m_log.seeks.push_back({ record, now });
}

void BenchRun::on_audio_callback(const AudioCallbackRecord& record)
{
    std::lock_guard lock(m_mutex);
    m_log.audio.push_back(record);
}

void BenchRun::note_stall(double seconds)
{
    // Called only from pump and act on the UI thread, so the stall figures need no lock; the
    // longest stall keeps the phase that was current when it happened.
    if (seconds * 1e3 > m_log.longest_stall_ms) {
        m_log.longest_stall_ms = seconds * 1e3;
        m_log.longest_stall_phase = m_phase;
    }
}

void BenchRun::sample_queues()
{
    for (int channel : { 0, 1 }) {
        VideoState* is = m_view.GetChannelState(channel);
        if (!is)
            continue;
        double mb = (queued_bytes(is->videoq) + queued_bytes(is->audioq)) / (1024.0 * 1024.0);
        m_log.queue_peak_mb[channel] = std::max(m_log.queue_peak_mb[channel], mb);
    }
}

void BenchRun::pump(double seconds)
{
    double end = player_now() + seconds;
    while (player_now() < end && !platform::quit_requested()) {
        double start = player_now();
        platform::run_until_idle();
        note_stall(player_now() - start);
        sample_queues();
        std::this_thread::sleep_for(PUMP_WAIT);
    }
}

void BenchRun::act(const std::function<void()>& action)
{
    double start = player_now();
    action();
    platform::run_until_idle();
    note_stall(player_now() - start);
}

void BenchRun::begin_phase(const char* name)
{
    m_phase = name;
    m_log.phases.push_back({ name, player_now() });
}

bool BenchRun::both_channels_presented()
{
    bool seen[2] = { false, false };
    std::lock_guard lock(m_mutex);
    for (const PresentRecord& r : m_log.presents)
        seen[r.channel & 1] = true;
    return seen[0] && seen[1];
}

bool BenchRun::run()
{
    begin_phase("1x");
    // The timeout counts from the open, not from now.
    double give_up = m_log.opened + FIRST_PICTURE_TIMEOUT;
    while (!both_channels_presented() && player_now() < give_up && !platform::quit_requested())
        pump(0.01);
    bool pictures = both_channels_presented();
    if (pictures) {
        double first = player_now();
        double end = m_log.opened + m_plan.play_seconds;
        // The settle time is at most five seconds and at most half of what is left of the 1x
        // phase. First pictures 2 s after the open with play_seconds 56 leave 54 s, so settle is 5
        // s; at 50 s they leave 6 s, so settle is 3 s; past the end it is 0.
        double settle = std::min(CPU_SETTLE_SECONDS, std::max(0.0, (end - first) / 2));
        pump(settle);
        double cpu0 = cpu_seconds(), t0 = player_now();
        pump(end - player_now());
        // A floor of 1 ms on the measured span keeps the division finite when the 1x phase is
        // already over.
        m_log.cpu_per_second = (cpu_seconds() - cpu0) / std::max(1e-3, player_now() - t0);

        HWND view = m_view.m_hWnd;
        begin_phase("4x");
        // From the start again: 4x from the end of the 1x phase would run off the end.
        act([&] { m_view.SeekFraction(0.0); });
        pump(1.0);
        // The key of the highest speed step, as DemoView::handle_key maps the digits from '1'
        // upward to speed steps.
        act([&] { ::PostMessage(view, WM_KEYDOWN, '1' + SPEED_STEPS - 1, 0); });
        pump(m_plan.fast_seconds);
        begin_phase("1x-again");
        act([&] { ::PostMessage(view, WM_KEYDOWN, '1' + SPEED_NORMAL, 0); });
        pump(1.0);

        begin_phase("seeks");
        // Each request is logged inside act, just before the seek it asks for.
        for (double fraction : m_plan.seeks) {
            act([&] {
                m_log.seek_requests.push_back({ player_now(), fraction });
                m_view.SeekFraction(fraction);
            });
            pump(m_plan.seek_seconds);
        }

        begin_phase("zoom");
        HWND front = m_view.video_window(0).m_hWnd;
        CRect r;
        ::GetClientRect(front, &r);
        int w = r.Width(), h = r.Height();
        // A left-button drag inside the front window from an eighth to a third of its size, then a
        // right click in its middle; the points follow the window's current size.
        act([&] { ::SendMessage(front, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(w / 8, h / 8)); });
        act([&] { ::SendMessage(front, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(w / 4, h / 4)); });
        act([&] { ::SendMessage(front, WM_LBUTTONUP, 0, MAKELPARAM(w / 3, h / 3)); });
        pump(1.0);
        act([&] { ::SendMessage(front, WM_RBUTTONDOWN, MK_RBUTTON, MAKELPARAM(w / 2, h / 2)); });
        pump(0.5);

        begin_phase("reset");
        act([&] { ::PostMessage(view, WM_PLAYER_RESET, 0, 0); });
        pump(1.0);

        begin_phase("close");
        act([&] { m_view.Stop(); });
        pump(0.3);
    }
    m_log.peak_rss_mb = peak_rss_mb();
    // The hooks are removed before the log is written; the lock then keeps any hook call still
    // under way from changing the record lists while they are written out.
    set_playback_trace(nullptr);
    m_installed = false;
    std::lock_guard lock(m_mutex);
    if (!m_log.write(m_plan.log)) {
        std::fprintf(stderr, "two_channel_demo: cannot write %s\n", m_plan.log.c_str());
        return false;
    }
    // A log that was written without pictures still returns false.
    return pictures;
}
