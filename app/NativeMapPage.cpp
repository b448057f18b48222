/*
 * Draws the map inside a host window in place of a browser page, answering the same calls: load,
 * navigate, runScript and element values. Loading posts WM_MAP_PAGE to the host, and when
 * onHostMessage receives it the page creates a MapTileLoader whose ready callback posts again, so
 * tiles arriving on the worker only cause a repaint on the UI thread. paint composes tiles and
 * graticule lines into an off-screen DIB kMargin larger than the view on each side and reuses it
 * while the view stays inside. Labels, scale bar and marker are then drawn over that base,
 * blitted, and the pixels under them put back from m_kept, so the base stays reusable.
 */
#include "app/NativeMapPage.h"

#include "app/MapProjection.h"
#include "app/MapScript.h"
#include "platform/base/text.h"
#include "platform/gdi/gdi.h"
#include "platform/window/window.h"

#include <algorithm>
#include <cmath>
#include <cwchar>

namespace {

const wchar_t* const kUrl = L"res://Rovana/322";
constexpr int kLabelFontHeight = 12;
constexpr std::uint32_t kLabelColour = 0x505050;

// Halves each channel. Shifting the whole pixel right moves one channel's low bit into the next
// channel's top bit, and the mask clears those bits, so 0x80FF40 becomes 0x407F20.
constexpr std::uint32_t dimmed(std::uint32_t p) { return (p >> 1) & 0x7F7F7F; }

} // namespace

NativeMapPage::NativeMapPage(std::function<MapTileSettings()> settings)
    : m_settings(std::move(settings))
{
}

NativeMapPage::~NativeMapPage()
{
    // The loader goes first so its worker is joined, and can post nothing more for this page,
    // before the GDI buffer is freed.
    m_tiles.reset();
    ReleaseBuffer();
}

void NativeMapPage::attach(HWND host, MapPageEvents* events)
{
    m_host = host;
    m_events = events;
}

void NativeMapPage::load(UINT resource)
{
    // Element values, marker and notice are reset as a fresh document's would be, whether or not
    // this resource ever completes.
    m_loaded = false;
    m_elements = { { L"InitVal", L"false" }, { L"UpdatePosition", L"x" }, { L"UpdatePosition_IDX", L"x" },
        { L"UpdatePosition_LAT", L"x" }, { L"UpdatePosition_LNG", L"x" } };
    m_hasMarker = false;
    m_notice = false;
    m_latitude = kDefaultLatitude;
    m_longitude = kDefaultLongitude;
    const std::wstring url = platform::format(L"res://Rovana/%u", resource);
    if (m_events)
        m_events->navigationStarting(url);
    // Any other resource only reports navigationStarting, and the page stays unloaded, so
    // runScript keeps returning false.
    if (resource != kResource)
        return; // no such document: it never completes
    // The document completes on a later pump turn, as a browser's would.
    ::PostMessage(m_host, WM_MAP_PAGE, kLoaded, ++m_loadSerial);
}

void NativeMapPage::onHostMessage(WPARAM wParam, LPARAM lParam)
{
    if (wParam == kTileReady) {
        // The flag is cleared before repainting so the next tile to arrive posts again; the base
        // is rebuilt because the cache changed.
        m_tilePosted = false;
        m_baseValid = false;
        Repaint();
        return;
    }
    if (wParam != kLoaded || static_cast<unsigned>(lParam) != m_loadSerial || m_loaded)
        return;
    m_loaded = true;
    m_baseValid = false;
    if (m_settings) {
        // The old loader is joined before the new one starts. exchange keeps at most one tile
        // message queued however many tiles arrive before the UI handles it, and host is captured
        // by value.
        m_tiles.reset();
        m_tilePosted = false;
        m_tiles = std::make_unique<MapTileLoader>(m_settings(), [this, host = m_host] {
            if (!m_tilePosted.exchange(true))
                ::PostMessage(host, WM_MAP_PAGE, kTileReady, 0);
        });
    }
    m_elements[L"InitVal"] = L"true";
    Repaint();
    if (m_events)
        m_events->documentComplete(kUrl);
}

bool NativeMapPage::runScript(const std::wstring& code, const std::wstring& language)
{
    // False when not loaded, for another language or for text ParseMapScript rejects; every parsed
    // kind returns true, even those that change nothing.
    if (!m_loaded || language != L"javascript")
        return false;
    const auto script = ParseMapScript(code);
    if (!script)
        return false;
    switch (script->kind) {
    case MapScript::Kind::moveTo: MoveMarker(script->latitude, script->longitude); break;
    case MapScript::Kind::showNotice: SetNotice(script->notice); break;
    case MapScript::Kind::addDrivePath: // accepted; no track is drawn
    case MapScript::Kind::empty: break;
    }
    return true;
}

std::optional<std::wstring> NativeMapPage::elementValue(const std::wstring& id) const
{
    const auto found = m_elements.find(id);
    if (found == m_elements.end())
        return std::nullopt;
    return found->second;
}

void NativeMapPage::setElementValue(const std::wstring& id, const std::wstring& text)
{
    // Only ids created by load can be set; others are ignored, so scripts cannot add elements.
    if (auto found = m_elements.find(id); found != m_elements.end())
        found->second = text;
}

void NativeMapPage::navigate(const std::wstring& url)
{
    // beforeNavigate is reported for every URL, but only kUrl reloads.
    if (m_events)
        m_events->beforeNavigate(url);
    // Only the page's own document can be shown; nothing leaves the program.
    if (url == kUrl)
        load(kResource);
}

void NativeMapPage::MoveMarker(double latitude, double longitude)
{
    // (0, 0) is a receiver's "no fix"; nan, inf and beyond the map are noise.
    if (!IsPlaceable(latitude, longitude))
        return;
    const WorldPoint p = ToWorld(latitude, longitude, kMapZoom);
    const long long x = static_cast<long long>(std::floor(p.x));
    const long long y = static_cast<long long>(std::floor(p.y));
    // Moves are compared in whole world pixels at kMapZoom; a move within the same pixel keeps the
    // old latitude and longitude and causes no repaint.
    if (m_hasMarker && x == m_markerX && y == m_markerY)
        return;
    m_hasMarker = true;
    m_markerX = x;
    m_markerY = y;
    m_latitude = latitude;
    m_longitude = longitude;
    Repaint();
}

void NativeMapPage::SetNotice(bool shown)
{
    if (m_notice == shown)
        return;
    m_notice = shown;
    Repaint();
}

void NativeMapPage::Repaint()
{
    if (m_host)
        ::InvalidateRect(m_host, nullptr, FALSE);
}

bool NativeMapPage::EnsureBuffer(int width, int height)
{
    // The buffer is kept while the size is unchanged; a new size releases it first, which also
    // drops the base and any kept pixels.
    if (m_bits && width == m_width && height == m_height)
        return true;
    ReleaseBuffer();
    if (width <= 0 || height <= 0)
        return false;
    BITMAPINFO info {};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = width;
    // A negative height gives row 0 at the top, matching the row order of Canvas::At and of the
    // tiles.
    info.bmiHeader.biHeight = -height; // top-down
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    m_bitmap = ::CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    m_memDC = ::CreateCompatibleDC(nullptr);
    if (!m_bitmap || !m_memDC || !bits) {
        ReleaseBuffer();
        return false;
    }
    m_bits = static_cast<std::uint32_t*>(bits);
    m_width = width;
    m_height = height;
    m_oldBitmap = ::SelectObject(m_memDC, m_bitmap);
    LOGFONTW font {};
    font.lfHeight = kLabelFontHeight;
    std::wcscpy(font.lfFaceName, L"Arial");
    m_font = ::CreateFontIndirect(&font);
    // The label font is selected into the memory DC here, so text is measured with the same font
    // that Rendered draws with.
    if (m_font)
        m_oldFont = ::SelectObject(m_memDC, m_font);
    ::SetBkMode(m_memDC, TRANSPARENT);
    return true;
}

void NativeMapPage::ReleaseBuffer()
{
    // The original objects are selected back before the DC is deleted, so neither the font nor the
    // bitmap is deleted while still selected.
    if (m_memDC) {
        if (m_oldFont)
            ::SelectObject(m_memDC, m_oldFont);
        if (m_oldBitmap)
            ::SelectObject(m_memDC, m_oldBitmap);
        ::DeleteDC(m_memDC);
    }
    if (m_font)
        ::DeleteObject(m_font);
    if (m_bitmap)
        ::DeleteObject(m_bitmap);
    m_memDC = nullptr;
    m_bitmap = nullptr;
    m_font = nullptr;
    m_oldFont = m_oldBitmap = nullptr;
    m_bits = nullptr;
    m_width = m_height = 0;
    m_baseValid = false;
    m_kept.clear();
}

void NativeMapPage::paint(HDC dc, const RECT& client)
{
    const int width = client.right - client.left, height = client.bottom - client.top;
    if (width <= 0 || height <= 0)
        return;
    // The view is centred on the marker's pixel or, with no marker yet, on the default position.
    long long cx = m_markerX, cy = m_markerY;
    if (!m_hasMarker) {
        const WorldPoint p = ToWorld(m_latitude, m_longitude, kMapZoom);
        cx = static_cast<long long>(std::floor(p.x));
        cy = static_cast<long long>(std::floor(p.y));
    }
    const long long left = cx - width / 2, top = cy - height / 2;
    WantTiles(left, top, width, height);
    // The buffer is the view plus kMargin on every side; a window resize recreates it and forces a
    // new base.
    if (!EnsureBuffer(width + 2 * kMargin, height + 2 * kMargin))
        return;
    // The base is reused while the view lies wholly inside it, so the view can move up to kMargin
    // in any direction before tiles and lines are composed again.
    if (!m_baseValid || left < m_baseLeft || top < m_baseTop || left + width > m_baseLeft + m_width
        || top + height > m_baseTop + m_height)
        ComposeBase(left - kMargin, top - kMargin);
    const int ox = static_cast<int>(left - m_baseLeft), oy = static_cast<int>(top - m_baseTop);
    // The view shares the base's memory, offset to its corner with the base's stride, so overlays
    // write straight into the base; that is why they are kept and put back.
    const Canvas view { m_bits + static_cast<std::ptrdiff_t>(oy) * m_width + ox, m_width, width, height };
    DrawOverlays(view, left, top);
    if (m_hasMarker)
        DrawMarker(view, static_cast<int>(cx - left), static_cast<int>(cy - top), m_notice);
    ::BitBlt(dc, client.left, client.top, width, height, m_memDC, ox, oy, SRCCOPY);
    PutBackKept();
    ++m_paints;
}

void NativeMapPage::ComposeBase(long long left, long long top)
{
    const Canvas base { m_bits, m_width, m_width, m_height };
    DrawTiles(base, left, top);
    DrawGraticuleLines(base, left, top);
    m_baseLeft = left;
    m_baseTop = top;
    m_baseValid = true;
}

void NativeMapPage::DrawOverlays(const Canvas& view, long long left, long long top)
{
    // The label texts are collected afresh on every paint.
    m_labels.clear();
    DrawGraticuleLabels(view, left, top);
    DrawScaleBar(view, m_latitude);
    if (m_hasMarker)
        Text(view, view.width - 4, view.height - 4 - kLabelFontHeight,
            platform::from_utf8(platform::format("%f, %f", m_latitude, m_longitude)), TA_RIGHT);
    if (m_notice) {
        // Dimming touches the whole view: the base is made afresh next time.
        for (int y = 0; y < view.height; ++y)
            std::transform(&view.At(0, y), &view.At(0, y) + view.width, &view.At(0, y), dimmed);
        m_kept.clear();
        m_baseValid = false;
    }
}

void NativeMapPage::Keep(const Canvas& c, int x0, int y0, int x1, int y1)
{
    // With no valid base there is nothing to preserve. The rectangle is clipped to the canvas, and
    // its offset is taken from m_bits so PutBackKept writes in base coordinates.
    if (!m_baseValid)
        return;
    x0 = std::max(0, x0), y0 = std::max(0, y0), x1 = std::min(c.width, x1), y1 = std::min(c.height, y1);
    if (x0 >= x1 || y0 >= y1)
        return;
    Kept kept { &c.At(x0, y0) - m_bits, x1 - x0, y1 - y0, {} };
    kept.pixels.resize(static_cast<std::size_t>(kept.width) * kept.height);
    for (int y = 0; y < kept.height; ++y)
        std::copy_n(&c.At(x0, y0 + y), kept.width, kept.pixels.data() + static_cast<std::size_t>(y) * kept.width);
    m_kept.push_back(std::move(kept));
}

void NativeMapPage::PutBackKept()
{
    // Latest first, so overlapping overlays leave the base as it was.
    for (auto kept = m_kept.rbegin(); kept != m_kept.rend(); ++kept)
        for (int y = 0; y < kept->height; ++y)
            std::copy_n(kept->pixels.data() + static_cast<std::size_t>(y) * kept->width, kept->width,
                m_bits + kept->offset + static_cast<std::ptrdiff_t>(y) * m_width);
    m_kept.clear();
}

std::vector<NativeMapPage::Placed> NativeMapPage::TilesCovering(long long left, long long top, int width, int height)
{
    const long long tiles = 1LL << kMapZoom;
    // The division rounds toward minus infinity: floor_div(-1, 256) = -((1 + 255) / 256) = -1, so
    // a pixel just left of the world edge falls in tile column -1, not 0.
    const auto floor_div = [](long long a, long long b) { return a >= 0 ? a / b : -((-a + b - 1) / b); };
    const long long tx0 = floor_div(left, kTileSize), tx1 = floor_div(left + width - 1, kTileSize);
    // Rows are clamped to the world because there are no tiles beyond the poles; columns are not
    // clamped but wrapped.
    const long long ty0 = std::max(0LL, floor_div(top, kTileSize));
    const long long ty1 = std::min(tiles - 1, floor_div(top + height - 1, kTileSize));
    std::vector<Placed> placed;
    const long long mx = left + width / 2, my = top + height / 2;
    for (long long ty = ty0; ty <= ty1; ++ty)
        for (long long tx = tx0; tx <= tx1; ++tx) {
            // With 4 tiles across, column -1 gives ((-1 % 4) + 4) % 4 = 3, the easternmost tile.
            const long long wrapped = ((tx % tiles) + tiles) % tiles; // across the antimeridian
            const long long dx = tx * kTileSize + kTileSize / 2 - mx, dy = ty * kTileSize + kTileSize / 2 - my;
            placed.push_back({ { kMapZoom, static_cast<int>(wrapped), static_cast<int>(ty) }, tx * kTileSize - left,
                ty * kTileSize - top, dx * dx + dy * dy });
        }
    // The sort is by squared distance from the view's centre, stable so that ties keep row order;
    // this gives Want its most-wanted-first order.
    std::stable_sort(placed.begin(), placed.end(), [](const Placed& a, const Placed& b) { return a.distance < b.distance; });
    return placed;
}

void NativeMapPage::WantTiles(long long left, long long top, int width, int height)
{
    if (!m_tiles)
        return;
    std::vector<TileKey> keys;
    // A view wider than the world covers the same wrapped key twice, so duplicates are dropped.
    for (const Placed& p : TilesCovering(left, top, width, height))
        if (std::find(keys.begin(), keys.end(), p.key) == keys.end())
            keys.push_back(p.key);
    m_tiles->Want(keys);
}

void NativeMapPage::DrawTiles(const Canvas& c, long long left, long long top)
{
    const auto fill = [&](long long x0, long long y0, long long x1, long long y1) {
        x0 = std::max(0LL, x0), y0 = std::max(0LL, y0), x1 = std::min<long long>(c.width, x1), y1 = std::min<long long>(c.height, y1);
        for (long long y = y0; y < y1; ++y)
            std::fill(&c.At(static_cast<int>(x0), static_cast<int>(y)), &c.At(static_cast<int>(x1), static_cast<int>(y)), kBackground);
    };
    // Without a loader the base is plain background.
    if (!m_tiles) {
        fill(0, 0, c.width, c.height);
        return;
    }
    // Beyond the poles there are no tiles; elsewhere each tile's square is
    // its picture or the background, so no pixel is written twice.
    const long long tiles = 1LL << kMapZoom;
    // The first fill covers rows above the world's top edge (there are -top of them when top is
    // negative), and the second covers rows below the bottom edge.
    fill(0, 0, c.width, -top);
    fill(0, tiles * kTileSize - top, c.width, c.height);
    for (const Placed& p : TilesCovering(left, top, c.width, c.height)) {
        const auto tile = m_tiles->Find(p.key);
        if (!tile) {
            fill(p.x, p.y, p.x + kTileSize, p.y + kTileSize);
            continue;
        }
        // The copy is clipped to the canvas using the tile's own size.
        const long long x0 = std::max(0LL, p.x), x1 = std::min<long long>(c.width, p.x + tile->width);
        const long long y0 = std::max(0LL, p.y), y1 = std::min<long long>(c.height, p.y + tile->height);
        for (long long y = y0; y < y1; ++y)
            std::copy_n(tile->pixels.data() + (y - p.y) * tile->width + (x0 - p.x), x1 - x0,
                &c.At(static_cast<int>(x0), static_cast<int>(y)));
    }
}

void NativeMapPage::HLine(const Canvas& c, int x0, int x1, int y, std::uint32_t colour)
{
    if (y < 0 || y >= c.height)
        return;
    x0 = std::max(0, x0), x1 = std::min(c.width, x1);
    if (x0 < x1)
        std::fill(&c.At(x0, y), &c.At(x1, y), colour);
}

void NativeMapPage::VLine(const Canvas& c, int x, int y0, int y1, std::uint32_t colour)
{
    if (x < 0 || x >= c.width)
        return;
    for (int y = std::max(0, y0); y < std::min(c.height, y1); ++y)
        c.At(x, y) = colour;
}

const NativeMapPage::TextMask& NativeMapPage::Rendered(const std::wstring& text)
{
    // A full cache is emptied whole. When measuring fails, the empty mask stays cached and the
    // text draws nothing.
    if (auto found = m_textCache.find(text); found != m_textCache.end())
        return found->second;
    // The labels barely change from one tick to the next: each is drawn by
    // the font engine once and kept as coverage.
    if (m_textCache.size() >= kCachedTexts)
        m_textCache.clear();
    TextMask& mask = m_textCache[text];
    SIZE size {};
    if (!::GetTextExtentPoint32(m_memDC, text.c_str(), static_cast<int>(text.size()), &size) || size.cx <= 0
        || size.cy <= 0)
        return mask;
    BITMAPINFO info {};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = size.cx;
    info.bmiHeader.biHeight = -size.cy;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    HBITMAP bitmap = ::CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    HDC dc = ::CreateCompatibleDC(nullptr);
    if (bitmap && dc && bits) {
        auto* pixels = static_cast<std::uint32_t*>(bits);
        const std::size_t count = static_cast<std::size_t>(size.cx) * size.cy;
        // Black text drawn on white gives each pixel's coverage as 255 minus its green channel;
        // only pixels with coverage are stored, with their column and row.
        std::fill(pixels, pixels + count, 0xFFFFFF);
        HGDIOBJ oldBitmap = ::SelectObject(dc, bitmap);
        HGDIOBJ oldFont = m_font ? ::SelectObject(dc, m_font) : nullptr;
        ::SetBkMode(dc, TRANSPARENT);
        ::SetTextColor(dc, 0);
        ::SetTextAlign(dc, TA_LEFT | TA_TOP);
        ::TextOut(dc, 0, 0, text.c_str(), static_cast<int>(text.size()));
        mask.width = size.cx;
        mask.height = size.cy;
        for (std::size_t i = 0; i < count; ++i)
            if (const auto coverage = static_cast<std::uint8_t>(255 - (pixels[i] >> 8 & 0xFF)); coverage != 0)
                mask.ink.push_back({ static_cast<std::uint16_t>(i % size.cx), static_cast<std::uint16_t>(i / size.cx), coverage });
        if (oldFont)
            ::SelectObject(dc, oldFont);
        ::SelectObject(dc, oldBitmap);
    }
    if (dc)
        ::DeleteDC(dc);
    if (bitmap)
        ::DeleteObject(bitmap);
    return mask;
}

void NativeMapPage::Text(const Canvas& c, int x, int y, const std::wstring& text, UINT align)
{
    const TextMask& mask = Rendered(text);
    // TA_RIGHT makes x the right edge of the text.
    if (align & TA_RIGHT)
        x -= mask.width;
    Keep(c, x, y, x + mask.width, y + mask.height);
    const std::uint32_t r = kLabelColour >> 16 & 0xFF, g = kLabelColour >> 8 & 0xFF, b = kLabelColour & 0xFF;
    // Each channel is mixed as (under * (255 - a) + over * a) / 255. For example, a white channel
    // under the label's 0x50 at a = 128 gives (255 * 127 + 80 * 128) / 255 = 167.
    const auto blend = [&](std::uint32_t& p, std::uint32_t a) {
        const auto mix = [&](std::uint32_t under, std::uint32_t over) { return (under * (255 - a) + over * a) / 255; };
        p = mix(p >> 16 & 0xFF, r) << 16 | mix(p >> 8 & 0xFF, g) << 8 | mix(p & 0xFF, b);
    };
    // A mask that lies wholly inside the canvas is drawn without per-pixel bounds checks.
    if (x >= 0 && y >= 0 && x + mask.width <= c.width && y + mask.height <= c.height) {
        std::uint32_t* origin = &c.At(x, y);
        for (const TextMask::Ink& ink : mask.ink)
            blend(origin[static_cast<std::ptrdiff_t>(ink.row) * c.stride + ink.col], ink.coverage);
        return;
    }
    for (const TextMask::Ink& ink : mask.ink) {
        const int px = x + ink.col, py = y + ink.row;
        if (px >= 0 && py >= 0 && px < c.width && py < c.height)
            blend(c.At(px, py), ink.coverage);
    }
}

namespace {

// Calls `meridian(seconds, x)` for each meridian across the area, west to
// east (seconds east of the antimeridian, unwrapped across it), then
// `parallel(seconds, row)` for each parallel, north to south.
template <typename Meridian, typename Parallel>
void ForEachGraticuleLine(long long left, long long top, int width, int height, Meridian meridian, Parallel parallel)
{
    const double world = WorldSize(kMapZoom);
    // The world's left edge is the antimeridian; meridians fall at multiples of step seconds east
    // of it, and ceil and floor keep them within the area.
    const double pxPerSecond = world / (360.0 * 3600);
    const int step = GraticuleStepSeconds(pxPerSecond);
    const long long firstX = static_cast<long long>(std::ceil(static_cast<double>(left) / pxPerSecond / step));
    const long long lastX = static_cast<long long>(std::floor(static_cast<double>(left + width - 1) / pxPerSecond / step));
    for (long long n = firstX; n <= lastX; ++n)
        meridian(n * step, static_cast<int>(std::lround(n * step * pxPerSecond - static_cast<double>(left))));
    // Parallels run from the top row's latitude down to the bottom row's, and each row is found
    // through ToWorld because the projection spaces them unevenly.
    const double northSeconds = LatitudeAt(static_cast<double>(top), kMapZoom) * 3600;
    const double southSeconds = LatitudeAt(static_cast<double>(top + height - 1), kMapZoom) * 3600;
    for (long long n = static_cast<long long>(std::floor(northSeconds / step));
         n >= static_cast<long long>(std::ceil(southSeconds / step)); --n) {
        const double y = ToWorld(static_cast<double>(n * step) / 3600, 0, kMapZoom).y - static_cast<double>(top);
        parallel(n * step, static_cast<int>(std::lround(y)));
    }
}

} // namespace

void NativeMapPage::DrawGraticuleLines(const Canvas& c, long long left, long long top)
{
    ForEachGraticuleLine(
        left, top, c.width, c.height, [&](long long, int x) { VLine(c, x, 0, c.height, kGraticule); },
        [&](long long, int row) { HLine(c, 0, c.width, row, kGraticule); });
}

void NativeMapPage::DrawGraticuleLabels(const Canvas& c, long long left, long long top)
{
    ForEachGraticuleLine(
        left, top, c.width, c.height,
        [&](long long east, int x) {
            // Converts seconds east of the antimeridian to a longitude in [-180°, 180°). For
            // example, east = 400 * 3600 gives 220 * 3600, then subtracting one turn gives -140°.
            long long seconds = east - 180LL * 3600;
            seconds -= 360LL * 3600 * static_cast<long long>(std::floor((seconds + 180.0 * 3600) / (360.0 * 3600)));
            m_labels.push_back(DmsLabel(seconds));
            Text(c, x + 3, 2, m_labels.back());
        },
        [&](long long seconds, int row) {
            m_labels.push_back(DmsLabel(seconds));
            Text(c, 3, row + 2, m_labels.back());
        });
}

void NativeMapPage::DrawScaleBar(const Canvas& c, double latitude)
{
    // The bar is limited to kScaleBarMaxPx and to the view width less 20, using the ground
    // resolution at the given latitude; a bar of 0 pixels or less is not drawn.
    const ScaleBar bar = ChooseScaleBar(MetresPerPixel(latitude, kMapZoom), std::min(kScaleBarMaxPx, c.width - 20));
    if (bar.pixels <= 0)
        return;
    const int x = 10, y = c.height - 10;
    Keep(c, x, y - 6, x + bar.pixels + 1, y + 1);
    for (int t = 0; t < 2; ++t)
        HLine(c, x, x + bar.pixels + 1, y - t, kScaleBar);
    for (int end : { x, x + bar.pixels })
        VLine(c, end, y - 6, y + 1, kScaleBar);
    const std::string text
        = bar.metres >= 1000 ? platform::format("%d km", bar.metres / 1000) : platform::format("%d m", bar.metres);
    Text(c, x, y - 8 - kLabelFontHeight, platform::from_utf8(text));
}

void NativeMapPage::DrawMarker(const Canvas& c, int cx, int cy, bool hollow)
{
    // The disc includes pixels whose squared distance is at most outer squared; the outer 2 pixels
    // form the ring, and paint asks for a hollow marker while the notice is shown.
    const int outer = kMarkerRadius, ring = 2;
    Keep(c, cx - outer, cy - outer, cx + outer + 1, cy + outer + 1);
    for (int dy = -outer; dy <= outer; ++dy)
        for (int dx = -outer; dx <= outer; ++dx) {
            const int x = cx + dx, y = cy + dy;
            if (x < 0 || y < 0 || x >= c.width || y >= c.height)
                continue;
            const int d2 = dx * dx + dy * dy;
            if (d2 > outer * outer)
                continue;
            const bool inRing = d2 > (outer - ring) * (outer - ring);
            std::uint32_t& pixel = c.At(x, y);
            if (hollow) {
                // Only the outline, in the marker's colour, over the dimmed map.
                if (inRing)
                    pixel = kMarker;
            } else {
                pixel = inRing ? kMarkerRing : kMarker;
            }
        }
}
