/*
 * Supplies the player tests' shared fixtures: recordings made once and linked under channel-tagged
 * names, a hidden window that stands in for the main view and records the player's messages, a
 * custom I/O hook that cuts reads off partway through a file, and polling waits. PlayerSession
 * ties these together. Its constructor makes the recordings and starts the player on the view's
 * two video windows, open replaces a channel, and its destructor closes the channels before
 * shutdown and restores the global pace, offset, volume and camera model. FaultyCard hands its
 * settings to card_open through globals, so it must exist before the player opens the file.
 */
#include "tests/playback/player_support.h"

#include "platform/framework/main_view.h"
#include "platform/window/pump.h"
#include "platform/window/window.h"
#include "tests/playback/stand_in_consumers.h"
#include "recordings/CameraModel.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <mutex>
#include <sstream>
#include <thread>

namespace fs = std::filesystem;

namespace rovana::test {

namespace {

// The link's file name carries the tag the player reads, and the error_code overload keeps
// create_symlink from throwing.
fs::path linked(const TempDir& dir, const RecordingRecipe& recipe, const std::string& name)
{
    fs::path target = recording(recipe);
    fs::path link = dir / name;
    std::error_code ec;
    fs::create_symlink(target, link, ec);
    return link;
}

} // namespace

const PlayerRecordings& player_recordings()
{
    // Function-local statics are built once, on the first call; dir is built before r, so the
    // lambda can link into it, and it is destroyed after r.
    static TempDir dir;
    static PlayerRecordings r = [] {
        PlayerRecordings r;
        RecordingRecipe front;
        r.front = linked(dir, front, "20240101_120000_N_F_.mp4");
        RecordingRecipe rear = front;
        rear.audio_codec = "";
        r.rear = linked(dir, rear, "20240101_120000_N_R_.mp4");
        RecordingRecipe rear_short = rear;
        rear_short.seconds = 2.5;
        r.rear_short = linked(dir, rear_short, "20240101_120500_N_R_.mp4");
        RecordingRecipe two_video;
        two_video.container = "avi";
        two_video.video_codec = "mpeg4";
        two_video.audio_codec = "pcm_s16le";
        two_video.video_streams = 2;
        r.two_video = linked(dir, two_video, "20240101_121000_N_D_.avi");
        RecordingRecipe one_video = two_video;
        one_video.video_streams = 1;
        r.one_video = linked(dir, one_video, "20240101_121500_N_D_.avi");
        RecordingRecipe audio_first;
        audio_first.container = "mkv";
        audio_first.audio_first = true;
        r.audio_first = linked(dir, audio_first, "20240101_122000_N_D_.mkv");
        RecordingRecipe late;
        late.container = "ts";
        late.extra_args = { "-output_ts_offset", "1.5" };
        r.late_start = linked(dir, late, "20240101_122500_N_F_.ts");
        RecordingRecipe raw;
        raw.container = "h264";
        raw.audio_codec = "";
        r.raw_h264 = linked(dir, raw, "20240101_123000_N_F_.h264");
        RecordingRecipe faststart = front;
        faststart.extra_args = { "-movflags", "+faststart" };
        r.faststart = linked(dir, faststart, "20240101_123500_N_F_.mp4");
        RecordingRecipe heavy;
        heavy.width = 640;
        heavy.height = 360;
        heavy.numbered_frames = false;
        heavy.extra_args = { "-vf", "noise=alls=100:allf=t+u", "-qp", "0" };
        r.heavy = linked(dir, heavy, "20240101_124000_N_F_.mp4");
        // The same front recording, cut in the middle of its picture data: the index at the end is gone.
        std::string bytes = read_file(r.front);
        r.truncated = dir / "20240101_124500_N_F_.mp4";
        // Keeps the first half, rounded down: a 1,000,001-byte file keeps its first 500,000 bytes.
        write_file(r.truncated, bytes.substr(0, bytes.size() / 2));
        return r;
    }();
    return r;
}

// ---- TestMainView

namespace {

// GWLP_USERDATA is set only after CreateWindowEx returns, so messages sent during creation find no
// view; only WM_USER and above are recorded, and every message still reaches DefWindowProc.
LRESULT test_view_proc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    if (auto* view = reinterpret_cast<TestMainView*>(GetWindowLongPtr(hwnd, GWLP_USERDATA)); view && msg >= WM_USER)
        view->handle(msg, wParam);
    return DefWindowProc(hwnd, msg, wParam, lParam);
}

const wchar_t* test_view_class()
{
    // The class is registered once per program; if that fails, every later call fails its
    // EXPECT_TRUE.
    static const bool registered = [] {
        WNDCLASS wc;
        wc.lpfnWndProc = test_view_proc;
        wc.lpszClassName = L"RovanaTestMainView";
        return RegisterClass(&wc) != 0;
    }();
    EXPECT_TRUE(registered);
    return L"RovanaTestMainView";
}

} // namespace

TestMainView::TestMainView()
{
    m_hwnd = CreateWindowEx(0, test_view_class(), L"main view", WS_POPUP, 0, 0, 640, 360, nullptr, nullptr, nullptr, nullptr);
    EXPECT_NE(m_hwnd, nullptr);
    // Lets test_view_proc find this object from the window handle.
    SetWindowLongPtr(m_hwnd, GWLP_USERDATA, reinterpret_cast<std::intptr_t>(this));
    g_hMainView = m_hwnd;
    for (HWND& v : video) {
        v = CreateWindowEx(0, test_view_class(), L"video", WS_POPUP, 0, 0, 320, 180, nullptr, nullptr, nullptr, nullptr);
        EXPECT_NE(v, nullptr);
    }
}

TestMainView::~TestMainView()
{
    // The channels are closed before the video windows their renderers draw into are destroyed.
    g_hMainView = nullptr;
    stop();
    for (HWND v : video)
        DestroyWindow(v);
    DestroyWindow(m_hwnd);
}

void TestMainView::pump() { platform::run_until_idle(); }

void TestMainView::handle(UINT msg, WPARAM wParam)
{
    m_messages.push_back({ msg, wParam });
    // The message is recorded before stop runs, so count still sees the error after the channels
    // are gone.
    if (msg == WM_PLAY_ERROR && wParam != 2) // a file cut short is only told
        stop();
}

int TestMainView::count(UINT msg, WPARAM wParam) const
{
    int n = 0;
    for (const auto& m : m_messages)
        n += m.msg == msg && m.wParam == wParam;
    return n;
}

void TestMainView::stop()
{
    for (auto& c : channel) {
        // Clearing the slot means a later stop, such as the destructor's after an error, does not
        // close the same channel again.
        player_close(c);
        c = nullptr;
    }
}

bool wait_until(const std::function<bool()>& done, int timeout_ms, TestMainView* view)
{
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    // Pumps, checks, then tests the deadline, so done is checked at least once; a timeout of 0
    // means one pump and one check.
    for (;;) {
        if (view)
            view->pump();
        if (done())
            return true;
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

// ---- FaultyCard

namespace {

struct CardFile {
    std::FILE* file = nullptr;
    int64_t size = 0;
    int64_t fail_at = 0;
    FaultyCard::Mode mode = FaultyCard::Mode::fail;
    AVIOInterruptCB interrupt {};
    unsigned char* buffer = nullptr;
};

// The card's mode and threshold while a FaultyCard lives (set on the test thread before opening).
FaultyCard::Mode g_card_mode = FaultyCard::Mode::fail;
double g_card_fail_at = 1.0;

int card_read(void* opaque, uint8_t* buf, int size)
{
    auto* card = static_cast<CardFile*>(opaque);
    int64_t pos = std::ftell(card->file);
    if (pos >= card->fail_at) {
        if (card->mode == FaultyCard::Mode::fail)
            return AVERROR(EIO);
        // A hung card: nothing comes until the reader gives up.
        while (!card->interrupt.callback(card->interrupt.opaque))
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        // Reached only once the demuxer's interrupt callback returns nonzero.
        return AVERROR_EXIT;
    }
    // Reads are clipped so they never cross fail_at: with fail_at 1000, pos 990 and size 32768, 10
    // bytes are read, and the next call starts at 1000 and fails or hangs.
    int64_t allowed = std::min<int64_t>(size, card->fail_at - pos);
    size_t n = std::fread(buf, 1, static_cast<size_t>(allowed), card->file);
    // A read of zero bytes is reported as the end of the file.
    return n == 0 ? AVERROR_EOF : static_cast<int>(n);
}

int64_t card_seek(void* opaque, int64_t offset, int whence)
{
    auto* card = static_cast<CardFile*>(opaque);
    // The size returned is the one measured at open.
    if (whence & AVSEEK_SIZE)
        return card->size;
    // AVSEEK_FORCE is a flag OR'd into whence; once it is cleared, SEEK_SET, SEEK_CUR and SEEK_END
    // pass straight to fseek.
    whence &= ~AVSEEK_FORCE;
    if (std::fseek(card->file, static_cast<long>(offset), whence) != 0)
        return -1;
    return std::ftell(card->file);
}

AVIOContext* card_open(const char* path, const AVIOInterruptCB* interrupt, void** opaque)
{
    auto* card = new CardFile;
    card->file = std::fopen(path, "rb");
    if (!card->file) {
        delete card;
        return nullptr;
    }
    std::fseek(card->file, 0, SEEK_END);
    card->size = std::ftell(card->file);
    std::fseek(card->file, 0, SEEK_SET);
    // For example, a fraction of 0.5 on a 200,000-byte file fails from offset 100,000 on.
    card->fail_at = static_cast<int64_t>(static_cast<double>(card->size) * g_card_fail_at);
    card->mode = g_card_mode;
    // Copied so a hung read can poll it after open returns.
    card->interrupt = *interrupt;
    const int buffer_size = 32768;
    card->buffer = static_cast<unsigned char*>(av_malloc(buffer_size));
    // The AVIO context is read-only (write flag 0, no write callback), and card is the opaque
    // pointer handed to card_read and card_seek.
    AVIOContext* pb = avio_alloc_context(card->buffer, buffer_size, 0, card, card_read, nullptr, card_seek);
    *opaque = card;
    return pb;
}

void card_close(AVIOContext* pb, void* opaque)
{
    auto* card = static_cast<CardFile*>(opaque);
    // FFmpeg may replace the context's buffer, so it is freed through pb->buffer; the original is
    // freed only when there is no context.
    if (pb) {
        av_freep(&pb->buffer);
        avio_context_free(&pb);
    } else {
        av_freep(&card->buffer);
    }
    if (card->file)
        std::fclose(card->file);
    delete card;
}

} // namespace

// The globals are set before the hook is installed, so every file opened while this object lives
// uses this mode and threshold; the destructor removes the hook.
FaultyCard::FaultyCard(Mode mode, double fail_at_fraction)
{
    g_card_mode = mode;
    g_card_fail_at = fail_at_fraction;
    m_hook.open = card_open;
    m_hook.close = card_close;
    set_stream_io_hook(&m_hook);
}

FaultyCard::~FaultyCard() { set_stream_io_hook(nullptr); }

// ---- helpers

int thread_count()
{
    int n = 0;
    std::error_code ec;
    // Each entry of /proc/self/task is one thread; if the directory cannot be read, the count
    // stays at 0.
    for (auto it = fs::directory_iterator("/proc/self/task", ec); !ec && it != fs::directory_iterator(); it.increment(ec))
        ++n;
    return n;
}

std::vector<int> ffprobe_video_streams(const fs::path& file)
{
    std::string out;
    run_program({ "ffprobe", "-v", "error", "-show_streams", "-of", "compact=p=0:nk=0", "-show_entries",
                    "stream=index,codec_type", file.string() },
        &out);
    std::vector<int> indices;
    std::istringstream lines(out);
    std::string line;
    while (std::getline(lines, line)) {
        int index = -1;
        char type[32] = {};
        // Lines look like "index=0|codec_type=video"; both fields must parse, and %31[^|] keeps
        // the type within its 32-byte buffer.
        if (std::sscanf(line.c_str(), "index=%d|codec_type=%31[^|]", &index, type) == 2 && std::string(type) == "video")
            indices.push_back(index);
    }
    return indices;
}

int ffprobe_largest_packet(const fs::path& file)
{
    std::string out;
    run_program({ "ffprobe", "-v", "error", "-show_entries", "packet=size", "-of", "csv=p=0", file.string() }, &out);
    std::istringstream lines(out);
    std::string line;
    int largest = 0;
    while (std::getline(lines, line))
        largest = std::max(largest, std::atoi(line.c_str()));
    return largest;
}

PlayerSession::PlayerSession()
{
    // Makes the recordings before the player starts, so the first test does not pay for them while
    // timing.
    player_recordings();
    SetCameraModel(SelectDefaultCameraModel());
    started = player_init(view.video[0], view.video[1]) == 1;
    EXPECT_TRUE(started);
}

PlayerSession::~PlayerSession()
{
    // The channels close before player_shutdown; after it, the globals return to real-time pace,
    // no rear offset, volume 50 and the default camera model, so the next test does not inherit
    // them.
    view.stop();
    player_shutdown();
    for (int c = 0; c < 2; ++c)
        set_consumer_pace(c, CONSUMER_REALTIME, CONSUMER_REALTIME);
    player_set_rear_offset(0);
    player_set_volume(50);
    SetCameraModel(CAMERA_MODEL_QUENDA);
}

VideoState* PlayerSession::open(const fs::path& file, int channel, int audio_disable)
{
    // The channel already there is closed first; the result is null when player_open fails.
    player_close(view.channel[channel]);
    view.channel[channel] = player_open(file.c_str(), L"", 1920, 1080, audio_disable, channel);
    return view.channel[channel];
}

bool wait_ready(VideoState* is, int timeout_ms)
{
    // Returns false both on a timeout and when start-up ends in a state other than ready.
    bool ended = wait_until([is] { return is->start_state != StartState::starting; }, timeout_ms);
    return ended && is->start_state == StartState::ready;
}

} // namespace rovana::test
