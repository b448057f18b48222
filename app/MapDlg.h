// MapDlg: the child dialog inside the map panel that shows the map page and
// is the program's bridge to it. Everything reaches the page as script text
// (MapScript.h); the page answers through MapPageEvents. A script sent
// before the page's document completed, or while a reload of it is under
// way, is not run and answers 1. The scripts asked for are kept for the
// program's checks. UI thread only.
#pragma once

#include "app/MapPage.h"
#include "platform/window/cdialog.h"

#include <deque>
#include <memory>
#include <string>

class CChildView;

class MapDlg : public CDialog, private MapPageEvents {
public:
    static constexpr UINT IDD = 132;
    // The page's resource: the map page.
    static constexpr UINT kPageResource = 322;
    // How many scripts GetScripts keeps.
    static constexpr std::size_t kKeptScripts = 256;

    // Null: the program's own NativeMapPage.
    explicit MapDlg(std::unique_ptr<MapPage> page = nullptr);
    ~MapDlg() override;

    // Registers the template on first use, then creates the dialog as a child of `pParent`.
    BOOL Create(UINT nIDTemplate, CWnd* pParent = nullptr) override;
    void SetView(CChildView* view) { m_pView = view; }

    // 0 when the page ran the code, 1 when it is not ready or refused it.
    int CallJScript(const std::wstring& code);
    // 1 when the page's map is set up ("InitVal" is "true"); otherwise the
    // page is loaded again and the answer is -1.
    int IsMapReady();
    // Runs the page's MoveTo; always 1 (the page needs no connection).
    int MoveTo(double latitude, double longitude);
    // Hands the page a drive path and its markers as text; 1 when it took them.
    int AddDrivePath(const std::wstring& path, const std::wstring& markers);
    // 0 shows the page's no-position notice, 1 hides it; any other value runs an empty script.
    void ShowNotice(int n);

    BOOL PreTranslateMessage(MSG* pMsg) override;

    // The scripts asked for, oldest first (the last kKeptScripts), as UTF-8.
    const std::deque<std::string>& GetScripts() const { return m_scripts; }
    MapPage& GetPage() { return *m_page; }
    int IsPageReady() const { return m_bPageReady; }

protected:
    BOOL OnInitDialog() override;
    void OnPaint() override;
    BOOL OnEraseBkgnd(CDC* pDC) override;
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

    void OnDocumentComplete(const std::wstring& url);
    void _OnBeforeNavigate2(const std::wstring& url);

private:
    void navigationStarting(const std::wstring& url) override { _OnBeforeNavigate2(url); }
    void beforeNavigate(const std::wstring& url) override { _OnBeforeNavigate2(url); }
    void documentComplete(const std::wstring& url) override { OnDocumentComplete(url); }

    std::unique_ptr<MapPage> m_page;
    CChildView* m_pView = nullptr;
    // Above 0 lets a marker click seek; nothing sets it, as the page has no
    // markers to click.
    int m_nMarkerCount = 0;
    int m_bPageReady = 0;
    std::deque<std::string> m_scripts;
};
