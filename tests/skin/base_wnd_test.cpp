/*
 * Tests the base skinned window through its shared behaviour: dropped paths forwarded to the main
 * view, a kept face that must follow every state change, key swallowing, the shared base colours,
 * z-ordering and the control list, bitmaps loaded by id, and tool tips looked up by string id.
 * Each test builds its own headless session and host window, runs the message queue until idle
 * after each input, and reads the result back as messages or pixels. Several tests set
 * process-wide state such as `g_hMainView` or the tool-tip text source, and clear it again before
 * they end.
 */
#include "platform/base/text.h"
#include "platform/base/trace.h"
#include "platform/framework/main_view.h"
#include "platform/image/resources.h"
#include "platform/system/profile.h"
#include "skin/BaseWnd.h"
#include "skin/ButtonEx.h"
#include "skin/Color.h"
#include "skin/Skinning.h"
#include "skin/SliderCtrlEx.h"
#include "skin/StaticEx.h"
#include "tests/skin/bmp_probe.h"
#include "tests/skin/skin_fixture.h"
#include "tests/support/fixtures.h"

#include <gtest/gtest.h>

namespace {

using namespace platform::headless;
using rovana::test::CHostWnd;

// The main view's stand-in: records the paths it is sent.
class CViewWnd : public CWnd {
public:
    // Each path sent, paired with its message, in the order the messages arrived.
    std::vector<std::pair<UINT, std::wstring>> opened;
    CViewWnd() { CreateEx(0, nullptr, L"view", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr); }

protected:
    // Both open messages are answered here and not passed on. `emplace_back` builds a
    // `std::wstring` from the pointer, so the path text is copied while the message is being
    // handled.
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override
    {
        if (message == WM_OPEN_FOLDER || message == WM_OPEN_RECFILE) {
            opened.emplace_back(message, reinterpret_cast<const wchar_t*>(lParam));
            return 0;
        }
        return CWnd::WindowProc(message, wParam, lParam);
    }
};

// Four paths are dropped on a button: a folder, a file that was never written, a plain file and a
// file with a non-UTF-8 name. Only the three that exist should reach the view, in drop order. When
// there is no view, none of them should arrive.
TEST(BaseWnd, DropsReachTheViewInOrderWithMissingPathsSkipped)
{
    rovana::test::TempDir dir;
    std::filesystem::create_directory(dir.path() / "folder");
    rovana::test::write_file(dir.path() / "a.mp4", "a");
    const std::string odd_name = "b\xFF\xFE.mp4"; // not UTF-8: passed on as the native name
    rovana::test::write_file(dir.path() / odd_name, "b");
    // Builds the full path as a wide string from the temporary directory's UTF-8 path.
    const auto wide = [&](const std::string& name) { return platform::from_utf8((dir.path() / name).string()); };
    const std::vector<std::wstring> dropped = { wide("folder"), wide("gone.mp4"), wide("a.mp4"), wide(odd_name) };

    for (bool with_view : { true, false }) {
        SCOPED_TRACE(with_view ? "with a view" : "before the view exists");
        Session session;
        CHostWnd host;
        CViewWnd view;
        g_hMainView = with_view ? view.m_hWnd : nullptr;
        CButtonEx button;
        button.Create(&host, CRect(10, 10, 50, 50), 1, SKIN_CONTROL_STYLE);
        // The point (20, 20) lies inside the button's rectangle, which runs from 10 to 50.
        ASSERT_TRUE(drop_files({ 20, 20 }, dropped));
        session.run_until_idle();
        g_hMainView = nullptr;
        if (!with_view) {
            EXPECT_TRUE(view.opened.empty());
            continue;
        }
        // `dropped[1]` ("gone.mp4") does not exist on disk, so three of the four arrive.
        ASSERT_EQ(view.opened.size(), 3u);
        EXPECT_EQ(view.opened[0], std::make_pair(WM_OPEN_FOLDER, dropped[0]));
        EXPECT_EQ(view.opened[1], std::make_pair(WM_OPEN_RECFILE, dropped[2]));
        EXPECT_EQ(view.opened[2], std::make_pair(WM_OPEN_RECFILE, dropped[3]));
    }
}

// A control that can be told to draw its face anew, whatever its key says.
template <class T>
class Redrawn : public T {
public:
    // `FaceChanged` marks the kept face as stale whatever the control's state says.
    // `Invalidate(FALSE)` then asks for a repaint without erasing the background, so the next
    // paint builds the face from scratch.
    void DrawAgain()
    {
        this->FaceChanged();
        this->Invalidate(FALSE);
    }
};

// Plain bitmaps of one colour each, the controls' own to change.
struct SolidBitmaps {
    // Five handles, enough for the button's four bitmap slots and the background's three.
    HBITMAP bitmaps[5] {};
    SolidBitmaps(int width, int height, COLORREF colour)
    {
        for (HBITMAP& b : bitmaps)
            b = CreateCompatibleBitmap(nullptr, width, height);
        paint(colour);
    }
    // Fills each bitmap in place. The handles stay the same, so a control holding them shows no
    // change until it is told to refresh.
    void paint(COLORREF colour)
    {
        for (HBITMAP b : bitmaps) {
            BITMAP info {};
            // Reads the bitmap's size so the fill covers all of it.
            GetObject(b, sizeof info, &info);
            CDC dc;
            dc.CreateCompatibleDC(nullptr);
            // A GDI bitmap can be selected into only one DC at a time, so the old object is
            // selected back in once the fill is done.
            HGDIOBJ old = ::SelectObject(dc, b);
            dc.FillSolidRect(0, 0, info.bmWidth, info.bmHeight, colour);
            ::SelectObject(dc, old);
        }
    }
    ~SolidBitmaps()
    {
        for (HBITMAP b : bitmaps)
            DeleteObject(b);
    }
};

// A panel as the windows build one: a kept three-part background with a
// transparent button, a transparent slider and a text label over it.
struct PanelRig {
    // The session is declared first, so it is constructed before any window and destroyed after
    // them.
    Session session;
    CHostWnd host { 300, 120 };
    Redrawn<CStaticEx> background;
    Redrawn<CButtonEx> button;
    Redrawn<CSliderCtrlEx> slider;
    Redrawn<CStaticEx> label;
    SolidBitmaps own { 32, 32, RGB(200, 0, 0) };
    PanelRig()
    {
        ResStorage& store = rovana::test::skin_store();
        // The background keeps its drawn bitmap and is painted in three parts. It is then
        // stretched over the whole 300 x 120 host.
        SkinControl(store, 0x1000001A, RECT {}, &host, background, 1, BWF_CACHEBITMAP | SXF_THREEPART);
        background.MoveWindow(0, 0, 300, 120);
        // The button and the slider are transparent and are given the background's window to draw
        // what lies under them.
        SkinControl(store, 0x1000000C, RECT {}, &host, button, 2, BWF_TRANSPARENT | BXF_REGION | BWF_HOVER, background.m_hWnd);
        button.MoveWindow(10, 10, 32, 32);
        SkinControl(store, 0x10000005, RECT {}, &host, slider, 3, BWF_TRANSPARENT, background.m_hWnd);
        slider.MoveWindow(10, 60, 180, 14);
        // Starts the slider at 30 so that the later `SetPos(70)` case changes something.
        slider.SetPos(30);
        SkinControl(store, 0x1000005D, RECT {}, &host, label, 4, SXF_TEXT);
        label.MoveWindow(100, 10, 90, 32);
        label.SetWindowText(L"Play 00:12");
        // Putting the background at the bottom of the z-order keeps the other three children above
        // it.
        rovana::test::to_bottom(background.m_hWnd);
        session.run_until_idle();
    }
    // Twice: the controls paint before the background below them, so a
    // new background reaches them on the second pass (as it always did).
    std::vector<std::uint32_t> repainted()
    {
        for (int pass = 0; pass < 2; ++pass)
            host.RedrawWindow(nullptr, nullptr, RDW_INVALIDATE | RDW_ALLCHILDREN | RDW_UPDATENOW);
        // The whole host client area, read back after the second pass.
        return capture_window(host.m_hWnd).pixels;
    }
    // The thumb rectangle is relative to the slider. Adding the slider's placement (10, 60) gives
    // the thumb's centre in the host's client coordinates.
    POINT thumb() const
    {
        const CRect t = slider.GetThumbRect();
        return { 10 + t.CenterPoint().x, 60 + t.CenterPoint().y };
    }
};

// A control keeps its face between paints: every change of what it shows
// must reach the next paint, which then equals a face drawn anew.
TEST(BaseWnd, EveryStateChangeReachesTheNextPaint)
{
    // `prepare` sets up the state that the "before" picture is taken in. `change` is the single
    // change under test.
    struct Case {
        const char* name;
        void (*prepare)(PanelRig&);
        void (*change)(PanelRig&);
    };
    auto none = [](PanelRig&) {};
    // The point (26, 26) is the centre of the 32 x 32 button placed at (10, 10).
    auto hover = [](PanelRig&) { mouse_move({ 26, 26 }); };
    const Case cases[] = {
        { "hover", none, hover },
        { "leave", hover, [](PanelRig&) { mouse_move({ 250, 100 }); } },
        { "press", hover, [](PanelRig&) { mouse_down(Button::left, { 26, 26 }); } },
        { "release",
            [](PanelRig&) {
                // The button is hovered and then pressed before the picture is taken, so the
                // change tested is only the release.
                mouse_move({ 26, 26 });
                mouse_down(Button::left, { 26, 26 });
            },
            [](PanelRig&) { mouse_up(Button::left, { 26, 26 }); } },
        { "checked", [](PanelRig& r) { r.button.ModifyFlags(0, BXF_CHECKBOX); }, [](PanelRig& r) { r.button.SetCheck(TRUE); } },
        { "disabled", none, [](PanelRig& r) { r.button.EnableWindow(FALSE); } },
        { "enabled", [](PanelRig& r) { r.button.EnableWindow(FALSE); }, [](PanelRig& r) { r.button.EnableWindow(TRUE); } },
        { "moved", none, [](PanelRig& r) { r.button.MoveWindow(230, 70, 32, 32); } },
        { "moved over another part of the background", none, [](PanelRig& r) { r.slider.MoveWindow(110, 90, 180, 14); } },
        { "no longer transparent", none, [](PanelRig& r) { r.slider.ModifyFlags(BWF_TRANSPARENT, 0); } },
        { "new bitmaps", none,
            [](PanelRig& r) {
                // The rig's own bitmaps are solid red, so swapping them in always changes the
                // picture.
                auto* b = r.own.bitmaps;
                r.button.SetBitmaps(b[0], b[1], b[2], b[3], nullptr, CLR_SKIN_KEY, CRect());
            } },
        { "bitmaps recoloured in place, then refreshed",
            [](PanelRig& r) {
                auto* b = r.own.bitmaps;
                r.button.SetBitmaps(b[0], b[1], b[2], b[3], nullptr, CLR_SKIN_KEY, CRect());
            },
            [](PanelRig& r) {
                // The bitmaps are recoloured in place, and `Refresh` is the only notice the button
                // gets of it.
                r.own.paint(RGB(0, 0, 200));
                r.button.Refresh();
            } },
        { "label text", none, [](PanelRig& r) { r.label.SetWindowText(L"Stop 00:00"); } },
        { "label text style", none,
            [](PanelRig& r) { r.label.SetTextStyle(120, L"Arial", RGB(255, 255, 0), DT_LEFT | DT_TOP | DT_SINGLELINE); } },
        { "label resized", none, [](PanelRig& r) { r.label.MoveWindow(100, 10, 60, 32); } },
        { "slider position", none, [](PanelRig& r) { r.slider.SetPos(70); } },
        { "slider range", none, [](PanelRig& r) { r.slider.SetRange(0, 50); } },
        { "slider margins", none, [](PanelRig& r) { r.slider.SetMargins(CRect(1, 0, 1, 0), CRect(10, 0, 10, 0)); } },
        { "slider thumb hover", none, [](PanelRig& r) { mouse_move(r.thumb()); } },
        { "background's bitmaps replaced", none,
            [](PanelRig& r) { r.background.SetBitmaps(r.own.bitmaps[0], r.own.bitmaps[1], r.own.bitmaps[2]); } },
        { "background recoloured in place, then refreshed",
            [](PanelRig& r) { r.background.SetBitmaps(r.own.bitmaps[0], r.own.bitmaps[1], r.own.bitmaps[2]); },
            [](PanelRig& r) {
                // The background has the same handles it already holds, repainted blue, so only
                // `Refresh` can bring the new pixels in.
                r.own.paint(RGB(0, 0, 200));
                r.background.Refresh();
            } },
    };
    // Each case gets a fresh rig, so no state carries over from one case to the next.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PanelRig rig;
        c.prepare(rig);
        rig.session.run_until_idle();
        // Taken after `prepare` has settled, so the comparison isolates `change`.
        const auto before = rig.repainted();
        c.change(rig);
        rig.session.run_until_idle();
        const auto after = rig.repainted();
        EXPECT_NE(after, before) << "the change shows";
        // Forcing all four faces to be drawn anew must give the same pixels as the kept faces. If
        // any kept face had missed the change, the two pictures would differ.
        rig.background.DrawAgain();
        rig.button.DrawAgain();
        rig.slider.DrawAgain();
        rig.label.DrawAgain();
        EXPECT_EQ(rig.repainted(), after) << "as faces drawn anew show it";
    }
}

// Only a key-down of Return or Escape is swallowed. Another key, or a key-up of Return, passes
// through.
TEST(BaseWnd, EnterAndEscapeAreSwallowed)
{
    // The button is never created. `PreTranslateMessage` is called here on a window object with no
    // window behind it.
    CButtonEx button;
    struct Case {
        UINT message;
        WPARAM key;
        BOOL swallowed;
    };
    for (const Case& c : { Case { WM_KEYDOWN, VK_RETURN, TRUE }, Case { WM_KEYDOWN, VK_ESCAPE, TRUE },
             Case { WM_KEYDOWN, 'A', FALSE }, Case { WM_KEYUP, VK_RETURN, FALSE } }) {
        MSG msg {};
        msg.message = c.message;
        msg.wParam = c.key;
        EXPECT_EQ(button.PreTranslateMessage(&msg), c.swallowed) << c.key;
    }
}

TEST(BaseWnd, BaseColourZOrderAndTheControlList)
{
    // The default base colour, given in hue, lightness and saturation.
    const COLORREF default_base = CColor::HLSToRGB(217, 105, 200);
    EXPECT_EQ(CBaseWnd::GetSystemColor(0), default_base);
    EXPECT_EQ(CBaseWnd::GetSystemColor(2), RGB(255, 0, 255));
    EXPECT_EQ(CBaseWnd::GetSystemColor(3), RGB(145, 182, 127));
    // Index 7 reads as 0.
    EXPECT_EQ(CBaseWnd::GetSystemColor(7), 0u);

    Session session;
    CHostWnd host;
    // Counts the calls to `Refresh` so the test can see which controls a colour change reached.
    struct CCounting : CStaticEx {
        int refreshes = 0;
        void Refresh() override
        {
            ++refreshes;
            CStaticEx::Refresh();
        }
    };
    CCounting first, second, third;
    for (CCounting* c : { &first, &second, &third })
        c->Create(&host, CRect(0, 0, 10, 10), 1, SKIN_CONTROL_STYLE);
    // Points profile reads and writes at a test profile, so setting a colour does not touch the
    // program's own settings.
    SetRegistryKey(L"Rovana");
    SetProfileName(L"SkinControlsTest");
    CBaseWnd::SetSystemColor(0, RGB(1, 2, 3));
    EXPECT_EQ(CBaseWnd::GetSystemColor(0), RGB(1, 2, 3));
    // Only these three controls exist, and their refreshes must add up to three.
    EXPECT_EQ(first.refreshes + second.refreshes + third.refreshes, 3);
    // A null key name deletes the whole profile section, after which index 0 reads as the default
    // again.
    WriteProfileString(L"Settings\\SystemColor", nullptr, nullptr);
    EXPECT_EQ(CBaseWnd::GetSystemColor(0), default_base);

    CWnd* one[] = { &first };
    // A single window is a valid stack.
    EXPECT_TRUE(CBaseWnd::SetZOrder(one, 1));
    CWnd* stack[] = { &third, &first, &second };
    // The array runs from the top down: `third` above `first`, and `first` above `second`.
    // `GW_HWNDNEXT` gives the window just below.
    EXPECT_TRUE(CBaseWnd::SetZOrder(stack, 3));
    EXPECT_EQ(::GetWindow(third.m_hWnd, GW_HWNDNEXT), first.m_hWnd);
    EXPECT_EQ(::GetWindow(first.m_hWnd, GW_HWNDNEXT), second.m_hWnd);
    const auto& controls = CBaseWnd::GetControls();
    // Each live control appears in the shared list exactly once.
    EXPECT_EQ(std::count(controls.begin(), controls.end(), &second), 1);
}

TEST(BaseWnd, BitmapsByIdFromTheCompiledInTable)
{
    rovana::test::skin_store(); // installs the program's pictures
    // Sets the resource handle only if it is unset, so a handle already installed is left as it
    // was.
    if (!CBaseWnd::GetResourceHandle())
        CBaseWnd::SetResourceHandle(AfxGetResourceHandle());
    CStaticEx control;
    // Captures trace output so the failure message for a missing id can be checked.
    platform::TraceCapture trace;
    HBITMAP picture = control.LoadBitmap(314);
    ASSERT_NE(picture, nullptr);
    // Reads the same picture from disk with the independent BMP reader, as the reference to
    // compare against.
    const auto file = rovana::test::read_bmp24(rovana::test::read_file(std::filesystem::path(ROVANA_PROGRAM_RESOURCES) / "bitmap_314.bmp"));
    ASSERT_TRUE(file);
    BITMAP info;
    GetObject(picture, sizeof info, &info);
    EXPECT_EQ(info.bmWidth, 200);
    EXPECT_EQ(info.bmHeight, 83);
    CDC dc;
    dc.CreateCompatibleDC(nullptr);
    HGDIOBJ old = ::SelectObject(dc, picture);
    // Compares the top-left corner, a point near the middle and the bottom-right corner of the 200
    // x 83 picture.
    for (auto [x, y] : { std::pair { 0, 0 }, std::pair { 100, 40 }, std::pair { 199, 82 } })
        EXPECT_EQ(dc.GetPixel(x, y), file->at(x, y)) << x << "," << y;
    ::SelectObject(dc, old);
    DeleteObject(picture);
    // An id with no picture gives null and writes a trace line naming the id.
    EXPECT_EQ(control.LoadBitmap(9999), nullptr);
    EXPECT_TRUE(trace.contains("Fail LoadImage:9999"));
}

TEST(BaseWnd, ToolTipsByStringId)
{
    for (bool installed : { true, false }) {
        Session session;
        CHostWnd host;
        CStaticEx panel;
        panel.Create(&host, CRect(0, 0, 200, 100), 1, SKIN_CONTROL_STYLE);
        CStaticEx child;
        // The child has id 77 and covers (10, 10) to (60, 60) of the panel, so the move to (20,
        // 20) lands on it.
        child.CreateEx(0, L"StaticEx", L"", WS_CHILD | WS_VISIBLE, CRect(10, 10, 60, 60), &panel, 77);
        if (installed)
            platform::set_tooltip_text_source([](UINT id) { return id == 512 ? std::wstring(L"Open a folder") : L""; });
        // Pairs control id 77 with string id 512.
        const UINT pairs[] = { 77, 512 };
        panel.AddToolTips(pairs, 2);
        mouse_move({ 20, 20 });
        session.run_until_idle();
        // Waits just past the initial tool-tip delay so the tip is showing.
        session.advance(TOOLTIP_INITIAL_DELAY_MS + 10);
        ASSERT_NE(panel.GetToolTip(), nullptr);
        // With no text source installed, the tip text is empty.
        EXPECT_EQ(panel.GetToolTip()->GetShownText(), installed ? L"Open a folder" : L"");
        // The text source is process-wide, so it is cleared after each pass.
        platform::set_tooltip_text_source(nullptr);
    }
}

} // namespace
