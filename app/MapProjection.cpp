/*
 * Converts between latitude and longitude and world pixels of the Mercator square. It also derives
 * graticule steps, degree labels and scale bars from the pixel scale. Each function works from its
 * arguments alone, and the world doubles in size with each zoom level.
 */
#include "app/MapProjection.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>

namespace {

// The sphere of EPSG:3857, in metres.
constexpr double kEarthRadius = 6378137.0;

} // namespace

// At kMapZoom 16 this is 256 x 65536 = 16,777,216 pixels.
double WorldSize(int zoom) { return std::ldexp(kTileSize, zoom); }

WorldPoint ToWorld(double latitude, double longitude, int zoom)
{
    const double size = WorldSize(zoom);
    // Clamping keeps y finite near the poles, where the log would grow without bound. Latitude 0
    // and longitude 0 map to the centre, with x and y both equal to size / 2.
    const double lat = std::clamp(latitude, -kMaxLatitude, kMaxLatitude) * std::numbers::pi / 180;
    return { (longitude + 180) / 360 * size,
        (1 - std::log(std::tan(lat) + 1 / std::cos(lat)) / std::numbers::pi) / 2 * size };
}

double LatitudeAt(double worldY, int zoom)
{
    const double n = std::numbers::pi * (1 - 2 * worldY / WorldSize(zoom));
    return std::atan(std::sinh(n)) * 180 / std::numbers::pi;
}

double LongitudeAt(double worldX, int zoom)
{
    const double lon = worldX / WorldSize(zoom) * 360 - 180;
    // Wraps so that a worldX equal to the world size, longitude 180, comes back as -180.
    return lon - 360 * std::floor((lon + 180) / 360);
}

bool IsPlaceable(double latitude, double longitude)
{
    return std::isfinite(latitude) && std::isfinite(longitude) && latitude != 0 && longitude != 0
        && std::fabs(latitude) <= kMaxLatitude && std::fabs(longitude) <= 180;
}

int GraticuleStepSeconds(double pxPerSecond)
{
    // At 10 px per second, steps 1, 2 and 5 give 10, 20 and 50 px, all under 64, so 10 is chosen
    // at 100 px; a non-positive scale falls through to 60.
    for (int step : { 1, 2, 5, 10, 15, 30 })
        if (step * pxPerSecond >= kMinGraticuleSpacingPx)
            return step;
    return 60;
}

std::wstring DmsLabel(long long seconds)
{
    // Built by hand: the map draws a dozen of these on every repaint.
    const unsigned long long s = seconds < 0 ? 0ULL - static_cast<unsigned long long>(seconds) : seconds;
    const std::string degrees = std::to_string(s / 3600);
    const auto two = [](unsigned long long v) { return std::wstring { static_cast<wchar_t>(L'0' + v / 10), static_cast<wchar_t>(L'0' + v % 10) }; };
    return (seconds < 0 ? L"-" : L"") + std::wstring(degrees.begin(), degrees.end()) + L'\u00B0' + two(s / 60 % 60) + L'\''
        + two(s % 60) + L'"';
}

double MetresPerPixel(double latitude, int zoom)
{
    // At the equator and zoom 16: about 40,075,017 m around / 16,777,216 px, roughly 2.39 m per
    // pixel.
    return 2 * std::numbers::pi * kEarthRadius * std::cos(latitude * std::numbers::pi / 180) / WorldSize(zoom);
}

ScaleBar ChooseScaleBar(double metresPerPixel, int maxPixels)
{
    ScaleBar best;
    if (!(metresPerPixel > 0))
        return best;
    // Lengths only rise through the loops, so the last one that fits is the longest: at 2.39 m per
    // pixel and 200 px, 500 m needs 209 px, which leaves 200 m at 84 px.
    for (long long decade = 1; decade <= 10'000'000; decade *= 10)
        for (int lead : { 1, 2, 5 }) {
            const double pixels = static_cast<double>(lead * decade) / metresPerPixel;
            if (pixels <= maxPixels)
                best = { static_cast<int>(lead * decade), static_cast<int>(std::lround(pixels)) };
        }
    return best;
}
