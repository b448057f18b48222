/*
 * Builds the demo playlist: a report-style skinned list with five columns and forty rows, filled
 * before its window is created, then styled, skinned and given its playing and selected rows. The
 * object owns the list and its font. It is passed to the list's Init as the source of the playing
 * row.
 */
#include "skin/demo/demo_playlist.h"

#include "platform/gdi/cfont.h"
#include "skin/SkinListCtrl.h"

#include <cwchar>

namespace {
constexpr DWORD LIST = 0x10000006;
constexpr UINT LIST_ID = 1066;
constexpr COLORREF TEXT = 0xDEDEDE;
constexpr int ROWS = 40;
} // namespace

class DemoPlaylist final : public PlayingRowSource {
public:
    int GetPlayingRow() const override { return DEMO_PLAYING_ROW; }
    CFont font;
    CSkinListCtrl list;
};

// Defined here, where DemoPlaylist is complete, because the header only declares it.
void DemoPlaylistDeleter::operator()(DemoPlaylist* playlist) const { delete playlist; }

DemoPlaylistPtr BuildDemoPlaylist(ResStorage& store, CWnd* frame)
{
    DemoPlaylistPtr playlist(new DemoPlaylist);
    CSkinListCtrl& list = playlist->list;
    struct Column {
        const wchar_t* heading;
        int format, width;
    };
    const Column columns[] = {
        { L"BLANK", LVCFMT_LEFT, 0 },
        { L"종류 Type", LVCFMT_CENTER, 100 },
        { L"Date&Time", LVCFMT_CENTER, 140 },
        { L"Front Camera", LVCFMT_CENTER, 90 },
        { L"Rear Camera", LVCFMT_CENTER, 90 },
    };
    for (int c = 0; c < 5; ++c)
        list.InsertColumn(c, columns[c].heading, columns[c].format, columns[c].width);
    const wchar_t* types[] = { L"상시 녹화", L"Event", L"주차 이벤트", L"Motion", L"수동 Manual" };
    for (int i = 0; i < ROWS; ++i) {
        wchar_t when[32];
        // Row 25 gets 08:25:00. With forty rows the hour never leaves 8, and the type cycles every
        // five rows.
        std::swprintf(when, 32, L"2026-12-13 %02d:%02d:00", 8 + i / 60, i % 60);
        list.InsertItem(i, L"");
        list.SetItemText(i, 1, types[i % 5]);
        list.SetItemText(i, 2, when);
        list.SetItemText(i, 3, L"전방 F");
        list.SetItemText(i, 4, L"후방 R");
    }
    const RECT r = DEMO_PLAYLIST_RECT;
    // A list whose window fails is returned without font, colours or skin.
    if (!list.Create(WS_CHILD | WS_VISIBLE | WS_TABSTOP | LVS_REPORT, r, frame, LIST_ID))
        return playlist;
    list.SetExtendedStyle(LVS_EX_GRIDLINES | LVS_EX_HEADERDRAGDROP | LVS_EX_FULLROWSELECT);
    LOGFONTW font {};
    font.lfHeight = 15;
    std::wcscpy(font.lfFaceName, L"Arial");
    // The font lives in the playlist so its handle stays valid while the list holds it.
    playlist->font.CreateFontIndirect(&font);
    list.SetFont(static_cast<HFONT>(playlist->font.GetSafeHandle()));
    list.SetBkColor(CSkinListCtrl::BACKGROUND);
    list.SetTextColor(TEXT);
    list.Init(playlist.get());
    list.SetBitmaps(store.GetBitmaps(LIST));
    for (int row : DEMO_SELECTED_ROWS)
        list.SetItemSelected(row, TRUE);
    return playlist;
}
