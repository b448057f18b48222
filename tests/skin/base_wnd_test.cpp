#include "platform/base/text.h"
#include "platform/base/trace.h"
#include "platform/framework/main_view.h"
#include "platform/image/resources.h"
#include "platform/system/profile.h"
#include "skin/BaseWnd.h"
#include "skin/ButtonEx.h"
#include "skin/Color.h"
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
    std::vector<std::pair<UINT, std::wstring>> opened;
    CViewWnd() { CreateEx(0, nullptr, L"view", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr); }

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override
    {
        if (message == WM_OPEN_FOLDER || message == WM_OPEN_RECFILE) {
            opened.emplace_back(message, reinterpret_cast<const wchar_t*>(lParam));
            return 0;
        }
        return CWnd::WindowProc(message, wParam, lParam);
    }
};

TEST(BaseWnd, DropsReachTheViewInOrderWithMissingPathsSkipped)
{
    rovana::test::TempDir dir;
    std::filesystem::create_directory(dir.path() / "folder");
    rovana::test::write_file(dir.path() / "a.mp4", "a");
    const std::string odd_name = "b\xFF\xFE.mp4"; // not UTF-8: passed on as the native name
    rovana::test::write_file(dir.path() / odd_name, "b");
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
        ASSERT_TRUE(drop_files({ 20, 20 }, dropped));
        session.run_until_idle();
        g_hMainView = nullptr;
        if (!with_view) {
            EXPECT_TRUE(view.opened.empty());
            continue;
        }
        ASSERT_EQ(view.opened.size(), 3u);
        EXPECT_EQ(view.opened[0], std::make_pair(WM_OPEN_FOLDER, dropped[0]));
        EXPECT_EQ(view.opened[1], std::make_pair(WM_OPEN_RECFILE, dropped[2]));
        EXPECT_EQ(view.opened[2], std::make_pair(WM_OPEN_RECFILE, dropped[3]));
    }
}

TEST(BaseWnd, EnterAndEscapeAreSwallowed)
{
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
    const COLORREF default_base = CColor::HLSToRGB(217, 105, 200);
    EXPECT_EQ(CBaseWnd::GetSystemColor(0), default_base);
    EXPECT_EQ(CBaseWnd::GetSystemColor(2), RGB(255, 0, 255));
    EXPECT_EQ(CBaseWnd::GetSystemColor(3), RGB(145, 182, 127));
    EXPECT_EQ(CBaseWnd::GetSystemColor(7), 0u);

    Session session;
    CHostWnd host;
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
    SetRegistryKey(L"Rovana");
    SetProfileName(L"SkinControlsTest");
    CBaseWnd::SetSystemColor(0, RGB(1, 2, 3));
    EXPECT_EQ(CBaseWnd::GetSystemColor(0), RGB(1, 2, 3));
    EXPECT_EQ(first.refreshes + second.refreshes + third.refreshes, 3);
    WriteProfileString(L"Settings\\SystemColor", nullptr, nullptr);
    EXPECT_EQ(CBaseWnd::GetSystemColor(0), default_base);

    CWnd* one[] = { &first };
    EXPECT_TRUE(CBaseWnd::SetZOrder(one, 1));
    CWnd* stack[] = { &third, &first, &second };
    EXPECT_TRUE(CBaseWnd::SetZOrder(stack, 3));
    EXPECT_EQ(::GetWindow(third.m_hWnd, GW_HWNDNEXT), first.m_hWnd);
    EXPECT_EQ(::GetWindow(first.m_hWnd, GW_HWNDNEXT), second.m_hWnd);
    const auto& controls = CBaseWnd::GetControls();
    EXPECT_EQ(std::count(controls.begin(), controls.end(), &second), 1);
}

TEST(BaseWnd, BitmapsByIdFromTheCompiledInTable)
{
    rovana::test::skin_store(); // installs the program's pictures
    if (!CBaseWnd::GetResourceHandle())
        CBaseWnd::SetResourceHandle(AfxGetResourceHandle());
    CStaticEx control;
    platform::TraceCapture trace;
    HBITMAP picture = control.LoadBitmap(314);
    ASSERT_NE(picture, nullptr);
    const auto file = rovana::test::read_bmp24(rovana::test::read_file(std::filesystem::path(ROVANA_PROGRAM_RESOURCES) / "bitmap_314.bmp"));
    ASSERT_TRUE(file);
    BITMAP info;
    GetObject(picture, sizeof info, &info);
    EXPECT_EQ(info.bmWidth, 200);
    EXPECT_EQ(info.bmHeight, 83);
    CDC dc;
    dc.CreateCompatibleDC(nullptr);
    HGDIOBJ old = ::SelectObject(dc, picture);
    for (auto [x, y] : { std::pair { 0, 0 }, std::pair { 100, 40 }, std::pair { 199, 82 } })
        EXPECT_EQ(dc.GetPixel(x, y), file->at(x, y)) << x << "," << y;
    ::SelectObject(dc, old);
    DeleteObject(picture);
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
        child.CreateEx(0, L"StaticEx", L"", WS_CHILD | WS_VISIBLE, CRect(10, 10, 60, 60), &panel, 77);
        if (installed)
            platform::set_tooltip_text_source([](UINT id) { return id == 512 ? std::wstring(L"Open a folder") : L""; });
        const UINT pairs[] = { 77, 512 };
        panel.AddToolTips(pairs, 2);
        mouse_move({ 20, 20 });
        session.run_until_idle();
        session.advance(TOOLTIP_INITIAL_DELAY_MS + 10);
        ASSERT_NE(panel.GetToolTip(), nullptr);
        EXPECT_EQ(panel.GetToolTip()->GetShownText(), installed ? L"Open a folder" : L"");
        platform::set_tooltip_text_source(nullptr);
    }
}

} // namespace
