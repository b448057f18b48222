// What the player tests share: the recordings under the names the player
// looks at, a main view that records its messages, a custom I/O that makes a
// card fail or hang, and waits that pump the view's messages.
#pragma once

#include "platform/base/types.h"
#include "playback/demux.h"
#include "playback/player.h"
#include "playback/video_state.h"
#include "tests/support/fixtures.h"

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace rovana::test {

// The acceptance recordings, each linked under a name with its channel tag.
struct PlayerRecordings {
    std::filesystem::path front;        // _F_ mp4, AAC, 3 s
    std::filesystem::path rear;         // _R_ mp4, no audio, 3 s
    std::filesystem::path rear_short;   // _R_ mp4, no audio, 2.5 s
    std::filesystem::path two_video;    // _D_ avi: two mpeg4 streams + pcm
    std::filesystem::path one_video;    // _D_ avi: one mpeg4 stream + pcm
    std::filesystem::path audio_first;  // _D_ mkv: stream 0 is audio
    std::filesystem::path late_start;   // _F_ ts starting at 1.5 s
    std::filesystem::path raw_h264;     // _F_ raw .h264
    std::filesystem::path truncated;    // _F_ mp4 cut in half (no moov)
    std::filesystem::path faststart;    // _F_ mp4 with its index in front (for the I/O seam)
    std::filesystem::path heavy;        // _F_ mp4 of noise: about 300 KB per picture, AAC
};
// Made once per test program.
const PlayerRecordings& player_recordings();

// A main view for the player tests: a window that records the messages it
// gets, in order, and answers WM_PLAY_ERROR as the real view's Stop does
// (closes both channels it keeps), but for a file cut short, which it only
// notes. It becomes g_hMainView while it lives.
class TestMainView {
public:
    TestMainView();
    ~TestMainView();
    TestMainView(const TestMainView&) = delete;
    TestMainView& operator=(const TestMainView&) = delete;

    struct Message {
        UINT msg;
        WPARAM wParam;
    };
    // Handles the messages waiting for the view (test thread = UI thread).
    void pump();
    std::vector<Message> messages() const { return m_messages; }
    int count(UINT msg, WPARAM wParam) const;
    // The channels the view keeps, as CChildView does.
    VideoState* channel[2] = { nullptr, nullptr };
    // The two video windows the renderers draw into.
    HWND video[2] = { nullptr, nullptr };
    // Closes both channels it keeps, as CChildView::Stop does.
    void stop();

    void handle(UINT msg, WPARAM wParam);

private:
    HWND m_hwnd = nullptr;
    std::vector<Message> m_messages;
};

// Pumps `view` (when given) and polls `done` every millisecond for up to
// `timeout_ms`. true when done became true.
bool wait_until(const std::function<bool()>& done, int timeout_ms, TestMainView* view = nullptr);

// A card that fails or hangs: reads at file offsets from `fail_at` on either
// fail with EIO or block until the demuxer's interrupt fires.
class FaultyCard {
public:
    enum class Mode { fail, hang };
    FaultyCard(Mode mode, double fail_at_fraction);
    ~FaultyCard();
    FaultyCard(const FaultyCard&) = delete;
    FaultyCard& operator=(const FaultyCard&) = delete;

private:
    AVIOHook m_hook {};
};

// Threads of this process now (from /proc).
int thread_count();
// Stream indices of the video streams of a file, in file order, by ffprobe.
std::vector<int> ffprobe_video_streams(const std::filesystem::path& file);
// The size of the largest packet of a file, by ffprobe.
int ffprobe_largest_packet(const std::filesystem::path& file);

// The player started for one test and shut down after it, with a test view.
class PlayerSession {
public:
    PlayerSession();
    ~PlayerSession();
    TestMainView view;
    // Opens into the view's channel (closing what it held there).
    VideoState* open(const std::filesystem::path& file, int channel, int audio_disable = 0);
    bool started = false;
};

// Waits for the read thread's start-up to end; true when it got ready.
bool wait_ready(VideoState* is, int timeout_ms = 5000);

} // namespace rovana::test
