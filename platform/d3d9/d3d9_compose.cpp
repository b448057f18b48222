// The compositor of the software device: a recorded scene drawn into 32-bit
// pixels at the canvas's scale. Quads take the texel colour and the texel
// alpha times the diffuse alpha, lines and texts the colour's alpha; each is
// blended over what is below by that alpha.
#include "platform/d3d9/d3d9_objects.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace platform::d3d9 {

namespace {

// Mixes only the three colour bytes; the alpha byte of a partial blend comes out 0, while alpha
// 255 returns `src` whole and 0 returns `dst` whole. Each channel is rounded: s=255, d=0,
// alpha=128 gives (32640+127)/255 = 128.
inline std::uint32_t blend(std::uint32_t dst, std::uint32_t src, unsigned alpha)
{
    if (alpha >= 255)
        return src;
    if (alpha == 0)
        return dst;
    const unsigned inv = 255 - alpha;
    std::uint32_t out = 0;
    for (int shift = 0; shift < 24; shift += 8) {
        const unsigned s = (src >> shift) & 0xFF, d = (dst >> shift) & 0xFF;
        out |= ((s * alpha + d * inv + 127) / 255) << shift;
    }
    return out;
}

// 0xAARRGGBB of a texel; X formats are opaque.
inline std::uint32_t texel(const Surface& s, int x, int y)
{
    // Row start from the surface's own pitch, so padded rows are stepped over correctly.
    const std::uint8_t* row = s.bits() + static_cast<std::size_t>(y) * s.pitch();
    switch (s.format()) {
    case D3DFMT_A8R8G8B8: {
        std::uint32_t v;
        std::memcpy(&v, row + 4 * x, 4);
        return v;
    }
    case D3DFMT_X8R8G8B8: {
        std::uint32_t v;
        std::memcpy(&v, row + 4 * x, 4);
        return v | 0xFF000000u;
    }
    case D3DFMT_R5G6B5: {
        std::uint16_t v;
        std::memcpy(&v, row + 2 * x, 2);
        const unsigned r = (v >> 11) & 0x1F, g = (v >> 5) & 0x3F, b = v & 0x1F;
        // 5- and 6-bit channels are widened by repeating their top bits in the freed low bits, so
        // full scale stays full: r=31 gives 248|7 = 255, r=16 gives 128|4 = 132.
        return 0xFF000000u | (((r << 3) | (r >> 2)) << 16) | (((g << 2) | (g >> 4)) << 8) | ((b << 3) | (b >> 2));
    }
    case D3DFMT_X1R5G5B5: {
        std::uint16_t v;
        std::memcpy(&v, row + 2 * x, 2);
        const unsigned r = (v >> 10) & 0x1F, g = (v >> 5) & 0x1F, b = v & 0x1F;
        return 0xFF000000u | (((r << 3) | (r >> 2)) << 16) | (((g << 3) | (g >> 2)) << 8) | ((b << 3) | (b >> 2));
    }
    default:
        // Other formats read as transparent black; draw_quad rejects them before sampling.
        return 0;
    }
}

// `count` pixels masked on their way; a loop the vectorizer turns into whole
// registers (this file is built with it on).
void copy_row(std::uint32_t* __restrict to, const std::uint32_t* __restrict from, int count, std::uint32_t mask)
{
    // No blending here: each texel is copied as it is, only masked.
    for (int x = 0; x < count; ++x)
        to[x] = from[x] & mask;
}

// First pixel whose centre lies at or after `edge`.
inline int first_pixel(float edge) { return static_cast<int>(std::ceil(edge - 0.5f)); }

// Corners 0 and 2 are taken as opposite corners of an axis-aligned quad, which holds for a fan of
// two triangles over four vertices.
void draw_quad(const Canvas& c, const QuadCommand& quad)
{
    // Quads without a texture, or with a texture in a format texel cannot read, draw nothing.
    const Surface* tex = quad.texture ? quad.texture->level0() : nullptr;
    if (!tex || (tex->format() != D3DFMT_A8R8G8B8 && tex->format() != D3DFMT_X8R8G8B8 && tex->format() != D3DFMT_R5G6B5
            && tex->format() != D3DFMT_X1R5G5B5))
        return;
    const Vertex& a = quad.corners[0];
    const Vertex& b = quad.corners[2];
    const float x0 = std::min(a.x, b.x) * c.scale_x, x1 = std::max(a.x, b.x) * c.scale_x;
    const float y0 = std::min(a.y, b.y) * c.scale_y, y1 = std::max(a.y, b.y) * c.scale_y;
    // Written as a negated comparison so that a NaN coordinate also rejects the quad, along with
    // an empty or zero-width one.
    if (!(x1 > x0) || !(y1 > y0))
        return;
    // Texture coordinates follow whichever corner is left or top, so a quad given right-to-left
    // still maps the texture the same way.
    const float u0 = a.x <= b.x ? a.u : b.u, u1 = a.x <= b.x ? b.u : a.u;
    const float v0 = a.y <= b.y ? a.v : b.v, v1 = a.y <= b.y ? b.v : a.v;
    // Covers the pixels whose centres lie in [x0, x1) and [y0, y1), clipped to the canvas; edge
    // 10.0 starts at pixel 10 (centre 10.5), edge 10.6 at pixel 11.
    const int left = std::max(0, first_pixel(x0)), right = std::min(c.width, first_pixel(x1));
    const int top = std::max(0, first_pixel(y0)), bottom = std::min(c.height, first_pixel(y1));
    if (left >= right || top >= bottom)
        return;
    // Only corner 0's diffuse alpha is used; the other corners' colours are ignored.
    const unsigned diffuse_alpha = a.colour >> 24;
    const int tw = tex->width(), th = tex->height();
    // Nearest texel of each column.
    std::vector<int> columns(static_cast<std::size_t>(right - left));
    // The row-copy path needs opaque X8R8G8B8 texels, a full diffuse alpha and columns that step
    // one texel per pixel.
    bool identity = tex->format() == D3DFMT_X8R8G8B8 && diffuse_alpha == 255;
    for (int x = left; x < right; ++x) {
        // u is sampled at the pixel centre: with x0=0, x1=640, u from 0 to 1 and a 640-texel
        // width, pixel 10 gives u=10.5/640 and texel 10, one texel per pixel.
        const float u = u0 + ((static_cast<float>(x) + 0.5f - x0) / (x1 - x0)) * (u1 - u0);
        const int tx = std::clamp(static_cast<int>(std::floor(u * static_cast<float>(tw))), 0, tw - 1);
        columns[static_cast<std::size_t>(x - left)] = tx;
        // Any column that does not land on the next texel turns the whole quad back to the
        // per-pixel path.
        identity = identity && tx == x - left + columns[0];
    }
    for (int y = top; y < bottom; ++y) {
        const float v = v0 + ((static_cast<float>(y) + 0.5f - y0) / (y1 - y0)) * (v1 - v0);
        const int ty = std::clamp(static_cast<int>(std::floor(v * static_cast<float>(th))), 0, th - 1);
        std::uint32_t* out = c.pixels + static_cast<std::ptrdiff_t>(y) * c.stride;
        if (identity) {
            // The video quad at its own size: a row copy.
            copy_row(out + left,
                reinterpret_cast<const std::uint32_t*>(tex->bits() + static_cast<std::size_t>(ty) * tex->pitch()) + columns[0],
                right - left, c.mask);
            continue;
        }
        for (int x = left; x < right; ++x) {
            const std::uint32_t t = texel(*tex, columns[static_cast<std::size_t>(x - left)], ty);
            // Texel alpha scaled by the diffuse alpha with rounding; X and 16-bit formats read as
            // 255, so the diffuse alpha alone decides.
            const unsigned alpha = ((t >> 24) * diffuse_alpha + 127) / 255;
            out[x] = blend(out[x], t, alpha) & c.mask;
        }
    }
}

void draw_line(const Canvas& c, const LineCommand& line)
{
    if (line.points.size() < 2)
        return;
    // Width scales by the mean of the two canvas scales and never drops below one pixel.
    const float width = std::max(1.0f, line.width * (c.scale_x + c.scale_y) / 2);
    const float half = width / 2;
    const unsigned alpha = line.colour >> 24;
    // One coverage mask for the whole polyline, so that joints blend once.
    float min_x = line.points[0].x * c.scale_x, max_x = min_x, min_y = line.points[0].y * c.scale_y, max_y = min_y;
    for (const D3DXVECTOR2& p : line.points) {
        min_x = std::min(min_x, p.x * c.scale_x);
        max_x = std::max(max_x, p.x * c.scale_x);
        min_y = std::min(min_y, p.y * c.scale_y);
        max_y = std::max(max_y, p.y * c.scale_y);
    }
    // The mask spans the points' bounding box widened by half the width, with one extra column and
    // row on the far sides, clipped to the canvas.
    const int left = std::max(0, static_cast<int>(std::floor(min_x - half)));
    const int right = std::min(c.width, static_cast<int>(std::ceil(max_x + half)) + 1);
    const int top = std::max(0, static_cast<int>(std::floor(min_y - half)));
    const int bottom = std::min(c.height, static_cast<int>(std::ceil(max_y + half)) + 1);
    if (left >= right || top >= bottom)
        return;
    const int mw = right - left;
    std::vector<std::uint8_t> mask(static_cast<std::size_t>(mw) * static_cast<std::size_t>(bottom - top), 0);
    // Each segment marks the pixels whose centre falls inside its rectangle: from 0 up to its
    // length along it and half the width either side across it. Marking sets 1 rather than adding,
    // so overlapping segments do not darken joints.
    for (std::size_t i = 0; i + 1 < line.points.size(); ++i) {
        const float ax = line.points[i].x * c.scale_x, ay = line.points[i].y * c.scale_y;
        const float bx = line.points[i + 1].x * c.scale_x, by = line.points[i + 1].y * c.scale_y;
        const float dx = bx - ax, dy = by - ay;
        const float length = std::sqrt(dx * dx + dy * dy);
        // A repeated point gives a zero-length segment, which marks nothing.
        if (length <= 0)
            continue;
        const float ux = dx / length, uy = dy / length; // along
        const float nx = -uy, ny = ux;                  // across
        const int sl = std::max(left, static_cast<int>(std::floor(std::min(ax, bx) - half)));
        const int sr = std::min(right, static_cast<int>(std::ceil(std::max(ax, bx) + half)) + 1);
        const int st = std::max(top, static_cast<int>(std::floor(std::min(ay, by) - half)));
        const int sb = std::min(bottom, static_cast<int>(std::ceil(std::max(ay, by) + half)) + 1);
        for (int y = st; y < sb; ++y) {
            for (int x = sl; x < sr; ++x) {
                const float px = static_cast<float>(x) + 0.5f - ax, py = static_cast<float>(y) + 0.5f - ay;
                const float along = px * ux + py * uy, across = px * nx + py * ny;
                if (along >= 0 && along < length && across >= -half && across < half)
                    mask[static_cast<std::size_t>(y - top) * static_cast<std::size_t>(mw) + static_cast<std::size_t>(x - left)] = 1;
            }
        }
    }
    // Covered pixels blend with the line colour at its own alpha; there is no partial coverage at
    // the edges.
    for (int y = top; y < bottom; ++y) {
        std::uint32_t* out = c.pixels + static_cast<std::ptrdiff_t>(y) * c.stride;
        const std::uint8_t* m = mask.data() + static_cast<std::size_t>(y - top) * static_cast<std::size_t>(mw);
        for (int x = left; x < right; ++x)
            if (m[x - left])
                out[x] = blend(out[x], line.colour, alpha) & c.mask;
    }
}

// The font is scaled to the canvas height; a null font or a failed scale draws nothing.
void draw_text(const Canvas& c, const TextCommand& text)
{
    auto font = text.font ? text.font->scaled(c.scale_y) : nullptr;
    if (!font)
        return;
    // The text rectangle becomes a clip box in canvas pixels, rounded and limited to the canvas.
    const int clip_left = std::max(0, static_cast<int>(std::lround(text.rect.left * c.scale_x)));
    const int clip_top = std::max(0, static_cast<int>(std::lround(text.rect.top * c.scale_y)));
    const int clip_right = std::min(c.width, static_cast<int>(std::lround(text.rect.right * c.scale_x)));
    const int clip_bottom = std::min(c.height, static_cast<int>(std::lround(text.rect.bottom * c.scale_y)));
    if (clip_left >= clip_right || clip_top >= clip_bottom)
        return;
    const unsigned alpha = text.colour >> 24;
    const int origin_x = static_cast<int>(std::lround(text.rect.left * c.scale_x));
    int pen = origin_x;
    // The first baseline sits one ascent below the rectangle's top.
    int baseline = static_cast<int>(std::lround(text.rect.top * c.scale_y)) + font->ascent();
    for (char32_t ch : text.text) {
        // A newline returns the pen to the left edge and moves down one font height; layout stops
        // once the next line's top would reach the clip bottom.
        if (ch == U'\n') {
            pen = origin_x;
            baseline += font->height();
            if (baseline - font->ascent() >= clip_bottom)
                break;
            continue;
        }
        const Glyph& g = font->glyph(ch);
        // Glyph bitmaps are placed by their bearings: left of the pen and up from the baseline.
        const int gx = pen + g.left, gy = baseline - g.top;
        // Rows and columns start inside the clip box and stop at its far edges, so clipped glyphs
        // are cut rather than skipped.
        for (int row = std::max(0, clip_top - gy); row < g.rows && gy + row < clip_bottom; ++row) {
            std::uint32_t* out = c.pixels + static_cast<std::ptrdiff_t>(gy + row) * c.stride;
            const std::uint8_t* cov = g.coverage.data() + static_cast<std::size_t>(row) * static_cast<std::size_t>(g.width);
            for (int col = std::max(0, clip_left - gx); col < g.width && gx + col < clip_right; ++col)
                if (cov[col])
                    out[gx + col] = blend(out[gx + col], text.colour, (cov[col] * alpha + 127) / 255) & c.mask;
        }
        pen += g.advance;
        // Once the pen passes the right clip edge the remaining characters cannot show.
        if (pen >= clip_right)
            break;
    }
}

} // namespace

namespace {

// An opaque quad over the whole canvas hides the clear colour, so the fill can be skipped.
bool covers_opaquely(const Canvas& c, const SceneCommand& command)
{
    // Only the first command is examined; a quad with an A8R8G8B8 texture or a diffuse alpha below
    // 255 may let the clear colour show through.
    const auto* quad = std::get_if<QuadCommand>(&command);
    if (!quad || !quad->texture || quad->texture->level0()->format() == D3DFMT_A8R8G8B8 || (quad->corners[0].colour >> 24) != 255)
        return false;
    const Vertex& a = quad->corners[0];
    const Vertex& b = quad->corners[2];
    return std::min(a.x, b.x) * c.scale_x <= 0 && std::min(a.y, b.y) * c.scale_y <= 0
        && std::max(a.x, b.x) * c.scale_x >= static_cast<float>(c.width) && std::max(a.y, b.y) * c.scale_y >= static_cast<float>(c.height);
}

} // namespace

// Fills every row with the clear colour unless the first command covers it, then draws the
// commands in recorded order, each over those before it.
void compose(const Canvas& c, D3DCOLOR clear, const std::vector<SceneCommand>& scene)
{
    if (scene.empty() || !covers_opaquely(c, scene.front()))
        for (int y = 0; y < c.height; ++y)
            std::fill_n(c.pixels + static_cast<std::ptrdiff_t>(y) * c.stride, c.width, clear & c.mask);
    for (const SceneCommand& command : scene) {
        if (auto* quad = std::get_if<QuadCommand>(&command))
            draw_quad(c, *quad);
        else if (auto* line = std::get_if<LineCommand>(&command))
            draw_line(c, *line);
        else if (auto* text = std::get_if<TextCommand>(&command))
            draw_text(c, *text);
    }
}

} // namespace platform::d3d9
