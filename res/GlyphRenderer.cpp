/*
 * Turns a Glyph into a coverage map, 0 to 255 per pixel, in one of three ways: a text sign laid
 * out with the platform font engine, a named symbolic SVG icon drawn by librsvg, or one of the own
 * drawings stroked with cairo on a 16-unit grid. render picks the path. It draws icons and
 * drawings into an ARGB32 surface and keeps only the alpha. Each result is stored in m_rendered,
 * keyed by every glyph field and the box size; the returned pointer points into that std::map,
 * whose nodes stay in place as later entries are added.
 */
#include "res/GlyphRenderer.h"

#include "platform/base/text.h"
#include "platform/gdi/font_engine.h"

#include <cairo.h>
#include <librsvg/rsvg.h>

#include <algorithm>
#include <cwchar>
#include <filesystem>
#include <memory>

namespace res {

namespace {

// Symbolic icons and our own glyphs are drawn on a grid of this many units a side.
constexpr double kGridUnits = 16;

// Deleters so that each cairo, librsvg and GLib object is released on every return path.
struct SurfaceDeleter {
    void operator()(cairo_surface_t* s) const { cairo_surface_destroy(s); }
};
struct ContextDeleter {
    void operator()(cairo_t* c) const { cairo_destroy(c); }
};
struct HandleDeleter {
    void operator()(RsvgHandle* h) const { g_object_unref(h); }
};
struct ErrorDeleter {
    void operator()(GError* e) const { g_error_free(e); }
};
using Surface = std::unique_ptr<cairo_surface_t, SurfaceDeleter>;
using Context = std::unique_ptr<cairo_t, ContextDeleter>;

void draw_frame_step(cairo_t* cr)
{
    // A picture frame with a small play triangle after it: one frame on (a
    // bar after the triangle is the theme's next file).
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    // In grid units, the 1.5-wide stroke around x 1.25 to 9.75 covers 0.5 to 10.5, which leaves a
    // gap before the triangle at 11.5 to 15.
    cairo_set_line_width(cr, 1.5);
    cairo_rectangle(cr, 1.25, 3.25, 8.5, 9.5);
    cairo_stroke(cr);
    cairo_set_line_width(cr, 1);
    cairo_move_to(cr, 11.5, 4.5);
    cairo_line_to(cr, 15, 8);
    cairo_line_to(cr, 11.5, 11.5);
    cairo_close_path(cr);
    // Filling and then stroking the same path gives the small triangle the stroke's rounded
    // corners as well as a filled body.
    cairo_fill_preserve(cr);
    cairo_stroke(cr);
}

void draw_sensor_curves(cairo_t* cr)
{
    // Two axes and a curve: the G-sensor panel's graph.
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    // The axes at 1.5 with width 1.5 cover 0.75 to 2.25, so they stay inside the 16-unit box.
    cairo_set_line_width(cr, 1.5);
    cairo_move_to(cr, 1.5, 1.5);
    cairo_line_to(cr, 1.5, 14.5);
    cairo_line_to(cr, 14.5, 14.5);
    cairo_stroke(cr);
    cairo_set_line_width(cr, 2);
    cairo_move_to(cr, 4, 9);
    cairo_line_to(cr, 6.5, 4);
    cairo_line_to(cr, 9, 10.5);
    cairo_line_to(cr, 11.5, 3.5);
    cairo_line_to(cr, 14, 8);
    cairo_stroke(cr);
}

// The face of the skin's signs, bold; the same font files and renderer the
// program draws its texts with (fontconfig and FreeType through the platform).
constexpr const wchar_t* kLabelFace = L"DejaVu Sans";
// The sign's height is at most this share of its box's, and it keeps this
// many pixels clear on each side.
constexpr double kLabelHeightShare = 0.7;
constexpr int kLabelMargin = 2;

// The ink of `text` in one line: its glyphs' coverage from (left, top), in
// pixels relative to the pen's start on the baseline.
struct LabelInk {
    // Bounds of all inked pixels, with y growing downwards from the baseline.
    int left = 0, top = 0, right = 0, bottom = 0;
    std::vector<std::pair<POINT, const platform::Glyph*>> glyphs; // each glyph's bitmap origin
    int width() const { return right - left; }
    int height() const { return bottom - top; }
};

// Walks the text with a pen that moves by each glyph's advance. A glyph's bitmap starts at its
// left bearing from the pen and `top` rows above the baseline, hence -g.top. Glyphs with no
// bitmap, such as spaces, only move the pen; the first inked glyph sets the bounds and later ones
// widen them.
LabelInk lay_out(const platform::ResolvedFont& font, const std::u32string& text)
{
    LabelInk ink;
    bool any = false;
    int pen = 0;
    for (char32_t ch : text) {
        const platform::Glyph& g = font.glyph(ch);
        const POINT at { pen + g.left, -g.top };
        if (g.width > 0 && g.rows > 0) {
            ink.glyphs.emplace_back(at, &g);
            ink.left = any ? std::min<int>(ink.left, at.x) : at.x;
            ink.top = any ? std::min<int>(ink.top, at.y) : at.y;
            ink.right = any ? std::max<int>(ink.right, at.x + g.width) : at.x + g.width;
            ink.bottom = any ? std::max<int>(ink.bottom, at.y + g.rows) : at.y + g.rows;
            any = true;
        }
        pen += g.advance;
    }
    return ink;
}

// `text` in the skin's bold face, as large as fits the box, its ink centred.
// Empty when no size fits or no font has its characters.
std::vector<std::uint8_t> draw_label(const std::string& text, int width, int height)
{
    const std::u32string chars = [&] {
        const std::wstring wide = platform::from_utf8(text);
        return platform::to_u32(wide.c_str(), wide.size());
    }();
    std::vector<std::uint8_t> alpha;
    // Tries sizes from 70% of the height downwards, one pixel at a time, and keeps the first that
    // fits; for a box 20 high the first try is 14. A box under 2 pixels high gives em 0, so
    // nothing is tried and the result is empty.
    for (int em = static_cast<int>(height * kLabelHeightShare); em > 0; --em) {
        LOGFONTW logfont {};
        // A negative height asks for the character height rather than the cell height, the GDI
        // convention LOGFONTW follows.
        logfont.lfHeight = -em;
        logfont.lfWeight = FW_BOLD;
        std::wcsncpy(logfont.lfFaceName, kLabelFace, LF_FACESIZE - 1);
        const LabelInk ink = lay_out(*platform::FontEngine::resolve(logfont), chars);
        // No inked glyph at this size ends the search at once; smaller sizes are not tried.
        if (ink.glyphs.empty())
            return alpha;
        if (ink.width() > width - 2 * kLabelMargin || ink.height() > height - 2 * kLabelMargin)
            continue;
        alpha.assign(static_cast<std::size_t>(width) * height, 0);
        // Centres the ink rather than the pen box: with width 40 and ink from 1 to 21, dx = 10 - 1
        // = 9, so the ink spans 10 to 30.
        const int dx = (width - ink.width()) / 2 - ink.left, dy = (height - ink.height()) / 2 - ink.top;
        for (const auto& [at, g] : ink.glyphs)
            for (int y = 0; y < g->rows; ++y)
                for (int x = 0; x < g->width; ++x) {
                    auto& a = alpha[static_cast<std::size_t>(at.y + dy + y) * width + (at.x + dx + x)];
                    // Where glyphs overlap, the larger coverage wins; coverages are not added.
                    a = std::max(a, g->coverage[static_cast<std::size_t>(y) * g->width + x]);
                }
        return alpha;
    }
    // Reached only when no size fits within the margins; alpha has not been filled in that case.
    return alpha;
}

bool draw_icon(cairo_t* cr, const std::string& file, int size, std::string* error)
{
    GError* raw = nullptr;
    std::unique_ptr<RsvgHandle, HandleDeleter> handle(rsvg_handle_new_from_file(file.c_str(), &raw));
    // Owns whatever error librsvg reported, so it is freed on return.
    std::unique_ptr<GError, ErrorDeleter> failure(raw);
    if (!handle) {
        if (error)
            *error = file + ": " + (failure ? failure->message : "cannot be read");
        return false;
    }
    // The document is scaled into a size x size square at the top left.
    const RsvgRectangle viewport { 0, 0, static_cast<double>(size), static_cast<double>(size) };
    if (!rsvg_handle_render_document(handle.get(), cr, &viewport, &raw)) {
        // Takes the render error into the same owner, which frees any earlier one.
        failure.reset(raw);
        if (error)
            *error = file + ": " + (failure ? failure->message : "cannot be drawn");
        return false;
    }
    return true;
}

} // namespace

GlyphRenderer::GlyphRenderer(std::string icon_theme)
    : m_theme(std::move(icon_theme))
{
}

std::string GlyphRenderer::icon_file(const std::string& name) const
{
    // The theme sorts its icons into context folders (actions, ui, status, ...).
    const std::filesystem::path scalable = std::filesystem::path(m_theme) / "scalable";
    std::error_code ec;
    std::vector<std::filesystem::path> contexts;
    for (const auto& entry : std::filesystem::directory_iterator(scalable, ec))
        contexts.push_back(entry.path());
    std::sort(contexts.begin(), contexts.end());
    for (const auto& context : contexts) {
        const auto file = context / (name + "-symbolic.svg");
        if (std::filesystem::is_regular_file(file, ec))
            return file.string();
    }
    return {};
}

const GlyphCoverage* GlyphRenderer::render(const Glyph& glyph, SIZE area, std::string* error)
{
    const int width = area.cx, height = area.cy;
    const auto key = std::make_tuple(glyph.icon, glyph.own, glyph.label, glyph.full_strength, width, height);
    // The cache is checked first. Failures are not stored, so a failing glyph is tried again on
    // each call.
    if (const auto it = m_rendered.find(key); it != m_rendered.end())
        return &it->second;
    // Signs may fill a box of any shape; icons and drawings need a square, since they are drawn at
    // width x width.
    if (width <= 0 || height <= 0 || (glyph.label.empty() && width != height)) {
        if (error)
            *error = "a glyph of " + std::to_string(width) + " x " + std::to_string(height) + " pixels";
        return nullptr;
    }
    if (!glyph.label.empty()) {
        GlyphCoverage coverage;
        coverage.width = width;
        coverage.height = height;
        coverage.alpha = draw_label(glyph.label, width, height);
        if (coverage.alpha.empty()) {
            if (error)
                *error = "the sign \"" + glyph.label + "\" does not fit " + std::to_string(width) + " x "
                    + std::to_string(height) + " pixels, or no font has its characters";
            return nullptr;
        }
        return &m_rendered.emplace(key, std::move(coverage)).first->second;
    }
    const int size = width;
    // A new image surface starts fully transparent, so undrawn pixels end with alpha 0.
    Surface surface(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height));
    Context cr(cairo_create(surface.get()));
    if (!glyph.icon.empty()) {
        const std::string file = icon_file(glyph.icon);
        if (file.empty()) {
            if (error)
                *error = "the icon theme " + m_theme + " has no " + glyph.icon + "-symbolic.svg";
            return nullptr;
        }
        if (!draw_icon(cr.get(), file, size, error))
            return nullptr;
    } else {
        // Maps the 16-unit grid onto the square: at 32 pixels one unit is 2 pixels. The colour
        // matters only for its opacity, since only alpha is kept.
        cairo_scale(cr.get(), size / kGridUnits, size / kGridUnits);
        cairo_set_source_rgb(cr.get(), 0, 0, 0);
        switch (glyph.own) {
        case OwnGlyph::frame_step:
            draw_frame_step(cr.get());
            break;
        case OwnGlyph::sensor_curves:
            draw_sensor_curves(cr.get());
            break;
        case OwnGlyph::none:
            if (error)
                *error = "a glyph that names neither an icon nor a drawing";
            return nullptr;
        }
    }
    // Flushing makes cairo finish pending drawing before the pixels are read directly.
    cairo_surface_flush(surface.get());
    GlyphCoverage coverage;
    coverage.width = width;
    coverage.height = height;
    coverage.alpha.resize(static_cast<std::size_t>(width) * height);
    const unsigned char* data = cairo_image_surface_get_data(surface.get());
    const int stride = cairo_image_surface_get_stride(surface.get());
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            // Native-endian ARGB32: alpha in the top byte.
            std::uint32_t argb;
            // The bytes are copied into a 32-bit value so that native byte order puts alpha in the
            // top byte on any machine.
            std::copy_n(data + static_cast<std::size_t>(y) * stride + 4 * x, 4, reinterpret_cast<unsigned char*>(&argb));
            coverage.alpha[static_cast<std::size_t>(y) * width + x] = static_cast<std::uint8_t>(argb >> 24);
        }
    if (glyph.full_strength) {
        // Stretches the coverage so its strongest pixel becomes 255, rounding to nearest: with top
        // 200, a value of 100 becomes (25500 + 100) / 200 = 128. An all-empty glyph is left as it
        // is.
        const int top = *std::max_element(coverage.alpha.begin(), coverage.alpha.end());
        if (top > 0)
            for (auto& a : coverage.alpha)
                a = static_cast<std::uint8_t>((a * 255 + top / 2) / top);
    }
    return &m_rendered.emplace(key, std::move(coverage)).first->second;
}

} // namespace res
