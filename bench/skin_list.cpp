// The skinned playlist's paint cost, headless, each figure next to its floor
// from the same run:
//  - the median full repaint of a 600 x 400 list (10,000 rows, 6 columns,
//    header and both bitmap bars) against the floor of the same visible cell
//    texts drawn with DrawText into a bitmap, copied to the list, plus one
//    raw BitBlt each of the header and bar areas (target: within 2x);
//  - the same repaint with 100 and with 100,000 rows (target: within 1.2x of
//    each other: only the visible rows are drawn).
// ROVANA_BENCH_SMOKE=1: small lists and one repetition (CI checks it runs).
#include "bench/skin_package.h"
#include "bench/smoke.h"
#include "bench/table.h"
#include "bench/timing.h"
#include "platform/base/text.h"
#include "platform/testing/headless.h"
#include "platform/window/window_dc.h"
#include "skin/ResStorage.h"
#include "skin/SkinListCtrl.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

namespace {

constexpr DWORD LIST = 0x10000006;
constexpr int WIDTH = 600, HEIGHT = 400, COLUMNS = 6, COLUMN_WIDTH = 110;

struct NoRowPlaying final : PlayingRowSource {
    int GetPlayingRow() const override { return 7; }
};

struct Figures {
    double repaint = 0;
    double floor = 0;
};

// One playlist of `rows` in its own session: the repaint, and its floor.
Figures measure(ResStorage& store, int rows, int repetitions)
{
    platform::headless::Session session;
    CWnd host;
    host.CreateEx(0, nullptr, L"playlist", WS_POPUP | WS_VISIBLE, 0, 0, WIDTH, HEIGHT, nullptr, nullptr);
    NoRowPlaying playing;
    CSkinListCtrl list;
    for (int c = 0; c < COLUMNS; ++c)
        list.InsertColumn(c, platform::format(L"열 Column %d", c).c_str(), LVCFMT_LEFT, COLUMN_WIDTH);
    for (int i = 0; i < rows; ++i) {
        list.InsertItem(i, platform::format(L"2026-12-13 %02d:%02d", i / 60 % 24, i % 60).c_str());
        for (int c = 1; c < COLUMNS; ++c)
            list.SetItemText(i, c, c % 2 ? L"상시 녹화 Normal" : L"REC_20261213_081502_F.avi");
    }
    list.Create(WS_CHILD | WS_VISIBLE | LVS_REPORT, CRect(0, 0, WIDTH, HEIGHT), &host, 1066);
    list.SetExtendedStyle(LVS_EX_FULLROWSELECT);
    list.Init(&playing);
    list.SetBitmaps(store.GetBitmaps(LIST));
    for (int row : { 3, 4 })
        list.SetItemSelected(row, TRUE);
    platform::run_until_idle();

    Figures figures;
    figures.repaint = bench::median_ms(repetitions, [&] {
        host.RedrawWindow(nullptr, nullptr, RDW_INVALIDATE | RDW_ALLCHILDREN | RDW_UPDATENOW);
    });

    // The floor: what any list must do to show the same picture.
    CRect client;
    list.GetClientRect(&client);
    const int top = list.GetTopIndex();
    const int visible = std::min(rows - top, (client.Height() - platform::kListHeaderHeight) / platform::kListRowHeight + 1);
    std::vector<std::wstring> texts;
    for (int r = 0; r < visible; ++r)
        for (int c = 0; c < COLUMNS; ++c)
            texts.push_back(list.GetItemText(top + r, c));
    HWND windows[4] = { list.m_hWnd, list.GetSkinHeader().m_hWnd, list.GetVerticalBar().m_hWnd, list.GetHorizontalBar().m_hWnd };
    HDC dcs[4];
    CRect areas[4];
    for (int i = 0; i < 4; ++i) {
        dcs[i] = ::GetDC(windows[i]);
        ::GetClientRect(windows[i], &areas[i]);
    }
    HDC memory = CreateCompatibleDC(nullptr);
    HBITMAP bitmap = CreateCompatibleBitmap(memory, WIDTH, HEIGHT);
    HGDIOBJ old_bitmap = SelectObject(memory, bitmap);
    HGDIOBJ old_font = SelectObject(memory, reinterpret_cast<HFONT>(list.SendMessage(WM_GETFONT)));
    SetBkMode(memory, TRANSPARENT);
    figures.floor = bench::median_ms(repetitions, [&] {
        FillSolidRect(memory, &areas[0], CSkinListCtrl::BACKGROUND);
        std::size_t i = 0;
        for (int r = 0; r < visible; ++r) {
            const int y = platform::kListHeaderHeight + r * platform::kListRowHeight;
            for (int c = 0; c < COLUMNS; ++c, ++i) {
                RECT cell { c * COLUMN_WIDTH + 6, y, (c + 1) * COLUMN_WIDTH - 6, y + platform::kListRowHeight };
                if (cell.left >= areas[0].right)
                    continue;
                DrawText(memory, texts[i].c_str(), static_cast<int>(texts[i].size()), &cell,
                    DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX | DT_END_ELLIPSIS);
            }
        }
        for (int w = 0; w < 4; ++w)
            BitBlt(dcs[w], 0, 0, areas[w].Width(), areas[w].Height(), memory, 0, 0, SRCCOPY);
    });
    SelectObject(memory, old_font);
    SelectObject(memory, old_bitmap);
    DeleteObject(bitmap);
    DeleteDC(memory);
    for (int i = 0; i < 4; ++i)
        ::ReleaseDC(windows[i], dcs[i]);
    return figures;
}

} // namespace

int main()
{
    bench::announce_smoke("bench_skin_list");
    const int repetitions = bench::measured_or_smoke(50, 1);
    ResStorage store;
    if (!bench::load_skin_package(store, "bench_skin_list"))
        return 1;
    bench::Table table;
    const int rows = bench::measured_or_smoke(10'000, 100);
    const Figures main = measure(store, rows, repetitions);
    table.add(platform::to_utf8(platform::format(L"playlist repaint, %d rows (ms)", rows)), main.repaint, main.floor,
        "ratio <= 2 (peer: DrawText + BitBlt floor)");
    const Figures few = measure(store, 100, repetitions);
    const Figures many = measure(store, bench::measured_or_smoke(100'000, 1000), repetitions);
    table.add(bench::smoke() ? "repaint, 1,000 rows vs 100 (ms)" : "repaint, 100,000 rows vs 100 (ms)", many.repaint,
        few.repaint, "ratio <= 1.2");
    table.print();
    return 0;
}
