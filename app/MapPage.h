// MapPage: the page the map dialog shows, driven by script text the way a
// web page in a browser control would be. The dialog loads it, runs scripts
// in it, reads and writes its named elements, and learns of its navigation
// through MapPageEvents. NativeMapPage is the one page there is; tests may
// hand the dialog another. UI thread only.
#pragma once

#include "platform/base/types.h"

#include <optional>
#include <string>

// What a page tells its host; called on the UI thread.
class MapPageEvents {
public:
    virtual ~MapPageEvents() = default;
    // A load of the page's own document has begun.
    virtual void navigationStarting(const std::wstring& url) = 0;
    // The page is about to go to `url` (navigate, or a click inside the page).
    virtual void beforeNavigate(const std::wstring& url) = 0;
    // A document finished loading, on a pump turn after its start.
    virtual void documentComplete(const std::wstring& url) = 0;
};

class MapPage {
public:
    virtual ~MapPage() = default;
    // The window the page draws in and posts its later work to (WM_MAP_PAGE),
    // and who hears its events; neither is owned.
    virtual void attach(HWND host, MapPageEvents* events) = 0;
    // Loads program resource `resource` under its "res://" address.
    virtual void load(UINT resource) = 0;
    // True when the page ran `code`; `language` is "javascript".
    virtual bool runScript(const std::wstring& code, const std::wstring& language) = 0;
    // The value of the element with this id; nullopt when there is none.
    virtual std::optional<std::wstring> elementValue(const std::wstring& id) const = 0;
    virtual void setElementValue(const std::wstring& id, const std::wstring& text) = 0;
    virtual void navigate(const std::wstring& url) = 0;
    // Switches a browser would have; a page that takes no drops and shows no
    // error boxes ignores them.
    virtual void setRegisterAsDropTarget(bool) { }
    virtual void setSilent(bool) { }
    // The host's WM_PAINT (client coordinates) and its WM_MAP_PAGE messages.
    virtual void paint(HDC dc, const RECT& client) = 0;
    virtual void onHostMessage(WPARAM wParam, LPARAM lParam) { (void)wParam, (void)lParam; }
};

// Posted by a page to its host window, which hands it back through onHostMessage.
constexpr UINT WM_MAP_PAGE = 0x8000 + 0x115; // WM_APP + 0x115
