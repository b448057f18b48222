// NativeMapPage: the map page, drawn by the program itself into its host's
// client area. It takes the scripts the map dialog writes (MapScript.h) and
// nothing else, keeps the page's elements ("InitVal" turns "true" when the
// document completes; the "UpdatePosition*" inputs hold "x"), and draws a
// spherical-Mercator map at zoom 16 centred on the marker: the background,
// the tiles it has, a graticule labelled in degrees, minutes and seconds, a
// scale bar in metres, the marker and its coordinates. A shown notice (no
// position) dims the map and leaves the marker hollow. It repaints only when
// the marker moves a pixel or more, or the notice or a tile changes. Tiles
// come from a MapTileLoader made when the page loads. UI thread only.
#pragma once

#include "app/MapPage.h"
#include "app/MapTiles.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <vector>

class NativeMapPage : public MapPage {
public:
    static constexpr UINT kResource = 322;
    // Where the map looks before the first position (the centre of Seoul).
    static constexpr double kDefaultLatitude = 37.5665;
    static constexpr double kDefaultLongitude = 126.9780;
    // Colours as 0x00RRGGBB.
    static constexpr std::uint32_t kBackground = 0xE8E4DC;
    static constexpr std::uint32_t kGraticule = 0x9A9A9A;
    static constexpr std::uint32_t kMarker = 0xD32F2F;
    static constexpr std::uint32_t kMarkerRing = 0xFFFFFF;
    static constexpr std::uint32_t kScaleBar = 0x202020;
    // The marker's outer radius in pixels, its ring included.
    static constexpr int kMarkerRadius = 8;
    static constexpr int kScaleBarMaxPx = 120;

    // `settings` is read at each load (so a changed tile folder takes effect then).
    explicit NativeMapPage(std::function<MapTileSettings()> settings = &MapTileSettings::FromSettings);
    ~NativeMapPage() override;

    void attach(HWND host, MapPageEvents* events) override;
    void load(UINT resource) override;
    bool runScript(const std::wstring& code, const std::wstring& language) override;
    std::optional<std::wstring> elementValue(const std::wstring& id) const override;
    void setElementValue(const std::wstring& id, const std::wstring& text) override;
    void navigate(const std::wstring& url) override;
    void paint(HDC dc, const RECT& client) override;
    void onHostMessage(WPARAM wParam, LPARAM lParam) override;

    // What the page shows, for its owner's checks.
    bool HasMarker() const { return m_hasMarker; }
    // The marker's pixel in the zoom-16 world (whole pixels).
    POINT GetMarkerPixel() const { return { static_cast<LONG>(m_markerX), static_cast<LONG>(m_markerY) }; }
    bool IsNoticeShown() const { return m_notice; }
    // The labels of the last paint, left to right then top to bottom.
    const std::vector<std::wstring>& GetLabels() const { return m_labels; }
    // Null before the first load.
    MapTileLoader* GetTileLoader() { return m_tiles.get(); }
    int GetPaintCount() const { return m_paints; }

private:
    enum HostMessage : WPARAM { kLoaded = 1, kTileReady = 2 };
    void Repaint();
    void MoveMarker(double latitude, double longitude);
    void SetNotice(bool shown);
    bool EnsureBuffer(int width, int height);
    void ReleaseBuffer();
    // A rectangle of the buffer drawn on; `bits` is its top-left pixel.
    struct Canvas {
        std::uint32_t* bits;
        int stride, width, height;
        std::uint32_t& At(int x, int y) const { return bits[static_cast<std::ptrdiff_t>(y) * stride + x]; }
    };
    struct Placed {
        TileKey key;
        long long x, y; // the tile's top-left on the canvas
        long long distance;
    };
    // The tiles over a canvas at world pixel (left, top), nearest its centre first.
    static std::vector<Placed> TilesCovering(long long left, long long top, int width, int height);
    void WantTiles(long long left, long long top, int width, int height);
    void ComposeBase(long long left, long long top);
    void DrawOverlays(const Canvas& view, long long left, long long top);
    void DrawTiles(const Canvas& c, long long left, long long top);
    void DrawGraticuleLines(const Canvas& c, long long left, long long top);
    void DrawGraticuleLabels(const Canvas& c, long long left, long long top);
    void DrawScaleBar(const Canvas& c, double latitude);
    void DrawMarker(const Canvas& c, int cx, int cy, bool hollow);
    // Keeps the base's pixels under an overlay, to be put back after the blit.
    void Keep(const Canvas& c, int x0, int y0, int x1, int y1);
    void PutBackKept();
    struct TextMask {
        int width = 0, height = 0;
        // Only the pixels with ink, as most of a label's box is clear.
        struct Ink {
            std::uint16_t col, row;
            std::uint8_t coverage; // 1 to 255 (solid)
        };
        std::vector<Ink> ink;
    };
    const TextMask& Rendered(const std::wstring& text);
    // `text` in the label colour with its top-left (TA_RIGHT: top-right) at (x, y).
    void Text(const Canvas& c, int x, int y, const std::wstring& text, UINT align = 0);
    static void HLine(const Canvas& c, int x0, int x1, int y, std::uint32_t colour);
    static void VLine(const Canvas& c, int x, int y0, int y1, std::uint32_t colour);

    std::function<MapTileSettings()> m_settings;
    HWND m_host = nullptr;
    MapPageEvents* m_events = nullptr;
    std::map<std::wstring, std::wstring> m_elements;
    unsigned m_loadSerial = 0;
    bool m_loaded = false;

    bool m_hasMarker = false;
    long long m_markerX = 0, m_markerY = 0;
    double m_latitude = kDefaultLatitude, m_longitude = kDefaultLongitude;
    bool m_notice = false;
    std::vector<std::wstring> m_labels;
    // Labels as the font engine drew them; emptied when it reaches kCachedTexts.
    static constexpr std::size_t kCachedTexts = 256;
    std::map<std::wstring, TextMask> m_textCache;
    int m_paints = 0;

    // Set by the worker when it posted kTileReady, cleared when that arrives:
    // a burst of tiles makes one repaint. Declared before the loader so that
    // it outlives the worker that sets it.
    std::atomic<bool> m_tilePosted { false };
    std::unique_ptr<MapTileLoader> m_tiles;

    HDC m_memDC = nullptr;
    HBITMAP m_bitmap = nullptr;
    HGDIOBJ m_oldBitmap = nullptr;
    HFONT m_font = nullptr;
    HGDIOBJ m_oldFont = nullptr;
    std::uint32_t* m_bits = nullptr;
    int m_width = 0, m_height = 0;
    // The buffer holds the tiles and graticule lines of the view and a margin
    // around it, so a move of a few pixels is a blit from another offset; the
    // labels, scale bar, coordinates and marker are drawn over for the blit
    // and the pixels under them put back after.
    static constexpr int kMargin = 128;
    bool m_baseValid = false;
    long long m_baseLeft = 0, m_baseTop = 0; // the buffer's top-left in the world
    struct Kept {
        std::ptrdiff_t offset; // of the top-left pixel in the buffer
        int width, height;
        std::vector<std::uint32_t> pixels;
    };
    std::vector<Kept> m_kept;
};
