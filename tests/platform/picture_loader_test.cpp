// The picture loader: GIF, BMP and JPEG bytes to a bitmap whose size is told
// in hundredths of a millimetre at 96 pixels per inch, rendered upright (and
// mirrored), transparent GIF pixels left alone, and bad bytes refused.
#include "platform/base/com_ptr.h"
#include "platform/image/bmp_file.h"
#include "platform/image/picture_loader.h"
#include "tests/platform/gdi_canvas.h"
#include "tests/platform/gif_fixture.h"
#include "tests/support/fixtures.h"
#include "tests/support/pictures.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>

namespace {

using rovana::test::Canvas;
using rovana::test::GifFixture;

// A 4 x 2 GIF: top row red, green, blue, black; bottom row reversed.
std::string four_by_two_gif(int transparent = -1)
{
    // Frame indices go row by row: 1, 2, 3, 0 on top and the reverse below; a transparent value of
    // -1 means no pixel is transparent.
    GifFixture gif;
    gif.width = 4;
    gif.height = 2;
    rovana::test::GifFixtureFrame frame;
    frame.width = 4;
    frame.height = 2;
    frame.indices = { 1, 2, 3, 0, 0, 3, 2, 1 };
    frame.transparent = transparent;
    gif.frames.push_back(frame);
    return gif.bytes();
}

std::vector<std::uint8_t> bmp_of(int width, int height, COLORREF colour)
{
    // Fills every pixel with the colour and encodes the result as a 24-bit BMP, so sizes can be
    // tested with any width and height.
    auto bitmap = platform::Bitmap::create(width, height, 24);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            bitmap->row(y)[x] = platform::pixel_of(colour);
    return platform::BmpFile::encode(*bitmap, 24);
}

CComPtr<IPicture> load(const void* data, std::size_t size, std::string* error = nullptr)
{
    CComPtr<IPicture> picture;
    // The result code is ignored; a failed load leaves the pointer null, as the refusal test
    // checks.
    OleLoadPicture(data, size, &picture, error);
    return picture;
}

SIZE himetric(IPicture* picture)
{
    OLE_XSIZE_HIMETRIC width = 0;
    OLE_YSIZE_HIMETRIC height = 0;
    picture->get_Width(&width);
    picture->get_Height(&height);
    return SIZE { width, height };
}

void render_upright(IPicture* picture, HDC dc, int x, int y, int cx, int cy)
{
    // Starting the source at the bottom, size.cy, with a negative height draws the picture
    // upright.
    const SIZE size = himetric(picture);
    EXPECT_EQ(picture->Render(dc, x, y, cx, cy, 0, size.cy, size.cx, -size.cy, nullptr), S_OK);
}

// A JPEG of one colour drawn at its size: that colour inside, within what the compression loses.
void expect_one_colour_jpeg(IPicture* picture, int width, int height, COLORREF colour)
{
    Canvas canvas(width, height);
    render_upright(picture, canvas.dc(), 0, 0, width, height);
    // Only the pixel at (20,20) is sampled, so width and height must be above 20; each channel may
    // be off by up to 4.
    const COLORREF c = canvas.at(20, 20);
    EXPECT_NEAR(GetRValue(c), GetRValue(colour), 4);
    EXPECT_NEAR(GetGValue(c), GetGValue(colour), 4);
    EXPECT_NEAR(GetBValue(c), GetBValue(colour), 4);
}

TEST(PictureLoader, SizesAreHimetricAt96Dpi)
{
    struct Case {
        int width, height;
        LONG hm_width, hm_height;
    } const cases[] = {
        { 96, 48, 2540, 1270 }, // an inch is 2540 hundredths of a millimetre
        { 1, 1, 26, 26 },       // 26.46 rounds down
        { 10, 3, 265, 79 },     // 264.58 rounds up, 79.375 down
    };
    for (const Case& c : cases) {
        // Each size is encoded as a BMP and loaded, and must report these himetric sizes and the
        // bitmap type.
        const auto bmp = bmp_of(c.width, c.height, RGB(1, 2, 3));
        CComPtr<IPicture> picture = load(bmp.data(), bmp.size());
        ASSERT_TRUE(picture) << c.width;
        EXPECT_EQ(himetric(picture).cx, c.hm_width);
        EXPECT_EQ(himetric(picture).cy, c.hm_height);
        short type = 0;
        EXPECT_EQ(picture->get_Type(&type), S_OK);
        EXPECT_EQ(type, PICTYPE_BITMAP);
    }
}

TEST(PictureLoader, GifRendersUprightAndMirrored)
{
    const std::string gif = four_by_two_gif();
    CComPtr<IPicture> picture = load(gif.data(), gif.size());
    ASSERT_TRUE(picture);
    Canvas canvas(6, 4, RGB(9, 9, 9));
    // Drawn at (1,1) on a grey 6 x 4 canvas, the picture's pixels land in x 1 to 4 on rows 1 and
    // 2, and the border stays grey.
    render_upright(picture, canvas.dc(), 1, 1, 4, 2);
    const COLORREF top[4] = { RGB(255, 0, 0), RGB(0, 255, 0), RGB(0, 0, 255), RGB(0, 0, 0) };
    for (int x = 0; x < 4; ++x) {
        EXPECT_EQ(canvas.at(1 + x, 1), top[x]) << x;
        EXPECT_EQ(canvas.at(1 + x, 2), top[3 - x]) << x;
    }
    EXPECT_EQ(canvas.at(0, 0), RGB(9, 9, 9));
    EXPECT_EQ(canvas.at(5, 3), RGB(9, 9, 9));
    // The source rectangle the other way up gives the picture upside down.
    const SIZE size = himetric(picture);
    EXPECT_EQ(picture->Render(canvas.dc(), 1, 1, 4, 2, 0, 0, size.cx, size.cy, nullptr), S_OK);
    EXPECT_EQ(canvas.at(1, 1), top[3]);
    EXPECT_EQ(canvas.at(1, 2), top[0]);
    // Stretched to twice the size: nearest pixels.
    Canvas twice(8, 4);
    // Each destination pixel takes the nearest source pixel. (1,1) maps to source (0,0), which is
    // red, and (7,3) maps to source (3,1), whose bottom-row colour is also red.
    render_upright(picture, twice.dc(), 0, 0, 8, 4);
    EXPECT_EQ(twice.at(1, 1), top[0]);
    EXPECT_EQ(twice.at(7, 3), top[0]);
    // A destination width of zero is refused with E_INVALIDARG.
    EXPECT_EQ(picture->Render(canvas.dc(), 0, 0, 0, 2, 0, size.cy, size.cx, -size.cy, nullptr), E_INVALIDARG);
}

TEST(PictureLoader, TransparentGifPixelsLeaveTheDestination)
{
    // Index 0 (black) transparent: the canvas shows through there, upright and mirrored.
    const std::string gif = four_by_two_gif(0);
    CComPtr<IPicture> picture = load(gif.data(), gif.size());
    ASSERT_TRUE(picture);
    const SIZE size = himetric(picture);
    // Index 0 is the last pixel of the top row and the first of the bottom row. Upright, the top
    // row lands on canvas row 0; mirrored, it lands on row 1. Either way red shows at that row's
    // first pixel, and magenta shows wherever index 0 falls.
    for (bool mirrored : { false, true }) {
        Canvas canvas(4, 2, RGB(255, 0, 255));
        EXPECT_EQ(picture->Render(canvas.dc(), 0, 0, 4, 2, 0, mirrored ? 0 : size.cy, size.cx,
                      mirrored ? size.cy : -size.cy, nullptr),
            S_OK);
        const int row = mirrored ? 1 : 0;
        EXPECT_EQ(canvas.at(0, row), RGB(255, 0, 0)) << mirrored;
        EXPECT_EQ(canvas.at(3, row), RGB(255, 0, 255)) << mirrored << ": transparent";
        EXPECT_EQ(canvas.at(0, 1 - row), RGB(255, 0, 255)) << mirrored << ": transparent";
    }
}

TEST(PictureLoader, JpegFromImageMagick)
{
    // Skipped rather than failed where ImageMagick's convert is not installed.
    if (!rovana::test::have_program("convert"))
        GTEST_SKIP() << "ImageMagick convert is missing";
    rovana::test::TempDir dir;
    const auto path = dir.path() / "blue.jpg";
    std::string output;
    // A 96 x 48 solid picture, which the 96 dpi rule turns into 2540 x 1270.
    ASSERT_EQ(rovana::test::run_program({ "convert", "-size", "96x48", "xc:#3366CC", path.string() }, &output), 0) << output;
    std::ifstream in(path, std::ios::binary);
    const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    CComPtr<IPicture> picture = load(bytes.data(), bytes.size());
    ASSERT_TRUE(picture);
    EXPECT_EQ(himetric(picture).cx, 2540);
    EXPECT_EQ(himetric(picture).cy, 1270);
    expect_one_colour_jpeg(picture, 96, 48, RGB(0x33, 0x66, 0xCC));
}

TEST(PictureLoader, BaselineAndProgressiveJpegs)
{
    for (const bool progressive : { false, true }) {
        SCOPED_TRACE(progressive ? "progressive" : "baseline");
        // 48 px is half an inch, or 1270 hundredths of a millimetre.
        const std::string bytes = rovana::test::jpeg_file(48, progressive);
        CComPtr<IPicture> picture = load(bytes.data(), bytes.size());
        ASSERT_TRUE(picture);
        EXPECT_EQ(himetric(picture).cx, 1270);
        expect_one_colour_jpeg(picture, 48, 48, RGB(0x33, 0x66, 0x99));
    }
}

TEST(PictureLoader, BadBytesAreRefused)
{
    const std::string gif = four_by_two_gif();
    // Keeps the header and screen descriptor (13 bytes) plus the next 12 bytes, then ends with the
    // trailer byte 0x3B, so no image follows.
    std::string no_image = gif.substr(0, 13 + 12) + "\x3B";
    std::string wide_gif = gif;
    // Bytes 6 and 7 hold the screen width, low byte first.
    wide_gif[6] = '\x00';
    wide_gif[7] = '\x50'; // 20480 pixels wide
    std::string empty_gif = gif;
    // A width of zero with the height unchanged.
    empty_gif[6] = empty_gif[7] = '\0';
    auto huge_bmp = bmp_of(2, 2, RGB(1, 1, 1));
    // In the BMP info header the width starts at byte 18 and the height at byte 22, each stored
    // little-endian.
    huge_bmp[18] = 0x00;
    huge_bmp[19] = 0x40; // 16384 x 2: allowed by side, so claim a height too
    huge_bmp[22] = 0x00;
    huge_bmp[23] = 0x40;
    // A JPEG whose frame header claims 60000 x 60000.
    const std::string huge_jpeg("\xFF\xD8\xFF\xC0\x00\x11\x08\xEA\x60\xEA\x60\x03\x01\x22\x00\x02\x11\x01\x03\x11\x01"
                                "\xFF\xD9",
        23);
    const std::string broken_jpeg("\xFF\xD8\xFF\xC0\x00\x11\x08\x00\x10\x00\x10\x03\x01\x22\x00\x02\x11\x01\x03\x11\x01"
                                  "garbage",
        28);
    struct Case {
        const char* what;
        std::string bytes;
    } const cases[] = {
        { "empty", "" },
        { "not a picture", "PK\x03\x04 zip" },
        { "GIF without an image", no_image },
        { "GIF screen 0 x 2", empty_gif },
        { "GIF wider than 16384", wide_gif },
        { "BMP of 16384 x 16384", std::string(huge_bmp.begin(), huge_bmp.end()) },
        { "JPEG header only", "\xFF\xD8\xFF" },
        { "JPEG of 60000 x 60000", huge_jpeg },
        { "JPEG without scan data", broken_jpeg },
        // Each scan walks the whole picture again: seconds of work for a skin picture.
        { "JPEG of 86000 more scans", rovana::test::jpeg_of_many_scans(86000) },
    };
    for (const Case& c : cases) {
        std::string error;
        // Starts as a non-null value, so the check below shows that a refusal writes null back.
        IPicture* picture = reinterpret_cast<IPicture*>(0x1);
        EXPECT_EQ(OleLoadPicture(c.bytes.data(), c.bytes.size(), &picture, &error), E_FAIL) << c.what;
        EXPECT_EQ(picture, nullptr) << c.what;
        // Each refusal also produces an error message.
        EXPECT_FALSE(error.empty()) << c.what;
    }
    // A null output pointer gives E_POINTER.
    EXPECT_EQ(OleLoadPicture(gif.data(), gif.size(), nullptr), E_POINTER);
    // Every prefix of a GIF: refused or decoded, never a fault.
    for (std::size_t n = 0; n <= gif.size(); ++n) {
        CComPtr<IPicture> picture = load(gif.data(), n);
        // Only the complete file must decode; for shorter prefixes either result passes.
        if (n == gif.size()) {
            EXPECT_TRUE(picture);
        }
    }
}

} // namespace
