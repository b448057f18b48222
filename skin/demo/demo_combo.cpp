/*
 * Builds the demo's skinned combo box in the frame: it is sized from the store's rectangle for the
 * time-zone key and skinned and coloured from the same key. It is then filled with three rows and
 * left open.
 */
#include "skin/demo/demo_combo.h"

namespace {

constexpr DWORD TIME_ZONE = 0x110000E6;
constexpr UINT COMBO_ID = 700;

} // namespace

std::unique_ptr<CSkinComboBox> CreateDemoCombo(const ResStorage& store, CWnd& frame)
{
    auto combo = std::make_unique<CSkinComboBox>();
    const RECT at = store.GetRect(TIME_ZONE, RECT {});
    // Only the rectangle's width and height are kept; the position is DEMO_COMBO_X and
    // DEMO_COMBO_Y.
    const CRect rect(CPoint(DEMO_COMBO_X, DEMO_COMBO_Y), CSize(at.right - at.left, at.bottom - at.top));
    // On failure nothing else is set up and the caller gets null.
    if (!combo->Create(WS_CHILD | WS_VISIBLE | WS_VSCROLL | CBS_DROPDOWNLIST, rect, &frame, COMBO_ID))
        return nullptr;
    const auto b = store.GetBitmaps(TIME_ZONE);
    combo->SetBitmaps(b[0], b[1], b[2], b[3], b[4], b[5], b[6]);
    combo->SetColors(store.GetComboHighlightColor(TIME_ZONE, 1), store.GetComboHighlightColor(TIME_ZONE, 0));
    combo->SetListColors(store.GetComboNormalColor(TIME_ZONE, 1), store.GetComboNormalColor(TIME_ZONE, 0));
    for (const wchar_t* text : { L"UTC + 6:30 Myanmar", L"UTC + 9:00 Seoul", L"UTC + 9:00 서울" })
        combo->AddString(text);
    combo->SetCurSel(0);
    // Open, with the keyboard on the second row: the list shows its frame and the highlight.
    combo->ShowDropDown(TRUE);
    combo->SendMessage(WM_KEYDOWN, VK_DOWN);
    return combo;
}
