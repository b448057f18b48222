/*
 * Hosts the map page in a child dialog and relays between it and the program. OnInitDialog
 * attaches the page to this window and loads the map resource. The page's navigation events then
 * set and clear m_bPageReady, which CallJScript checks before it runs any script. The page's later
 * work comes back as WM_MAP_PAGE, and its drawing goes through OnPaint.
 */
#include "app/MapDlg.h"

#include "app/CChildView.h"
#include "app/DockedPanel.h"
#include "app/MapScript.h"
#include "app/NativeMapPage.h"
#include "platform/base/text.h"
#include "platform/base/trace.h"
#include "platform/window/window_dc.h"

namespace {

// A bordered child in the shell font; the page draws all of it.
const DialogTemplate& map_template()
{
    static const DialogTemplate tmpl {
        .style = WS_CHILD | WS_BORDER | DS_CONTROL | DS_SETFONT | DS_FIXEDSYS, // 0x40800448
        .cx = 316,
        .cy = 182,
        .caption = L"",
        .font_face = L"MS Shell Dlg",
        .point_size = 8,
        .items = {},
    };
    return tmpl;
}

// A url shorter than six characters compares unequal.
bool starts_with_res(const std::wstring& url) { return url.compare(0, 6, L"res://") == 0; }

} // namespace

MapDlg::MapDlg(std::unique_ptr<MapPage> page)
    : m_page(page ? std::move(page) : std::make_unique<NativeMapPage>())
{
}

MapDlg::~MapDlg()
{
    // The page posts to and calls back into this dialog: it goes first.
    m_page.reset();
}

BOOL MapDlg::Create(UINT nIDTemplate, CWnd* pParent)
{
    if (nIDTemplate == IDD && !platform::find_dialog_template(IDD))
        platform::register_dialog_template(IDD, map_template());
    return CDialog::Create(nIDTemplate, pParent);
}

BOOL MapDlg::OnInitDialog()
{
    CDialog::OnInitDialog();
    // The page is attached before the load, so the load's navigation events already reach this
    // dialog.
    m_page->attach(m_hWnd, this);
    m_page->setRegisterAsDropTarget(false);
    m_page->setSilent(true);
    m_page->load(kPageResource);
    return TRUE;
}

LRESULT MapDlg::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_MAP_PAGE) {
        m_page->onHostMessage(wParam, lParam);
        return 0;
    }
    return CDialog::WindowProc(message, wParam, lParam);
}

void MapDlg::OnPaint()
{
    CPaintDC dc(m_hWnd);
    CRect client;
    GetClientRect(&client);
    m_page->paint(dc.m_hDC, client);
}

// TRUE tells Windows the background is handled, so nothing is erased under the page before it
// paints.
BOOL MapDlg::OnEraseBkgnd(CDC*) { return TRUE; }

void MapDlg::OnDocumentComplete(const std::wstring& url)
{
    if (starts_with_res(url))
        m_bPageReady = 1;
}

void MapDlg::_OnBeforeNavigate2(const std::wstring& url)
{
    if (url == L"javascript:void(0)") {
        // A marker click: the page left the marker's index in its inputs.
        const auto index = m_page->elementValue(L"UpdatePosition_IDX");
        if (!index || !m_page->elementValue(L"UpdatePosition_LAT") || !m_page->elementValue(L"UpdatePosition_LNG"))
            return;
        // The index travels as a slider release: with "42" in the input, the view gets WM_HSCROLL
        // from its position slider with SB_ENDSCROLL and 42 in the high word. Only the low 16 bits
        // fit there.
        if (m_pView && m_nMarkerCount > 0) {
            const int position = _wtoi(index->c_str());
            m_pView->SendMessage(WM_HSCROLL, MAKEWPARAM(SB_ENDSCROLL, position & 0xFFFF),
                reinterpret_cast<LPARAM>(m_pView->GetPositionSlider()));
        }
        return;
    }
    if (starts_with_res(url))
        m_bPageReady = 0;
}

int MapDlg::CallJScript(const std::wstring& code)
{
    // The script is recorded before the readiness check, so the kept list includes scripts that
    // never ran; dropping the oldest first keeps the list at most kKeptScripts long.
    if (m_scripts.size() == kKeptScripts)
        m_scripts.pop_front();
    m_scripts.push_back(platform::to_utf8(code));
    if (m_bPageReady == 0)
        return 1;
    return m_page->runScript(code, L"javascript") ? 0 : 1;
}

int MapDlg::IsMapReady()
{
    const auto value = m_page->elementValue(L"InitVal");
    if (value && *value == L"true")
        return 1;
    m_page->load(kPageResource);
    return -1;
}

int MapDlg::MoveTo(double latitude, double longitude)
{
    CallJScript(MoveToScript(latitude, longitude));
    return 1;
}

int MapDlg::AddDrivePath(const std::wstring& path, const std::wstring& markers)
{
    // CallJScript's 1, meaning not ready or refused, becomes 0 here.
    if (CallJScript(AddDrivePathScript(path, markers)) == 1) {
        platform::trace("AddDrivePath connected False\n");
        return 0;
    }
    platform::trace("AddDrivePath connected True\n");
    return 1;
}

void MapDlg::ShowNotice(int n)
{
    CallJScript(n == 0 ? ShowNoticeScript(true) : n == 1 ? ShowNoticeScript(false) : std::wstring());
}

BOOL MapDlg::PreTranslateMessage(MSG* pMsg)
{
    if (DockedPanel::TakeClosingKeys(pMsg))
        return TRUE;
    return CDialog::PreTranslateMessage(pMsg);
}
