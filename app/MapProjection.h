// The map's geometry: spherical Mercator (EPSG:3857) in world pixels of
// 256-pixel tiles, the graticule's step and labels, and the scale bar.
// Pure functions, any thread.
#pragma once

#include <string>

inline constexpr int kMapZoom = 16;
inline constexpr int kTileSize = 256;
// Beyond this latitude Mercator's square world ends.
inline constexpr double kMaxLatitude = 85.05112878;
// Graticule lines closer than this are too dense to read their labels.
inline constexpr double kMinGraticuleSpacingPx = 64;

struct WorldPoint {
    double x = 0; // pixels from the antimeridian, eastwards
    double y = 0; // pixels from the northern edge, southwards
};

// 256 * 2^zoom.
double WorldSize(int zoom);
WorldPoint ToWorld(double latitude, double longitude, int zoom);
double LatitudeAt(double worldY, int zoom);
// Longitude of `worldX`, wrapped into [-180, 180).
double LongitudeAt(double worldX, int zoom);
// Both non-zero and finite, |latitude| <= kMaxLatitude, |longitude| <= 180.
bool IsPlaceable(double latitude, double longitude);

// The smallest step of 1", 2", 5", 10", 15", 30", 1' whose lines are at least
// kMinGraticuleSpacingPx apart when one arc second spans `pxPerSecond`;
// 1' when none is. In arc seconds.
int GraticuleStepSeconds(double pxPerSecond);
// Whole arc seconds as 37°30'10" (a minus sign south and west).
std::wstring DmsLabel(long long seconds);

// Ground metres one pixel spans at `latitude`.
double MetresPerPixel(double latitude, int zoom);
struct ScaleBar {
    int metres = 0;
    int pixels = 0;
};
// The longest 1, 2 or 5 x 10^n metres that fits in `maxPixels`.
ScaleBar ChooseScaleBar(double metresPerPixel, int maxPixels);
