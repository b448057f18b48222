// Fonts through fontconfig and FreeType: a LOGFONT becomes a ResolvedFont (a
// primary face plus per-glyph fallbacks, at one pixel size) whose glyphs are
// rendered once and cached. Rendering is unhinted with grey antialiasing and
// whole-pixel advances, so the same text gives the same pixels every run.
// Every call may come from any thread; one lock guards FreeType and the caches.
#pragma once

#include "platform/gdi/gdi.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace platform {

struct Glyph {
    LONG left = 0;    // pixels from the pen position to the bitmap's left edge
    LONG top = 0;     // pixels from the baseline up to the bitmap's top row
    LONG width = 0;
    LONG rows = 0;
    LONG advance = 0; // whole pixels
    std::vector<std::uint8_t> coverage; // width x rows, 0..255
};

class ResolvedFont {
public:
    virtual ~ResolvedFont() = default;
    LONG ascent() const { return m_ascent; }
    LONG descent() const { return m_descent; }
    LONG height() const { return m_ascent + m_descent; }
    LONG internal_leading() const { return m_internal_leading; }
    LONG underline_offset() const { return m_underline_offset; } // below the baseline
    LONG underline_thickness() const { return m_underline_thickness; }
    LONG average_width() const { return m_average_width; }
    const LOGFONTW& logfont() const { return m_logfont; }
    // The glyph of a character from the first face that has it; an empty
    // glyph for control characters and characters no face has.
    virtual const Glyph& glyph(char32_t ch) const = 0;
    LONG advance(char32_t ch) const { return glyph(ch).advance; }
    LONG text_width(std::u32string_view text) const;

protected:
    LONG m_ascent = 0;
    LONG m_descent = 0;
    LONG m_internal_leading = 0;
    LONG m_underline_offset = 1;
    LONG m_underline_thickness = 1;
    LONG m_average_width = 0;
    LOGFONTW m_logfont;
};

class FontEngine {
public:
    // The font for a LOGFONT; never null (an unknown face falls back to a sans face).
    static std::shared_ptr<const ResolvedFont> resolve(const LOGFONTW& font);
    // A font made from one font file at `em_pixels`; null when FreeType cannot
    // open it. For tests of damaged font files and for tools.
    static std::shared_ptr<const ResolvedFont> from_file(const std::string& path, double em_pixels);
    // The family a Windows face name is looked up as.
    static std::string family_for(const std::wstring& face);
};

std::u32string to_u32(const wchar_t* text, std::size_t count);

} // namespace platform
