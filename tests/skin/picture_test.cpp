// CPictureEx: what its window shows after each frame of an animation
// (disposal 2 and 3, the clear at the wrap), the waits each frame asks for,
// still pictures (one-image GIF, BMP, JPEG), the trace texts, damaged GIFs,
// and a stress run of real threads against the UI thread.
#include "platform/base/text.h"
#include "platform/base/trace.h"
#include "platform/image/bmp_file.h"
#include "platform/image/resources.h"
#include "res/ProgramResources.h"
#include "skin/PictureEx.h"
#include "tests/skin/picture_gifs.h"
#include "tests/skin/skin_fixture.h"
#include "tests/support/fixtures.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <fstream>
#include <iterator>
#include <mutex>
#include <random>

namespace {

using namespace rovana::test;
using namespace std::chrono_literals;

COLORREF colour_of(GifColour index)
{
    const std::uint32_t c = GIF_COLOURS[index];
    return RGB((c >> 16) & 0xFF, (c >> 8) & 0xFF, c & 0xFF);
}

// Records each wait the animation asks for and holds the thread there until
// the test lets it go (or Stop signals the exit event).
class SteppingWait final : public CPictureEx::FrameWait {
public:
    explicit SteppingWait(std::size_t free_steps = 0)
        : m_allowed(free_steps)
    {
    }
    void Wait(HANDLE exitEvent, DWORD ms) override
    {
        std::unique_lock<std::mutex> hold(m_mutex);
        m_asked.push_back(ms);
        const std::size_t mine = m_asked.size();
        m_changed.notify_all();
        while (m_allowed < mine) {
            hold.unlock();
            if (WaitForSingleObject(exitEvent, 1) == WAIT_OBJECT_0)
                return;
            hold.lock();
        }
    }
    // Waits (real time, bounded) until the thread has asked for `count` waits.
    bool reach(std::size_t count)
    {
        std::unique_lock<std::mutex> hold(m_mutex);
        return m_changed.wait_for(hold, 10s, [&] { return m_asked.size() >= count; });
    }
    void release()
    {
        std::lock_guard<std::mutex> hold(m_mutex);
        ++m_allowed;
    }
    std::vector<DWORD> asked()
    {
        std::lock_guard<std::mutex> hold(m_mutex);
        return m_asked;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<DWORD> m_asked;
    std::size_t m_allowed;
};

struct PictureFixture : ::testing::Test {
    platform::headless::Session session;
    CHostWnd host { 200, 150 };
    CPictureEx picture;
    PictureFixture()
    {
        picture.Create(L"", WS_CHILD | WS_VISIBLE, CRect(10, 10, 20, 20), &host, 100);
    }
    BOOL load(const std::string& bytes)
    {
        return picture.Load(reinterpret_cast<const BYTE*>(bytes.data()), static_cast<DWORD>(bytes.size()));
    }
    COLORREF at(int x, int y)
    {
        session.run_until_idle();
        return shown_at(picture.m_hWnd, x, y);
    }
    // "R" red, "G" green ... per pixel of a row, for a compact expectation.
    std::string row(int y, int width)
    {
        session.run_until_idle();
        std::string out;
        for (int x = 0; x < width; ++x) {
            const COLORREF c = shown_at(picture.m_hWnd, x, y);
            char letter = '?';
            const char letters[] = "KRGBYCMW";
            for (int i = 0; i < 8; ++i)
                if (c == colour_of(static_cast<GifColour>(i)))
                    letter = letters[i];
            out += letter;
        }
        return out;
    }
};

// Frames on a 12 x 6 screen: red over the top half (keep), green (restore the
// background), blue (restore what was under it), then cyan without a control
// extension at the bottom left, which only the clear at the wrap removes.
PictureGif disposal_gif()
{
    PictureGif gif;
    gif.frames = {
        { 0, 0, 12, 3, RED, 10, 1 },
        { 2, 1, 4, 3, GREEN, 20, 2 },
        { 7, 2, 4, 3, BLUE, 30, 3, true, true },
        { 0, 4, 3, 2, CYAN, 0, 0, false },
    };
    return gif;
}

TEST_F(PictureFixture, CanvasAfterEachFrameDisposalAndWrap)
{
    SteppingWait wait;
    picture.SetFrameWait(&wait);
    ASSERT_TRUE(load(disposal_gif().bytes()));
    EXPECT_EQ(picture.GetFrameTotal(), 4);
    EXPECT_EQ(picture.GetPictureSize().cx, 12);
    EXPECT_EQ(picture.GetPictureSize().cy, 6);
    CRect window;
    picture.GetWindowRect(&window);
    EXPECT_EQ(window.Width(), 12) << "the window takes the picture's size";
    EXPECT_EQ(window.Height(), 6);
    EXPECT_EQ(at(5, 5), GetSysColor(COLOR_MENU)) << "a new canvas is the menu colour";
    EXPECT_EQ(picture.GetBackgroundColor(), GetSysColor(COLOR_BTNFACE));
    picture.SetBackgroundColor(colour_of(YELLOW));
    picture.Invalidate(FALSE);
    EXPECT_EQ(row(5, 12), "YYYYYYYYYYYY");

    ASSERT_TRUE(picture.Draw());
    const char* expected[][6] = {
        { "RRRRRRRRRRRR", "RRRRRRRRRRRR", "RRRRRRRRRRRR", "YYYYYYYYYYYY", "YYYYYYYYYYYY", "YYYYYYYYYYYY" },
        { "RRRRRRRRRRRR", "RRGGGGRRRRRR", "RRGGGGRRRRRR", "YYGGGGYYYYYY", "YYYYYYYYYYYY", "YYYYYYYYYYYY" },
        // disposal 2 left the background where green was
        { "RRRRRRRRRRRR", "RRYYYYRRRRRR", "RRYYYYRBBBBR", "YYYYYYYBBBBY", "YYYYYYYBBBBY", "YYYYYYYYYYYY" },
        // disposal 3 gave back what blue covered
        { "RRRRRRRRRRRR", "RRYYYYRRRRRR", "RRYYYYRRRRRR", "YYYYYYYYYYYY", "CCCYYYYYYYYY", "CCCYYYYYYYYY" },
        // after the last frame the whole canvas went back to the background
        { "RRRRRRRRRRRR", "RRRRRRRRRRRR", "RRRRRRRRRRRR", "YYYYYYYYYYYY", "YYYYYYYYYYYY", "YYYYYYYYYYYY" },
    };
    for (std::size_t step = 0; step < std::size(expected); ++step) {
        ASSERT_TRUE(wait.reach(step + 1)) << step;
        EXPECT_TRUE(picture.IsAnimating());
        for (int y = 0; y < 6; ++y)
            EXPECT_EQ(row(y, 12), expected[step][y]) << "frame step " << step << ", row " << y;
        wait.release();
    }
    picture.Stop();
    EXPECT_FALSE(picture.IsAnimating());
    // The frames' waits: 20, 30, 0 and no control extension give 200, 300, 100, 100 ms.
    const std::vector<DWORD> asked = wait.asked();
    ASSERT_GE(asked.size(), 5u);
    EXPECT_EQ(std::vector<DWORD>(asked.begin(), asked.begin() + 5), (std::vector<DWORD> { 100, 200, 300, 100, 100 }));
}

TEST_F(PictureFixture, DelayTableThroughTheWaitHook)
{
    struct Case {
        int delay;
        bool control;
        DWORD wait_ms;
    } const cases[] = {
        { 0, true, 100 }, { 4, true, 100 }, { 5, true, 50 }, { 10, true, 100 }, { 250, true, 2500 },
        { 65535, true, 655350 }, // the longest a 16-bit delay can say, no overflow
        { 0, false, 100 },        // no control extension: a state of its own, 100 ms
    };
    PictureGif gif;
    for (const Case& c : cases) {
        PictureGifFrame f;
        f.delay = c.delay;
        f.control = c.control;
        gif.frames.push_back(f);
    }
    SteppingWait wait(std::size(cases) - 1);
    picture.SetFrameWait(&wait);
    ASSERT_TRUE(load(gif.bytes()));
    ASSERT_TRUE(picture.Draw());
    ASSERT_TRUE(wait.reach(std::size(cases)));
    picture.Stop();
    const std::vector<DWORD> asked = wait.asked();
    for (std::size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(asked[i], cases[i].wait_ms) << "delay " << cases[i].delay << (cases[i].control ? "" : ", no control");
}

TEST_F(PictureFixture, StopDrawResumesAtTheCurrentFrameAndClearForgets)
{
    PictureGif gif = disposal_gif();
    SteppingWait wait(1);
    picture.SetFrameWait(&wait);
    ASSERT_TRUE(load(gif.bytes()));
    ASSERT_TRUE(picture.Draw());
    EXPECT_TRUE(picture.Draw()) << "a second Draw while playing starts nothing new";
    ASSERT_TRUE(wait.reach(2)); // at frame 1 (200 ms)
    picture.Stop();
    EXPECT_FALSE(picture.IsAnimating());
    ASSERT_TRUE(picture.Draw());
    ASSERT_TRUE(wait.reach(3));
    EXPECT_EQ(wait.asked()[2], 200u) << "Draw after Stop goes on with frame 1";
    picture.Stop();

    picture.SetDrawRect(CRect(2, 1, 6, 4));
    picture.Invalidate(FALSE);
    EXPECT_EQ(picture.GetDrawRect().right, 6);
    EXPECT_EQ(at(0, 0), colour_of(GREEN)) << "the draw rectangle's part of the canvas at the window's origin";

    picture.Clear();
    EXPECT_FALSE(picture.HoldsGif());
    EXPECT_FALSE(picture.IsAnimated());
    EXPECT_EQ(picture.GetFrameTotal(), 0);
    EXPECT_EQ(picture.GetPictureSize().cx, 0);
    EXPECT_EQ(picture.GetBackgroundColor(), RGB(255, 255, 255));
    EXPECT_EQ(picture.GetDrawRect().right, 0);
    picture.SetBackgroundColor(RGB(1, 2, 3)); // no canvas: nothing
    EXPECT_EQ(picture.GetBackgroundColor(), RGB(255, 255, 255));
    platform::TraceCapture trace;
    EXPECT_FALSE(picture.Draw());
    EXPECT_TRUE(trace.contains("Call one of the CPictureEx::Load() member functions before calling Draw()"));
}

TEST_F(PictureFixture, StillPicturesAreDrawnOnce)
{
    // One image: stretched over the screen it claims, no thread.
    PictureGif one;
    one.width = 4;
    one.height = 2;
    one.frames = { { 0, 0, 4, 2, MAGENTA } };
    ASSERT_TRUE(load(one.bytes()));
    EXPECT_TRUE(picture.HoldsGif());
    EXPECT_FALSE(picture.IsAnimated());
    EXPECT_EQ(picture.GetFrameTotal(), 0);
    EXPECT_TRUE(picture.Draw());
    EXPECT_FALSE(picture.IsAnimating());
    EXPECT_EQ(at(3, 1), colour_of(MAGENTA));

    // A 96-pixel-wide BMP is 2540 hundredths of a millimetre wide, 96 pixels again on the screen.
    auto bitmap = platform::Bitmap::create(96, 10, 24);
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 96; ++x)
            bitmap->row(y)[x] = x < 48 ? 0x102030 : 0x405060;
    const auto bmp = platform::BmpFile::encode(*bitmap, 24);
    ASSERT_TRUE(picture.Load(bmp.data(), static_cast<DWORD>(bmp.size())));
    EXPECT_FALSE(picture.HoldsGif());
    EXPECT_EQ(picture.GetPictureSize().cx, 96);
    EXPECT_EQ(picture.GetPictureSize().cy, 10);
    EXPECT_TRUE(picture.Draw());
    EXPECT_EQ(at(10, 5), RGB(0x10, 0x20, 0x30));
    EXPECT_EQ(at(90, 5), RGB(0x40, 0x50, 0x60));

    if (!have_program("convert"))
        GTEST_SKIP() << "ImageMagick convert is missing";
    TempDir dir;
    const auto jpeg = dir.path() / "green.jpg";
    std::string output;
    ASSERT_EQ(run_program({ "convert", "-size", "40x20", "xc:#20C040", jpeg.string() }, &output), 0) << output;
    ASSERT_TRUE(picture.Load(platform::from_utf8(jpeg.string()).c_str()));
    EXPECT_EQ(picture.GetPictureSize().cx, 40);
    EXPECT_TRUE(picture.Draw());
    const COLORREF c = at(20, 10);
    EXPECT_NEAR(GetRValue(c), 0x20, 4);
    EXPECT_NEAR(GetGValue(c), 0xC0, 4);
    EXPECT_NEAR(GetBValue(c), 0x40, 4);
}

TEST_F(PictureFixture, ResourceAndFileLoadsAndTheirTraces)
{
    InstallProgramResources();
    ASSERT_TRUE(picture.Load(MAKEINTRESOURCE(327), L"GIF"));
    EXPECT_TRUE(picture.IsAnimated());
    EXPECT_EQ(picture.GetFrameTotal(), 12);
    EXPECT_EQ(picture.GetPictureSize().cx, 100);
    EXPECT_EQ(picture.GetPictureSize().cy, 100);

    struct Case {
        const char* what;
        std::function<BOOL()> load;
        const char* trace;
    } const cases[] = {
        { "missing resource", [&] { return picture.Load(MAKEINTRESOURCE(999), L"GIF"); },
            "Load (resource): Error loading resource #999\n" },
        { "wrong type", [&] { return picture.Load(MAKEINTRESOURCE(327), L"PNG"); },
            "Load (resource): Error loading resource #327\n" },
        { "missing file", [&] { return picture.Load(L"/nonexistent/busy.gif"); },
            "Load (file): Error opening file /nonexistent/busy.gif\n" },
        { "a folder", [&] { return picture.Load(L"/"); }, "Load (file): " },
        { "null data", [&] { return picture.Load(nullptr, 10); }, "Load: Error locking memory\n" },
    };
    for (const Case& c : cases) {
        platform::TraceCapture trace;
        EXPECT_FALSE(c.load()) << c.what;
        EXPECT_TRUE(trace.contains(c.trace)) << c.what << ": " << trace.text();
    }
}

TEST_F(PictureFixture, DamagedGifsNeverFault)
{
    const std::string good = disposal_gif().bytes();
    auto with = [](std::string bytes, std::size_t at, std::string value) { return bytes.replace(at, value.size(), value); };
    PictureGif plain = disposal_gif();
    plain.frames[1].plain_text = true;
    PictureGif outside = disposal_gif();
    outside.frames[2].left = 10; // half off the screen, clipped
    outside.frames[2].top = 60000;
    PictureGif none;
    none.frames.clear();
    struct Case {
        const char* what;
        std::string bytes;
        BOOL loads;
        int frames;
    } const cases[] = {
        { "no image", none.bytes(), FALSE, 0 },
        { "screen of 0 x 6", with(good, 6, std::string("\0\0", 2)), FALSE, 0 },
        { "screen 16385 wide", with(good, 6, "\x01\x40"), FALSE, 0 },
        { "screen 16384 x 8192 (2^27 pixels)", with(with(good, 6, std::string("\x00\x40", 2)), 8, std::string("\x00\x20", 2)),
            FALSE, 0 },
        { "global table past the end", good.substr(0, 20), FALSE, 0 },
        { "last sub-block running past the end", good.substr(0, good.size() - 3), TRUE, 3 },
        { "plain-text frame left out", plain.bytes(), TRUE, 3 },
        { "frames outside the screen are clipped", outside.bytes(), TRUE, 4 },
        { "no trailer", good.substr(0, good.size() - 1), TRUE, 4 },
    };
    SteppingWait wait(3);
    picture.SetFrameWait(&wait);
    for (const Case& c : cases) {
        EXPECT_EQ(load(c.bytes), c.loads) << c.what;
        EXPECT_EQ(picture.GetFrameTotal(), c.frames) << c.what;
        if (c.loads) {
            EXPECT_TRUE(picture.Draw()) << c.what;
            session.run_until_idle();
            picture.Stop();
        }
    }
    // Every prefix loads or is refused, without a fault (ASan, UBSan).
    for (std::size_t n = 0; n <= good.size(); ++n) {
        const BOOL loaded = picture.Load(reinterpret_cast<const BYTE*>(good.data()), static_cast<DWORD>(n));
        EXPECT_EQ(loaded, picture.GetPictureSize().cx == 12) << n;
    }
    EXPECT_EQ(picture.GetFrameTotal(), 4);
}

// Real threads: the UI thread paints in a loop while a 12-frame GIF animates,
// and stops, draws, clears, loads and destroys at random moments.
TEST(PictureStress, StopAlwaysReturnsPromptly)
{
    platform::headless::Session session;
    InstallProgramResources();
    PictureGif slow; // 10-second delays: Stop must cut them short
    slow.width = slow.height = 100;
    for (int i = 0; i < 12; ++i)
        slow.frames.push_back({ (i % 4) * 25, (i / 4) * 30, 25, 30, static_cast<std::uint8_t>(1 + i % 7), 1000, 1 + i % 3 });
    const std::string slow_bytes = slow.bytes();
    CHostWnd host(200, 200);
    auto picture = std::make_unique<CPictureEx>();
    auto create = [&] { picture->Create(L"", WS_CHILD | WS_VISIBLE, CRect(0, 0, 100, 100), &host, 1); };
    create();
    std::mt19937 random(20);
    const auto start = std::chrono::steady_clock::now();
    double longest_stop_ms = 0;
    int operations = 0, stops = 0, slow_stops = 0;
    while (std::chrono::steady_clock::now() - start < 2s) {
        ++operations;
        switch (random() % 8) {
        case 0: {
            const auto before = std::chrono::steady_clock::now();
            picture->Stop();
            const double took = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - before).count();
            longest_stop_ms = std::max(longest_stop_ms, took);
            ++stops;
            slow_stops += took > 200.0;
            break;
        }
        case 1:
            picture->Draw();
            break;
        case 2:
            picture->Clear();
            break;
        case 3:
            if (random() % 2)
                picture->Load(MAKEINTRESOURCE(327), L"GIF");
            else
                picture->Load(reinterpret_cast<const BYTE*>(slow_bytes.data()), static_cast<DWORD>(slow_bytes.size()));
            picture->Draw();
            break;
        case 4:
            if (random() % 4 == 0) {
                picture->DestroyWindow();
                picture = std::make_unique<CPictureEx>();
                create();
            }
            break;
        default:
            picture->SetBackgroundColor(RGB(random() % 256, 0, 0));
            picture->RedrawWindow(nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
            session.run_until_idle();
            break;
        }
    }
    picture->Draw();
    picture.reset(); // the destructor stops a running animation
    EXPECT_GT(operations, 100);
    // Each Stop lasts one render at most, never a frame's 10 s delay. A busy
    // machine (CI shares its cores) may hold a thread off the processor for
    // a moment, so the bound is 200 ms for nearly all and 1 s for any.
    EXPECT_LE(slow_stops, std::max(2, stops / 20)) << "of " << stops;
    EXPECT_LE(longest_stop_ms, 1000.0);
}

} // namespace
