// The defog viewer's picture conversions: bitmaps to matrices and back,
// including the filter's float result, and what they refuse.
#include "tools/DefogDlg.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

// The bitmap's pixels as 0x00RRGGBB, rows top-down.
std::vector<std::uint32_t> Pixels(HBITMAP bitmap)
{
    // Returns an empty vector for a null handle or one GetObject cannot describe, so a bad bitmap
    // fails the caller's comparison instead of reaching GetDIBits.
    BITMAP described {};
    if (!bitmap || !GetObject(bitmap, sizeof described, &described))
        return {};
    // The product is taken in size_t so width times height cannot overflow int.
    std::vector<std::uint32_t> pixels(static_cast<std::size_t>(described.bmWidth) * described.bmHeight);
    BITMAPINFO info {};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = described.bmWidth;
    // A negative height asks for a top-down DIB, so element 0 is the top-left pixel. At 32 bits
    // with BI_RGB each pixel is blue, green, red and a fourth byte, so read little-endian it is
    // 0x00RRGGBB when that byte is 0.
    info.bmiHeader.biHeight = -described.bmHeight;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    GetDIBits(nullptr, bitmap, 0, static_cast<UINT>(described.bmHeight), pixels.data(), &info, DIB_RGB_COLORS);
    return pixels;
}

TEST(DefogConvert, ImagesBecomeBitmaps)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Row {
        const char* name;
        cv::Mat image;
        std::uint32_t pixel; // every pixel of the 3 x 2 bitmap, 0x00RRGGBB
    };
    // Each image is 2 rows by 3 columns of one colour, so every bitmap must be 3 wide, 2 high and
    // uniform. Scalars list blue first. In the float row, blue -0.5 saturates to 0, green 0.5
    // gives 0x80 and red 1.5 gives 382.5, saturated to 0xFF. NaN channels come out 0.
    const Row rows[] = {
        { "grey", cv::Mat(2, 3, CV_8UC1, cv::Scalar(7)), 0x070707 },
        { "blue, green, red", cv::Mat(2, 3, CV_8UC3, cv::Scalar(1, 2, 3)), 0x030201 },
        { "fourth byte dropped", cv::Mat(2, 3, CV_8UC4, cv::Scalar(1, 2, 3, 200)), 0x030201 },
        // 0.0-1.0 onto 0-255, saturated; 0.5 gives 127.5, rounded to even.
        { "float scaled", cv::Mat(2, 3, CV_32FC3, cv::Scalar(-0.5, 0.5, 1.5)), 0xFF8000 },
        { "float not a number", cv::Mat(2, 3, CV_32FC3, cv::Scalar(nan, 1.0, nan)), 0x00FF00 },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        HBITMAP bitmap = IplImageToHBitmap(row.image);
        ASSERT_TRUE(bitmap);
        BITMAP described {};
        GetObject(bitmap, sizeof described, &described);
        EXPECT_EQ(described.bmWidth, 3);
        EXPECT_EQ(described.bmHeight, 2);
        EXPECT_EQ(described.bmBitsPixel, 32);
        EXPECT_EQ(Pixels(bitmap), std::vector<std::uint32_t>(6, row.pixel));
        DeleteObject(bitmap);
    }
    // Empty, 16-bit, two-channel and double-precision matrices must all give a null handle.
    const cv::Mat refused[] = { cv::Mat(), cv::Mat(2, 3, CV_16UC3, cv::Scalar::all(1)), cv::Mat(2, 3, CV_8UC2, cv::Scalar::all(1)),
        cv::Mat(2, 3, CV_64FC3, cv::Scalar::all(0.5)) };
    // The type is streamed so a failure names the matrix that was accepted.
    for (const cv::Mat& image : refused)
        EXPECT_FALSE(IplImageToHBitmap(image)) << image.type();
}

TEST(DefogConvert, BitmapsBecomeImagesAndBack)
{
    // Rows of distinct pixels, the fourth byte 0 as captures have it.
    cv::Mat frame(5, 7, CV_8UC4);
    // x * 30 reaches 180, y * 50 reaches 200 and x + y reaches 10, so every byte fits a uchar and
    // no two pixels are equal.
    for (int y = 0; y < frame.rows; ++y)
        for (int x = 0; x < frame.cols; ++x)
            frame.at<cv::Vec4b>(y, x) = cv::Vec4b(static_cast<uchar>(x * 30), static_cast<uchar>(y * 50), static_cast<uchar>(x + y), 0);
    HBITMAP bitmap = IplImageToHBitmap(frame);
    const cv::Mat back = HBitmapToIplImage(bitmap);
    ASSERT_EQ(back.type(), CV_8UC4);
    // An infinity norm of 0 means every byte came back unchanged, the zero fourth byte included.
    EXPECT_EQ(cv::norm(back, frame, cv::NORM_INF), 0);
    DeleteObject(bitmap);

    // A 24-bit bitmap gives three channels; its 9-byte rows are padded to 12 in the bitmap.
    const unsigned char bits24[] = { 1, 2, 3, 4, 5, 6, 7, 8, 9, 0, 0, 0, 10, 11, 12, 13, 14, 15, 16, 17, 18, 0, 0, 0 };
    BITMAPINFO info {};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = 3;
    // With the negative height, the first 12 bytes of bits24 are the top row.
    info.bmiHeader.biHeight = -2;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 24;
    info.bmiHeader.biCompression = BI_RGB;
    HBITMAP rgb = CreateDIBSectionFromBits(&info, bits24);
    ASSERT_TRUE(rgb);
    const cv::Mat three = HBitmapToIplImage(rgb);
    ASSERT_EQ(three.type(), CV_8UC3);
    EXPECT_EQ(three.at<cv::Vec3b>(0, 0), cv::Vec3b(1, 2, 3));
    // Row 1 starts at byte 12, after three padding bytes, and its third pixel starts at byte 18,
    // which holds 16, 17 and 18. Reading the rows as 9 bytes long would give other values here.
    EXPECT_EQ(three.at<cv::Vec3b>(1, 2), cv::Vec3b(16, 17, 18));
    DeleteObject(rgb);

    // A null handle gives an empty matrix.
    EXPECT_TRUE(HBitmapToIplImage(nullptr).empty());
}

} // namespace
