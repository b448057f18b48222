// The defog filter: brightens a hazy frame and brings back its detail.
//
// Per colour plane the illumination is the mean of three Gaussian blurs of
// very different widths; the plane divided by it (the detail) is raised to
// the level, and the illumination is bent by a gamma that maps the green
// plane's mean illumination to 0.5. The object holds no state: any thread may
// call it, one call at a time per object or many at once.
#pragma once

#include <array>
#include <opencv2/core.hpp>

// How one call spreads its work: the three colour planes on three threads of
// their own (joined before the call returns), or all on the calling thread.
// Both run the same operations on each plane and give the same bits.
enum class DefogThreads { PerChannel, Serial };

class DefogFilter {
public:
    // Blur radii k for a frame `width` pixels wide: for the scales 1 %, 10 %
    // and 30 % of the width, ceil((width * scale - 1) / 4). Each blur uses a
    // (2k + 1)-square kernel with sigma k.
    static std::array<int, 3> BlurRadii(int width);

    // `source`: 8-bit, blue, green, red and possibly an ignored fourth
    // channel. `level`: the detail's exponent (the viewer's 1 to 15). The
    // result: same size, three float channels (blue, green, red), nominally
    // 0 to 1, every value finite. Empty when the source is empty or not
    // 8-bit with at least three channels, or when OpenCV fails (traced).
    cv::Mat DefogImage(cv::Mat source, double level, DefogThreads threads = DefogThreads::PerChannel) const;
};
