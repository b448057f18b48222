// The main view's face: its skinned controls, placed from the package's
// component rectangles, laid out again at every size, and the frame's
// border drag.
#include "app/CChildView.h"

#include "app/UiTrace.h"
#include "app/ViewGeometry.h"
#include "platform/framework/main_view.h"
#include "platform/image/resources.h"
#include "recordings/CameraModel.h"
#include "skin/Skinning.h"
#include "strings/string_ids.h"

namespace {

using Controls = CChildView::SkinControls;

// Where a control lives: its parent window, whose component is also the
// origin of its rectangle.
enum class Parent { view, background, panel, group };

// 0x56010000 and 0x56000000: the skinned controls' styles with and without
// WS_TABSTOP; 0x50000000 for the sliders.
constexpr DWORD kTabStyle = WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN | WS_TABSTOP;
constexpr DWORD kPlainStyle = WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN;
constexpr DWORD kSliderStyle = WS_CHILD | WS_VISIBLE;
constexpr DWORD kButtonFlags = BXF_REGION | BWF_HOVER;
constexpr DWORD kSliderFlags = BWF_TRANSPARENT | BWF_CACHEBITMAP;

// Components of the layout itself.
constexpr eComponentID kMainWindow = 0x1000001E;
constexpr eComponentID kFrontVideo = 0x1000001B;
constexpr eComponentID kRearVideo = 0x1000001C;
// The title bar by camera model index 0-3.
constexpr eComponentID kBackgrounds[] = { 0x10000016, 0x10000033, 0x10000034, 0x10000035 };

struct SkinControlSpec {
    UINT id;
    eComponentID component; // 0: the background of the camera model
    Parent parent;
    DWORD style;
    DWORD flags;
    UINT tooltip; // 0: none
    CBaseWnd& (*control)(Controls&);
};

#define SKIN_MEMBER(name) [](Controls& c) -> CBaseWnd& { return c.name; }

// The view's controls in creation order (which is also their z-order inside
// each parent). Indexes below name rows of this table.
const SkinControlSpec kSkinTable[CChildView::kSkinControlCount] = {
    { 20020, 0, Parent::view, kTabStyle, SXF_THREEPART | BWF_CACHEBITMAP, 0, SKIN_MEMBER(background) },
    { 20001, 0x10000002, Parent::background, kTabStyle, kButtonFlags, IDS_TIP_EXIT, SKIN_MEMBER(exit) },
    { 20002, 0x10000003, Parent::background, kTabStyle, kButtonFlags, IDS_TIP_MINIMIZE, SKIN_MEMBER(minimize) },
    { 20000, 0x100000FF, Parent::background, kTabStyle, kButtonFlags, IDS_PASSWORD_TITLE, SKIN_MEMBER(password) },
    { 20021, 0x10000017, Parent::view, kTabStyle, SXF_TILE, 0, SKIN_MEMBER(leftBorder) },
    { 20022, 0x10000018, Parent::view, kTabStyle, SXF_TILE, 0, SKIN_MEMBER(divider) },
    { 20023, 0x10000019, Parent::view, kTabStyle, SXF_TILE, 0, SKIN_MEMBER(rightBorder) },
    { 20024, 0x1000001A, Parent::view, kPlainStyle, SXF_THREEPART | BWF_CACHEBITMAP, 0, SKIN_MEMBER(panel) },
    { 20019, 0x1000002F, Parent::panel, kTabStyle, kButtonFlags, IDS_TIP_OPEN, SKIN_MEMBER(open) },
    { 20007, 0x1000000B, Parent::panel, kTabStyle, kButtonFlags, IDS_TIP_PREV_FILE, SKIN_MEMBER(prevFile) },
    { 20008, 0x1000000C, Parent::panel, kTabStyle, kButtonFlags, IDS_TIP_PLAY, SKIN_MEMBER(play) },
    { 20009, 0x10000011, Parent::panel, kTabStyle, kButtonFlags, IDS_TIP_PAUSE, SKIN_MEMBER(pause) },
    { 20010, 0x1000000D, Parent::panel, kTabStyle, kButtonFlags, IDS_TIP_STOP, SKIN_MEMBER(stop) },
    { 20012, 0x1000000E, Parent::panel, kTabStyle, kButtonFlags | BXF_AUTOREPEAT, IDS_TIP_NEXT_FRAME, SKIN_MEMBER(nextFrame) },
    { 20011, 0x1000000F, Parent::panel, kTabStyle, kButtonFlags, IDS_TIP_NEXT_FILE, SKIN_MEMBER(nextFile) },
    { 20013, 0x10000010, Parent::panel, kTabStyle, kButtonFlags, IDS_TIP_CAPTURE, SKIN_MEMBER(capture) },
    { 20016, 0x10000013, Parent::panel, kTabStyle, kButtonFlags, IDS_TIP_DEFOG, SKIN_MEMBER(defog) },
    { 20015, 0x10000012, Parent::panel, kTabStyle, kButtonFlags, IDS_TIP_MAP, SKIN_MEMBER(map) },
    { 20005, 0x10000014, Parent::panel, kTabStyle, kButtonFlags, IDS_TIP_SENSOR, SKIN_MEMBER(sensor) },
    { 20034, 0x10000036, Parent::panel, kTabStyle, kButtonFlags, IDS_TIP_FLIP, SKIN_MEMBER(flip) },
    { 20006, 0x10000008, Parent::panel, kTabStyle, kButtonFlags, IDS_TIP_PLAYLIST, SKIN_MEMBER(playlist) },
    { 20024, 0x1000000A, Parent::panel, kPlainStyle, BWF_CACHEBITMAP, 0, SKIN_MEMBER(sliderGroup) },
    { 20004, 0x10000005, Parent::group, kSliderStyle, kSliderFlags, 0, SKIN_MEMBER(volume) },
    { 20018, 0x10000009, Parent::group, kSliderStyle, kSliderFlags, 0, SKIN_MEMBER(speed) },
    { 20017, 0x10000015, Parent::panel, kSliderStyle, kSliderFlags, 0, SKIN_MEMBER(position) },
    { 20025, 0x1000005D, Parent::panel, kPlainStyle, SXF_TEXT, 0, SKIN_MEMBER(speedReadout) },
    { 20028, 0x1000002A, Parent::panel, kPlainStyle, 0, 0, SKIN_MEMBER(kmhIcon) },
    { 20029, 0x1000002B, Parent::panel, kPlainStyle, 0, 0, SKIN_MEMBER(mphIcon) },
    { 20027, 0x10000029, Parent::panel, kPlainStyle, SXF_TEXT, 0, SKIN_MEMBER(playSpeedLabel) },
};

#undef SKIN_MEMBER

enum SkinIndex : int {
    kBackground, kExit, kMinimize, kPassword, kLeftBorder, kDivider, kRightBorder, kPanel,
    kOpen, kPrevFile, kPlay, kPause, kStop, kNextFrame, kNextFile, kCapture, kDefog, kMap, kSensor, kFlip, kPlaylist,
    kSliderGroup, kVolume, kSpeed, kPosition, kSpeedReadout, kKmhIcon, kMphIcon, kPlaySpeedLabel,
};

// Panel controls that keep their skin place, moved right by the centring shift.
constexpr SkinIndex kShiftedPanelControls[] = { kOpen, kPrevFile, kPlay, kStop, kNextFrame, kNextFile, kCapture, kSensor,
    kFlip, kDefog, kMap, kSliderGroup, kSpeedReadout, kKmhIcon, kMphIcon, kPlaySpeedLabel };

// The edges a big static lets the user drag (left 1, right 2, top 4, bottom 8);
// 0x100000 has none, so a press anywhere moves the frame.
constexpr int kResizeTitle = RESIZE_LEFT | RESIZE_RIGHT | RESIZE_TOP;
constexpr int kResizeNone = 0x100000;
constexpr int kResizePanel = RESIZE_LEFT | RESIZE_RIGHT | RESIZE_BOTTOM;

// The read-outs' text: 0xFFEC8D is blue 0xFF, green 0xEC, red 0x8D.
constexpr COLORREF kReadoutColour = RGB(0x8D, 0xEC, 0xFF);
constexpr const wchar_t* kReadoutFace = L"Arial Bold";
constexpr int kSpeedReadoutTenths = 190;
constexpr int kPlaySpeedTenths = 80;
constexpr int kTipWidth = 200;

// Slider ranges and starting positions: volume 0..128 at 50, speed steps
// 1/4x..4x at 1x, position in percent.
struct SliderSetup {
    SkinIndex index;
    int minimum, maximum, position;
};
constexpr SliderSetup kSliderSetups[] = { { kVolume, 0, 128, 50 }, { kSpeed, 0, 6, 3 }, { kPosition, 0, 100, 0 } };

eComponentID BackgroundComponent()
{
    const int model = GetCameraModel();
    return model >= 0 && model < 3 ? kBackgrounds[model] : kBackgrounds[3];
}

void MoveIfCreated(CWnd& control, int x, int y, int width, int height)
{
    if (control.m_hWnd)
        control.MoveWindow(x, y, width, height, TRUE);
}

void MoveIfCreated(CWnd& control, const CRect& r) { MoveIfCreated(control, r.left, r.top, r.Width(), r.Height()); }

} // namespace

void CChildView::CreateSkinControls()
{
    TraceUiStep("CChildView.CreateSkinControls");
    // 1. The frame at the skin's size, centred on the screen.
    const CRect main = m_resStorage.GetRect(kMainWindow, RECT {});
    m_skinMainSize = CSize(main.Width(), main.Height());
    m_screenOffset.x = main.Width() < g_nScreenWidth ? (g_nScreenWidth - main.Width()) / 2 : 0;
    m_screenOffset.y = main.Height() < g_nScreenHeight ? (g_nScreenHeight - main.Height()) / 2 : 0;
    if (CWnd* frame = GetParent())
        frame->SetWindowPos(nullptr, m_screenOffset.x, m_screenOffset.y, main.Width(), main.Height(), 0);

    // 2. The video windows.
    m_skinFront = m_resStorage.GetRect(kFrontVideo, RECT {});
    m_skinRear = m_resStorage.GetRect(kRearVideo, RECT {});
    for (auto [window, rect] : { std::pair { &m_front, m_skinFront }, std::pair { &m_rear, m_skinRear } })
        if (window->m_hWnd)
            ::SetWindowPos(window->m_hWnd, HWND_TOP, rect.left, rect.top, rect.Width(), rect.Height(), 0);

    // 3. Bitmaps by resource id come from the program's own module.
    if (CBaseWnd::GetResourceHandle() != AfxGetResourceHandle())
        CBaseWnd::SetResourceHandle(AfxGetResourceHandle());

    // 4. The controls, in table order.
    const eComponentID background = BackgroundComponent();
    auto origin_of = [&](Parent parent) -> RECT {
        switch (parent) {
        case Parent::background: return m_resStorage.GetRect(background, RECT {});
        case Parent::panel: return m_resStorage.GetRect(kSkinTable[kPanel].component, RECT {});
        case Parent::group: return m_resStorage.GetRect(kSkinTable[kSliderGroup].component, RECT {});
        case Parent::view: break;
        }
        return RECT {};
    };
    auto window_of = [&](Parent parent) -> CWnd* {
        switch (parent) {
        case Parent::background: return &m_skin.background;
        case Parent::panel: return &m_skin.panel;
        case Parent::group: return &m_skin.sliderGroup;
        case Parent::view: break;
        }
        return this;
    };
    for (int i = 0; i < kSkinControlCount; ++i) {
        const SkinControlSpec& spec = kSkinTable[i];
        const eComponentID component = spec.component ? spec.component : background;
        const RECT origin = origin_of(spec.parent);
        m_skinRects[static_cast<std::size_t>(i)] = m_resStorage.GetRect(component, origin);
        CWnd* parent = window_of(spec.parent);
        // A control whose parent has no window gets none either; the layout skips it.
        if (!parent->m_hWnd)
            continue;
        CBaseWnd& control = spec.control(m_skin);
        const HWND backgroundWnd = spec.parent == Parent::group ? m_skin.sliderGroup.m_hWnd
            : i == kPosition                                    ? m_skin.panel.m_hWnd
                                                                : nullptr;
        if (!SkinControl(m_resStorage, component, origin, parent, control, spec.id, spec.flags, backgroundWnd, spec.style))
            continue;
        // Buttons and sliders report to the view; statics to their parent.
        if (!dynamic_cast<CStaticEx*>(&control))
            control.SetNotifyWnd(m_hWnd);
    }
    m_skin.background.SetResizeMode(kResizeTitle);
    m_skin.leftBorder.SetResizeMode(RESIZE_LEFT);
    m_skin.divider.SetResizeMode(kResizeNone);
    m_skin.rightBorder.SetResizeMode(RESIZE_RIGHT);
    m_skin.panel.SetResizeMode(kResizePanel);
    if (m_skin.pause.m_hWnd)
        m_skin.pause.ShowWindow(SW_HIDE);
    for (const SliderSetup& s : kSliderSetups) {
        auto& slider = static_cast<CSliderCtrlEx&>(kSkinTable[s.index].control(m_skin));
        slider.SetRange(s.minimum, s.maximum);
        slider.SetMargins(CRect(), CRect());
        if (slider.m_hWnd)
            slider.SetPos(s.position);
    }
    m_skin.speedReadout.SetTextStyle(kSpeedReadoutTenths, kReadoutFace, kReadoutColour, DT_SINGLELINE | DT_VCENTER | DT_LEFT);
    m_skin.playSpeedLabel.SetTextStyle(kPlaySpeedTenths, kReadoutFace, kReadoutColour, DT_SINGLELINE | DT_CENTER);
    for (auto [label, text] : { std::pair { &m_skin.speedReadout, L"    ---" }, std::pair { &m_skin.playSpeedLabel, L"1x" } })
        if (label->m_hWnd)
            label->SetWindowText(text);

    // 5. The password button only with the package's password option.
    m_passwordCheck = m_resStorage.GetPasswordCheck();
    if (m_skin.password.m_hWnd)
        m_skin.password.ShowWindow(m_passwordCheck ? SW_SHOW : SW_HIDE);

    // 6. Tooltips.
    for (int i = 0; i < kSkinControlCount; ++i) {
        const SkinControlSpec& spec = kSkinTable[i];
        CBaseWnd& control = spec.control(m_skin);
        if (spec.tooltip && control.m_hWnd && (i != kPassword || m_passwordCheck))
            AddToolTip(&control, spec.tooltip);
    }
    if (m_pToolTip)
        m_pToolTip->SetMaxTipWidth(kTipWidth);

    // 7. The big statics' z-order.
    CWnd* const order[] = { &m_skin.background, &m_skin.panel, &m_skin.leftBorder, &m_skin.rightBorder, &m_skin.divider };
    CBaseWnd::SetZOrder(order, static_cast<int>(std::size(order)));

    // 8. The display settings.
    SetSpeedUnit(m_optDlg.GetUnitOfSpeed());
    SetNumberOfChannel(m_optDlg.GetNumberOfChannel());
    Set1ChannelDisplay(m_optDlg.Get1ChannelDisplay());
}

CToolTipCtrl& CChildView::ToolTip()
{
    if (!m_pToolTip) {
        m_pToolTip = std::make_unique<CToolTipCtrl>();
        m_pToolTip->Create(this, TTS_ALWAYSTIP);
    }
    return *m_pToolTip;
}

void CChildView::AddToolTip(CWnd* control, UINT textId)
{
    ToolTip().AddTool(control, textId);
}

void CChildView::AddToolTipText(CWnd* control, const wchar_t* text)
{
    ToolTip().AddTool(control, text);
}

void CChildView::Relayout()
{
    if (!m_hWnd)
        return;
    CRect client;
    GetClientRect(&client);
    const int W = client.Width(), H = client.Height();
    const int cx = (W - m_skinMainSize.cx) / 2;
    if (CWnd* frame = GetParent(); frame && frame->IsZoomed())
        return;
    const int left = SkinRect(kLeftBorder).Width(), right = SkinRect(kRightBorder).Width();
    const int divider = SkinRect(kDivider).Width();
    auto& skin = m_skin;

    if (skin.panel.m_hWnd) {
        CRect panelClient;
        skin.panel.GetClientRect(&panelClient);
        const int h = panelClient.Height();
        const int a = (W - left - right - divider) / 2;
        const int m = H - h - m_skinFront.top;
        MoveIfCreated(skin.panel, 0, H - h, W, h);
        if (m_numberOfChannel == 2) {
            MoveIfCreated(m_front, m_skinFront.left, m_skinFront.top, a, m);
            if (skin.divider.m_hWnd) {
                skin.divider.MoveWindow(left + a, 0, divider, H, TRUE);
                skin.divider.ShowWindow(SW_SHOW);
            }
            MoveIfCreated(m_rear, left + a + divider, m_skinFront.top, a, m);
            if (m_rear.m_hWnd)
                m_rear.EnableWindow(TRUE);
        } else {
            const int c = W - left - right;
            const CRect picture = m_oneChannelDisplay == 0 ? CRect(left, m_skinFront.top, left + c, m_skinFront.top + m)
                                                           : CRect(view_geometry::FitWidePicture(left, m_skinFront.top, c, m));
            MoveIfCreated(m_front, picture);
            if (m_front.m_hWnd)
                m_front.ShowWindow(SW_SHOW);
            // The rear window is the matte around the one picture: shown, but it takes no input.
            MoveIfCreated(m_rear, m_skinFront.left, m_skinFront.top, c, m);
            if (m_rear.m_hWnd) {
                m_rear.ShowWindow(SW_SHOW);
                m_rear.EnableWindow(FALSE);
            }
            if (skin.divider.m_hWnd)
                skin.divider.ShowWindow(SW_HIDE);
        }
        // Video windows above the skin. With one channel the rear covers the
        // front's whole area, so the front goes up last to stay visible.
        CWnd* const raised[] = { m_numberOfChannel == 2 ? static_cast<CWnd*>(&m_front) : &m_rear,
            m_numberOfChannel == 2 ? static_cast<CWnd*>(&m_rear) : &m_front };
        for (CWnd* window : raised)
            if (window->m_hWnd)
                ::SetWindowPos(window->m_hWnd, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);

        for (SkinIndex index : kShiftedPanelControls) {
            CRect r = SkinRect(index);
            r.OffsetRect(cx, 0);
            MoveIfCreated(kSkinTable[index].control(skin), r);
        }
        CRect pause = SkinRect(kPlay);
        pause.OffsetRect(cx, 0);
        MoveIfCreated(skin.pause, pause);
        const CRect& playlist = SkinRect(kPlaylist);
        MoveIfCreated(skin.playlist, (W - playlist.Width()) / 2, playlist.top, playlist.Width(), playlist.Height());
        const CRect& position = SkinRect(kPosition);
        const int positionRight = W - (SkinRect(kPanel).right - position.right);
        MoveIfCreated(skin.position, position.left, position.top, positionRight - position.left, position.Height());
    }

    MoveIfCreated(skin.leftBorder, 0, 0, left, H);
    MoveIfCreated(skin.rightBorder, W - right, 0, right, H);
    MoveIfCreated(skin.background, 0, 0, W, SkinRect(kBackground).Height());
    for (SkinIndex index : { kMinimize, kExit, kPassword }) {
        CRect r = SkinRect(index);
        r.OffsetRect(W - m_skinMainSize.cx, 0);
        MoveIfCreated(kSkinTable[index].control(skin), r);
    }
}

void CChildView::OnSize(UINT nType, int cx, int cy)
{
    CWnd::OnSize(nType, cx, cy);
    // An enlarged channel fills the view whatever size the frame is given (a
    // manager sized the full-screen frame again, late); the skin's layout
    // waits for the way back.
    const int channel = m_player.get_display_channel();
    if (channel == 0 || channel == 1) {
        if (MovieWndDlg& own = GetVideoWindow(channel); own.m_hWnd)
            own.SetWindowPos(nullptr, 0, 0, cx, cy, SWP_NOZORDER);
        return;
    }
    Relayout();
}

void CChildView::OnMouseMove(UINT nFlags, CPoint point)
{
    // Only a move with the left button alone held is a border drag (the
    // border statics forward theirs while they hold the mouse).
    if (nFlags == MK_LBUTTON) {
        POINT cursor {};
        ::GetCursorPos(&cursor);
        CRect window;
        GetWindowRect(&window);
        m_rcDrag = platform::rubber_band_rect(window, cursor, g_nResizeHitCode);
        m_rubberBand.show(m_rcDrag);
    }
    CWnd::OnMouseMove(nFlags, point);
}

void CChildView::OnLButtonUp(UINT nFlags, CPoint point)
{
    const CRect dragged = m_rcDrag;
    m_rcDrag.SetRectEmpty();
    m_rubberBand.hide();
    if (dragged.Width() > 0 && dragged.Height() > 0) {
        const int fixedWidth = SkinRect(kLeftBorder).Width() + SkinRect(kRightBorder).Width() + SkinRect(kDivider).Width();
        const int fixedHeight = SkinRect(kPanel).Height() + m_skinFront.top;
        RECT r = view_geometry::ApplyMinimumSize(dragged, g_nResizeHitCode, m_skinMainSize);
        r = view_geometry::ApplyEvenSize(r, fixedWidth, fixedHeight);
        if (CWnd* frame = GetParent())
            frame->MoveWindow(&r, TRUE);
        Relayout();
    }
    CWnd::OnLButtonUp(nFlags, point);
}

void CChildView::SetSpeedUnit(int unit)
{
    m_speedUnit = unit;
    if (m_skin.mphIcon.m_hWnd)
        m_skin.mphIcon.ShowWindow(unit == 1 ? SW_SHOW : SW_HIDE);
    if (m_skin.kmhIcon.m_hWnd)
        m_skin.kmhIcon.ShowWindow(unit == 1 ? SW_HIDE : SW_SHOW);
    m_controlBar.SetSpeedUnit(unit);
    TraceUiStep("PlaybackControlDialog.SetSpeedUnit(" + std::to_string(unit) + ")");
}

// Both take effect at the next Relayout (and, for the channels, the next recording played).
void CChildView::SetNumberOfChannel(int n) { m_numberOfChannel = n; }

void CChildView::Set1ChannelDisplay(int mode) { m_oneChannelDisplay = mode; }

void CChildView::ShowPlaylistButton(int nCmdShow)
{
    if (m_skin.playlist.m_hWnd)
        m_skin.playlist.ShowWindow(nCmdShow);
}
