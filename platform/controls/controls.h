// MFC-shaped wrappers of the standard controls (standard_controls.h). An
// owner-drawn list box or combo box gets its WM_DRAWITEM / WM_MEASUREITEM
// back by reflection: override DrawItem / MeasureItem.
#pragma once

#include "platform/window/cwnd.h"
#include "platform/window/standard_controls.h"

#include <string>

class CStatic : public CWnd {
public:
    // The id defaults to 0xFFFF when none is given.
    BOOL Create(const wchar_t* text, DWORD style, const RECT& rect, CWnd* parent, UINT id = 0xFFFF)
    {
        return CWnd::Create(L"Static", text, style, rect, parent, id);
    }
};

class CButton : public CWnd {
public:
    BOOL Create(const wchar_t* text, DWORD style, const RECT& rect, CWnd* parent, UINT id)
    {
        return CWnd::Create(L"Button", text, style, rect, parent, id);
    }
    // Each accessor sends one button message and returns its result converted to the type shown.
    int GetCheck() const { return static_cast<int>(SendMessage(BM_GETCHECK)); }
    void SetCheck(int check) { SendMessage(BM_SETCHECK, static_cast<WPARAM>(check)); }
    UINT GetState() const { return static_cast<UINT>(SendMessage(BM_GETSTATE)); }
    void SetState(BOOL pushed) { SendMessage(BM_SETSTATE, static_cast<WPARAM>(pushed)); }
    void SetButtonStyle(UINT style, BOOL redraw = TRUE) { SendMessage(BM_SETSTYLE, style, redraw); }
    // Does nothing by default; an owner-drawn button overrides it and receives the reflected
    // WM_DRAWITEM here.
    virtual void DrawItem(DRAWITEMSTRUCT*) { }

protected:
    BOOL OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult) override;
};

class CEdit : public CWnd {
public:
    BOOL Create(DWORD style, const RECT& rect, CWnd* parent, UINT id)
    {
        return CWnd::Create(L"Edit", L"", style, rect, parent, id);
    }
    void SetLimitText(UINT limit) { SendMessage(EM_SETLIMITTEXT, limit); }
    UINT GetLimitText() const { return static_cast<UINT>(SendMessage(EM_GETLIMITTEXT)); }
    void SetPasswordChar(wchar_t ch) { SendMessage(EM_SETPASSWORDCHAR, static_cast<WPARAM>(ch)); }
    wchar_t GetPasswordChar() const { return static_cast<wchar_t>(SendMessage(EM_GETPASSWORDCHAR)); }
    BOOL SetReadOnly(BOOL read_only = TRUE) { return static_cast<BOOL>(SendMessage(EM_SETREADONLY, static_cast<WPARAM>(read_only))); }
    // The start goes in wParam and the end in lParam.
    void SetSel(int start, int end) { SendMessage(EM_SETSEL, static_cast<WPARAM>(start), end); }
    // The text's address travels in lParam, so it must stay valid for the duration of the call.
    void ReplaceSel(const wchar_t* text) { SendMessage(EM_REPLACESEL, 0, reinterpret_cast<LPARAM>(text)); }
};

// Shared by the list box and the combo box.
template <UINT ADD, UINT INSERT, UINT ERASE, UINT RESET, UINT SETSEL, UINT GETSEL, UINT GETTEXT, UINT GETTEXTLEN,
    UINT COUNT, UINT GETDATA, UINT SETDATA, UINT SETHEIGHT, UINT GETHEIGHT, UINT FIND>
class CListLike : public CWnd {
public:
    // Each wrapper sends the message that its template argument names, so the list box and the
    // combo box share this code with their own messages.
    int AddString(const wchar_t* text) { return static_cast<int>(SendMessage(ADD, 0, reinterpret_cast<LPARAM>(text))); }
    int InsertString(int index, const wchar_t* text)
    {
        return static_cast<int>(SendMessage(INSERT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(text)));
    }
    int DeleteString(UINT index) { return static_cast<int>(SendMessage(ERASE, index)); }
    void ResetContent() { SendMessage(RESET); }
    int SetCurSel(int index) { return static_cast<int>(SendMessage(SETSEL, static_cast<WPARAM>(index))); }
    int GetCurSel() const { return static_cast<int>(SendMessage(GETSEL)); }
    int GetCount() const { return static_cast<int>(SendMessage(COUNT)); }
    // First asks for the length, then gives the control room for length + 1 so that it can write
    // its terminator, and trims to the length afterwards.
    std::wstring GetText(int index) const
    {
        auto length = SendMessage(GETTEXTLEN, static_cast<WPARAM>(index));
        // A negative length, which the control returns on an error such as a bad index, gives
        // empty text.
        if (length < 0)
            return {};
        std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
        SendMessage(GETTEXT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(text.data()));
        text.resize(static_cast<std::size_t>(length));
        return text;
    }
    std::uintptr_t GetItemData(int index) const { return static_cast<std::uintptr_t>(SendMessage(GETDATA, static_cast<WPARAM>(index))); }
    int SetItemData(int index, std::uintptr_t data)
    {
        return static_cast<int>(SendMessage(SETDATA, static_cast<WPARAM>(index), static_cast<LPARAM>(data)));
    }
    // The index argument is not sent; wParam is always 0.
    int SetItemHeight(int, UINT height) { return static_cast<int>(SendMessage(SETHEIGHT, 0, static_cast<LPARAM>(height))); }
    // As with SetItemHeight, the index is not sent.
    int GetItemHeight(int) const { return static_cast<int>(SendMessage(GETHEIGHT)); }
    // The start index travels in wParam.
    int FindStringExact(int start, const wchar_t* text) const
    {
        return static_cast<int>(SendMessage(FIND, static_cast<WPARAM>(start), reinterpret_cast<LPARAM>(text)));
    }
    virtual void DrawItem(DRAWITEMSTRUCT*) { }
    virtual void MeasureItem(MEASUREITEMSTRUCT*) { }

protected:
    // Reflected draw and measure messages go to the virtual handlers and are reported as handled
    // with a result of TRUE; anything else falls through to CWnd.
    BOOL OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult) override
    {
        if (message == WM_DRAWITEM) {
            DrawItem(reinterpret_cast<DRAWITEMSTRUCT*>(lParam));
            if (pResult)
                *pResult = TRUE;
            return TRUE;
        }
        if (message == WM_MEASUREITEM) {
            MeasureItem(reinterpret_cast<MEASUREITEMSTRUCT*>(lParam));
            if (pResult)
                *pResult = TRUE;
            return TRUE;
        }
        return CWnd::OnChildNotify(message, wParam, lParam, pResult);
    }
};

// Bound to the LB_ messages; top-index access exists for list boxes only.
class CListBox : public CListLike<LB_ADDSTRING, LB_INSERTSTRING, LB_DELETESTRING, LB_RESETCONTENT, LB_SETCURSEL, LB_GETCURSEL,
                     LB_GETTEXT, LB_GETTEXTLEN, LB_GETCOUNT, LB_GETITEMDATA, LB_SETITEMDATA, LB_SETITEMHEIGHT,
                     LB_GETITEMHEIGHT, LB_FINDSTRINGEXACT> {
public:
    BOOL Create(DWORD style, const RECT& rect, CWnd* parent, UINT id)
    {
        return CWnd::Create(L"ListBox", L"", style, rect, parent, id);
    }
    int GetTopIndex() const { return static_cast<int>(SendMessage(LB_GETTOPINDEX)); }
    int SetTopIndex(int index) { return static_cast<int>(SendMessage(LB_SETTOPINDEX, static_cast<WPARAM>(index))); }
};

// Bound to the CB_ messages; CB_GETLBTEXT and CB_GETLBTEXTLEN fill the text slots.
class CComboBox : public CListLike<CB_ADDSTRING, CB_INSERTSTRING, CB_DELETESTRING, CB_RESETCONTENT, CB_SETCURSEL,
                      CB_GETCURSEL, CB_GETLBTEXT, CB_GETLBTEXTLEN, CB_GETCOUNT, CB_GETITEMDATA, CB_SETITEMDATA,
                      CB_SETITEMHEIGHT, CB_GETITEMHEIGHT, CB_FINDSTRINGEXACT> {
public:
    // Through the general Create, so that a derived combo box may adjust the style.
    BOOL Create(DWORD style, const RECT& rect, CWnd* parent, UINT id)
    {
        // This class's four-argument Create hides the base overloads, so the base one is reached
        // through a reference; the call is not qualified, so it is resolved like any other call on
        // the object rather than fixed to CWnd's version.
        CWnd& general = *this;
        return general.Create(L"ComboBox", L"", style, rect, parent, id);
    }
    // The same as GetText, under the combo box's own name.
    std::wstring GetLBText(int index) const { return GetText(index); }
    void ShowDropDown(BOOL show = TRUE) { SendMessage(CB_SHOWDROPDOWN, static_cast<WPARAM>(show)); }
    BOOL GetDroppedState() const { return static_cast<BOOL>(SendMessage(CB_GETDROPPEDSTATE)); }
};
