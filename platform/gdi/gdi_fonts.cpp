// Font objects: LOGFONT records; faces are resolved when text is first drawn.
#include "platform/gdi/gdi.h"
#include "platform/gdi/gdi_object.h"

#include <cwchar>

using namespace platform;

namespace {

// Screen resolution fonts are sized for: a point is 96/72 pixels.
constexpr int dots_per_inch = 96;
// A point is a seventy-second of an inch, so an inch holds 72 × 10 = 720 tenths of a point.
constexpr int tenths_per_inch = 720;

} // namespace

// Copies the whole record into a new font object and registers it; a null record gives a null
// handle and registers nothing.
HFONT CreateFontIndirect(const LOGFONTW* logfont)
{
    if (!logfont)
        return nullptr;
    auto font = std::make_shared<FontObject>();
    font->font = *logfont;
    // Forcing the last slot to zero terminates the face name even when the caller filled the
    // array, cutting it to LF_FACESIZE - 1 characters.
    font->font.lfFaceName[LF_FACESIZE - 1] = L'\0';
    return static_cast<HFONT>(gdi_handles::add(font));
}

HFONT CreateFont(int height, int width, int escapement, int orientation, int weight, DWORD italic, DWORD underline,
    DWORD strike_out, DWORD char_set, DWORD out_precision, DWORD clip_precision, DWORD quality,
    DWORD pitch_and_family, const wchar_t* face)
{
    LOGFONTW font;
    font.lfHeight = height;
    font.lfWidth = width;
    font.lfEscapement = escapement;
    font.lfOrientation = orientation;
    font.lfWeight = weight;
    // Any nonzero flag becomes 1, so italic = 0xFF is stored as 1 rather than being cut to its low
    // byte.
    font.lfItalic = static_cast<BYTE>(italic != 0);
    font.lfUnderline = static_cast<BYTE>(underline != 0);
    font.lfStrikeOut = static_cast<BYTE>(strike_out != 0);
    // The remaining DWORD fields keep only their low byte, as LOGFONTW holds them as BYTEs.
    font.lfCharSet = static_cast<BYTE>(char_set);
    font.lfOutPrecision = static_cast<BYTE>(out_precision);
    font.lfClipPrecision = static_cast<BYTE>(clip_precision);
    font.lfQuality = static_cast<BYTE>(quality);
    font.lfPitchAndFamily = static_cast<BYTE>(pitch_and_family);
    // At most LF_FACESIZE - 1 characters are copied; CreateFontIndirect then writes the terminator
    // in the last slot.
    if (face)
        std::wcsncpy(font.lfFaceName, face, LF_FACESIZE - 1);
    return CreateFontIndirect(&font);
}

HFONT CreatePointFont(int point_tenths, const wchar_t* face)
{
    // Character height in pixels, rounded as MulDiv rounds.
    const LONG pixels = (static_cast<LONG>(point_tenths) * dots_per_inch + tenths_per_inch / 2) / tenths_per_inch;
    // The negative height asks for a character height rather than a cell height; for 110 tenths,
    // (110 × 96 + 360) / 720 = 10920 / 720 = 15, so lfHeight is -15.
    return CreateFont(-pixels, 0, 0, 0, FW_NORMAL, 0, 0, 0, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS,
        DEFAULT_QUALITY, DEFAULT_PITCH | FF_DONTCARE, face);
}
