// A software GDI over 32-bit pixels: the Win32 drawing calls the program is
// written against, with their names, argument order and numeric values.
//
// Pixels are stored as 32-bit words 0x00RRGGBB (bytes B, G, R, X in memory),
// whatever depth a bitmap claims; the nominal depth only shows in GetObject
// and in what GetDIBits/SetDIBits convert. Handles are never reused during a
// run; a stale or wrong handle makes a call fail, it never crashes.
//
// Threads: each DC and the objects selected into it belong to one thread at
// a time (the UI thread, or a worker drawing into its own memory DC); the
// handle table itself may be used from any thread.
#pragma once

#include "platform/gdi/gdi_constants.h"
#include "platform/base/types.h"

#include <cstddef>

struct BITMAP {
    LONG bmType = 0;
    LONG bmWidth = 0;
    LONG bmHeight = 0;
    LONG bmWidthBytes = 0;
    WORD bmPlanes = 0;
    WORD bmBitsPixel = 0;
    void* bmBits = nullptr;
};

struct BITMAPINFOHEADER {
    DWORD biSize = 40;
    LONG biWidth = 0;
    LONG biHeight = 0; // positive: bottom-up rows; negative: top-down
    WORD biPlanes = 1;
    WORD biBitCount = 0;
    DWORD biCompression = 0;
    DWORD biSizeImage = 0;
    LONG biXPelsPerMeter = 0;
    LONG biYPelsPerMeter = 0;
    DWORD biClrUsed = 0;
    DWORD biClrImportant = 0;
};

struct RGBQUAD {
    BYTE rgbBlue = 0;
    BYTE rgbGreen = 0;
    BYTE rgbRed = 0;
    BYTE rgbReserved = 0;
};

struct BITMAPINFO {
    BITMAPINFOHEADER bmiHeader;
    RGBQUAD bmiColors[1];
};

struct LOGFONTW {
    LONG lfHeight = 0; // > 0: cell height in pixels; < 0: character (em) height in pixels
    LONG lfWidth = 0;
    LONG lfEscapement = 0;
    LONG lfOrientation = 0;
    LONG lfWeight = 0; // FW_*; 0 = normal
    BYTE lfItalic = 0;
    BYTE lfUnderline = 0;
    BYTE lfStrikeOut = 0;
    BYTE lfCharSet = 0;
    BYTE lfOutPrecision = 0;
    BYTE lfClipPrecision = 0;
    BYTE lfQuality = 0;
    BYTE lfPitchAndFamily = 0;
    wchar_t lfFaceName[LF_FACESIZE] = {};
};
using LOGFONT = LOGFONTW;

struct LOGBRUSH {
    UINT lbStyle = BS_SOLID;
    COLORREF lbColor = 0;
    std::uintptr_t lbHatch = 0;
};

struct LOGPEN {
    UINT lopnStyle = PS_SOLID;
    POINT lopnWidth;
    COLORREF lopnColor = 0;
};

struct TEXTMETRICW {
    LONG tmHeight = 0;
    LONG tmAscent = 0;
    LONG tmDescent = 0;
    LONG tmInternalLeading = 0;
    LONG tmExternalLeading = 0;
    LONG tmAveCharWidth = 0;
    LONG tmMaxCharWidth = 0;
    LONG tmWeight = 0;
    BYTE tmItalic = 0;
    BYTE tmUnderlined = 0;
};
using TEXTMETRIC = TEXTMETRICW;

// ---- Objects ----------------------------------------------------------------
BOOL DeleteObject(HGDIOBJ object);
// Fills `buffer` with a BITMAP, LOGBRUSH, LOGPEN or LOGFONTW; returns the bytes
// written, 0 on failure. A null buffer asks for the size.
int GetObject(HGDIOBJ object, int size, void* buffer);
DWORD GetObjectType(HGDIOBJ object); // OBJ_*, 0 for an invalid handle
HGDIOBJ GetStockObject(int index);

// ---- Bitmaps ----------------------------------------------------------------
// 1, 8, 16, 24 or 32 bits nominal; `bits` (may be null) holds rows of the
// nominal depth, top-down, each padded to 16 bits as CreateBitmap's rows are.
HBITMAP CreateBitmap(int width, int height, UINT planes, UINT bits_per_pixel, const void* bits);
// Zero-filled bitmap with the DC's depth (32 bits).
HBITMAP CreateCompatibleBitmap(HDC dc, int width, int height);
// 24- or 32-bit uncompressed DIBs, bottom-up or top-down. `bits` receives
// the pixel memory for a 32-bit DIB (laid out as the header says: a
// bottom-up DIB's memory starts with the bottom row); for 24 bits it is null
// (the pixels are kept as 32 bits; use SetDIBits/GetDIBits).
HBITMAP CreateDIBSection(HDC dc, const BITMAPINFO* info, UINT usage, void** bits, HANDLE section, DWORD offset);
// Ours: CreateDIBSection with a null section followed by SetDIBits of every
// row, in one pass: the pixels are written once instead of cleared first.
// `bits` holds the whole image as `info` lays it out (the caller checks that
// its buffer is that long). Null for what CreateDIBSection refuses.
HBITMAP CreateDIBSectionFromBits(const BITMAPINFO* info, const void* bits);
// Copies rows [start, start + lines) of the DIB described by `info` (24 or 32
// bits) out of / into the bitmap. GetDIBits with null `bits` fills in the
// header (size, depth, image size). Return the number of rows copied, 0 on error.
int GetDIBits(HDC dc, HBITMAP bitmap, UINT start, UINT lines, void* bits, BITMAPINFO* info, UINT usage);
int SetDIBits(HDC dc, HBITMAP bitmap, UINT start, UINT lines, const void* bits, const BITMAPINFO* info, UINT usage);
BOOL GetBitmapDimensionEx(HBITMAP bitmap, SIZE* size);

// ---- Brushes, pens, colours --------------------------------------------------
HBRUSH CreateSolidBrush(COLORREF colour);
HBRUSH CreateBrushIndirect(const LOGBRUSH* brush);
HPEN CreatePen(int style, int width, COLORREF colour);
DWORD GetSysColor(int index);
HBRUSH GetSysColorBrush(int index); // stock: DeleteObject leaves it alone

// ---- Device contexts ---------------------------------------------------------
HDC CreateCompatibleDC(HDC dc); // memory DC holding a 1x1 stock bitmap
BOOL DeleteDC(HDC dc);
HGDIOBJ SelectObject(HDC dc, HGDIOBJ object); // a region selects the clip and returns its type cast to HGDIOBJ
HGDIOBJ GetCurrentObject(HDC dc, UINT type);
int SaveDC(HDC dc);                    // the new save level, 0 on error
BOOL RestoreDC(HDC dc, int saved_dc);  // level, or negative: relative to the current one
int GetDeviceCaps(HDC dc, int index);
BOOL SetViewportOrgEx(HDC dc, int x, int y, POINT* previous);
BOOL GetViewportOrgEx(HDC dc, POINT* origin);
BOOL OffsetViewportOrgEx(HDC dc, int dx, int dy, POINT* previous);
COLORREF SetTextColor(HDC dc, COLORREF colour);
COLORREF GetTextColor(HDC dc);
COLORREF SetBkColor(HDC dc, COLORREF colour);
COLORREF GetBkColor(HDC dc);
int SetBkMode(HDC dc, int mode);
int GetBkMode(HDC dc);
int SetStretchBltMode(HDC dc, int mode); // HALFTONE averages when shrinking; otherwise the nearest pixel
int GetStretchBltMode(HDC dc);
BOOL SetBrushOrgEx(HDC dc, int x, int y, POINT* previous); // solid brushes only: the origin changes nothing
int SetROP2(HDC dc, int mode);
int GetROP2(HDC dc);
COLORREF SetPixel(HDC dc, int x, int y, COLORREF colour);
COLORREF GetPixel(HDC dc, int x, int y); // CLR_INVALID outside the clip or surface

// ---- Clipping (coordinates are logical unless said otherwise) -----------------
int IntersectClipRect(HDC dc, int left, int top, int right, int bottom);
int ExcludeClipRect(HDC dc, int left, int top, int right, int bottom);
int SelectClipRgn(HDC dc, HRGN region); // region in device coordinates; null removes the clip
int ExtSelectClipRgn(HDC dc, HRGN region, int mode);
int GetClipBox(HDC dc, RECT* box);
int GetClipRgn(HDC dc, HRGN region); // 1 with a clip region, 0 without, -1 on error
BOOL PtVisible(HDC dc, int x, int y);

// ---- Drawing ---------------------------------------------------------------------
BOOL BitBlt(HDC dest, int x, int y, int width, int height, HDC source, int source_x, int source_y, DWORD rop);
BOOL StretchBlt(HDC dest, int x, int y, int width, int height, HDC source, int source_x, int source_y, int source_width,
    int source_height, DWORD rop);
// Stretches, leaving destination pixels alone where the source pixel is exactly `transparent`.
BOOL TransparentBlt(HDC dest, int x, int y, int width, int height, HDC source, int source_x, int source_y,
    int source_width, int source_height, UINT transparent);
// DIB pixels (uncompressed 24 or 32 bits) drawn into a DC, stretched as
// StretchBlt does; for a bottom-up DIB `source_y` counts from its bottom row.
// Returns the source height in scan lines, 0 on failure.
int StretchDIBits(HDC dc, int x, int y, int width, int height, int source_x, int source_y, int source_width,
    int source_height, const void* bits, const BITMAPINFO* info, UINT usage, DWORD rop);
BOOL PatBlt(HDC dc, int x, int y, int width, int height, DWORD rop); // PATCOPY, BLACKNESS, WHITENESS, DSTINVERT
int FillRect(HDC dc, const RECT* rect, HBRUSH brush); // a brush value of COLOR_* + 1 stands for the system colour
int FrameRect(HDC dc, const RECT* rect, HBRUSH brush);
BOOL InvertRect(HDC dc, const RECT* rect);
// Inverts every other pixel of the rectangle's border; drawing it twice removes it.
BOOL DrawFocusRect(HDC dc, const RECT* rect);
BOOL FillRgn(HDC dc, HRGN region, HBRUSH brush);
BOOL MoveToEx(HDC dc, int x, int y, POINT* previous);
BOOL LineTo(HDC dc, int x, int y); // the end point itself is not drawn
BOOL Polyline(HDC dc, const POINT* points, int count);
BOOL Polygon(HDC dc, const POINT* points, int count); // ALTERNATE fill with the brush, outline with the pen
BOOL Rectangle(HDC dc, int left, int top, int right, int bottom);

// MFC's CDC::FillSolidRect and CDC::Draw3dRect for code holding an HDC: the
// fill colour is left as the DC's background colour, as MFC leaves it.
void FillSolidRect(HDC dc, const RECT* rect, COLORREF colour);
void Draw3dRect(HDC dc, const RECT* rect, COLORREF top_left, COLORREF bottom_right);

// ---- Regions -------------------------------------------------------------------------
HRGN CreateRectRgn(int left, int top, int right, int bottom);
HRGN CreateRectRgnIndirect(const RECT* rect);
// Corner ellipses of width x height, as a rounded rectangle drawn with those corners covers.
HRGN CreateRoundRectRgn(int left, int top, int right, int bottom, int width, int height);
HRGN CreateEllipticRgn(int left, int top, int right, int bottom);
HRGN CreatePolygonRgn(const POINT* points, int count, int fill_mode);
int CombineRgn(HRGN dest, HRGN a, HRGN b, int mode); // region type of the result, ERROR on failure
BOOL EqualRgn(HRGN a, HRGN b);
BOOL PtInRegion(HRGN region, int x, int y);
BOOL RectInRegion(HRGN region, const RECT* rect);
int GetRgnBox(HRGN region, RECT* box);
int OffsetRgn(HRGN region, int dx, int dy);
BOOL SetRectRgn(HRGN region, int left, int top, int right, int bottom);
// The program's own: the pixels of a bitmap that differ from `key`, moved by
// (dx, dy), in one pass over the pixels (window shapes from skin bitmaps).
HRGN BitmapToRegion(HBITMAP bitmap, COLORREF key, int dx, int dy);

// ---- Text -----------------------------------------------------------------------------
HFONT CreateFontIndirect(const LOGFONTW* font);
HFONT CreateFont(int height, int width, int escapement, int orientation, int weight, DWORD italic, DWORD underline,
    DWORD strike_out, DWORD char_set, DWORD out_precision, DWORD clip_precision, DWORD quality,
    DWORD pitch_and_family, const wchar_t* face);
// Height in tenths of a point at 96 dots per inch, as MFC's CFont::CreatePointFont takes it.
HFONT CreatePointFont(int point_tenths, const wchar_t* face);
// `count` -1 means a null-terminated text. Returns the height of the text.
int DrawText(HDC dc, const wchar_t* text, int count, RECT* rect, UINT format);
BOOL TextOut(HDC dc, int x, int y, const wchar_t* text, int count);
// ETO_OPAQUE fills `rect` with the background colour, ETO_CLIPPED clips the
// text to it; `dx`, when given, holds each character's advance in pixels.
BOOL ExtTextOut(HDC dc, int x, int y, UINT options, const RECT* rect, const wchar_t* text, UINT count, const int* dx);
BOOL GetTextExtentPoint32(HDC dc, const wchar_t* text, int count, SIZE* size);
BOOL GetTextMetrics(HDC dc, TEXTMETRICW* metrics);
UINT SetTextAlign(HDC dc, UINT align); // TA_LEFT/TA_CENTER/TA_RIGHT with TA_TOP/TA_BASELINE/TA_BOTTOM
UINT GetTextAlign(HDC dc);
