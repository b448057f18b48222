/*
 * Tests DefogFilter against an independent model kept in this file. Scene builds a shaded,
 * textured frame, Values flattens a float result row by row, and Blur recomputes the filter's blur
 * in double precision. MatchesADoublePrecisionComputation puts these together. Each channel
 * becomes (v + 1) / 256. Its illumination is the mean of three blurs at the radii BlurRadii gives.
 * Each output is (plane / light)^level times light^gamma, where gamma sends the green illumination
 * mean to 0.5. The other tests cover sizes, refusals, the ignored fourth channel, and threaded
 * output matching serial output byte for byte.
 */
#include "tools/DefogFilter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <vector>

namespace {

// Every value of a float result, checked finite.
std::vector<float> Values(const cv::Mat& result)
{
    // Only for CV_32F results, since it reads float elements. It takes cols times channels values
    // from each row through ptr, so a matrix whose rows are not contiguous is still read
    // correctly.
    std::vector<float> values;
    for (int y = 0; y < result.rows; ++y) {
        const float* row = result.ptr<float>(y);
        values.insert(values.end(), row, row + result.cols * result.channels());
    }
    return values;
}

// A frame with smooth shading and fine texture, different in each plane.
cv::Mat Scene(int width, int height, int channels)
{
    cv::Mat frame(height, width, CV_8UC(channels));
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < channels; ++c) {
                // x gives a gradient from 40 to 190, y gives a sine of amplitude 30 whose phase
                // shifts with the channel, and the last term gives a 0 to 100 texture in steps of
                // 25. Sums up to 320 are clamped to 255 by saturate_cast.
                double shade = 40 + 150.0 * x / width + 30.0 * std::sin(0.3 * y + c) + 25.0 * ((x * 7 + y * 3 + c) % 5);
                // Writes interleaved: channel c of pixel x sits at x * channels + c in the row.
                frame.ptr<uchar>(y)[x * channels + c] = cv::saturate_cast<uchar>(shade);
            }
    return frame;
}

// The blur the filter makes, in double precision: a normalised Gaussian of
// sigma k over 2k + 1 taps, rows then columns, the border mirrored without
// repeating its edge pixel.
std::vector<double> Blur(const std::vector<double>& plane, int width, int height, int k)
{
    // Starting every tap at 1.0 makes k = 0 a single tap of 1, so the plane passes through
    // unchanged.
    std::vector<double> taps(2 * k + 1, 1.0);
    if (k > 0) {
        double sum = 0;
        for (int i = -k; i <= k; ++i)
            sum += taps[i + k] = std::exp(-double(i * i) / (2.0 * k * k));
        // Normalising keeps a constant plane constant. For k = 1 the weights exp(-0.5), 1,
        // exp(-0.5) sum to 2.213 and become about 0.274, 0.452, 0.274.
        for (double& t : taps)
            t /= sum;
    }
    // Reflects without repeating the edge. For n = 5, index -1 maps to 1 and index 5 to 3. The
    // loop keeps folding offsets that are still outside after one reflection, so -7 maps to 7 and
    // then to 1.
    auto mirror = [](int i, int n) {
        while (i < 0 || i >= n)
            i = i < 0 ? -i : 2 * (n - 1) - i;
        return i;
    };
    std::vector<double> rows(plane.size()), out(plane.size());
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            double s = 0;
            for (int i = -k; i <= k; ++i)
                s += taps[i + k] * plane[y * width + mirror(x + i, width)];
            rows[y * width + x] = s;
        }
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            double s = 0;
            for (int i = -k; i <= k; ++i)
                s += taps[i + k] * rows[mirror(y + i, height) * width + x];
            out[y * width + x] = s;
        }
    return out;
}

} // namespace

TEST(DefogFilter, BlurRadiiFollowTheWidth)
{
    struct Case {
        int width;
        std::array<int, 3> radii;
    };
    // The expected radii are a fixed table. Narrow widths drive the smallest radius to 0, and a
    // width of 1 drives all three to 0.
    for (const Case& c : { Case { 1920, { 5, 48, 144 } }, Case { 1280, { 3, 32, 96 } }, Case { 320, { 1, 8, 24 } },
             Case { 99, { 0, 3, 8 } }, Case { 1, { 0, 0, 0 } } }) {
        SCOPED_TRACE(c.width);
        EXPECT_EQ(DefogFilter::BlurRadii(c.width), c.radii);
    }
}

TEST(DefogFilter, UniformGreyBecomesHalfAtEveryLevel)
{
    for (int grey : { 1, 60, 200 })
        for (double level : { 1.0, 8.0, 15.0 }) {
            SCOPED_TRACE(testing::Message() << "grey " << grey << " level " << level);
            // A four-channel 8-bit frame still yields three float channels of the same size.
            cv::Mat result = DefogFilter().DefogImage(cv::Mat(30, 40, CV_8UC4, cv::Scalar::all(grey)), level);
            ASSERT_EQ(result.type(), CV_32FC3);
            ASSERT_EQ(result.size(), cv::Size(40, 30));
            // On a uniform plane each blur returns the plane, so the ratio is 1. Light^gamma with
            // gamma = log 0.5 / log light is 0.5, whatever the grey or level.
            for (float v : Values(result))
                ASSERT_NEAR(v, 0.5, 1e-4);
        }
}

TEST(DefogFilter, OddFramesGiveFiniteResults)
{
    struct Case {
        const char* name;
        cv::Mat frame;
        double expected; // NaN: any finite value
    };
    // Black maps to 1/256 and follows the uniform case to 0.5. White maps to exactly 1, where log
    // 1 is 0, and the test expects 1 there. The 1x1 and 99x1 frames give the blur a single row.
    const Case cases[] = {
        { "white, whose illumination mean is 1", cv::Mat(36, 64, CV_8UC3, cv::Scalar::all(255)), 1.0 },
        { "black", cv::Mat(36, 64, CV_8UC3, cv::Scalar::all(0)), 0.5 },
        { "1x1", cv::Mat(1, 1, CV_8UC4, cv::Scalar(10, 100, 250, 0)), NAN },
        { "99x1", Scene(99, 1, 3), NAN },
        { "4096 wide", Scene(4096, 3, 4), NAN },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        cv::Mat result = DefogFilter().DefogImage(c.frame, 8.0);
        ASSERT_EQ(result.size(), c.frame.size());
        ASSERT_EQ(result.type(), CV_32FC3);
        for (float v : Values(result)) {
            ASSERT_TRUE(std::isfinite(v));
            if (!std::isnan(c.expected)) {
                ASSERT_NEAR(v, c.expected, 1e-4);
            }
        }
    }
}

TEST(DefogFilter, RefusesWhatIsNoColourFrame)
{
    // An empty matrix, a single channel and 16-bit depth each give an empty result.
    EXPECT_TRUE(DefogFilter().DefogImage(cv::Mat(), 5.0).empty());
    EXPECT_TRUE(DefogFilter().DefogImage(cv::Mat(8, 8, CV_8UC1, cv::Scalar(9)), 5.0).empty());
    EXPECT_TRUE(DefogFilter().DefogImage(cv::Mat(8, 8, CV_16UC3, cv::Scalar::all(9)), 5.0).empty());
}

TEST(DefogFilter, FourthChannelDoesNotReachTheResult)
{
    cv::Mat bgra = Scene(48, 27, 4);
    cv::Mat bgr;
    cv::cvtColor(bgra, bgr, cv::COLOR_BGRA2BGR);
    cv::Mat other = bgra.clone();
    for (int y = 0; y < other.rows; ++y)
        for (int x = 0; x < other.cols; ++x)
            other.at<cv::Vec4b>(y, x)[3] = static_cast<uchar>(x * y);
    const std::vector<float> expected = Values(DefogFilter().DefogImage(bgr, 6.0));
    EXPECT_EQ(Values(DefogFilter().DefogImage(bgra, 6.0)), expected);
    EXPECT_EQ(Values(DefogFilter().DefogImage(other, 6.0)), expected);
}

TEST(DefogFilter, MatchesADoublePrecisionComputation)
{
    const int width = 64, height = 36;
    const double level = 4.0;
    const cv::Mat frame = Scene(width, height, 3);
    const std::array<int, 3> radii = DefogFilter::BlurRadii(width);

    std::vector<std::vector<double>> planes(3), light(3);
    for (int c = 0; c < 3; ++c) {
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                planes[c].push_back((frame.at<cv::Vec3b>(y, x)[c] + 1.0) / 256.0);
        light[c].assign(planes[c].size(), 0.0);
        for (int k : radii) {
            const std::vector<double> blur = Blur(planes[c], width, height, k);
            for (size_t i = 0; i < blur.size(); ++i)
                light[c][i] += blur[i] / 3.0;
        }
    }
    // Only the green channel (index 1) sets the mean, and the one gamma derived from it is used
    // for all three channels.
    double mean = 0;
    for (double l : light[1])
        mean += l / light[1].size();
    const double gamma = std::log(0.5) / std::log(mean);

    const cv::Mat result = DefogFilter().DefogImage(frame, level);
    ASSERT_EQ(result.type(), CV_32FC3);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < 3; ++c) {
                const size_t i = y * width + x;
                const double expected = std::pow(planes[c][i] / light[c][i], level) * std::pow(light[c][i], gamma);
                // The tolerance is 1e-4 absolute below 1 and relative above it, since the power of
                // level can make values large.
                ASSERT_NEAR(result.at<cv::Vec3f>(y, x)[c], expected, 1e-4 * std::max(1.0, expected))
                    << "at " << x << "," << y << " channel " << c;
            }
}

TEST(DefogFilter, ThreadedEqualsSerialBitForBit)
{
    cv::Mat frame(180, 320, CV_8UC4);
    // randu's upper bound is exclusive, so every byte is in 0 to 255.
    cv::randu(frame, cv::Scalar::all(0), cv::Scalar::all(256));
    const cv::Mat threaded = DefogFilter().DefogImage(frame, 11.0, DefogThreads::PerChannel);
    const cv::Mat serial = DefogFilter().DefogImage(frame, 11.0, DefogThreads::Serial);
    ASSERT_EQ(threaded.size(), serial.size());
    // Both must be continuous for one memcmp over total() * elemSize() bytes to cover every
    // element.
    ASSERT_TRUE(threaded.isContinuous() && serial.isContinuous());
    EXPECT_EQ(std::memcmp(threaded.data, serial.data, threaded.total() * threaded.elemSize()), 0);
}
