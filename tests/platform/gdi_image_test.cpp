/*
 * Checks the image formats the platform layer reads and writes: BMP encoding, decoding and file
 * round trips, the PNG writer as ImageMagick reads it, saves that must not follow symbolic links,
 * DIB section memory and Get/SetDIBits layouts, and the GIF decoder with its compositor. Most
 * tests build a small picture with sample(), pass it through an encoder and a decoder, and compare
 * it with same_pixels(). Bad-input tests copy one good encoding and corrupt a single header field
 * per case, expecting both a null result and a non-empty error. Two tests run identify and ffmpeg,
 * so those programs must be on the path.
 */
#include "gdi_canvas.h"
#include "gif_fixture.h"

#include "platform/image/bmp_file.h"
#include "platform/gdi/dc_surface.h"
#include "platform/image/gif_decoder.h"
#include "platform/image/image_file.h"
#include "platform/image/png_writer.h"

#include "tests/support/fixtures.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <sys/stat.h>

using platform::Bitmap;
using platform::BmpFile;
using platform::GifDecoder;
using rovana::test::GifFixture;

namespace {

// Builds a w x h 32-bit bitmap whose pixels differ by position: red is 40x, green 60y, blue
// 20(x+y), so (2,1) gives 0x503C3C. Channels stay below 256 only while x <= 6, y <= 4 and x + y <=
// 12, which every size used in this file keeps; larger sizes would spill into another channel.
std::unique_ptr<Bitmap> sample(LONG w, LONG h)
{
    auto b = Bitmap::create(w, h, 32);
    for (LONG y = 0; y < h; ++y)
        for (LONG x = 0; x < w; ++x)
            b->row(y)[x] = static_cast<std::uint32_t>((x * 40) << 16 | (y * 60) << 8 | ((x + y) * 20));
    return b;
}

// Compares only the low 24 bits of each pixel, so a 24-bit round trip, which keeps no fourth byte,
// still matches its 32-bit source; differing sizes fail at once.
bool same_pixels(const Bitmap& a, const Bitmap& b)
{
    if (a.width() != b.width() || a.height() != b.height())
        return false;
    for (LONG y = 0; y < a.height(); ++y)
        for (LONG x = 0; x < a.width(); ++x)
            if ((a.pixel(x, y) & 0xFFFFFF) != (b.pixel(x, y) & 0xFFFFFF))
                return false;
    return true;
}

// Writes v as four little-endian bytes at data[at], the byte order of BMP header fields; at + 4
// must not pass data.size().
void set32(std::vector<std::uint8_t>& data, std::size_t at, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        data[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v >> (8 * i));
}

} // namespace

TEST(BmpFile, RoundTripsAt24And32Bits)
{
    auto picture = sample(5, 3); // 5 x 3 bytes per row: padded rows at 24 bits
    for (int bits : { 24, 32 }) {
        // Each depth must decode to the same pixels and report the depth it was written with.
        const auto data = BmpFile::encode(*picture, bits);
        std::string error;
        auto back = BmpFile::decode(data.data(), data.size(), &error);
        ASSERT_TRUE(back) << error;
        EXPECT_TRUE(same_pixels(*picture, *back)) << bits;
        EXPECT_EQ(back->depth(), bits);
    }
    // Through a file and a handle.
    rovana::test::TempDir dir;
    // save() is given no depth here, and the handle check below expects 24 bits per pixel from it.
    ASSERT_TRUE(BmpFile::save(dir / "a.bmp", *picture));
    HBITMAP handle = BmpFile::load_handle(dir / "a.bmp");
    ASSERT_TRUE(handle);
    BITMAP info {};
    GetObject(handle, sizeof info, &info);
    EXPECT_EQ(info.bmWidth, 5);
    EXPECT_EQ(info.bmBitsPixel, 24);
    DeleteObject(handle);
}

TEST(BmpFile, TopDownFilesReadTheRightWayUp)
{
    auto picture = sample(3, 4);
    auto data = BmpFile::encode(*picture, 32);
    // Flip to top-down: negate the height and reverse the rows.
    set32(data, 22, static_cast<std::uint32_t>(-4));
    // Each row is 3 pixels x 4 bytes = 12, unpadded at 32 bits, and pixels start at 54, the
    // 14-byte file header plus a 40-byte info header; the test relies on encode() writing exactly
    // those two headers.
    const std::size_t row = 12, offset = 54;
    // Swapping row 0 with row 3 and row 1 with row 2 reverses all four rows; two swaps suffice
    // because each moves a pair.
    for (std::size_t r = 0; r < 2; ++r)
        std::swap_ranges(data.begin() + static_cast<std::ptrdiff_t>(offset + r * row),
            data.begin() + static_cast<std::ptrdiff_t>(offset + (r + 1) * row),
            data.begin() + static_cast<std::ptrdiff_t>(offset + (3 - r) * row));
    auto back = BmpFile::decode(data.data(), data.size());
    ASSERT_TRUE(back);
    EXPECT_TRUE(same_pixels(*picture, *back));
}

TEST(BmpFile, BadFilesGiveAnErrorAndNoImage)
{
    // A 4 x 4 image at 24 bits has 12-byte rows with no padding, a valid file to corrupt one field
    // at a time.
    const auto good = BmpFile::encode(*sample(4, 4), 24);
    struct Case {
        const char* name;
        std::vector<std::uint8_t> data;
    };
    std::vector<Case> cases;
    // with() copies the good bytes, applies one change, and records the result under a name
    // printed on failure.
    auto with = [&](const char* name, auto change) {
        auto d = good;
        change(d);
        cases.push_back({ name, d });
    };
    cases.push_back({ "empty", {} });
    // 14 bytes is the BMP file header alone, with no info header after it.
    cases.push_back({ "file header only", { good.begin(), good.begin() + 14 } });
    cases.push_back({ "pixels cut short", { good.begin(), good.end() - 1 } });
    with("not BM", [](auto& d) { d[0] = 'X'; });
    // Offset 28 holds bits per pixel; 8, 1 and 16 bits must each be refused.
    with("8-bit palette", [](auto& d) { d[28] = 8; });
    with("1-bit", [](auto& d) { d[28] = 1; });
    with("16-bit", [](auto& d) { d[28] = 16; });
    // Offset 30 is the compression field, where 1 selects RLE8.
    with("RLE8", [](auto& d) { d[30] = 1; });
    // Offsets 18 and 22 hold width and height as signed 32-bit values.
    with("zero width", [](auto& d) { set32(d, 18, 0); });
    with("negative width", [](auto& d) { set32(d, 18, static_cast<std::uint32_t>(-4)); });
    with("zero height", [](auto& d) { set32(d, 22, 0); });
    // 100000 rows need far more pixel bytes than the file holds.
    with("lying height", [](auto& d) { set32(d, 22, 100000); });
    with("huge sides", [](auto& d) { set32(d, 18, 0x7FFFFFFF); set32(d, 22, 0x7FFFFFFF); });
    // Offset 10 is where pixel data starts; this value points far beyond the buffer.
    with("bits offset past the end", [](auto& d) { set32(d, 10, 0xFFFFFFF0); });
    // Offset 14 is the info header's own size field.
    with("header size past the end", [](auto& d) { set32(d, 14, 0x7FFFFFFF); });
    // A header size of 12 marks the older core header, which decode() must refuse.
    with("OS/2 header", [](auto& d) { set32(d, 14, 12); });
    for (const auto& c : cases) {
        std::string error;
        EXPECT_FALSE(BmpFile::decode(c.data.data(), c.data.size(), &error)) << c.name;
        EXPECT_FALSE(error.empty()) << c.name;
    }
    std::string error;
    // A file that cannot be opened fails too, and its error text must name the file.
    EXPECT_FALSE(BmpFile::load("/nonexistent/skin.bmp", &error));
    EXPECT_NE(error.find("skin.bmp"), std::string::npos);
}

TEST(PngWriter, WritesAFileThatImageMagickReads)
{
    rovana::test::TempDir dir;
    auto picture = sample(6, 2);
    // identify prints width, height and format, and must exit with status 0 for the check below.
    ASSERT_TRUE(platform::PngWriter::save(dir / "a.png", *picture));
    std::string output;
    EXPECT_EQ(rovana::test::run_program({ "identify", "-format", "%w %h %m", (dir / "a.png").string() }, &output), 0);
    EXPECT_EQ(output, "6 2 PNG");
}

// A link left at a name the writer might use beside the target is never
// followed: its target keeps its bytes and the saved picture is a plain file.
TEST(ImageFile, SavesNeverFollowALinkBesideTheTarget)
{
    auto picture = sample(4, 2);
    struct Writer {
        const char* name;
        // save takes the target path and an error string, matching both writers' signatures.
        std::function<bool(const std::filesystem::path&, std::string*)> save;
        // magic is the leading bytes each format's file must start with.
        std::string magic;
    };
    const Writer writers[] = {
        { "shot.bmp", [&](const auto& path, std::string* error) { return BmpFile::save(path, *picture, 24, error); }, "BM" },
        { "shot.png", [&](const auto& path, std::string* error) { return platform::PngWriter::save(path, *picture, error); }, "\x89PNG" },
    };
    for (const Writer& writer : writers) {
        rovana::test::TempDir dir;
        const auto target = dir / writer.name, victim = dir / "victim";
        rovana::test::write_file(victim, "keep");
        // Planting the link before the save means any write through the .tmp name would land in
        // victim.
        std::filesystem::create_symlink(victim, dir / (std::string(writer.name) + ".tmp"));
        std::string error;
        ASSERT_TRUE(writer.save(target, &error)) << writer.name << ": " << error;
        EXPECT_EQ(rovana::test::read_file(victim), "keep") << writer.name;
        EXPECT_FALSE(std::filesystem::is_symlink(target)) << writer.name;
        EXPECT_EQ(rovana::test::read_file(target).substr(0, writer.magic.size()), writer.magic) << writer.name;
        struct stat st {};
        // lstat inspects the target itself, not anything it might point to; its permission bits,
        // masked to 07777, must be exactly 0644.
        ASSERT_EQ(lstat(target.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0644u) << writer.name;

        // A parent directory that does not exist makes the save fail with the system's error text.
        EXPECT_FALSE(writer.save(dir / "missing" / writer.name, &error)) << writer.name;
        EXPECT_NE(error.find("No such file"), std::string::npos) << error;
    }
}

TEST(DibSection, MemoryIsLaidOutAsTheHeaderSays)
{
    for (bool bottom_up : { true, false }) {
        BITMAPINFO info {};
        info.bmiHeader.biWidth = 2;
        info.bmiHeader.biHeight = bottom_up ? 3 : -3;
        info.bmiHeader.biBitCount = 32;
        void* bits = nullptr;
        // A null DC is accepted; bits receives the pixel memory the section owns.
        HBITMAP dib = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
        ASSERT_TRUE(dib);
        ASSERT_TRUE(bits);
        auto* words = static_cast<std::uint32_t*>(bits);
        words[0] = 0x00FF0000; // first row in memory
        HDC dc = CreateCompatibleDC(nullptr);
        SelectObject(dc, dib);
        // In a bottom-up section the first row in memory is the bottom one, y = 2 of 3; top-down
        // it is y = 0. The word 0x00FF0000 reads back as pure red, so pixel bytes run blue, green,
        // red, then an unused byte.
        EXPECT_EQ(GetPixel(dc, 0, bottom_up ? 2 : 0), RGB(255, 0, 0)) << bottom_up;
        BITMAP object {};
        GetObject(dib, sizeof object, &object);
        // bmBits must be the pointer CreateDIBSection returned, and each 2-pixel row spans 2 x 4 =
        // 8 bytes with no padding.
        EXPECT_EQ(object.bmBits, bits);
        EXPECT_EQ(object.bmWidthBytes, 8);
        DeleteDC(dc);
        DeleteObject(dib);
    }
}

TEST(DibSection, HeadersOutsideWhatWeDrawAreRefused)
{
    struct Case {
        const char* name;
        LONG width, height;
        WORD bits;
        DWORD compression;
    } cases[] = {
        { "8-bit", 4, 4, 8, BI_RGB },
        { "RLE", 4, 4, 32, BI_RLE8 },
        { "zero width", 0, 4, 32, BI_RGB },
        { "zero height", 4, 0, 32, BI_RGB },
        { "overflowing size", 0x10000, 0x10000, 32, BI_RGB },
    };
    for (const auto& c : cases) {
        BITMAPINFO info {};
        info.bmiHeader.biWidth = c.width;
        info.bmiHeader.biHeight = c.height;
        info.bmiHeader.biBitCount = c.bits;
        info.bmiHeader.biCompression = c.compression;
        // bits starts non-null so the test can see a refused call reset it to nullptr.
        void* bits = reinterpret_cast<void*>(1);
        // 0x10000 x 0x10000 pixels at 4 bytes is 2^34 bytes, beyond a 32-bit size.
        EXPECT_FALSE(CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0)) << c.name;
        EXPECT_EQ(bits, nullptr) << c.name;
    }
}

TEST(DibSection, MadeFromBitsEqualsOneMadeThenSet)
{
    // Odd width: 24-bit rows are padded, and their last pixel is the row's last bytes.
    constexpr LONG width = 3, height = 2;
    // 3 x 2 x 4 = 24 bytes serves both depths: at 24 bits a 9-byte row pads to 12, and two rows
    // are again 24 bytes.
    std::uint8_t image[height * width * 4];
    for (std::size_t i = 0; i < sizeof image; ++i)
        image[i] = static_cast<std::uint8_t>(i * 37 + 1);
    for (WORD depth : { 24, 32 })
        for (bool bottom_up : { true, false }) {
            BITMAPINFO info {};
            info.bmiHeader.biWidth = width;
            info.bmiHeader.biHeight = bottom_up ? height : -height;
            info.bmiHeader.biBitCount = depth;
            void* memory = nullptr;
            // The reference section is made empty and filled by SetDIBits, which returns the
            // number of rows it set.
            HBITMAP expected = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &memory, nullptr, 0);
            ASSERT_EQ(SetDIBits(nullptr, expected, 0, height, image, &info, DIB_RGB_COLORS), height);
            // CreateDIBSectionFromBits takes header and pixels together and must give the same
            // section as the two steps above.
            HBITMAP made = CreateDIBSectionFromBits(&info, image);
            ASSERT_TRUE(made) << depth << bottom_up;
            BITMAP a {}, b {};
            GetObject(made, sizeof a, &a);
            GetObject(expected, sizeof b, &b);
            EXPECT_EQ(a.bmBitsPixel, b.bmBitsPixel) << depth << bottom_up;
            EXPECT_EQ(a.bmBits != nullptr, b.bmBits != nullptr) << depth << bottom_up;
            std::uint8_t back_a[sizeof image] = {}, back_b[sizeof image] = {};
            // Reading both back through the same header compares all 24 bytes.
            EXPECT_EQ(GetDIBits(nullptr, made, 0, height, back_a, &info, DIB_RGB_COLORS), height);
            EXPECT_EQ(GetDIBits(nullptr, expected, 0, height, back_b, &info, DIB_RGB_COLORS), height);
            EXPECT_EQ(std::memcmp(back_a, back_b, sizeof back_a), 0) << depth << bottom_up;
            DeleteObject(made);
            DeleteObject(expected);
        }
    BITMAPINFO info {};
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = height;
    info.bmiHeader.biBitCount = 24;
    // A null pixel pointer, a null header or an 8-bit header each make CreateDIBSectionFromBits
    // return no handle.
    EXPECT_FALSE(CreateDIBSectionFromBits(&info, nullptr));
    EXPECT_FALSE(CreateDIBSectionFromBits(nullptr, image));
    info.bmiHeader.biBitCount = 8;
    EXPECT_FALSE(CreateDIBSectionFromBits(&info, image));
}

TEST(DibBits, GetAndSetRoundTripAt24Bits)
{
    HBITMAP bitmap = CreateCompatibleBitmap(nullptr, 3, 2);
    BITMAPINFO info {};
    info.bmiHeader.biWidth = 3;
    info.bmiHeader.biHeight = 2; // bottom-up: the first row given is the bottom one
    info.bmiHeader.biBitCount = 24;
    // Each row is 3 pixels x 3 bytes = 9, padded to 12 with zeros; bytes within a pixel run blue,
    // green, red.
    const std::uint8_t rows[2][12] = { { 1, 2, 3, 4, 5, 6, 7, 8, 9, 0, 0, 0 }, { 10, 11, 12, 13, 14, 15, 16, 17, 18, 0, 0, 0 } };
    EXPECT_EQ(SetDIBits(nullptr, bitmap, 0, 2, rows, &info, DIB_RGB_COLORS), 2);
    HDC dc = CreateCompatibleDC(nullptr);
    SelectObject(dc, bitmap);
    // Pixel (0,1) is the bottom row's first triple 1, 2, 3, read as RGB(3, 2, 1); (2,0) is the top
    // row's last triple 16, 17, 18.
    EXPECT_EQ(GetPixel(dc, 0, 1), RGB(3, 2, 1));
    EXPECT_EQ(GetPixel(dc, 2, 0), RGB(18, 17, 16));
    DeleteDC(dc);
    std::uint8_t back[2][12] = {};
    EXPECT_EQ(GetDIBits(nullptr, bitmap, 0, 2, back, &info, DIB_RGB_COLORS), 2);
    // The comparison covers the padding bytes too.
    EXPECT_EQ(std::memcmp(back, rows, sizeof rows), 0);
    // A header with no depth asks for the bitmap's description.
    BITMAPINFO query {};
    EXPECT_TRUE(GetDIBits(nullptr, bitmap, 0, 0, nullptr, &query, DIB_RGB_COLORS));
    EXPECT_EQ(query.bmiHeader.biWidth, 3);
    EXPECT_EQ(query.bmiHeader.biBitCount, 32);
    // 3 pixels x 4 bytes x 2 rows = 24 at the bitmap's 32 bits.
    EXPECT_EQ(query.bmiHeader.biSizeImage, 24u);
    DeleteObject(bitmap);
}

TEST(GifDecoder, FramesDelaysTransparencyAndDisposal)
{
    GifFixture gif;
    gif.width = 3;
    gif.height = 2;
    gif.frames.push_back({ 0, 0, 3, 2, { 1, 1, 1, 1, 1, 1 }, 10, 1, -1 });      // red screen, kept
    gif.frames.push_back({ 1, 0, 2, 2, { 2, 0, 0, 2 }, 20, 2, 0 });             // green diagonal, index 0 transparent; then cleared
    gif.frames.push_back({ 0, 1, 1, 1, { 3 }, 30, 3, -1 });                     // one blue pixel; then the previous screen
    // Fourth frame: a blue pixel at (2,1), with no delay and disposal 0.
    gif.frames.push_back({ 2, 1, 1, 1, { 3 }, 0, 0, -1 });
    const std::string data = gif.bytes();
    std::string error;
    auto image = GifDecoder::decode(data.data(), data.size(), &error);
    ASSERT_TRUE(image) << error;
    ASSERT_EQ(image->frames.size(), 4u);
    EXPECT_EQ(image->frames[1].delay, 20u);
    EXPECT_EQ(image->frames[1].disposal, 2u);
    EXPECT_TRUE(image->frames[1].transparent);
    // opaque marks which of the frame's own four pixels are drawn; the two index-0 pixels are left
    // out.
    EXPECT_EQ(image->frames[1].opaque, (std::vector<std::uint8_t> { 1, 0, 0, 1 }));

    const std::uint32_t bg = 0xFFFFFF, r = 0xFF0000, g = 0x00FF00, b = 0x0000FF;
    // compose() plays the frames over a screen filled with bg, giving one full 3 x 2 bitmap per
    // frame.
    auto shown = GifDecoder::compose(*image, bg);
    ASSERT_EQ(shown.size(), 4u);
    auto pixels = [](const Bitmap& m) {
        std::vector<std::uint32_t> v;
        for (LONG y = 0; y < m.height(); ++y)
            for (LONG x = 0; x < m.width(); ++x)
                v.push_back(m.pixel(x, y));
        return v;
    };
    EXPECT_EQ(pixels(*shown[0]), (std::vector<std::uint32_t> { r, r, r, r, r, r }));
    // Frame 1 covers columns 1 and 2; its transparent pixels at (2,0) and (1,1) keep frame 0's
    // red.
    EXPECT_EQ(pixels(*shown[1]), (std::vector<std::uint32_t> { r, g, r, r, r, g }));
    // Disposal 2 cleared frame 1's 2 x 2 area to bg before frame 2 drew blue at (0,1).
    EXPECT_EQ(pixels(*shown[2]), (std::vector<std::uint32_t> { r, bg, bg, b, bg, bg }));
    // Disposal 3 restored the screen as it was before frame 2, dropping its blue, then frame 3
    // added blue at (2,1).
    EXPECT_EQ(pixels(*shown[3]), (std::vector<std::uint32_t> { r, bg, bg, r, bg, b }));

    // A frame as a bitmap handle to draw with.
    HBITMAP frame = platform::CreateBitmapHandle(std::move(shown[1]));
    HDC dc = CreateCompatibleDC(nullptr);
    SelectObject(dc, frame);
    EXPECT_EQ(GetPixel(dc, 1, 0), RGB(0, 255, 0));
    DeleteDC(dc);
    DeleteObject(frame);
}

TEST(GifDecoder, InterlacedRowsLandInPlace)
{
    GifFixture gif;
    gif.width = 1;
    gif.height = 5;
    // Stored order of an interlaced 5-row image: rows 0, 4, 2, 1, 3.
    gif.frames.push_back({ 0, 0, 1, 5, { 0, 3, 2, 1, 1 }, 0, 0, -1, true });
    const std::string data = gif.bytes();
    auto image = GifDecoder::decode(data.data(), data.size());
    ASSERT_TRUE(image);
    // The stored indices 0, 3, 2, 1, 1 go to rows 0, 4, 2, 1, 3, so rows read black, red, green,
    // red, blue, with index 1 red, 2 green, 3 blue.
    EXPECT_EQ(image->frames[0].pixels,
        (std::vector<std::uint32_t> { 0x000000, 0xFF0000, 0x00FF00, 0xFF0000, 0x0000FF }));
}

TEST(GifDecoder, ReadsWhatFfmpegWrites)
{
    rovana::test::TempDir dir;
    const auto gif = (dir / "clip.gif").string(), raw = (dir / "clip.rgb").string();
    // The first run makes a three-frame 32 x 24 test pattern as a GIF; the second decodes that GIF
    // to raw 24-bit RGB as the reference.
    ASSERT_EQ(rovana::test::run_program({ "ffmpeg", "-v", "error", "-f", "lavfi", "-i", "testsrc=size=32x24:rate=10",
                  "-frames:v", "3", "-y", gif }),
        0);
    ASSERT_EQ(rovana::test::run_program({ "ffmpeg", "-v", "error", "-i", gif, "-f", "rawvideo", "-pix_fmt", "rgb24", "-y", raw }),
        0);
    std::vector<std::uint8_t> bytes, expected;
    ASSERT_TRUE(platform::read_whole_file(gif, bytes, nullptr));
    ASSERT_TRUE(platform::read_whole_file(raw, expected, nullptr));
    std::string error;
    auto image = GifDecoder::decode(bytes.data(), bytes.size(), &error);
    ASSERT_TRUE(image) << error;
    // Composing over black (0) must reproduce ffmpeg's own decoding exactly.
    auto shown = GifDecoder::compose(*image, 0);
    // Each frame is 32 x 24 x 3 = 2304 raw bytes, so the frame counts must agree.
    ASSERT_EQ(shown.size() * 32 * 24 * 3, expected.size());
    for (std::size_t f = 0; f < shown.size(); ++f)
        for (LONG y = 0; y < 24; ++y)
            for (LONG x = 0; x < 32; ++x) {
                // Frames follow one another, rows of 32 pixels at 3 bytes each: frame 1, pixel
                // (2,0) is at ((1 x 24 + 0) x 32 + 2) x 3 = 2310.
                const std::size_t at = ((f * 24 + static_cast<std::size_t>(y)) * 32 + static_cast<std::size_t>(x)) * 3;
                // Packs the red, green, blue bytes into 0xRRGGBB, the form pixel() returns.
                const std::uint32_t want = (std::uint32_t { expected[at] } << 16) | (std::uint32_t { expected[at + 1] } << 8) | expected[at + 2];
                ASSERT_EQ(shown[f]->pixel(x, y), want) << "frame " << f << " at " << x << "," << y;
            }
}

// Frames that pass one by one must still fit one budget for the whole file:
// what the file's size can describe, never more than a fixed number of pixels,
// and for compose() the canvases as well.
TEST(GifDecoder, AllFramesOfAFileShareOneBudget)
{
    // repeated() builds a 256 x 256 GIF holding count identical side x side frames with no image
    // data.
    auto repeated = [](int count, int side) {
        GifFixture gif;
        gif.width = gif.height = 256;
        // No data at all: each frame is 24 bytes with its control extension.
        gif.frames.assign(static_cast<std::size_t>(count), { 0, 0, side, side, {}, 0, 0, -1 });
        return gif.bytes();
    };
    std::string error;
    // A frame may claim 4096 pixels a byte of its data, and 4096 with none.
    const std::string fits = repeated(1, 64), beyond = repeated(1, 65);
    // 64 x 64 = 4096 pixels fits the allowance of a frame with no data; 65 x 65 = 4225 does not.
    EXPECT_TRUE(GifDecoder::decode(fits.data(), fits.size(), &error)) << error;
    EXPECT_FALSE(GifDecoder::decode(beyond.data(), beyond.size(), &error));
    EXPECT_FALSE(error.empty());
    // 4097 such frames pass that test one by one, but exceed the fixed budget of 16 Mi pixels.
    const std::string many = repeated(4097, 64);
    error.clear();
    // 4097 x 4096 = 16,781,312 pixels, just over 16 Mi = 16,777,216.
    EXPECT_FALSE(GifDecoder::decode(many.data(), many.size(), &error));
    EXPECT_FALSE(error.empty());

    // Three small frames on a screen of 2048 x 2048: their four canvases and
    // the frames themselves exceed the budget.
    GifFixture large;
    large.width = large.height = 2048;
    // Each frame carries 32 x 32 = 1024 bytes of index 1, enough data for its size, so decode()
    // accepts it.
    large.frames.assign(3, { 0, 0, 32, 32, std::vector<std::uint8_t>(32 * 32, 1), 0, 0, -1 });
    const std::string data = large.bytes();
    error.clear();
    auto image = GifDecoder::decode(data.data(), data.size(), &error);
    ASSERT_TRUE(image) << error;
    // Four 2048 x 2048 canvases are 4 x 4,194,304 = 16,777,216 pixels, the whole budget, so the
    // frames' 3 x 1024 pixels tip it over and compose() returns no frames.
    EXPECT_TRUE(GifDecoder::compose(*image, 0, &error).empty());
    EXPECT_FALSE(error.empty());
}

TEST(GifDecoder, BadFilesGiveAnErrorAndNoImage)
{
    GifFixture gif;
    gif.width = 2;
    gif.height = 2;
    gif.frames.push_back({ 0, 0, 2, 2, { 1, 2, 3, 0 }, 5, 0, -1 });
    const std::string good = gif.bytes();
    // Searches for the image separator 0x2C past the 13-byte header and screen descriptor and the
    // 12-byte colour table.
    const std::size_t image_at = good.find('\x2C', 13 + 12);
    ASSERT_NE(image_at, std::string::npos);
    struct Case {
        const char* name;
        std::string data;
    };
    std::vector<Case> cases;
    auto with = [&](const char* name, auto change) {
        std::string d = good;
        change(d);
        cases.push_back({ name, d });
    };
    cases.push_back({ "empty", "" });
    cases.push_back({ "signature only", "GIF89a" });
    // 16 bytes stop three bytes into the 12-byte colour table.
    cases.push_back({ "cut in the colour table", good.substr(0, 16) });
    cases.push_back({ "cut in the image descriptor", good.substr(0, image_at + 5) });
    cases.push_back({ "cut in the image data", good.substr(0, good.size() - 4) });
    with("not a GIF", [](std::string& d) { d[0] = 'J'; });
    // Bytes 6 and 7 hold the screen width.
    with("zero screen", [](std::string& d) { d[6] = d[7] = 0; });
    with("lying screen size", [](std::string& d) { d[6] = d[7] = d[8] = d[9] = '\xFF'; });
    // From the separator, offsets 5 to 8 hold the frame's width and height, little-endian.
    with("lying image size", [&](std::string& d) { d[image_at + 5] = d[image_at + 6] = d[image_at + 7] = d[image_at + 8] = '\xFF'; });
    with("zero image size", [&](std::string& d) { d[image_at + 5] = d[image_at + 6] = 0; });
    // Offset 10 from the separator is the LZW minimum code size, which follows the descriptor's
    // packed byte.
    with("invalid code size", [&](std::string& d) { d[image_at + 10] = 12; });
    // Clearing the packed byte at 10 drops the global table flag, and erasing its 12 bytes keeps
    // later bytes aligned; the frame is then left with no colours.
    with("no colour table", [](std::string& d) { d[10] = 0; d.erase(13, 12); });
    // Byte 25 is the first block after the colour table; 0x99 is neither an extension, an image
    // nor the trailer.
    with("unknown block first", [](std::string& d) { d[25] = '\x99'; });
    // Offset 11 is the first sub-block's length, so offsets 12 and 13 are its first data bytes,
    // here set to all ones.
    with("impossible code", [&](std::string& d) { d[image_at + 12] = '\xFF'; d[image_at + 13] = '\xFF'; });
    for (const auto& c : cases) {
        std::string error;
        EXPECT_FALSE(GifDecoder::decode(c.data.data(), c.data.size(), &error)) << c.name;
        EXPECT_FALSE(error.empty()) << c.name;
    }
    // A missing trailer after a complete image is accepted, as viewers do.
    gif.with_trailer = false;
    const std::string untrailed = gif.bytes();
    EXPECT_TRUE(GifDecoder::decode(untrailed.data(), untrailed.size()));
}
