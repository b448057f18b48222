// Basic Win32-shaped types and constants that the rest of the program is written against.
#pragma once

#include <cstdint>

using BOOL = int;
using BYTE = std::uint8_t;
using WORD = std::uint16_t;
using DWORD = std::uint32_t;
using UINT = unsigned int;
using LONG = std::int32_t;
using ULONG = std::uint32_t;
using LONGLONG = std::int64_t;
using ULONGLONG = std::uint64_t;
using WPARAM = std::uintptr_t;
using LPARAM = std::intptr_t;
using LRESULT = std::intptr_t;
using UINT_PTR = std::uintptr_t;
using INT_PTR = std::intptr_t;
using HRESULT = std::int32_t;
using LANGID = std::uint16_t;
using COLORREF = std::uint32_t; // 0x00BBGGRR

constexpr BOOL TRUE = 1;
constexpr BOOL FALSE = 0;

// HRESULT codes keep their Windows bit patterns so that traces read the same.
constexpr HRESULT S_OK = 0;
constexpr HRESULT S_FALSE = 1;
constexpr HRESULT E_NOTIMPL = static_cast<HRESULT>(0x80004001u);
constexpr HRESULT E_POINTER = static_cast<HRESULT>(0x80004003u);
constexpr HRESULT E_FAIL = static_cast<HRESULT>(0x80004005u);
constexpr HRESULT E_OUTOFMEMORY = static_cast<HRESULT>(0x8007000Eu);
constexpr HRESULT E_INVALIDARG = static_cast<HRESULT>(0x80070057u);
// Only the sign bit decides: S_FALSE (1) succeeds and E_FAIL, negative as an int32, fails.
constexpr bool SUCCEEDED(HRESULT hr) { return hr >= 0; }
constexpr bool FAILED(HRESULT hr) { return hr < 0; }

// For example 0x12345678 gives 0x5678 here and 0x1234 from HIWORD.
constexpr WORD LOWORD(std::uintptr_t v) { return static_cast<WORD>(v & 0xFFFF); }
constexpr WORD HIWORD(std::uintptr_t v) { return static_cast<WORD>((v >> 16) & 0xFFFF); }
constexpr BYTE LOBYTE(std::uintptr_t v) { return static_cast<BYTE>(v & 0xFF); }
// For example MAKELPARAM(10, 20) is 0x0014000A; the value is built in 32 bits, so it is never
// negative.
constexpr LPARAM MAKELPARAM(WORD lo, WORD hi) { return static_cast<LPARAM>(static_cast<DWORD>(lo) | (static_cast<DWORD>(hi) << 16)); }
constexpr WPARAM MAKEWPARAM(WORD lo, WORD hi) { return static_cast<WPARAM>(static_cast<DWORD>(lo) | (static_cast<DWORD>(hi) << 16)); }
// sub goes in bits 10-15 and primary in bits 0-9; primary is not masked, so a value above 0x3FF
// would reach sub's bits.
constexpr LANGID MAKELANGID(WORD primary, WORD sub) { return static_cast<LANGID>((sub << 10) | primary); }

// Red is the low byte: RGB(0x12, 0x34, 0x56) is 0x00563412.
constexpr COLORREF RGB(BYTE r, BYTE g, BYTE b)
{
    return static_cast<COLORREF>(r) | (static_cast<COLORREF>(g) << 8) | (static_cast<COLORREF>(b) << 16);
}
constexpr BYTE GetRValue(COLORREF c) { return static_cast<BYTE>(c & 0xFF); }
constexpr BYTE GetGValue(COLORREF c) { return static_cast<BYTE>((c >> 8) & 0xFF); }
constexpr BYTE GetBValue(COLORREF c) { return static_cast<BYTE>((c >> 16) & 0xFF); }

struct POINT {
    LONG x = 0;
    LONG y = 0;
    friend bool operator==(const POINT&, const POINT&) = default;
};

struct SIZE {
    LONG cx = 0;
    LONG cy = 0;
    friend bool operator==(const SIZE&, const SIZE&) = default;
};

struct RECT {
    LONG left = 0;
    LONG top = 0;
    LONG right = 0;
    LONG bottom = 0;
    // Width and Height take no absolute value, so a rectangle with right before left has a
    // negative width.
    LONG Width() const { return right - left; }
    LONG Height() const { return bottom - top; }
    friend bool operator==(const RECT&, const RECT&) = default;
};

// Opaque handles. Each kind is a distinct pointer type so that the compiler
// catches a bitmap passed where a window is expected.
#define ROVANA_HANDLE(name) \
    struct name##_tag;      \
    using name = name##_tag*

// Each handle points to a struct that is declared but never defined, so it can only be stored,
// compared and passed on.
ROVANA_HANDLE(HWND);
ROVANA_HANDLE(HDC);
ROVANA_HANDLE(HBITMAP);
ROVANA_HANDLE(HBRUSH);
ROVANA_HANDLE(HPEN);
ROVANA_HANDLE(HFONT);
ROVANA_HANDLE(HRGN);
ROVANA_HANDLE(HMENU);
ROVANA_HANDLE(HCURSOR);
ROVANA_HANDLE(HICON);
ROVANA_HANDLE(HMODULE);
ROVANA_HANDLE(HKEY);
ROVANA_HANDLE(HMONITOR);
ROVANA_HANDLE(HDROP);
#undef ROVANA_HANDLE

using HINSTANCE = HMODULE;
using HANDLE = void*;
using HGDIOBJ = void*;

constexpr UINT WM_USER = 0x0400;
