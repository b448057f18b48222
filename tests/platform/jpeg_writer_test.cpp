// JPEG output of bitmaps: what the writer makes is read back by OpenCV, an
// independent reader, at the size asked and in the bitmap's colours.
#include "platform/image/jpeg_writer.h"

#include <gtest/gtest.h>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

namespace {

using platform::Bitmap;
using platform::JpegWriter;

// Left half 0x3366CC, right half 0xCC9933, as 0x00RRGGBB words.
std::unique_ptr<Bitmap> two_colour_bitmap(LONG width, LONG height, bool bottom_up)
{
    auto bitmap = Bitmap::create(width, height, 32, bottom_up);
    for (LONG y = 0; y < height; ++y)
        for (LONG x = 0; x < width; ++x)
            bitmap->row(y)[x] = x < width / 2 ? 0x3366CC : 0xCC9933;
    return bitmap;
}

TEST(JpegWriter, EncodesTheTopLeftPixelsOrSaysWhyNot)
{
    const struct Row {
        const char* name;
        bool bottom_up;
        LONG width, height; // asked of a 64 x 32 bitmap
        bool encoded;
    } rows[] = {
        { "whole bitmap", false, 64, 32, true },
        { "whole bottom-up bitmap", true, 64, 32, true },
        { "top-left part", false, 32, 16, true },
        { "top-left part of a bottom-up bitmap", true, 32, 16, true },
        { "one pixel", false, 1, 1, true },
        { "no width", false, 0, 32, false },
        { "wider than the bitmap", false, 65, 32, false },
        { "taller than the bitmap", true, 64, 33, false },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const auto bitmap = two_colour_bitmap(64, 32, row.bottom_up);
        std::string error;
        const std::vector<std::uint8_t> bytes = JpegWriter::encode(*bitmap, row.width, row.height, 95, &error);
        if (!row.encoded) {
            EXPECT_TRUE(bytes.empty());
            EXPECT_FALSE(error.empty());
            continue;
        }
        ASSERT_FALSE(bytes.empty()) << error;
        const cv::Mat decoded = cv::imdecode(bytes, cv::IMREAD_COLOR);
        ASSERT_EQ(decoded.cols, row.width);
        ASSERT_EQ(decoded.rows, row.height);
        // Away from the edge, where the colour subsampling blends the halves.
        const cv::Vec3b left = decoded.at<cv::Vec3b>(row.height - 1, 0); // BGR
        EXPECT_NEAR(left[0], 0xCC, 4);
        EXPECT_NEAR(left[1], 0x66, 4);
        EXPECT_NEAR(left[2], 0x33, 4);
        if (row.width > 32) { // the right half is in the picture
            const cv::Vec3b right = decoded.at<cv::Vec3b>(0, row.width - 1);
            EXPECT_NEAR(right[0], 0x33, 4);
            EXPECT_NEAR(right[1], 0x99, 4);
            EXPECT_NEAR(right[2], 0xCC, 4);
        }
    }
}

TEST(JpegWriter, QualityChangesTheSize)
{
    // Noise, so that the quantisation has detail to keep or drop.
    const auto bitmap = Bitmap::create(64, 64, 32);
    std::uint32_t seed = 1;
    for (LONG y = 0; y < 64; ++y)
        for (LONG x = 0; x < 64; ++x)
            bitmap->row(y)[x] = (seed = seed * 1664525 + 1013904223) >> 8;
    const std::size_t low = JpegWriter::encode(*bitmap, 64, 64, 20).size();
    const std::size_t high = JpegWriter::encode(*bitmap, 64, 64, 95).size();
    EXPECT_GT(low, 0u);
    EXPECT_GT(high, low * 2);
}

} // namespace
