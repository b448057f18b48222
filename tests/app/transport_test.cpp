// The view's transport: the 500 ms progress tick on the virtual clock, play,
// pause, stop, frame step, previous and next, the speed steps, seeks from the
// sliders and the G-sensor graph, what a pause shows, and the player's own
// messages.
#include "app/MapDlg.h"
#include "app/MapProjection.h"
#include "app/NativeMapPage.h"
#include "platform/base/text.h"
#include "platform/base/trace.h"
#include "platform/framework/main_view.h"
#include "platform/system/files.h"
#include "platform/window/pump.h"
#include "recordings/CameraModel.h"
#include "recordings/GpsRecord.h"
#include "recordings/SensorSample.h"
#include "recordings/writers/AviWriter.h"
#include "res/SkinInventory.h"
#include "res/SkinPainter.h"
#include "skin/SliderCtrlEx.h"
#include "tests/app/app_fixture.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <functional>
#include <limits>

using namespace rovana::test;
namespace fs = std::filesystem;

// Stands in for PlayRecFile: what a started recording leaves behind (open
// channels, the position range, the GPS and G-sensor arrays, the running
// timer), and what the tests read back.
struct ChildViewTransportPeer {
    static CSkinListCtrl& list(CChildView& view) { return view.m_playlistDlg.GetListCtrl(); }
    static DataDirStruct& catalogue(CChildView& view) { return view.m_dataDir; }
    // Channels 0 and 1 as asked, `frames` positions, playing (or paused) from
    // `row` (-1: no row), the progress timer running.
    static void play(CChildView& view, int frames, int row, bool front = true, bool rear = true, int paused = 0)
    {
        view.m_state[0] = front ? FakePlayer::current().state(0) : nullptr;
        view.m_state[1] = rear ? FakePlayer::current().state(1) : nullptr;
        view.m_skin.position.SetRange(0, frames);
        view.m_skin.position.SetPos(0);
        view.m_paused = paused;
        view.m_skipCount = 0;
        view.m_endCount = 0;
        if (row >= 0) {
            view.m_playingKey = *DataDirStruct::KeyOfItem(list(view).GetItemData(row));
            view.m_currentRow = view.m_playingRow = row;
        }
        view.m_hTimerPlayProgress = view.SetTimer(TIMER_PLAY_PROGRESS, 500, nullptr);
    }
    static void load(CChildView& view, const std::vector<GpsRecord>& gps, const std::vector<SensorSample>& samples)
    {
        view.m_gpsRecords = gps.empty() ? nullptr : gps.data();
        view.m_gpsCount = static_cast<int>(gps.size());
        view.m_samples = samples.empty() ? nullptr : samples.data();
        view.m_sampleCount = static_cast<int>(samples.size());
        view.m_sensorLoaded = samples.empty() ? 0 : 1;
    }
    static CSliderCtrlEx& position(CChildView& view) { return view.m_skin.position; }
    static CSliderCtrlEx& volume(CChildView& view) { return view.m_skin.volume; }
    static CSliderCtrlEx& speed(CChildView& view) { return view.m_skin.speed; }
    static std::wstring speed_label(CChildView& view) { return view.m_skin.playSpeedLabel.GetWindowText(); }
    static bool play_shown(CChildView& view) { return view.m_skin.play.GetStyle() & WS_VISIBLE; }
    static bool pause_shown(CChildView& view) { return view.m_skin.pause.GetStyle() & WS_VISIBLE; }
    static PlaybackControlDialog& bar(CChildView& view) { return view.m_controlBar; }
    static SensorDlg& sensor(CChildView& view) { return view.m_sensorDlg; }
    static MapBGDlg& map(CChildView& view) { return view.m_mapDlg; }
    static int skip_count(CChildView& view) { return view.m_skipCount; }
    static bool open(CChildView& view) { return view.m_state[0] || view.m_state[1]; }
    // A current row apart from the playing one (as a failed previous or next leaves it).
    static void set_current_row(CChildView& view, int row) { view.m_currentRow = row; }
};
using Peer = ChildViewTransportPeer;

namespace {

// A short recording the catalogue reads (the player is a FakePlayer).
void write_recording(const fs::path& path)
{
    recordings::AviWriter writer;
    for (int f = 0; f < 20; ++f)
        writer.addFrame();
    ASSERT_TRUE(writer.write(path));
}

// A family-B card, one recording a minute from 12:00, with the type word of
// each: N always, E event.
void write_card(const fs::path& root, std::initializer_list<const char*> types)
{
    fs::create_directories(root / "Drive");
    fs::create_directories(root / "DriveEvent");
    int minute = 0;
    for (const char* type : types) {
        const std::string folder = type[0] == 'E' ? "DriveEvent" : "Drive";
        for (const char* channel : { "F", "R" })
            write_recording(root / folder / platform::format("2024_01_01_12_%02d_00_%s_%s.avi", minute, channel, type));
        ++minute;
    }
}

GpsRecord fix(char status, double latitude, double longitude, double knots)
{
    GpsRecord record;
    record.status = status;
    record.sentence = 1;
    record.latitude = latitude;
    record.longitude = longitude;
    record.speed = knots;
    return record;
}

// `count` samples; sample i reads x = i + 1 (so 0 is "no sample shown").
std::vector<SensorSample> numbered_samples(int count)
{
    std::vector<SensorSample> samples(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i)
        samples[static_cast<std::size_t>(i)].x = static_cast<float>(i + 1);
    return samples;
}

std::string joined(const std::vector<std::string>& items, std::size_t from)
{
    std::string text;
    for (std::size_t i = from; i < items.size(); ++i)
        text += (text.empty() ? "" : "; ") + items[i];
    return text;
}

// The row of the last "PlayRecFile(n)" in the log since `from`, -1 when none.
int played_row(const std::vector<std::string>& log, std::size_t from)
{
    int row = -1;
    for (std::size_t i = from; i < log.size(); ++i)
        if (log[i].starts_with("PlayRecFile("))
            row = std::stoi(log[i].substr(12));
    return row;
}

// Restores the camera family the program started with.
class ScopedCameraModel {
public:
    explicit ScopedCameraModel(int model) { SetCameraModel(model); }
    ~ScopedCameraModel() { SetCameraModel(m_saved); }
    ScopedCameraModel(const ScopedCameraModel&) = delete;
    ScopedCameraModel& operator=(const ScopedCameraModel&) = delete;

private:
    int m_saved = GetCameraModel();
};

} // namespace

class TransportTest : public AppTest {
protected:
    // Starts the program with the card listed (every record, ascending), and
    // with a file in "Drive" that carries both channels when `both` is given.
    void StartWithCard(std::initializer_list<const char*> types, const char* both = nullptr)
    {
        write_card(m_card.path(), types);
        if (both)
            write_recording(m_card.path() / "Drive" / both);
        ASSERT_TRUE(Start());
        ASSERT_EQ(Peer::catalogue(View()).ScanCardFolder(platform::from_native(m_card.path()).c_str(), 0), 1);
        Peer::list(View()).Init(&View());
        View().SendMessage(WM_COMMAND, 32775); // every record, ascending
        m_session.run_until_idle();
        ASSERT_EQ(List().GetItemCount(), static_cast<int>(types.size()) + (both ? 1 : 0));
    }
    CSkinListCtrl& List() { return Peer::list(View()); }
    // Which of `candidates` (x, y, z in g) the G-sensor read-outs show on
    // screen: the graph as painted against the graph drawn again with each
    // (its lines and cursor as they stand); -1 for none of them.
    int ShownReadouts(const std::vector<std::array<float, 3>>& candidates)
    {
        m_session.run_until_idle();
        C2DPushGraph& graph = Peer::sensor(View()).GetGraph();
        const auto shown = platform::headless::capture_window(graph.m_hWnd).pixels;
        EXPECT_FALSE(shown.empty()) << "the G-sensor panel is not shown";
        int found = -1;
        for (std::size_t i = 0; i < candidates.size() && found < 0; ++i) {
            graph.SetReadouts(candidates[i][0], candidates[i][1], candidates[i][2]);
            graph.Update();
            if (platform::headless::capture_window(graph.m_hWnd).pixels == shown)
                found = static_cast<int>(i);
        }
        return found;
    }
    // The minute of a listed recording ("03"), "" for no row.
    std::string Minute(int row)
    {
        return row < 0 || row >= List().GetItemCount() ? "" : platform::to_utf8(List().GetItemText(row, 2).substr(14, 2));
    }
    void Ticks(std::size_t n)
    {
        for (std::size_t i = 0; i < n; ++i)
            m_session.advance(500);
    }
    void Scroll(CSliderCtrlEx& slider, UINT code, int position)
    {
        View().SendMessage(WM_HSCROLL, MakeSliderScrollParam(code, position), reinterpret_cast<LPARAM>(slider.m_hWnd));
        m_session.run_until_idle();
    }

    TempDir m_card;
};

TEST_F(TransportTest, ProgressTick)
{
    StartWithCard({ "N", "N", "N" });
    const double nan = std::numeric_limits<double>::quiet_NaN();
    std::vector<GpsRecord> sixty;
    for (int i = 0; i < 60; ++i)
        sixty.push_back(fix('A', i, 100 + i, i));
    const struct Case {
        const char* name;
        int model = CAMERA_MODEL_WEXA;
        int unit = 0;
        int frames = 10;
        std::vector<double> positions = {}; // the front channel's answers, one a tick
        std::vector<GpsRecord> gps = {};
        int samples = 0;
        bool nan_samples = false; // every sample's values are NaN
        int row = -1; // the playing row of the three listed
        // After the ticks:
        int slider = 0;     // the view's and the bar's position slider
        const char* scripts = ""; // the map's scripts run by the ticks
        const wchar_t* speed = L"    1";
        float readout = 0;  // the x read-out: sample number, 0 for none shown
        int played = -1;    // the row PlayRecFile was asked for
        int current = -1;
        bool open = true;
        const char* traced = "";
    } cases[] = {
        { .name = "0.55 of 10 frames", .positions = { 0.55 }, .slider = 5, .scripts = "javascript:ShowNotice(true);" },
        { .name = "first end tick: sliders at the end", .positions = { 0.3, -1 }, .row = 0, .slider = 10,
            .scripts = "javascript:ShowNotice(true);", .current = 0 },
        // Stopped (the notice), then the next row starts (closing again: the notice once more).
        { .name = "second end tick plays the next row", .positions = { -1, -1 }, .row = 0,
            .scripts = "javascript:ShowNotice(true);; javascript:ShowNotice(true);", .speed = L"    ---", .played = 1,
            .current = 1 },
        { .name = "the last row: stopped, row kept", .positions = { -1, -1 }, .row = 2,
            .scripts = "javascript:ShowNotice(true);", .speed = L"    ---", .current = 2, .open = false,
            .traced = "End of file list\n" },
        { .name = "a valid fix moves the marker", .positions = { 0.0 }, .gps = { fix('A', 37.5, 127.25, 10) },
            .scripts = "javascript:MoveTo(37.500000, 127.250000);; javascript:ShowNotice(false);", .speed = L"    18" },
        { .name = "'V': the notice, and still its speed", .positions = { 0.0 }, .gps = { fix('V', 37.5, 127.25, 10) },
            .scripts = "javascript:ShowNotice(true);", .speed = L"    18" },
        { .name = "mph", .unit = 1, .positions = { 0.0 }, .gps = { fix('V', 0, 0, 10) },
            .scripts = "javascript:ShowNotice(true);", .speed = L"    11" },
        { .name = "NaN knots", .positions = { 0.0 }, .gps = { fix('V', 0, 0, nan) }, .scripts = "javascript:ShowNotice(true);",
            .speed = L"    ---" },
        { .name = "huge knots", .positions = { 0.0 }, .gps = { fix('V', 0, 0, 1e300) },
            .scripts = "javascript:ShowNotice(true);", .speed = L"    ---" },
        { .name = "family A past its GPS records: nothing changes", .model = CAMERA_MODEL_QUENDA, .positions = { 0.5 },
            .gps = { fix('A', 1, 2, 10), fix('A', 1, 2, 10) }, .slider = 5 },
        { .name = "300 frames, 150 samples: sample 75 at 150", .frames = 300, .positions = { 0.5 }, .samples = 150,
            .slider = 150, .scripts = "javascript:ShowNotice(true);", .readout = 76 },
        { .name = "family A: sample 150 at 150", .model = CAMERA_MODEL_QUENDA, .frames = 300, .positions = { 0.5 },
            .samples = 200, .slider = 150, .scripts = "javascript:ShowNotice(true);", .readout = 151 },
        { .name = "family A without sample 150", .model = CAMERA_MODEL_QUENDA, .frames = 300, .positions = { 0.5 },
            .samples = 150, .slider = 150, .scripts = "javascript:ShowNotice(true);" },
        { .name = "1,800 frames, 60 GPS records: record 30 at 900", .frames = 1800, .positions = { 0.5 }, .gps = sixty,
            .slider = 900, .scripts = "javascript:MoveTo(30.000000, 130.000000);; javascript:ShowNotice(false);",
            .speed = L"    55" },
        { .name = "324,000 frames, 10,800 samples: 64-bit index", .frames = 324'000, .positions = { 0.75 }, .samples = 10'800,
            .slider = 243'000, .scripts = "javascript:ShowNotice(true);", .readout = 8101 },
        { .name = "NaN samples read as 0 g", .frames = 300, .positions = { 0.5 }, .samples = 150, .nan_samples = true,
            .slider = 150, .scripts = "javascript:ShowNotice(true);" },
        // The cursor at the right edge stands on the last sample.
        { .name = "a position past the end", .positions = { 7.0 }, .samples = 5, .slider = 10,
            .scripts = "javascript:ShowNotice(true);", .readout = 5 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScopedCameraModel model(c.model);
        View().SetSpeedUnit(c.unit);
        View().ShowVehicleSpeed(1.0);
        Peer::sensor(View()).SetReadouts(0, 0, 0);
        std::vector<SensorSample> samples = numbered_samples(c.samples);
        for (SensorSample& sample : samples)
            if (c.nan_samples)
                sample.x = sample.y = sample.z = std::numeric_limits<float>::quiet_NaN();
        Peer::play(View(), c.frames, c.row);
        Peer::load(View(), c.gps, samples);
        m_player.positions.assign(c.positions.begin(), c.positions.end());
        const std::size_t scripts = Peer::map(View()).GetScripts().size();
        const std::size_t logged = UiSteps().size();
        platform::TraceCapture trace;

        Ticks(c.positions.size());

        EXPECT_EQ(Peer::position(View()).GetPos(), c.slider);
        EXPECT_EQ(Peer::bar(View()).GetPositionPos(), c.slider);
        const auto& run = Peer::map(View()).GetScripts();
        EXPECT_EQ(joined(std::vector<std::string>(run.begin(), run.end()), scripts), c.scripts);
        EXPECT_EQ(View().GetSpeedText(), c.speed);
        EXPECT_EQ(Peer::sensor(View()).GetReadouts()[0], c.readout);
        EXPECT_FALSE(std::isnan(Peer::sensor(View()).GetReadouts()[1]));
        EXPECT_EQ(played_row(UiSteps(), logged), c.played);
        EXPECT_EQ(View().GetCurrentRow(), c.current);
        EXPECT_EQ(Peer::open(View()), c.open);
        if (*c.traced) {
            EXPECT_TRUE(trace.contains(c.traced));
        }
        View().Stop(0, 1);
        View().SetSpeedUnit(0);
    }
}

// The G-sensor read-outs on screen are those of the sample the cursor stands
// at, drawn with it: after each tick, paused after a tick, seeking or
// stepping paused, and in the first 1 % of a recording.
TEST_F(TransportTest, TheReadoutsShownAreTheSampleUnderTheCursor)
{
    StartWithCard({ "N" });
    // Ten samples over ten frames: sample i reads x 0.60 + i/100, y -(1.20 +
    // 2i/100), z 0.30 - i/100 (sample 2: 0.62, -1.24; sample 3: 0.63, -1.26).
    std::vector<SensorSample> samples(10);
    std::vector<std::array<float, 3>> shown_as { { 0, 0, 0 } }; // candidate 0: nothing shown, then sample i as i + 1
    for (int i = 0; i < 10; ++i) {
        SensorSample& s = samples[static_cast<std::size_t>(i)];
        s.x = 0.60f + i / 100.0f;
        s.y = -(1.20f + 2 * i / 100.0f);
        s.z = 0.30f - i / 100.0f;
        shown_as.push_back({ s.x, s.y, s.z });
    }
    const struct {
        const char* name;
        int paused;
        std::vector<double> positions; // the front's answers
        std::function<void()> run;
        int sample; // the sample the read-outs show
        int cursor;
    } rows[] = {
        { "playing: each tick its own sample", 0, { 0.2, 0.3 }, [&] { Ticks(2); }, 3, 30 },
        { "paused after the tick on sample 3", 0, { 0.2, 0.3, 0.3 },
            [&] {
                Ticks(2);
                View().SendMessage(WM_COMMAND, BTN_PAUSE);
                Ticks(4);
            },
            3, 30 },
        { "the first 1 %: the cursor at the left edge", 0, { 0.005 }, [&] { Ticks(1); }, 0, 0 },
        { "paused, a seek to 7: the tick after the landing", 1, { 0.7 },
            [&] {
                Scroll(Peer::position(View()), SB_ENDSCROLL, 7);
                Ticks(2);
            },
            7, 70 },
        { "paused, a frame step", 1, { 0.4 },
            [&] {
                View().SendMessage(WM_COMMAND, BTN_NEXT_FRAME);
                Ticks(1);
            },
            4, 40 },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        Peer::play(View(), 10, 0, true, false, row.paused);
        Peer::load(View(), {}, samples);
        m_player.positions.assign(row.positions.begin(), row.positions.end());
        row.run();
        EXPECT_EQ(Peer::sensor(View()).GetCursorPercent(), row.cursor);
        EXPECT_EQ(ShownReadouts(shown_as) - 1, row.sample) << "-1: 0.00 shown, -2: none of the samples";
        View().Stop(0, 1);
    }
}

// A pause right after a row starts (before the recording's first tick) shows
// that recording at the position paused on: the map's marker at its fix, its
// speed, the slider, the G-sensor read-outs; never the row played before.
TEST_F(TransportTest, APauseRightAfterARowStartsShowsThatRecording)
{
    // Ten-second front files of 300 frames with a text chunk a second: A at a
    // fix at 10 knots, C 340 m east of it at 24 knots; B without any text (its
    // records are empty: no position, speed 0).
    const char* const kFixA = "$GPRMC,100000.00,A,3733.99,N,12658.68,E,10.0,90.0,010624,,,A*00";
    const char* const kFixC = "$GPRMC,100000.00,A,3733.99,N,12658.91,E,24.0,90.0,010624,,,A*00";
    const auto write_pair = [&](int minute, const char* sentence, std::array<int32_t, 3> thousandths) {
        fs::create_directories(m_card.path() / "Drive");
        fs::create_directories(m_card.path() / "DriveEvent");
        for (const char* channel : { "F", "R" }) {
            recordings::AviWriter writer;
            for (int f = 0; f < 300; ++f) {
                writer.addFrame();
                if (sentence && channel[0] == 'F' && f % 30 == 29)
                    writer.addChunk("02tx", recordings::AviTextChunk(sentence, thousandths[0], thousandths[1], thousandths[2]));
            }
            ASSERT_TRUE(writer.write(m_card.path() / "Drive" / platform::format("2024_01_01_12_%02d_00_%s_N.avi", minute, channel)));
        }
    };
    write_pair(0, kFixA, { 100, 200, 300 });
    write_pair(1, nullptr, {});
    write_pair(2, kFixC, { 630, -1260, 2500 }); // z beyond the graph's 2 g: read as recorded
    ASSERT_TRUE(Start());
    OpenFolder(m_card.path());
    ASSERT_EQ(List().GetItemCount(), 3);
    const auto row_of = [&](const char* minute) {
        for (int row = 0; row < List().GetItemCount(); ++row)
            if (Minute(row) == minute)
                return row;
        return -1;
    };
    auto& page = static_cast<NativeMapPage&>(Peer::map(View()).GetMapDlg().GetPage());
    const WorldPoint c = ToWorld(37 + 33.99 / 60, 126 + 58.91 / 60, 16);
    const std::vector<std::array<float, 3>> readouts { { 0, 0, 0 }, { 0.1f, 0.2f, 0.3f }, { 0.63f, -1.26f, 2.5f } };
    enum Shown { kNothing, kSampleOfA, kSampleOfC };
    const struct {
        const char* name;
        const char* first; // the minute played 3 s
        const char* then;  // the minute double-clicked, then paused 0.12 s later
        double at;         // its position then
        bool marker_at_c;  // else the notice (no position) over the map
        const wchar_t* speed;
        int slider;
        Shown readout;
    } rows[] = {
        { "a fix after a fix", "00", "02", 0.012, true, L"    44", 3, kSampleOfC },
        { "in the first 1 %", "00", "02", 0.004, true, L"    44", 1, kSampleOfC },
        { "a fix after a recording without GPS", "01", "02", 0.012, true, L"    44", 3, kSampleOfC },
        { "no GPS after a fix", "00", "01", 0.012, false, L"    0", 3, kNothing },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        m_player.positions = { 0.05, 0.1, 0.15, 0.2, 0.25, 0.3, row.at };
        ASSERT_TRUE(DoubleClickRow(row_of(row.first)));
        Ticks(6);
        ASSERT_TRUE(DoubleClickRow(row_of(row.then)));
        m_session.advance(120);
        View().SendMessage(WM_TOGGLE_PLAY);
        ASSERT_EQ(View().IsPaused(), 1);
        Ticks(4); // paused: nothing moves on its own

        if (row.marker_at_c) {
            EXPECT_TRUE(page.HasMarker());
            EXPECT_NEAR(page.GetMarkerPixel().x, c.x, 1.0);
            EXPECT_NEAR(page.GetMarkerPixel().y, c.y, 1.0);
        }
        EXPECT_EQ(page.IsNoticeShown(), !row.marker_at_c);
        EXPECT_EQ(View().GetSpeedText(), row.speed);
        EXPECT_EQ(Peer::position(View()).GetPos(), row.slider);
        EXPECT_EQ(Peer::bar(View()).GetPositionPos(), row.slider);
        EXPECT_EQ(ShownReadouts(readouts), row.readout);
        View().Stop(0, 1);
    }
}

// The read-outs show what the recording holds, beyond the graph's 2 g, and
// the sample the cursor stands on from the row's start to its end: the short
// card's first recording (three samples, the first 2.5 g, -3.0 g, 1.0 g),
// played by a double click, on the painted pixels.
TEST_F(TransportTest, TheReadoutsShowTheRecordedSampleFromStartToEnd)
{
    const fs::path card = m_card.path() / "card";
    ASSERT_TRUE(MakeShortCard(card));
    ASSERT_TRUE(Start());
    OpenFolder(card);
    ASSERT_TRUE(DoubleClickRow(0)); // its samples are read when it plays
    View().Stop(0, 1);
    const DataDirStruct::Key key(*DataDirStruct::KeyOfItem(List().GetItemData(0)));
    int count = 0;
    const SensorSample* recorded = Peer::catalogue(View()).GetSensorSamples(&key, &count);
    ASSERT_EQ(count, 3);
    // Candidate 0: 0.00 shown; then the samples, the first as the card's tool wrote it.
    std::vector<std::array<float, 3>> shown_as { { 0, 0, 0 }, { 2.5f, -3.0f, 1.0f } };
    for (int i = 1; i < count; ++i)
        shown_as.push_back({ recorded[i].x, recorded[i].y, recorded[i].z });
    const struct {
        const char* name;
        std::vector<double> positions; // the front's answers, a tick each
        int sample;
        int cursor;
        const wchar_t* texts[3]; // "" where only the pixels are compared
    } rows[] = {
        { "started, before the first tick", {}, 0, 0, { L"2.50", L"-3.00", L"1.00" } },
        { "the first second", { 0.2 }, 0, 20, { L"2.50", L"-3.00", L"1.00" } },
        { "the cursor at the end", { 1.0 }, 2, 100, { L"", L"", L"" } },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        m_player.positions.assign(row.positions.begin(), row.positions.end());
        ASSERT_TRUE(DoubleClickRow(0));
        Ticks(row.positions.size());
        // The graph keeps its range: the first sample at its top and bottom edges.
        ASSERT_EQ(Peer::sensor(View()).GetSamples().size(), 3u);
        EXPECT_EQ(Peer::sensor(View()).GetSamples()[0], (std::array<int, 3> { 6'000'000, 2'000'000, 5'000'000 }));
        EXPECT_EQ(Peer::sensor(View()).GetCursorPercent(), row.cursor);
        C2DPushGraph& graph = Peer::sensor(View()).GetGraph();
        m_session.run_until_idle();
        for (int i = 0; i < 3; ++i) {
            if (*row.texts[i]) {
                EXPECT_EQ(graph.GetReadoutText(i), row.texts[i]) << i;
            }
        }
        EXPECT_EQ(ShownReadouts(shown_as) - 1, row.sample) << "-1: 0.00 shown, -2: none of the samples";
        View().Stop(0, 1);
    }
}

TEST_F(TransportTest, SpeedStepsAndTransport)
{
    StartWithCard({ "N", "N", "N" });
    const struct {
        int step;
        const wchar_t* label;
        const char* calls;
    } steps[] = {
        { 0, L"1/4x", "player_set_speed(front, 4, 0); player_set_speed(rear, 4, 0)" },
        { 1, L"1/3x", "player_set_speed(front, 3, 0); player_set_speed(rear, 3, 0)" },
        { 2, L"1/2x", "player_set_speed(front, 2, 0); player_set_speed(rear, 2, 0)" },
        { 3, L"1x", "player_set_speed(front, 1, 1); player_set_speed(rear, 1, 1)" },
        { 4, L"2x", "player_set_speed(front, 2, 1); player_set_speed(rear, 2, 1)" },
        { 5, L"3x", "player_set_speed(front, 3, 1); player_set_speed(rear, 3, 1)" },
        { 6, L"4x", "player_set_speed(front, 4, 1); player_set_speed(rear, 4, 1)" },
    };
    Peer::play(View(), 100, 1);
    for (const auto& s : steps) {
        SCOPED_TRACE(s.step);
        // Dragging shows the step; the release applies it.
        Scroll(Peer::speed(View()), SB_THUMBTRACK, s.step);
        EXPECT_EQ(Peer::speed_label(View()), s.label);
        const std::size_t before = m_player.calls.size();
        Scroll(Peer::speed(View()), SB_ENDSCROLL, s.step);
        EXPECT_EQ(joined(m_player.calls, before), s.calls);
        EXPECT_EQ(Peer::speed(View()).GetPos(), s.step);
        EXPECT_EQ(Peer::bar(View()).GetSpeedPos(), s.step);
        EXPECT_EQ(Peer::speed_label(View()), s.label);
        EXPECT_EQ(Peer::bar(View()).GetSpeedLabel(), s.label);
    }

    // Paused, the speed slider snaps back to 1x.
    View().SendMessage(WM_COMMAND, BTN_PAUSE);
    const std::size_t before = m_player.calls.size();
    Scroll(Peer::speed(View()), SB_ENDSCROLL, 5);
    EXPECT_EQ(joined(m_player.calls, before), "");
    EXPECT_EQ(Peer::speed(View()).GetPos(), 3);
    EXPECT_EQ(Peer::speed_label(View()), L"1x");
    EXPECT_EQ(View().GetSpeedValue(), 1);
    View().Stop(0, 1);

    // Each transport control from a recording playing (or paused) at row 1 of
    // three, or with nothing open.
    const struct {
        const char* name;
        int row; // the playing row; -1: nothing open
        int paused;
        std::function<void()> press;
        const char* calls; // the player's calls; null for a row that starts a recording (PlayRecFile's own)
        int played;        // the row PlayRecFile was asked for
        int paused_after;
        bool open_after;
        int current_after;
        bool play_shown; // else the pause button
        const char* traced;
    } transitions[] = {
        { "pause", 1, 0, [&] { View().SendMessage(WM_COMMAND, BTN_PAUSE); }, "player_pause(front); player_pause(rear)", -1, 1,
            true, 1, true, "" },
        { "play", 1, 1, [&] { View().SendMessage(WM_COMMAND, BTN_PLAY); }, "player_resume(front); player_resume(rear)", -1, 0,
            true, 1, false, "" },
        { "Space while paused plays", 1, 1, [&] { platform::headless::key_up(VK_SPACE); },
            "player_resume(front); player_resume(rear)", -1, 0, true, 1, false, "" },
        { "Space while playing pauses", 1, 0, [&] { platform::headless::key_up(VK_SPACE); },
            "player_pause(front); player_pause(rear)", -1, 1, true, 1, true, "" },
        { "Space with nothing open", -1, 1, [&] { platform::headless::key_up(VK_SPACE); }, "", -1, 1, false, -1, true, "" },
        { "frame step", 1, 0, [&] { View().SendMessage(WM_COMMAND, BTN_NEXT_FRAME); },
            "player_step_frame(front); player_step_frame(rear)", -1, 0, true, 1, true, "" },
        { "stop", 1, 0, [&] { View().SendMessage(WM_COMMAND, BTN_STOP); }, "player_close({ front, rear })", -1, 1, false, -1,
            true, "" },
        { "previous", 1, 0, [&] { View().SendMessage(WM_COMMAND, BTN_PREV_FILE); }, nullptr, 0, 0, true, 0, false, "" },
        { "previous at the first row", 0, 0, [&] { View().SendMessage(WM_COMMAND, BTN_PREV_FILE); }, "", -1, 0, true, 0,
            false, "Begin of file list\n" },
        { "next", 1, 0, [&] { View().SendMessage(WM_COMMAND, BTN_NEXT_FILE); }, nullptr, 2, 0, true, 2, false, "" },
        { "next at the last row", 2, 0, [&] { View().SendMessage(WM_COMMAND, BTN_NEXT_FILE); }, "", -1, 0, true, 2, false,
            "End of file list\n" },
        { "play with nothing open plays the selected row", -1, 1,
            [&] {
                List().SetItemState(2, LVIS_SELECTED, LVIS_SELECTED);
                List().SetSelectionMark(2);
                View().SendMessage(WM_COMMAND, BTN_PLAY);
            },
            nullptr, 2, 0, true, 2, false, "" },
    };
    for (const auto& t : transitions) {
        SCOPED_TRACE(t.name);
        if (t.row >= 0) {
            Peer::play(View(), 100, t.row, true, true, t.paused);
            View().ShowPlayButton(t.paused);
        }
        ::SetFocus(View().m_hWnd);
        const std::size_t calls = m_player.calls.size();
        const std::size_t logged = UiSteps().size();
        platform::TraceCapture trace;
        t.press();
        m_session.run_until_idle();
        if (t.calls) {
            EXPECT_EQ(joined(m_player.calls, calls), t.calls);
        }
        EXPECT_EQ(played_row(UiSteps(), logged), t.played);
        EXPECT_EQ(View().IsPaused(), t.paused_after);
        EXPECT_EQ(Peer::open(View()), t.open_after);
        EXPECT_EQ(View().GetCurrentRow(), t.current_after);
        EXPECT_EQ(Peer::play_shown(View()), t.play_shown);
        EXPECT_NE(Peer::pause_shown(View()), t.play_shown);
        EXPECT_EQ(Peer::bar(View()).GetPlayState(), t.play_shown ? 1 : 0);
        if (*t.traced) {
            EXPECT_TRUE(trace.contains(t.traced));
        }
        View().Stop(0, 1);
        List().SetItemState(-1, 0, LVIS_SELECTED);
    }
}

// A step onto a recording whose files are gone (the card's folder renamed),
// by Next File, Previous file or the end of the playing one: one box, then a
// stopped transport (the play button, no speed read), whose Play starts the
// selected row again and whose Next File goes on once the files are back.
TEST_F(TransportTest, AStepOntoMissingFilesLeavesATransportThatPlaysAgain)
{
    StartWithCard({ "N", "N", "N" });
    const fs::path drive = m_card.path() / "Drive";
    const fs::path away = m_card.path() / "Drive.away";
    const struct {
        const char* name;
        std::function<void()> step;
    } steps[] = {
        { "next", [&] { View().SendMessage(WM_COMMAND, BTN_NEXT_FILE); } },
        { "previous", [&] { View().SendMessage(WM_COMMAND, BTN_PREV_FILE); } },
        { "the end", [&] {
             m_player.positions = { -1, -1 };
             Ticks(2);
         } },
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.name);
        List().SetItemState(1, LVIS_SELECTED, LVIS_SELECTED);
        List().SetSelectionMark(1);
        View().SendMessage(WM_COMMAND, BTN_PLAY);
        ASSERT_TRUE(Peer::open(View()));
        View().ShowVehicleSpeed(30.0);
        fs::rename(drive, away);
        m_user.expect_message_box().containing(L"This video files are not found").answer(IDOK);
        s.step();
        m_session.run_until_idle();
        EXPECT_TRUE(m_user.verify()) << m_user.transcript_text();
        EXPECT_FALSE(Peer::open(View()));
        EXPECT_EQ(View().IsPaused(), 1);
        EXPECT_TRUE(Peer::play_shown(View()));
        EXPECT_FALSE(Peer::pause_shown(View()));
        EXPECT_EQ(Peer::bar(View()).GetPlayState(), 1);
        EXPECT_EQ(View().GetSpeedText(), L"    ---");
        EXPECT_EQ(Peer::speed_label(View()), L"1x");

        fs::rename(away, drive);
        std::size_t logged = UiSteps().size();
        View().SendMessage(WM_COMMAND, BTN_PLAY);
        EXPECT_EQ(played_row(UiSteps(), logged), 1);
        EXPECT_TRUE(Peer::pause_shown(View()));
        logged = UiSteps().size();
        View().SendMessage(WM_COMMAND, BTN_NEXT_FILE);
        EXPECT_EQ(played_row(UiSteps(), logged), 2);
        EXPECT_TRUE(Peer::open(View()));
        View().Stop(0, 1);
        List().SetItemState(-1, 0, LVIS_SELECTED);
    }
}

TEST_F(TransportTest, SeeksFromSlidersAndTheGraph)
{
    StartWithCard({ "N", "N" }, "2024_01_01_12_09_00_T_N.avi");
    const struct {
        const char* name;
        int frames;
        int row; // the playing row; 2 is the file with both channels
        bool front, rear;
        std::function<void()> action;
        const char* calls;
        const char* traced; // "" when nothing is traced
        int slider;
        int cursor; // the G-sensor graph's cursor, percent
    } cases[] = {
        { "front by fraction, rear to the front's time", 900, 0, true, true,
            [&] { Scroll(Peer::position(View()), SB_ENDSCROLL, 450); },
            "player_seek_fraction(front, 0.500000); player_seek_us(rear, 5000000)", "cur ==== 450\n", 450, 50 },
        { "the rear alone to its own fraction", 900, 0, false, true, [&] { Scroll(Peer::position(View()), SB_ENDSCROLL, 450); },
            "player_seek_fraction(rear, 0.500000)", "cur ==== 450\n", 450, 50 },
        { "dragging does not seek", 900, 0, true, true, [&] { Scroll(Peer::position(View()), SB_THUMBTRACK, 450); }, "", "", 0,
            0 },
        { "one file with both channels: the playing key's, not the current row's", 900, 2, true, true,
            [&] {
                Peer::set_current_row(View(), 0);
                Scroll(Peer::position(View()), SB_ENDSCROLL, 450);
            },
            "player_seek_fraction(front, 0.500000); player_seek_fraction(rear, 0.500000)", "cur ==== 450\n", 450, 50 },
        { "a graph click at 2500 of 900", 900, 0, true, true, [&] { View().SendMessage(WM_GRAPH_SEEK, 0, 2500); },
            "player_seek_fraction(front, 0.250000); player_seek_us(rear, 2500000)", "cur ==== 225\n", 225, 25 },
        { "a release at 69,999 of 70,000 arrives whole", 70'000, 0, true, false,
            [&] { Scroll(Peer::position(View()), SB_ENDSCROLL, 69'999); }, "player_seek_fraction(front, 0.999986)",
            "cur ==== 69999\n", 69'999, 99 },
        { "nothing open: the sliders go to 0", 900, 0, false, false, [&] { Scroll(Peer::position(View()), SB_ENDSCROLL, 450); },
            "", "", 0, 0 },
        { "a graph click with nothing open", 900, 0, false, false, [&] { View().SendMessage(WM_GRAPH_SEEK, 0, 2500); }, "", "",
            0, 0 },
        { "the volume on release", 900, 0, true, true, [&] { Scroll(Peer::volume(View()), SB_ENDSCROLL, 100); },
            "player_set_volume(100)", "", 0, 0 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Peer::play(View(), c.frames, c.row, c.front, c.rear);
        Peer::sensor(View()).SetCursorPercent(0);
        const std::size_t calls = m_player.calls.size();
        platform::TraceCapture trace;
        c.action();
        EXPECT_EQ(joined(m_player.calls, calls), c.calls);
        if (*c.traced) {
            EXPECT_TRUE(trace.contains(c.traced)) << trace.text();
        } else {
            EXPECT_FALSE(trace.contains("cur ====")) << trace.text();
        }
        EXPECT_EQ(Peer::position(View()).GetPos(), c.slider);
        EXPECT_EQ(Peer::bar(View()).GetPositionPos(), c.slider);
        EXPECT_EQ(Peer::sensor(View()).GetCursorPercent(), c.cursor);
        View().Stop(0, 1);
    }

    // After a seek the next tick is left out; from then on each tick updates.
    Peer::play(View(), 100, 0);
    Scroll(Peer::position(View()), SB_ENDSCROLL, 10);
    m_player.positions = { 0.5, 0.6 };
    Ticks(1);
    EXPECT_EQ(Peer::position(View()).GetPos(), 10);
    EXPECT_EQ(m_player.positions.size(), 2u);
    Ticks(1);
    EXPECT_EQ(Peer::position(View()).GetPos(), 50);
    EXPECT_EQ(Peer::skip_count(View()), 2);
    View().Stop(0, 1);
}

TEST_F(TransportTest, APressedPositionSliderStaysUnderThePointer)
{
    StartWithCard({ "N" });
    const auto inventory = res::load_inventory(ROVANA_SKIN_INVENTORY);
    ASSERT_TRUE(inventory);
    const COLORREF pressed = res::role_colour(*res::find_component(*inventory, 0x10000015), "thumb_press");
    const struct {
        const char* name;
        bool onBar; // the control bar's slider, else the main window's
        int paused;
    } cases[] = {
        { "main window, playing", false, 0 },
        { "main window, paused", false, 1 },
        { "control bar, playing", true, 0 },
        { "control bar, paused", true, 1 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Peer::play(View(), 1000, 0, true, true, c.paused);
        // At 410 by a seek, whose tick is left out: from then on each tick
        // updates, paused too.
        Scroll(Peer::position(View()), SB_ENDSCROLL, 410);
        Ticks(1);
        if (c.onBar)
            Peer::bar(View()).ShowWindow(SW_SHOW);
        CSliderCtrlEx& slider = c.onBar ? Peer::bar(View()).GetPositionSlider() : Peer::position(View());
        CSliderCtrlEx& other = c.onBar ? Peer::position(View()) : Peer::bar(View()).GetPositionSlider();
        CRect onScreen;
        slider.GetWindowRect(&onScreen);
        const CRect thumb = slider.GetThumbRect();
        const POINT pointer { onScreen.left + onScreen.Width() * 3 / 4, onScreen.top + thumb.Height() / 2 };
        platform::headless::mouse_down(platform::headless::Button::left, { onScreen.left + thumb.CenterPoint().x, pointer.y });
        platform::headless::mouse_move(pointer);
        m_session.run_until_idle();
        const int x = pointer.x - onScreen.left; // in the slider
        const int under = slider.PosFromPoint(CPoint(x, 0));

        if (c.paused)
            m_player.positions = { 0.41, 0.41, 0.41 };
        else
            m_player.positions = { 0.42, 0.43, 0.44 };
        Ticks(3);

        ASSERT_TRUE(slider.IsPressed());
        EXPECT_EQ(slider.GetPos(), under);
        EXPECT_LE(slider.GetThumbRect().left, x);
        EXPECT_GE(slider.GetThumbRect().right, x);
        const platform::headless::Image shown = platform::headless::capture_window(slider.m_hWnd);
        for (int dx : { -3, 3 })
            EXPECT_EQ(shown.pixel(x + dx, 2), (GetRValue(pressed) << 16) | (GetGValue(pressed) << 8) | GetBValue(pressed))
                << "the pressed thumb's pixels at " << x + dx;
        EXPECT_EQ(other.GetPos(), c.paused ? 410 : 440) << "the slider not held follows playback";

        // The release seeks to where the thumb stands.
        const std::size_t calls = m_player.calls.size();
        platform::headless::mouse_up(platform::headless::Button::left, pointer);
        m_session.run_until_idle();
        EXPECT_EQ(joined(m_player.calls, calls).substr(0, 28), "player_seek_fraction(front, ");
        EXPECT_EQ(Peer::position(View()).GetPos(), under);
        Peer::bar(View()).ShowWindow(SW_HIDE);
        View().Stop(0, 1);
    }
}

TEST_F(TransportTest, NextAndTheEndAdvancePlayTheTrueNeighbour)
{
    StartWithCard({ "N", "E", "N", "E", "N", "N" });
    Peer::play(View(), 10, 3); // 12:03
    const struct {
        const char* name;
        std::function<void()> action;
        const char* neighbour; // the minute next plays, "" for none
    } steps[] = {
        { "ascending", [] {}, "04" },
        { "descending", [&] { View().SendMessage(WM_LIST_SORT); }, "02" },
        { "events only", [&] { View().SendMessage(WM_COMMAND, 32772); }, "" },
        { "a row above deleted",
            [&] {
                View().SendMessage(WM_COMMAND, 32775);
                List().SetItemState(-1, 0, LVIS_SELECTED);
                List().SetItemState(1, LVIS_SELECTED, LVIS_SELECTED);
                View().DeleteSelectedItems();
            },
            "04" },
    };
    const std::wstring playing = View().GetPlayingKey();
    for (const auto& s : steps) {
        SCOPED_TRACE(s.name);
        s.action();
        m_session.run_until_idle();
        ASSERT_EQ(View().GetPlayingKey(), playing);
        const int row = View().GetCurrentRow();
        ASSERT_EQ(Minute(row), "03");
        for (const char* by : { "next", "the end" }) {
            SCOPED_TRACE(by);
            Peer::play(View(), 10, row);
            const std::size_t logged = UiSteps().size();
            if (by[0] == 'n') {
                View().PlayNext();
            } else {
                m_player.positions = { -1, -1 };
                Ticks(2);
            }
            EXPECT_EQ(Minute(played_row(UiSteps(), logged)), s.neighbour);
        }
        Peer::play(View(), 10, row);
    }

    // Deleting the playing row stops it and clears the rows.
    const std::size_t calls = m_player.calls.size();
    List().SetItemState(-1, 0, LVIS_SELECTED);
    List().SetItemState(View().GetCurrentRow(), LVIS_SELECTED, LVIS_SELECTED);
    View().DeleteSelectedItems();
    EXPECT_EQ(joined(m_player.calls, calls), "player_close({ front, rear })");
    EXPECT_EQ(View().GetCurrentRow(), -1);
    EXPECT_EQ(View().GetPlayingRow(), -1);
    EXPECT_TRUE(View().GetPlayingKey().empty());
}

TEST_F(TransportTest, PlayerMessages)
{
    StartWithCard({ "N" });
    const struct {
        const char* name;
        UINT message;
        WPARAM flag;
        std::array<int, 2> failed; // what the player says of the front and the rear
        int posts;                 // how often the message comes
        int enlarged;              // the channel shown alone, 0xFFFF: none
        const char* calls;
        const wchar_t* box; // nullptr: none
        std::array<bool, 2> open; // the front and the rear afterwards
        const char* traced;
    } cases[] = {
        { "the front fails: both stop, the user is told", WM_PLAY_ERROR, 1, { 1, 0 }, 1, 0xFFFF,
            "player_close({ front, rear })", L"Files are malformed or are missing.", { false, false }, "" },
        { "the rear fails: the front plays on, the rear window shows no picture", WM_PLAY_ERROR, 1, { 0, 1 }, 1, 0xFFFF,
            "player_close({ rear })", nullptr, { true, false }, "ui: the rear channel failed; the front plays alone\n" },
        { "the enlarged rear fails: the view comes back first", WM_PLAY_ERROR, 1, { 0, 1 }, 1, 1,
            "player_set_display_enabled(front, 1); player_set_display_mode(rear, 0); player_show_osd_text(front); "
            "player_show_osd_text(rear); player_close({ rear })",
            nullptr,
            { true, false }, "" },
        { "a pulled card fails both: one stop, one box", WM_PLAY_ERROR, 1, { 1, 1 }, 2, 0xFFFF,
            "player_close({ front, rear })", L"Files are malformed or are missing.", { false, false }, "" },
        { "a post from channels closed since: nothing", WM_PLAY_ERROR, 1, { 0, 0 }, 1, 0xFFFF, "", nullptr, { true, true }, "" },
        { "a card scan", WM_PLAY_ERROR, 0, { 0, 0 }, 1, 0xFFFF, "player_close({ front, rear })", nullptr, { false, false }, "" },
        { "a lost device", WM_PLAYER_RESET, 0, { 0, 0 }, 1, 0xFFFF, "player_recreate_renderers", nullptr,
            { true, true }, "------> reset\n" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Peer::play(View(), 10, 0);
        m_player.display_channel = c.enlarged;
        if (c.box)
            m_user.expect_message_box().text(c.box).answer(IDOK);
        const std::size_t calls = m_player.calls.size();
        const std::size_t asked = m_user.transcript().size();
        platform::TraceCapture trace;
        m_player.failed[0] = c.failed[0];
        m_player.failed[1] = c.failed[1];
        for (int post = 0; post < c.posts; ++post)
            View().PostMessage(c.message, c.flag, 0); // from the player's threads
        m_session.run_until_idle();
        m_player.failed[0] = m_player.failed[1] = 0;
        EXPECT_EQ(joined(m_player.calls, calls), c.calls);
        EXPECT_EQ(m_user.transcript().size() - asked, c.box ? 1u : 0u);
        EXPECT_EQ(View().GetChannelState(0) != nullptr, c.open[0]);
        EXPECT_EQ(View().GetChannelState(1) != nullptr, c.open[1]);
        if (*c.traced) {
            EXPECT_TRUE(trace.contains(c.traced));
        }
        m_player.display_channel = 0xFFFF;
        View().Stop(0, 1);
    }
}
