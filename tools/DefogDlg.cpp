/*
 * A two-pane picture viewer that shows a front and a rear frame side by side and lets each pane be
 * defogged, zoomed, panned, saved and printed. SetSourceFrames hands it the frames. Each pane
 * keeps its untouched source bitmap and a separate shown bitmap, and painting and saving use only
 * the shown one. Moving a pane's slider sets its level; releasing the slider at a level above zero
 * starts a one-shot timer, and the timer runs DefogFilter on the source. A level of zero restores
 * a plain copy of the source. The skin resources set the window's size and place every control,
 * and CreateSkinControls builds them once after the dialog exists.
 */
#include "tools/DefogDlg.h"

#include "platform/base/text.h"
#include "platform/base/trace.h"
#include "platform/gdi/cbitmap.h"
#include "platform/image/image_save.h"
#include "platform/system/files.h"
#include "platform/system/resource_strings.h"
#include "platform/system/user_interaction.h"
#include "platform/window/print.h"
#include "platform/window/standard_controls.h"
#include "strings/program_text_ids.h"
#include "skin/MyMemDC.h"
#include "skin/Skinning.h"
#include "strings/string_ids.h"
#include "tools/DefogFilter.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cerrno>
#include <cmath>

namespace {

// A captionless pop-up centred on the screen; the skin moves and sizes
// everything. The panes are owner-drawn: the viewer paints them.
const DialogTemplate& defog_template()
{
    // Both panes share this style; SS_OWNERDRAW routes their painting through OnDrawItem to
    // PaintPane.
    constexpr DWORD kPaneStyle = WS_CHILD | WS_VISIBLE | SS_OWNERDRAW;
    static const DialogTemplate tmpl {
        .style = WS_POPUP | DS_CENTER | DS_SETFONT | DS_FIXEDSYS,
        .cx = 591,
        .cy = 242,
        .caption = L"",
        .font_face = L"MS Shell Dlg",
        .point_size = 8,
        .items = { { L"Static", L"", static_cast<int>(DefogDlg::IDC_PANE_CH1), kPaneStyle, 0, 7, 7, 285, 210 },
            { L"Static", L"", static_cast<int>(DefogDlg::IDC_PANE_CH2), kPaneStyle, 0, 299, 7, 285, 210 } },
    };
    return tmpl;
}

// Skin component ids, passed straight to ResStorage to look up rectangles and bitmaps.
constexpr eComponentID kWindow = 0x1000006F;
constexpr eComponentID kSliderPanel = 0x10000069;
constexpr eComponentID kPanes[2] = { 0x1000006A, 0x1000006B };
constexpr eComponentID kSliders[2] = { 0x10000076, 0x10000078 };
constexpr eComponentID kLabels[2] = { 0x10000077, 0x10000079 };
// The last entry is the slider panel, and CreateSkinControls takes m_skinPieces.back() as that
// panel.
constexpr eComponentID kSkinPieces[5] = { 0x10000065, 0x10000066, 0x10000067, 0x10000068, kSliderPanel };

// The buttons 23502 to 23510 in creation order: where each sits, whose
// bitmaps it shows (CH2's zoom buttons look like CH1's) and its tip.
struct ButtonSpec {
    // The skin rectangle that decides where the button sits.
    eComponentID place;
    // The component whose bitmaps the button shows; it differs from place only for CH2's three
    // zoom buttons.
    eComponentID look;
    UINT tip;
};
constexpr ButtonSpec kButtons[9] = {
    { 0x1000006C, 0x1000006C, IDS_TIP_SAVE },
    { 0x1000006D, 0x1000006D, IDS_TIP_PRINT },
    { 0x1000006E, 0x1000006E, IDS_TIP_CLOSE },
    { 0x10000070, 0x10000070, IDS_TIP_ZOOM_IN },
    { 0x10000071, 0x10000071, IDS_TIP_ZOOM_OUT },
    { 0x10000072, 0x10000072, IDS_TIP_ORIGINAL_SIZE },
    { 0x10000073, 0x10000070, IDS_TIP_ZOOM_IN },
    { 0x10000074, 0x10000071, IDS_TIP_ZOOM_OUT },
    { 0x10000075, 0x10000072, IDS_TIP_ORIGINAL_SIZE },
};

// No tab stops: a skinned button shows no focus mark and swallows Enter and
// Esc, so the viewer keeps the keys itself and takes those as its Cancel and OK.
constexpr DWORD kButtonStyle = WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN;
constexpr DWORD kStaticStyle = WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN;
constexpr DWORD kSliderStyle = WS_CHILD | WS_VISIBLE;
constexpr DWORD kButtonFlags = BXF_REGION | BWF_HOVER;
// A resize mode with no edge bit: a drag on the skin pieces moves the viewer.
constexpr int kMoveOnly = 0x100000;
constexpr int kToolTipWidth = 200;
constexpr const wchar_t* kBoxCaption = L"Rovana";

// Gives 0 x 0 for a null bitmap or a failed GetObject, which makes Fit return early and makes
// StretchBlt draw nothing.
SIZE BitmapSize(HBITMAP bitmap)
{
    BITMAP info {};
    if (!bitmap || !::GetObject(bitmap, sizeof info, &info))
        return {};
    return { info.bmWidth, info.bmHeight };
}

// A 32-bit top-down header for `width` x `height`.
BITMAPINFO TopDownInfo(int width, int height, int bits)
{
    BITMAPINFO info {};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = width;
    // A negative height makes the DIB rows run top-down, so DIB row y is matrix row y and needs no
    // flipping.
    info.bmiHeader.biHeight = -height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = static_cast<WORD>(bits);
    info.bmiHeader.biCompression = BI_RGB;
    return info;
}

} // namespace

// Reads a bitmap's pixels into an 8-bit matrix. A 24-bit bitmap gives 3 channels, and every other
// depth is asked of GetDIBits as 32-bit and gives 4. The result is an empty matrix for a null or
// empty bitmap, or when GetDIBits returns fewer rows than the bitmap has.
cv::Mat HBitmapToIplImage(HBITMAP bitmap)
{
    BITMAP described {};
    if (!bitmap || !::GetObject(bitmap, sizeof described, &described) || described.bmWidth <= 0 || described.bmHeight <= 0)
        return {};
    const int bits = described.bmBitsPixel == 24 ? 24 : 32;
    cv::Mat image(described.bmHeight, described.bmWidth, bits == 24 ? CV_8UC3 : CV_8UC4);
    // DIB rows are padded to 4 bytes; a 24-bit matrix row may be shorter.
    const std::size_t stride = (static_cast<std::size_t>(described.bmWidth) * bits / 8 + 3) & ~std::size_t { 3 };
    std::vector<unsigned char> rows(stride * static_cast<std::size_t>(described.bmHeight));
    BITMAPINFO info = TopDownInfo(described.bmWidth, described.bmHeight, bits);
    HDC screen = ::GetDC(nullptr);
    // The screen DC only supplies the format context for the conversion; it is released at once.
    const int copied = ::GetDIBits(screen, bitmap, 0, static_cast<UINT>(described.bmHeight), rows.data(), &info, DIB_RGB_COLORS);
    ::ReleaseDC(nullptr, screen);
    if (copied != described.bmHeight) {
        platform::tracef("HBitmapToIplImage: %d of %d rows read\n", copied, described.bmHeight);
        return {};
    }
    // Copies only the matrix's own row bytes from each padded DIB row, which drops the padding.
    const std::size_t rowBytes = image.cols * image.elemSize();
    for (int y = 0; y < image.rows; ++y)
        std::copy_n(rows.data() + stride * static_cast<std::size_t>(y), rowBytes, image.ptr<unsigned char>(y));
    return image;
}

// Builds a 32-bit top-down bitmap from a 2-D matrix of 1, 3 or 4 channels. Anything else, and any
// depth other than 8-bit or float, gives null.
HBITMAP IplImageToHBitmap(const cv::Mat& image)
{
    if (image.empty() || image.dims != 2 || (image.depth() != CV_8U && image.depth() != CV_32F))
        return nullptr;
    // Indexed by channel count: 1 turns grey into BGRA and 3 turns BGR into BGRA. The 4-channel
    // case never reaches the table.
    static constexpr int kConversions[5] = { -1, cv::COLOR_GRAY2BGRA, -1, cv::COLOR_BGR2BGRA, -1 };
    const int channels = image.channels();
    if (channels != 1 && channels != 3 && channels != 4)
        return nullptr;
    cv::Mat bytes;
    // Float input is taken as 0..1: NaNs become 0, then scaling by 255 and saturating give bytes,
    // so 0.5 becomes 128 and 1.2 becomes 255.
    if (image.depth() == CV_32F) {
        cv::Mat finite = image.clone();
        cv::patchNaNs(finite, 0.0);
        finite.convertTo(bytes, CV_8U, 255.0);
    } else {
        bytes = image;
    }
    cv::Mat bgrx;
    if (channels == 4)
        bgrx = bytes.clone();
    else
        cv::cvtColor(bytes, bgrx, kConversions[channels]);
    // The fourth byte of a 32-bit bitmap is unused: keep it 0, as captures have it.
    cv::Mat fourth(bgrx.size(), CV_8UC1, cv::Scalar(0));
    // Copies the single channel of the zero matrix into channel 3 of bgrx, which overwrites any
    // alpha a 4-channel input carried.
    const int toFourth[] = { 0, 3 };
    cv::mixChannels(&fourth, 1, &bgrx, 1, toFourth, 1);
    const BITMAPINFO info = TopDownInfo(bgrx.cols, bgrx.rows, 32);
    return ::CreateDIBSectionFromBits(&info, bgrx.data);
}

// Registers the template built in this file only when nothing is registered yet under IDD; another
// template id goes straight to CDialog.
BOOL DefogDlg::Create(UINT nIDTemplate, CWnd* pParent)
{
    if (nIDTemplate == IDD && !platform::find_dialog_template(IDD))
        platform::register_dialog_template(IDD, defog_template());
    return CDialog::Create(nIDTemplate, pParent);
}

BOOL DefogDlg::OnInitDialog()
{
    CDialog::OnInitDialog();
    for (int channel = 0; channel < 2; ++channel) {
        // Subclassing routes the pane's mouse messages through PaneWnd::WindowProc to the viewer.
        // Fit does nothing here unless a source is already set.
        m_panes[channel].window.SubclassDlgItem(channel == 0 ? IDC_PANE_CH1 : IDC_PANE_CH2, this);
        Fit(channel);
    }
    CreateSkinControls();
    return TRUE;
}

BOOL DefogDlg::CreateSkinControls()
{
    // Needs both the skin store and the window, so it returns FALSE when called before Create or
    // without resources.
    if (!m_pResStorage || !m_hWnd)
        return FALSE;
    // Once: OnInitDialog and the view both call it.
    if (m_toolTip.m_hWnd)
        return TRUE;
    const ResStorage& store = *m_pResStorage;
    const RECT origin {};
    // The window rectangle is read relative to a zero origin, and only its size is applied;
    // DS_CENTER already placed the window.
    const CRect window = store.GetRect(kWindow, origin);
    SetWindowPos(nullptr, 0, 0, window.Width(), window.Height(), SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);

    // Button i gets the id IDC_DEFOG_SAVE + i, so the order of kButtons must match the command ids
    // that OnDefogButton switches on.
    for (std::size_t i = 0; i < m_buttons.size(); ++i) {
        CButtonEx& button = m_buttons[i];
        if (!SkinControl(store, kButtons[i].place, origin, this, button, IDC_DEFOG_SAVE + static_cast<UINT>(i), kButtonFlags,
                nullptr, kButtonStyle))
            continue;
        if (kButtons[i].look != kButtons[i].place)
            button.SetComponentBitmaps(store.GetBitmaps(kButtons[i].look));
    }

    // Pieces that fail to skin are skipped; the ones made get the move-only resize mode, so
    // dragging them drags the window.
    for (std::size_t i = 0; i < m_skinPieces.size(); ++i) {
        CStaticEx& piece = m_skinPieces[i];
        if (SkinControl(store, kSkinPieces[i], origin, this, piece, 23511 + static_cast<UINT>(i), BWF_CACHEBITMAP, nullptr,
                kStaticStyle))
            piece.SetResizeMode(kMoveOnly, m_hWnd);
    }

    CStaticEx& panel = m_skinPieces.back();
    const RECT panelRect = store.GetRect(kSliderPanel, origin);
    // A sibling made later lies lower; the panel sits on the bottom strip.
    if (panel.m_hWnd)
        ::SetWindowPos(panel.m_hWnd, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    // Sliders and labels are children of the panel, placed within panelRect. Both channels use
    // channel 0's component bitmaps.
    for (int channel = 0; channel < 2; ++channel) {
        Pane& pane = m_panes[channel];
        if (panel.m_hWnd
            && SkinControl(store, kSliders[channel], panelRect, &panel, pane.slider, channel == 0 ? IDC_DEFOG_LEVEL_CH1 : IDC_DEFOG_LEVEL_CH2,
                BWF_TRANSPARENT | BWF_CACHEBITMAP, panel.m_hWnd, kSliderStyle)) {
            pane.slider.SetComponentBitmaps(store.GetBitmaps(kSliders[0]));
            // The range 0..kMaxLevel matches the clamp in OnHScroll. Slider notifications go to
            // the viewer, which handles them in OnHScroll.
            pane.slider.SetRange(0, kMaxLevel, FALSE);
            pane.slider.SetMargins(CRect(), CRect());
            pane.slider.SetPos(0);
            pane.slider.SetNotifyWnd(m_hWnd);
        }
        if (panel.m_hWnd
            && SkinControl(store, kLabels[channel], panelRect, &panel, pane.label, channel == 0 ? IDC_DEFOG_LABEL_CH1 : IDC_DEFOG_LABEL_CH2,
                SXF_TEXT | BWF_TRANSPARENT, nullptr, kStaticStyle)) {
            pane.label.SetComponentBitmaps(store.GetBitmaps(kLabels[0]));
            pane.label.SetWindowText(L"0");
        }
    }

    // Raises the panes above the skin pieces, which were created after them, and moves them to
    // their skin rectangles.
    for (int channel = 0; channel < 2; ++channel) {
        if (CWnd* paneWindow = GetPane(channel)) {
            const CRect r = store.GetRect(kPanes[channel], origin);
            ::SetWindowPos(paneWindow->m_hWnd, HWND_TOP, r.left, r.top, r.Width(), r.Height(), SWP_NOACTIVATE);
        }
    }

    if (!m_toolTip.m_hWnd)
        m_toolTip.Create(this, TTS_ALWAYSTIP);
    // Only buttons that were created get a tip, and the tip text is loaded in the viewer's
    // language.
    for (std::size_t i = 0; i < m_buttons.size(); ++i)
        if (m_buttons[i].m_hWnd)
            m_toolTip.AddTool(&m_buttons[i], LoadString(g_hResStrings, kButtons[i].tip, m_wLangId).c_str());
    m_toolTip.SetMaxTipWidth(kToolTipWidth);
    return TRUE;
}

// Takes ownership of both frames. Both panes are cleared first, so a null frame leaves its pane
// empty, and PaintPane then fills it black.
void DefogDlg::SetSourceFrames(platform::OwnedBitmap front, platform::OwnedBitmap rear)
{
    for (Pane& pane : m_panes) {
        pane.source.reset();
        pane.shown.reset();
        pane.sourceSize = pane.shownSize = {};
    }
    platform::OwnedBitmap* frames[2] = { &front, &rear };
    for (int channel = 0; channel < 2; ++channel) {
        if (!*frames[channel])
            continue;
        Pane& pane = m_panes[channel];
        pane.source = std::move(*frames[channel]);
        pane.sourceSize = BitmapSize(pane.source.get());
        ShowSource(channel);
        Fit(channel);
    }
    Repaint();
}

// Index presumably maps a channel number to a pane. Both getters return bitmaps that the viewer
// still owns.
HBITMAP DefogDlg::GetSourceFrame(int channel) const { return m_panes[Index(channel)].source.get(); }

HBITMAP DefogDlg::GetShownFrame(int channel) const { return m_panes[Index(channel)].shown.get(); }

void DefogDlg::ShowSource(int channel)
{
    Pane& pane = m_panes[channel];
    // The shown picture is the viewer's own copy: a filter result replaces
    // it, and the source stays for the next level.
    pane.shown.reset(IplImageToHBitmap(HBitmapToIplImage(pane.source.get())));
    pane.shownSize = BitmapSize(pane.shown.get());
}

// Keeps zoom and pan only for panes that have a source. The scale never drops below kMinimumScale.
void DefogDlg::Zoom(int channel, double step)
{
    Pane& pane = m_panes[channel];
    if (!pane.source)
        return;
    pane.scale = std::max(pane.scale + step, kMinimumScale);
    Repaint();
}

// Fits the source's width to the pane and centres it vertically. Example: a 400 x 330 pane and an
// 800 x 600 source give a scale of 0.5, a picture height of 300 and an offset.y of 15.
void DefogDlg::Fit(int channel)
{
    Pane& pane = m_panes[channel];
    CWnd* window = GetPane(channel);
    if (!pane.source || !window || pane.sourceSize.cx <= 0)
        return;
    CRect client;
    window->GetClientRect(&client);
    pane.scale = client.Width() * 1.0 / pane.sourceSize.cx;
    pane.offset.x = 0;
    pane.offset.y = static_cast<int>((client.Height() - pane.sourceSize.cy * pane.scale) / 2);
    Repaint();
    ShowLevel(channel);
}

// The label shows the pane's current level, including while the thumb is still being dragged.
void DefogDlg::ShowLevel(int channel)
{
    CStaticEx& label = m_panes[channel].label;
    if (!label.m_hWnd)
        return;
    label.SetWindowText(std::to_wstring(m_panes[channel].level));
    label.Invalidate(TRUE);
}

void DefogDlg::Repaint()
{
    if (!m_hWnd)
        return;
    Invalidate(FALSE);
    for (int channel = 0; channel < 2; ++channel)
        if (CWnd* window = GetPane(channel))
            window->Invalidate(FALSE);
}

// Only the two picture panes are drawn here; any other owner-drawn control goes to CDialog.
void DefogDlg::OnDrawItem(int nIDCtl, DRAWITEMSTRUCT* item)
{
    if (item && (nIDCtl == static_cast<int>(IDC_PANE_CH1) || nIDCtl == static_cast<int>(IDC_PANE_CH2))) {
        RECT client {};
        ::GetClientRect(item->hwndItem, &client);
        PaintPane(nIDCtl == static_cast<int>(IDC_PANE_CH1) ? 0 : 1, item->hDC, client);
        return;
    }
    CDialog::OnDrawItem(nIDCtl, item);
}

void DefogDlg::PaintPane(int channel, HDC dc, const RECT& client)
{
    const Pane& pane = m_panes[channel];
    // A pane with no picture is painted solid black.
    if (!pane.source || !pane.shown) {
        FillSolidRect(dc, &client, RGB(0, 0, 0));
        return;
    }
    // Off screen, then copied: the parts the picture leaves open keep what
    // the surface held, as the pane's earlier frame did.
    CMyMemDC memory(CDC::FromHandle(dc), CRect(client));
    HDC pictureDc = ::CreateCompatibleDC(dc);
    HGDIOBJ old = ::SelectObject(pictureDc, pane.shown.get());
    ::SetStretchBltMode(memory.GetSafeHdc(), HALFTONE);
    ::StretchBlt(memory.GetSafeHdc(), pane.offset.x, pane.offset.y, static_cast<int>(pane.shownSize.cx * pane.scale),
        static_cast<int>(pane.shownSize.cy * pane.scale), pictureDc, 0, 0, pane.shownSize.cx, pane.shownSize.cy, SRCCOPY);
    ::SelectObject(pictureDc, old);
    ::DeleteDC(pictureDc);
}

// Finds which slider sent the message by its window. A scroll bar that belongs to neither pane
// only reaches the base handler.
void DefogDlg::OnHScroll(UINT nSBCode, UINT nPos, CWnd* pScrollBar)
{
    int channel = -1;
    for (int c = 0; c < 2; ++c)
        if (pScrollBar && m_panes[c].slider.m_hWnd && pScrollBar->m_hWnd == m_panes[c].slider.m_hWnd)
            channel = c;
    if (channel >= 0) {
        Pane& pane = m_panes[channel];
        // Keeps the level within 0..kMaxLevel, whatever position the slider reports.
        const int level = std::clamp(static_cast<int>(nPos), 0, kMaxLevel);
        // While the thumb is dragged, only the label changes. The filter runs only when the drag
        // ends, and only if the pane has a source.
        if (nSBCode == SB_THUMBTRACK) {
            pane.level = level;
            ShowLevel(channel);
        } else if (nSBCode == SB_ENDSCROLL && pane.source) {
            pane.level = level;
            ShowLevel(channel);
            if (level > 0) {
                // A zero-delay timer lets the label repaint first; the filtering then runs from
                // the message loop in OnTimer.
                pane.timer = SetTimer(channel == 0 ? TIMER_DEFOG_CH1 : TIMER_DEFOG_CH2, 0);
            } else {
                // Level 0 means no filtering: the shown picture becomes a fresh copy of the source
                // and the pane is refitted.
                ShowSource(channel);
                Fit(channel);
            }
        }
    }
    CDialog::OnHScroll(nSBCode, nPos, pScrollBar);
}

void DefogDlg::OnTimer(UINT_PTR nIDEvent)
{
    if (nIDEvent != TIMER_DEFOG_CH1 && nIDEvent != TIMER_DEFOG_CH2)
        return;
    const int channel = nIDEvent == TIMER_DEFOG_CH1 ? 0 : 1;
    // Killing the timer first makes each slider release filter exactly once.
    KillTimer(nIDEvent);
    m_panes[channel].timer = 0;
    RunFilter(channel);
}

// Always filters the original source, never the last result, so levels do not add up across runs.
void DefogDlg::RunFilter(int channel)
{
    Pane& pane = m_panes[channel];
    if (!pane.source)
        return;
    const cv::Mat frame = HBitmapToIplImage(pane.source.get());
    // The filter gets its own clone of the frame.
    const cv::Mat result = DefogFilter().DefogImage(frame.clone(), static_cast<double>(pane.level));
    HBITMAP shown = IplImageToHBitmap(result);
    // When the result cannot become a bitmap, the previous picture stays and only a trace records
    // the failure.
    if (!shown) {
        platform::tracef("DefogDlg: channel %d not filtered at level %d\n", channel + 1, pane.level);
        return;
    }
    pane.shown.reset(shown);
    pane.shownSize = BitmapSize(shown);
    Repaint();
}

// Returns the pane under a viewer client point, or -1 if there is none. The test uses screen
// rectangles, and a point on the border counts as outside.
int DefogDlg::PaneAt(CPoint client) const
{
    POINT screen = client;
    ClientToScreen(&screen);
    for (int channel = 0; channel < 2; ++channel) {
        CWnd* window = GetPane(channel);
        if (!window)
            continue;
        CRect r;
        window->GetWindowRect(&r);
        if (screen.x > r.left && screen.x < r.right && screen.y > r.top && screen.y < r.bottom)
            return channel;
    }
    return -1;
}

void DefogDlg::OnLButtonDown(UINT nFlags, CPoint point)
{
    const int channel = PaneAt(point);
    if (channel >= 0) {
        m_nDragPane = channel;
        m_bDragging = true;
        m_panes[channel].lastPoint = point;
        // Capturing the mouse keeps the moves and the release coming to the viewer even after the
        // pointer leaves the pane.
        SetCapture();
    }
    CDialog::OnLButtonDown(nFlags, point);
}

void DefogDlg::OnMouseMove(UINT nFlags, CPoint point)
{
    // Pans only while the pointer stays over the pane where the drag began; moves elsewhere are
    // ignored.
    if (m_bDragging && PaneAt(point) == m_nDragPane) {
        Pane& pane = m_panes[m_nDragPane];
        pane.offset.x += point.x - pane.lastPoint.x;
        pane.offset.y += point.y - pane.lastPoint.y;
        pane.lastPoint = point;
        Repaint();
    }
    CDialog::OnMouseMove(nFlags, point);
}

// Applies the last movement only when the button is released over the same pane. The capture is
// released in every case.
void DefogDlg::OnLButtonUp(UINT nFlags, CPoint point)
{
    if (m_bDragging) {
        Pane& pane = m_panes[m_nDragPane];
        if (PaneAt(point) == m_nDragPane && pane.source) {
            pane.offset.x += point.x - pane.lastPoint.x;
            pane.offset.y += point.y - pane.lastPoint.y;
            Repaint();
        }
        m_bDragging = false;
    }
    if (::GetCapture() == m_hWnd)
        ::ReleaseCapture();
    CDialog::OnLButtonUp(nFlags, point);
}

LRESULT DefogDlg::PaneWnd::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_LBUTTONDOWN:
    case WM_LBUTTONUP:
    case WM_MOUSEMOVE: {
        // The pane is part of the picture area: the viewer pans it.
        POINT p { static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam)) };
        // The short casts keep negative coordinates negative. The point is mapped into the
        // parent's client space, so the viewer's handlers get the coordinates they expect.
        HWND viewer = ::GetParent(m_hWnd);
        ::MapWindowPoints(m_hWnd, viewer, &p, 1);
        return ::SendMessage(viewer, message, wParam, MAKELPARAM(p.x, p.y));
    }
    default:
        return CWnd::WindowProc(message, wParam, lParam);
    }
}

// Sends clicks of the skinned buttons, whose ids lie in kCommandFirst..kCommandLast, to
// OnDefogButton before the message map sees them.
BOOL DefogDlg::OnCmdMsg(UINT nID, int nCode, void* pExtra, void* pHandlerInfo)
{
    if (nCode == BN_CLICKED && nID >= kCommandFirst && nID <= kCommandLast) {
        OnDefogButton(nID);
        return TRUE;
    }
    return CDialog::OnCmdMsg(nID, nCode, pExtra, pHandlerInfo);
}

void DefogDlg::OnDefogButton(UINT nID)
{
    switch (nID) {
    case IDC_DEFOG_SAVE: SaveImages(); break;
    case IDC_DEFOG_PRINT: PrintImages(); break;
    // Close ends the viewer through OnOK.
    case IDC_DEFOG_CLOSE: OnOK(); break;
    case IDC_DEFOG_ZOOM_IN_CH1: ZoomInCh1(); break;
    case IDC_DEFOG_ZOOM_OUT_CH1: ZoomOutCh1(); break;
    case IDC_DEFOG_FIT_CH1: FitCh1(); break;
    case IDC_DEFOG_ZOOM_IN_CH2: ZoomInCh2(); break;
    case IDC_DEFOG_ZOOM_OUT_CH2: ZoomOutCh2(); break;
    case IDC_DEFOG_FIT_CH2: FitCh2(); break;
    default: break;
    }
}

void DefogDlg::SaveImages()
{
    platform::SaveFileRequest request;
    // The viewer's own question: over it, and the viewer active again after.
    request.owner = m_hWnd;
    request.file_name = L"*.jpg";
    request.filters = { { L"JPEG File (*.jpg)", L"*.jpg" }, { L"Bitmap File (*.bmp)", L"*.bmp" },
        { L"PNG File (*.png)", L"*.png" } };
    request.default_extension = L"jpg";
    // Repeats until the user cancels, a file of a loaded channel already exists at its derived
    // name, or the saving ends.
    for (;;) {
        const std::optional<std::wstring> chosen = platform::user().save_file(request);
        if (!chosen)
            return;
        std::wstring names[2];
        bool exists = false;
        // Each channel gets its own file name derived from the chosen name. A directory or a
        // missing file does not count as existing.
        for (int channel = 0; channel < 2 && !exists; ++channel) {
            names[channel] = platform::ChannelImagePath(*chosen, channel);
            const DWORD attributes = ::GetFileAttributes(names[channel]);
            if (!m_panes[channel].source || attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY))
                continue;
            platform::MessageBoxRequest box;
            box.text = LoadString(g_hResStrings, IDS_FILE_EXISTS, m_wLangId) + L" (" + names[channel] + L")";
            box.caption = kBoxCaption;
            box.type = MB_OK;
            box.string_id = IDS_FILE_EXISTS;
            platform::user().message_box(box);
            exists = true;
        }
        // After an existing file is reported, the dialog asks again instead of overwriting.
        if (exists)
            continue;
        // Saves the shown, possibly filtered picture of each loaded pane. The first failure is
        // reported and stops the loop, so a later channel is not attempted.
        for (int channel = 0; channel < 2; ++channel) {
            if (!m_panes[channel].source || !m_panes[channel].shown
                || platform::SaveBitmapImage(names[channel], m_panes[channel].shown.get()))
                continue;
            // A full disk, a read-only folder, a name taken meanwhile: the system says which.
            const int error = errno;
            // The error number was copied before this trace and the string loading, which might
            // change errno.
            platform::tracef("DefogDlg: %s not saved\n", platform::to_utf8(names[channel]).c_str());
            platform::MessageBoxRequest box;
            box.text = LoadProgramText(IDS_IMAGE_NOT_SAVED, m_wLangId) + L"\n" + names[channel];
            if (error != 0)
                box.text += L"\n" + platform::errno_text(error);
            box.caption = kBoxCaption;
            box.type = MB_OK | MB_ICONERROR;
            platform::user().message_box(box);
            return;
        }
        return;
    }
}

// Prints each pane that has a picture, one bitmap at a time, in channel order.
void DefogDlg::PrintImages()
{
    for (Pane& pane : m_panes) {
        if (!pane.source || !pane.shown)
            continue;
        BITMAP info {};
        if (!::GetObject(pane.shown.get(), sizeof info, &info))
            continue;
        // A wrapper only: the bitmap stays the viewer's.
        CBitmap bitmap;
        // Detach before the CBitmap is destroyed, so its destructor does not delete the viewer's
        // bitmap.
        bitmap.Attach(pane.shown.get());
        PrintBitmap(this, &bitmap, &info);
        bitmap.Detach();
    }
}

// Passing each message to the tooltip lets it see the mouse moves over the buttons it tracks.
BOOL DefogDlg::PreTranslateMessage(MSG* pMsg)
{
    if (m_toolTip.m_hWnd)
        m_toolTip.RelayEvent(pMsg);
    return CDialog::PreTranslateMessage(pMsg);
}
