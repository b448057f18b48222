// Text calls: DrawText layout, TextOut and measurement over the font engine.
#include "platform/gdi/device_context.h"
#include "platform/gdi/font_engine.h"
#include "platform/gdi/gdi.h"

#include <algorithm>
#include <cwchar>

using namespace platform;

namespace {

constexpr char32_t ellipsis[] = U"...";
// Tab stops of DT_EXPANDTABS, in average character widths.
constexpr LONG tab_characters = 8;

// Resolves the DC's selected font object through the font engine on first use and caches the
// result in that object; call_once keeps concurrent first calls from resolving twice. The state
// must hold a font object, since it is dereferenced without a check.
const ResolvedFont& font_of(DeviceContext& dc)
{
    FontObject& font = *dc.state().font.object;
    std::call_once(font.resolve_once, [&font] { font.resolved = FontEngine::resolve(font.font); });
    return *font.resolved;
}

// A negative count means the text runs to its terminating null; null text counts as empty whatever
// the count.
std::size_t length_of(const wchar_t* text, int count)
{
    if (!text)
        return 0;
    return count < 0 ? std::wcslen(text) : static_cast<std::size_t>(count);
}

// One line of text with the index of its prefix-underlined character, if any.
struct Line {
    std::u32string text;
    // -1 means no character is underlined; otherwise this is an index into text after prefixes are
    // removed.
    std::ptrdiff_t underline_at = -1;
};

// Rectangles are half-open: touching edges do not intersect, and an empty rectangle intersects
// nothing.
bool intersects(const RECT& a, const RECT& b)
{
    return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}

// Draws `text` with its top-left cell corner at (x, top), surface coordinates, within `limit`.
// `dx`, when given, holds each character's advance instead of the font's.
void draw_run(DeviceContext& dc, const ResolvedFont& font, std::u32string_view text, LONG x, LONG top,
    const RECT& limit, std::ptrdiff_t underline_at = -1, const int* dx = nullptr)
{
    // When dx is given the width is its sum, so culling and the font-wide lines follow the
    // caller's spacing rather than the font's.
    LONG width = 0;
    if (dx)
        for (std::size_t i = 0; i < text.size(); ++i)
            width += dx[i];
    else
        width = font.text_width(text);
    const RECT cell { x, top, x + width, top + font.height() };
    // Runs wholly outside the limit are skipped before any pixel work.
    if (!intersects(cell, limit))
        return;
    // Every fill is clamped to the limit, so backgrounds and lines never reach outside the clip.
    auto fill_limited = [&](RECT r, std::uint32_t pixel) {
        r = { std::max(r.left, limit.left), std::max(r.top, limit.top), std::min(r.right, limit.right),
            std::min(r.bottom, limit.bottom) };
        dc.fill_rect(r, pixel);
    };
    if (dc.state().bk_mode == OPAQUE)
        fill_limited(cell, pixel_of(dc.state().bk_colour));
    const std::uint32_t colour = pixel_of(dc.state().text_colour);
    // Glyph top offsets are measured up from the baseline, which sits one ascent below the cell
    // top.
    const LONG baseline = top + font.ascent();
    LONG pen = x;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const Glyph& g = font.glyph(text[i]);
        const LONG gx = pen + g.left, gy = baseline - g.top;
        // Rows and columns start at the first one inside the limit and stop at its far edge, so
        // only visible coverage is blended; coverage is stored row by row, g.width bytes per row.
        for (LONG row = std::max<LONG>(0, limit.top - gy); row < g.rows && gy + row < limit.bottom; ++row) {
            const std::uint8_t* coverage = g.coverage.data() + static_cast<std::size_t>(row) * static_cast<std::size_t>(g.width);
            for (LONG col = std::max<LONG>(0, limit.left - gx); col < g.width && gx + col < limit.right; ++col)
                dc.blend(gx + col, gy + row, colour, coverage[col]);
        }
        // The prefix underline spans the glyph's own advance, even when dx spaces the run
        // differently.
        if (static_cast<std::ptrdiff_t>(i) == underline_at)
            fill_limited({ pen, baseline + font.underline_offset(), pen + g.advance,
                             baseline + font.underline_offset() + font.underline_thickness() },
                colour);
        pen += dx ? dx[i] : g.advance;
    }
    const LOGFONTW& logfont = font.logfont();
    // The font-wide underline and strike-out cover the whole run width. Strike-out sits a third of
    // the ascent above the baseline, e.g. 4 pixels for an ascent of 12, and uses the underline's
    // thickness.
    if (logfont.lfUnderline)
        fill_limited({ x, baseline + font.underline_offset(), x + width,
                         baseline + font.underline_offset() + font.underline_thickness() },
            colour);
    if (logfont.lfStrikeOut) {
        const LONG y = baseline - font.ascent() / 3;
        fill_limited({ x, y, x + width, y + font.underline_thickness() }, colour);
    }
}

// Removes '&' prefixes: "&&" is a literal '&', "&x" underlines x.
Line strip_prefixes(std::u32string_view text, bool hide)
{
    // For example, "a&&b" gives "a&b" with no underline, and "&File" gives "File" with
    // underline_at 0. If several characters are prefixed, the last one wins, and a lone '&' at the
    // end is dropped. With hide, prefixes are still removed but nothing is underlined.
    Line line;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == U'&' && i + 1 < text.size()) {
            ++i;
            if (text[i] != U'&' && !hide)
                line.underline_at = static_cast<std::ptrdiff_t>(line.text.size());
        } else if (text[i] == U'&') {
            continue;
        }
        line.text.push_back(text[i]);
    }
    return line;
}

std::u32string expand_tabs(std::u32string_view text)
{
    std::u32string out;
    for (char32_t ch : text) {
        // Tab stops count characters, not pixels. In "ab\t" two characters come before the tab, so
        // six spaces are added and the next character lands in column 8; prefixes are already
        // stripped, so '&' is not counted.
        if (ch == U'\t')
            out.append(tab_characters - out.size() % tab_characters, U' ');
        else
            out.push_back(ch);
    }
    return out;
}

// Splits one paragraph into lines no wider than `width`, breaking at spaces;
// a word wider than the line stays whole on its own line.
std::vector<std::u32string> wrap(const ResolvedFont& font, const std::u32string& text, LONG width)
{
    // A space never ends a line during the scan, so trailing spaces are trimmed afterwards and
    // leading ones are skipped for the next line. Example with 10-pixel advances and width 50:
    // "hello" fills 50, the space pushes used to 60, then 'w' breaks; end returns to one past the
    // space, giving "hello" and then "world".
    std::vector<std::u32string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        LONG used = 0;
        std::size_t end = start, last_break = std::u32string::npos;
        while (end < text.size()) {
            const LONG w = font.advance(text[end]);
            if (text[end] == U' ')
                last_break = end;
            // end > start forces at least one character onto each line, so a zero or tiny width
            // still makes progress.
            if (used + w > width && end > start && text[end] != U' ')
                break;
            used += w;
            ++end;
        }
        // last_break >= start keeps a space from an earlier line from being reused as this line's
        // break.
        if (end < text.size() && last_break != std::u32string::npos && last_break >= start)
            end = last_break + 1;
        else if (end < text.size()) {
            // One long word: take it up to its end.
            while (end < text.size() && text[end] != U' ')
                ++end;
        }
        std::u32string line = text.substr(start, end - start);
        while (!line.empty() && line.back() == U' ')
            line.pop_back();
        lines.push_back(std::move(line));
        start = end;
        while (start < text.size() && text[start] == U' ')
            ++start;
    }
    // An empty paragraph still yields one empty line, so blank lines keep their height in
    // DrawText.
    if (lines.empty())
        lines.emplace_back();
    return lines;
}

// Cuts a line to fit `width` with "..." at its end.
void end_ellipsis(const ResolvedFont& font, Line& line, LONG width)
{
    if (font.text_width(line.text) <= width)
        return;
    const LONG dots = font.text_width(ellipsis);
    LONG used = 0;
    std::size_t keep = 0;
    // Keeps the longest prefix that leaves room for the dots: with 10-pixel advances, 30-pixel
    // dots and width 50, two characters stay. If even the dots do not fit, the line becomes "..."
    // alone and can still be wider than width.
    while (keep < line.text.size() && used + font.advance(line.text[keep]) + dots <= width)
        used += font.advance(line.text[keep++]);
    line.text.resize(keep);
    line.text += ellipsis;
    // An underline on a cut character is dropped; one on a kept character keeps its index.
    if (line.underline_at >= static_cast<std::ptrdiff_t>(keep))
        line.underline_at = -1;
}

} // namespace

// Lays text out in stages: paragraphs, prefix stripping, tab expansion, wrapping and ellipses,
// then measures and either reports the size (DT_CALCRECT) or draws each line. Returns the text
// height, or 0 when the DC or rect is missing or text is null with a nonzero count.
int DrawText(HDC hdc, const wchar_t* text, int count, RECT* rect, UINT format)
{
    auto dc = find_dc(hdc);
    if (!dc || !rect || (!text && count != 0))
        return 0;
    const ResolvedFont& font = font_of(*dc);
    const std::u32string all = to_u32(text, length_of(text, count));
    const LONG box_width = rect->right - rect->left;
    const bool single = (format & DT_SINGLELINE) != 0;

    // Paragraphs (one when single-line), then wrapped lines.
    std::vector<std::u32string> paragraphs;
    // Single-line mode removes CR and LF without putting anything in their place.
    if (single) {
        std::u32string one;
        for (char32_t ch : all)
            if (ch != U'\r' && ch != U'\n')
                one.push_back(ch);
        paragraphs.push_back(std::move(one));
    } else {
        std::u32string current;
        for (std::size_t i = 0; i < all.size(); ++i) {
            if (all[i] == U'\r' || all[i] == U'\n') {
                // CR LF counts as one break; a trailing break leaves a final empty paragraph,
                // which is drawn as a blank line.
                if (all[i] == U'\r' && i + 1 < all.size() && all[i + 1] == U'\n')
                    ++i;
                paragraphs.push_back(std::move(current));
                current.clear();
            } else {
                current.push_back(all[i]);
            }
        }
        paragraphs.push_back(std::move(current));
    }
    std::vector<Line> lines;
    for (auto& paragraph : paragraphs) {
        // DT_NOPREFIX keeps every '&' as text.
        Line stripped = (format & DT_NOPREFIX) ? Line { paragraph, -1 }
                                               : strip_prefixes(paragraph, (format & DT_HIDEPREFIX) != 0);
        if (format & DT_EXPANDTABS)
            stripped.text = expand_tabs(stripped.text);
        if ((format & DT_WORDBREAK) && !single) {
            auto wrapped = wrap(font, stripped.text, box_width);
            for (auto& piece : wrapped)
                lines.push_back({ std::move(piece), -1 });
            // The underline index refers to the whole paragraph, so it survives only when wrapping
            // leaves the paragraph on one line.
            if (wrapped.size() == 1)
                lines.back().underline_at = stripped.underline_at;
        } else {
            lines.push_back(std::move(stripped));
        }
    }
    // Ellipses are applied after wrapping, to every line, so the widths measured below are those
    // of the cut lines.
    if (format & DT_END_ELLIPSIS)
        for (auto& line : lines)
            end_ellipsis(font, line, box_width);

    LONG line_height = font.height();
    // External leading adds an eighth of the font height: a height of 16 becomes 18.
    if (format & DT_EXTERNALLEADING)
        line_height += std::max<LONG>(0, font.height() / 8);
    const LONG total = line_height * static_cast<LONG>(lines.size());
    LONG widest = 0;
    for (const auto& line : lines)
        widest = std::max(widest, font.text_width(line.text));

    LONG top = rect->top;
    // Vertical placement applies only to single lines. With top 0, bottom 100 and line height 16,
    // DT_VCENTER puts the line at 42.
    if (single && (format & DT_VCENTER))
        top = rect->top + (rect->bottom - rect->top - line_height) / 2;
    else if (single && (format & DT_BOTTOM))
        top = rect->bottom - line_height;

    // DT_CALCRECT only resizes rect to the widest line and the total height; nothing is drawn, and
    // left and top are kept.
    if (format & DT_CALCRECT) {
        rect->right = rect->left + widest;
        rect->bottom = rect->top + total;
        return total;
    }

    const POINT corner = dc->to_surface(rect->left, rect->top);
    // The logical-to-surface offset, taken at the rect's corner, is applied to every line.
    const LONG dy = corner.y - rect->top, dx = corner.x - rect->left;
    // Without clipping, the limit is half the LONG range, so that subtractions against it in
    // draw_run stay in range.
    const RECT limit = (format & DT_NOCLIP)
        ? RECT { INT32_MIN / 2, INT32_MIN / 2, INT32_MAX / 2, INT32_MAX / 2 }
        : RECT { corner.x, corner.y, corner.x + box_width, corner.y + (rect->bottom - rect->top) };
    LONG y = top;
    for (const auto& line : lines) {
        const LONG width = font.text_width(line.text);
        LONG x = rect->left;
        // A line wider than the box starts left of the box when centred or right-aligned.
        if (format & DT_CENTER)
            x = rect->left + (box_width - width) / 2;
        else if (format & DT_RIGHT)
            x = rect->right - width;
        draw_run(*dc, font, line.text, x + dx, y + dy, limit, line.underline_at);
        y += line_height;
    }
    // With vertical placement, the result also counts the gap above the line: 42 + 16 = 58 in the
    // DT_VCENTER example.
    return (format & (DT_VCENTER | DT_BOTTOM)) && single ? top - rect->top + total : total;
}

BOOL TextOut(HDC hdc, int x, int y, const wchar_t* text, int count)
{
    // A negative count is rejected because ExtTextOut takes an unsigned count; there is no
    // null-terminated form here.
    if (count < 0)
        return FALSE;
    return ExtTextOut(hdc, x, y, 0, nullptr, text, static_cast<UINT>(count), nullptr);
}

BOOL ExtTextOut(HDC hdc, int x, int y, UINT options, const RECT* rect, const wchar_t* text, UINT count, const int* dx)
{
    auto dc = find_dc(hdc);
    if (!dc || (!text && count != 0))
        return FALSE;
    RECT limit { INT32_MIN / 2, INT32_MIN / 2, INT32_MAX / 2, INT32_MAX / 2 };
    if (rect) {
        const POINT corner = dc->to_surface(rect->left, rect->top);
        const RECT area { corner.x, corner.y, corner.x + rect->Width(), corner.y + rect->Height() };
        // The opaque fill comes before the count check, so it happens even for empty text.
        if (options & ETO_OPAQUE)
            dc->fill_rect(area, pixel_of(dc->state().bk_colour));
        if (options & ETO_CLIPPED)
            limit = area;
    }
    if (count == 0)
        return TRUE;
    const ResolvedFont& font = font_of(*dc);
    const std::u32string line = to_u32(text, count);
    LONG width = 0;
    // dx must hold count advances; their sum replaces the font's width for alignment and for the
    // current position.
    if (dx)
        for (UINT i = 0; i < count; ++i)
            width += dx[i];
    else
        width = font.text_width(line);
    const UINT align = dc->state().text_align;
    // With TA_UPDATECP, the x and y arguments are ignored and the current position is used
    // instead.
    if (align & TA_UPDATECP) {
        x = dc->state().position.x;
        y = dc->state().position.y;
    }
    LONG left = x;
    // Centre is tested against its whole mask before TA_RIGHT, so a value with all of centre's
    // bits set counts as centred.
    if ((align & TA_CENTER) == TA_CENTER)
        left = x - width / 2;
    else if (align & TA_RIGHT)
        left = x - width;
    LONG top = y;
    // TA_BASELINE puts y on the baseline, one ascent below the cell top; TA_BOTTOM puts y at the
    // cell's bottom.
    if ((align & TA_BASELINE) == TA_BASELINE)
        top = y - font.ascent();
    else if (align & TA_BOTTOM)
        top = y - font.height();
    const POINT p = dc->to_surface(left, top);
    draw_run(*dc, font, line, p.x, p.y, limit, -1, dx);
    if (align & TA_UPDATECP)
        dc->state().position.x = (align & TA_RIGHT) ? x - width : x + width;
    return TRUE;
}

BOOL GetTextExtentPoint32(HDC hdc, const wchar_t* text, int count, SIZE* size)
{
    auto dc = find_dc(hdc);
    if (!dc || !size || (!text && count != 0) || count < 0)
        return FALSE;
    const ResolvedFont& font = font_of(*dc);
    size->cx = font.text_width(to_u32(text, static_cast<std::size_t>(count)));
    // The height is always the font's height, whatever the text, even when it is empty.
    size->cy = font.height();
    return TRUE;
}

BOOL GetTextMetrics(HDC hdc, TEXTMETRICW* metrics)
{
    auto dc = find_dc(hdc);
    if (!dc || !metrics)
        return FALSE;
    const ResolvedFont& font = font_of(*dc);
    *metrics = {};
    metrics->tmHeight = font.height();
    metrics->tmAscent = font.ascent();
    metrics->tmDescent = font.descent();
    metrics->tmInternalLeading = font.internal_leading();
    metrics->tmAveCharWidth = font.average_width();
    // The widest advance is approximated by the wider of the average width and the advance of 'W'.
    metrics->tmMaxCharWidth = std::max(font.average_width(), font.advance(U'W'));
    metrics->tmWeight = font.logfont().lfWeight == 0 ? FW_NORMAL : font.logfont().lfWeight;
    metrics->tmItalic = font.logfont().lfItalic;
    metrics->tmUnderlined = font.logfont().lfUnderline;
    return TRUE;
}
