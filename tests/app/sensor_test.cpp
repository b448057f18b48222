// The G-sensor panel in the running program: built from the skin, the
// graph's values, cursor and read-outs and what it draws of them, what it
// sends the main view (drops, Space, a click in the plot), its keys, Close
// and a drag that undocks it.
#include "app/SensorDlg.h"
#include "platform/base/text.h"
#include "platform/base/trace.h"
#include "platform/framework/main_view.h"
#include "platform/window/pump.h"
#include "tests/app/app_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <fstream>
#include <functional>
#include <ostream>
#include <sys/stat.h>
#include <unistd.h>

using namespace rovana::test;
using platform::headless::Button;
namespace fs = std::filesystem;

namespace {

// The generated skin's rectangles (panel client pixels).
constexpr SIZE kPanelSize { 420, 300 };
const CRect kGraphRect { 10, 30, 410, 290 };
const CRect kPlotRect { 40, 10, 390, 250 }; // in the graph
const CRect kReadoutRects[3] = { { 20, 8, 100, 24 }, { 110, 8, 190, 24 }, { 200, 8, 280, 24 } }; // in the graph
const CRect kCloseRect { 394, 4, 414, 24 };
// Pixels as the captures give them (0x00RRGGBB): x green, y red, z blue.
constexpr std::uint32_t kAxisPixels[3] = { 0x00FF00, 0xFF0000, 0x0000FF };
constexpr std::uint32_t kCursorPixel = 0x7D7D7D;
constexpr std::uint64_t kTimerTurnMs = 10;
constexpr std::uint64_t kDoubleClickGapMs = 1000;
constexpr UINT kSensorButton = 20005;

// The pixel is clearly of the pure colour's hue: its channel well above the other two.
bool tinted(std::uint32_t pixel, std::uint32_t pure)
{
    int own = 0, others = 0;
    for (int shift : { 0, 8, 16 }) {
        const int channel = static_cast<int>((pixel >> shift) & 0xFF);
        if ((pure >> shift) & 0xFF)
            own = channel;
        else
            others = std::max(others, channel);
    }
    return own - others > 0x80;
}

CRect window_rect(HWND hwnd)
{
    CRect r;
    ::GetWindowRect(hwnd, &r);
    return r;
}

// Stands in for the main view: what the panel and its graph send it.
class MessageRecorder : public CWnd {
public:
    struct Message {
        UINT message;
        std::wstring path;
        LPARAM lParam;
        bool operator==(const Message&) const = default;
        friend void PrintTo(const Message& m, std::ostream* os)
        {
            *os << m.message << " " << platform::to_utf8(m.path) << " " << m.lParam;
        }
    };
    std::vector<Message> messages;

    MessageRecorder() { CreateEx(0, nullptr, L"recorder", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr); }

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override
    {
        switch (message) {
        case WM_OPEN_FOLDER:
        case WM_OPEN_RECFILE:
            messages.push_back({ message, reinterpret_cast<const wchar_t*>(lParam), 0 });
            return 0;
        case WM_TOGGLE_PLAY:
        case WM_GRAPH_SEEK:
            messages.push_back({ message, L"", lParam });
            return 0;
        default:
            return CWnd::WindowProc(message, wParam, lParam);
        }
    }
};

class SensorTest : public AppTest {
protected:
    void SetUp() override { ASSERT_TRUE(Start()); }
    SensorDlg& Sensor() { return dynamic_cast<SensorDlg&>(View().GetPanel("SensorDlg")); }
    // The panel's client pixel at a point of the graph.
    std::uint32_t GraphPixel(const platform::headless::Image& panel, int x, int y)
    {
        return panel.pixel(kGraphRect.left + x, kGraphRect.top + y);
    }
    // Sends what the panel sends the view to a recorder instead, while `run` runs.
    std::vector<MessageRecorder::Message> Recorded(const std::function<void()>& run)
    {
        MessageRecorder recorder;
        const HWND view = g_hMainView.exchange(recorder.m_hWnd);
        run();
        m_session.run_until_idle();
        g_hMainView = view;
        return recorder.messages;
    }
};

} // namespace

TEST_F(SensorTest, IsBuiltFromTheSkin)
{
    SensorDlg& sensor = Sensor();
    EXPECT_EQ(window_rect(sensor.m_hWnd).Size(), CSize(kPanelSize));
    EXPECT_TRUE(sensor.GetExStyle() & WS_EX_ACCEPTFILES);
    EXPECT_EQ(sensor.GetDirection(), 3);
    EXPECT_EQ(sensor.GetAlign(), 0);
    EXPECT_EQ(sensor.IsDocked(), 1);

    C2DPushGraph& graph = sensor.GetGraph();
    ASSERT_TRUE(graph.m_hWnd);
    EXPECT_EQ(graph.GetDlgCtrlID(), 1012);
    CRect r = window_rect(graph.m_hWnd);
    sensor.ScreenToClient(&r);
    EXPECT_EQ(r, kGraphRect);
    EXPECT_EQ(graph.GetPlotRect(), kPlotRect);
    EXPECT_EQ(graph.GetMinValue(), 2'000'000);
    EXPECT_EQ(graph.GetMaxValue(), 6'000'000);

    CStaticEx& background = sensor.GetBackground();
    EXPECT_EQ(background.GetDlgCtrlID(), 23572);
    r = window_rect(background.m_hWnd);
    sensor.ScreenToClient(&r);
    EXPECT_EQ(r, CRect(CPoint(0, 0), CSize(kPanelSize)));
    EXPECT_EQ(background.GetResizeMode(), 0x100000) << "moves only";

    CButtonEx& close = sensor.GetCloseButton();
    EXPECT_EQ(close.GetDlgCtrlID(), 23573);
    EXPECT_EQ(close.GetParent(), &background);
    r = window_rect(close.m_hWnd);
    sensor.ScreenToClient(&r);
    EXPECT_EQ(r, kCloseRect);
    ASSERT_TRUE(sensor.GetToolTip());
    EXPECT_EQ(sensor.GetToolTip()->GetText(&close), L"Close");

    // Without a resource store nothing is built: only the template's static.
    SensorDlg bare;
    ASSERT_TRUE(bare.Create(SensorDlg::IDD, &View()));
    EXPECT_FALSE(bare.CreateSkinControls());
    HWND child = ::GetWindow(bare.m_hWnd, GW_CHILD);
    ASSERT_TRUE(child);
    EXPECT_EQ(::GetDlgCtrlID(child), 1012);
    EXPECT_FALSE(::GetWindow(child, GW_HWNDNEXT));
    EXPECT_FALSE(bare.GetToolTip());
}

TEST_F(SensorTest, GraphValuesCursorAndReadouts)
{
    SensorDlg& sensor = Sensor();
    // Pushed values (the view's int(g x 1,000,000) + 4,000,000) and what the graph keeps.
    const struct {
        int pushed, kept;
    } values[] = {
        { 6'000'000, 6'000'000 }, // +2 g, the top
        { 2'000'000, 2'000'000 }, // -2 g, the bottom
        { 4'000'000, 4'000'000 }, // 0 g
        { 4'250'000, 4'250'000 },
        { INT_MAX, 6'000'000 },
        { INT_MIN, 2'000'000 },
        { -1, 2'000'000 },
    };
    // Each axis is its own line: y and z take other values meanwhile.
    std::vector<std::array<int, 3>> expected;
    for (const auto& v : values) {
        sensor.PushSample(v.pushed, 4'000'000, INT_MAX);
        expected.push_back({ v.kept, 4'000'000, 6'000'000 });
    }
    EXPECT_EQ(sensor.GetSamples(), expected);

    // The cursor stays on the plot.
    const struct {
        int set, kept;
    } cursors[] = { { 0, 0 }, { 37, 37 }, { 100, 100 }, { -5, 0 }, { 101, 100 }, { INT_MAX, 100 }, { INT_MIN, 0 } };
    for (const auto& c : cursors) {
        sensor.SetCursorPercent(c.set);
        EXPECT_EQ(sensor.GetCursorPercent(), c.kept) << c.set;
    }

    // The read-outs: two decimals at the next paint.
    const struct {
        float x, y, z;
        const wchar_t* texts[3];
    } readouts[] = {
        { 2.0f, -2.0f, 0.0f, { L"2.00", L"-2.00", L"0.00" } },
        { 1.234f, -0.5f, 1.999f, { L"1.23", L"-0.50", L"2.00" } },
    };
    for (const auto& r : readouts) {
        sensor.SetReadouts(r.x, r.y, r.z);
        EXPECT_EQ(sensor.GetReadouts(), (std::array<double, 3> { r.x, r.y, r.z }));
        sensor.GetGraph().Update();
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(sensor.GetGraph().GetReadoutText(i), r.texts[i]) << i;
    }

    // Cleared: cursor at the left edge, the lines empty in their order and colours, read-outs 0.00.
    sensor.ClearGraph();
    m_session.run_until_idle();
    EXPECT_TRUE(sensor.GetSamples().empty());
    EXPECT_EQ(sensor.GetCursorPercent(), 0);
    EXPECT_EQ(sensor.GetReadouts(), (std::array<double, 3> {}));
    const auto& lines = sensor.GetGraph().Lines();
    ASSERT_EQ(lines.size(), 3u);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(lines[i].id, i);
        EXPECT_EQ(lines[i].colour, SensorDlg::kLineColours[i]);
        EXPECT_TRUE(lines[i].values.empty());
        EXPECT_EQ(sensor.GetGraph().GetReadoutText(i), L"0.00") << "repainted";
    }
}

TEST_F(SensorTest, DrawsTheCurvesCursorAndReadoutsInPlace)
{
    SensorDlg& sensor = Sensor();
    sensor.ClearGraph();
    // x at +1 g, y at -1 g, z at 0 g: a quarter, three quarters and half way down the plot.
    for (int i = 0; i < 500; ++i)
        sensor.PushSample(5'000'000, 3'000'000, 4'000'000);
    sensor.SetReadouts(1.0f, -1.0f, 0.0f);
    sensor.SetCursorPercent(50);
    m_session.run_until_idle();
    const auto image = platform::headless::capture_window(sensor.m_hWnd);
    ASSERT_EQ(image.width, kPanelSize.cx);

    const int h = kPlotRect.Height();
    const int rows[3] = { kPlotRect.top + h / 4, kPlotRect.top + 3 * h / 4, kPlotRect.top + h / 2 };
    for (int axis = 0; axis < 3; ++axis) {
        SCOPED_TRACE(axis);
        for (int x : { kPlotRect.left + 20, kPlotRect.left + 100, kPlotRect.right - 20 })
            EXPECT_EQ(GraphPixel(image, x, rows[axis]), kAxisPixels[axis]) << x;
        // Its read-out is written in its colour (smoothed at the edges) inside its rectangle.
        int inked = 0;
        const CRect& box = kReadoutRects[axis];
        for (int y = box.top; y < box.bottom; ++y)
            for (int x = box.left; x < box.right; ++x)
                inked += tinted(GraphPixel(image, x, y), kAxisPixels[axis]);
        EXPECT_GT(inked, 0);
    }
    const int cursor_x = kPlotRect.left + kPlotRect.Width() / 2;
    EXPECT_EQ(GraphPixel(image, cursor_x, kPlotRect.top + h / 8), kCursorPixel);
    EXPECT_NE(GraphPixel(image, cursor_x - 20, kPlotRect.top + h / 8), kCursorPixel);
    // The lines stay inside the plot.
    for (int y = 0; y < kGraphRect.Height(); ++y)
        for (int x : { kPlotRect.left - 3, kPlotRect.right + 3 })
            for (std::uint32_t axis : kAxisPixels)
                ASSERT_NE(GraphPixel(image, x, y), axis) << x << ", " << y;
}

TEST_F(SensorTest, DropsSpaceAndClicksReachTheView)
{
    SensorDlg& sensor = Sensor();
    const CRect panel = window_rect(sensor.m_hWnd);
    const POINT on_background { panel.left + 5, panel.top + 5 };
    const POINT on_graph { panel.left + kGraphRect.left + kPlotRect.CenterPoint().x,
        panel.top + kGraphRect.top + kPlotRect.CenterPoint().y };

    TempDir temp;
    const fs::path folder = temp / "card";
    fs::create_directories(folder);
    const fs::path file = temp / "2024_0201_090000_F.MP4";
    std::ofstream(file) << "x";
    const fs::path fifo = temp / "fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const fs::path dangling = temp / "dangling";
    fs::create_symlink(temp / "nowhere", dangling);
    // A long path whose first 1023 characters name a folder: read whole, it is the file.
    fs::path deep = temp.path();
    while (deep.string().size() + 200 < 1023)
        deep /= std::string(200, 'd');
    deep /= std::string(1023 - deep.string().size() - 1, 'e');
    ASSERT_EQ(deep.string().size(), 1023u);
    fs::create_directories(deep);
    const fs::path long_file = deep.string() + "x.MP4";
    std::ofstream(long_file) << "x";
    auto W = [](const fs::path& p) { return platform::from_utf8(p.string()); };

    using M = MessageRecorder::Message;
    const struct {
        const char* name;
        POINT at;
        std::vector<fs::path> dropped;
        std::vector<M> sent;
    } drops[] = {
        { "a folder and a file, in drop order", on_background, { folder, file },
            { { WM_OPEN_FOLDER, W(folder), 0 }, { WM_OPEN_RECFILE, W(file), 0 } } },
        { "the other way round, on the graph", on_graph, { file, folder },
            { { WM_OPEN_RECFILE, W(file), 0 }, { WM_OPEN_FOLDER, W(folder), 0 } } },
        { "missing, dangling and a FIFO are skipped", on_background,
            { temp / "gone", dangling, fifo, file }, { { WM_OPEN_RECFILE, W(file), 0 } } },
        { "a long path whole", on_background, { long_file }, { { WM_OPEN_RECFILE, W(long_file), 0 } } },
    };
    for (const auto& drop : drops) {
        SCOPED_TRACE(drop.name);
        std::vector<std::wstring> paths;
        for (const fs::path& p : drop.dropped)
            paths.push_back(W(p));
        EXPECT_EQ(Recorded([&] { ASSERT_TRUE(platform::headless::drop_files(drop.at, paths)); }), drop.sent);
    }

    // Space acts on its release, once; a click in the plot's middle asks for a seek to half way.
    sensor.SetFocus();
    platform::TraceCapture trace;
    const auto sent = Recorded([&] {
        platform::headless::key_press(VK_SPACE);
        m_session.run_until_idle();
        m_session.advance(kDoubleClickGapMs);
        platform::headless::click(on_graph);
    });
    EXPECT_EQ(sent, (std::vector<M> { { WM_TOGGLE_PLAY, L"", 0 }, { WM_GRAPH_SEEK, L"", 5000 } }));
    EXPECT_TRUE(trace.contains("VK_SPACE!!!!!!!!!!!!!!!!"));
}

TEST_F(SensorTest, KeysCloseAndDragging)
{
    SensorDlg& sensor = Sensor();
    CMainFrame& frame = *m_app->GetMainFrame();
    sensor.SetFocus();
    // Enter, Esc and Cancel never close it.
    for (UINT key : { VK_RETURN, VK_ESCAPE, VK_CANCEL }) {
        platform::headless::key_press(key);
        m_session.run_until_idle();
        EXPECT_TRUE(sensor.IsWindowVisible()) << key;
    }

    // Close hides it; the view's button brings it back.
    const CRect close = window_rect(sensor.GetCloseButton().m_hWnd);
    platform::headless::click(close.CenterPoint());
    m_session.run_until_idle();
    EXPECT_FALSE(sensor.IsWindowVisible());
    View().ToggleSlidingPanel(kSensorButton);
    m_session.advance(kTimerTurnMs);
    EXPECT_TRUE(sensor.IsWindowVisible());

    // Dragged by its background it moves, undocked, and stays when the frame moves.
    const CRect docked = window_rect(sensor.m_hWnd);
    const POINT grip { docked.left + 200, docked.top + 15 };
    const POINT to { grip.x + 50, grip.y + 40 };
    m_session.advance(kDoubleClickGapMs);
    platform::headless::mouse_move(grip);
    platform::headless::mouse_down(Button::left, grip);
    m_session.run_until_idle();
    platform::headless::mouse_move(to);
    m_session.run_until_idle();
    platform::headless::mouse_up(Button::left, to);
    m_session.run_until_idle();
    const CRect dragged = window_rect(sensor.m_hWnd);
    EXPECT_EQ(dragged, CRect(docked.left + 50, docked.top + 40, docked.right + 50, docked.bottom + 40));
    EXPECT_EQ(sensor.IsDocked(), 0);
    const CRect F = window_rect(frame.m_hWnd);
    frame.SetWindowPos(nullptr, F.left + 30, F.top + 20, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    m_session.run_until_idle();
    EXPECT_EQ(window_rect(sensor.m_hWnd), dragged);
    // Hidden and shown again through the button, it docks again.
    View().ToggleSlidingPanel(kSensorButton);
    View().ToggleSlidingPanel(kSensorButton);
    m_session.advance(kTimerTurnMs);
    EXPECT_EQ(sensor.IsDocked(), 1);
    EXPECT_EQ(window_rect(sensor.m_hWnd).TopLeft(), CPoint(F.left + 30, F.bottom + 20));

    // Alt+F4 over the panel ends the program.
    sensor.SetFocus();
    const HWND main = frame.m_hWnd;
    platform::headless::key_down(VK_MENU);
    platform::headless::key_press(VK_F4);
    platform::headless::key_up(VK_MENU);
    m_session.run_until_idle();
    EXPECT_FALSE(::IsWindow(main));
    EXPECT_TRUE(platform::quit_requested());
}
