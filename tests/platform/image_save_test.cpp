// Saving captured pictures: the channel names a chosen path gives, and the
// write that never replaces a file and never leaves part of one.
#include "platform/base/last_error.h"
#include "platform/base/text.h"
#include "platform/gdi/gdi.h"
#include "platform/gdi/owned_bitmap.h"
#include "platform/image/image_save.h"
#include "platform/system/files.h"
#include "tests/support/fixtures.h"

#include <gtest/gtest.h>

#include <opencv2/imgcodecs.hpp>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <vector>

namespace {

namespace fs = std::filesystem;
using rovana::test::TempDir;

// In these cases the -CHn suffix is the channel plus one, and it goes before the file name's last
// dot when the extension is png, jpeg, jpg or bmp in any letter case. For other extensions, for no
// extension, and for a dot that only appears in a folder name, the whole name is kept and .jpg is
// appended.
TEST(ImageSave, ChannelNamesSplitAtTheFileNamesLastDot)
{
    // With its leading slash this folder name is 3,991 characters, so the joined path is far
    // longer than any file name part and must come back whole.
    const std::wstring long_folder = L"/" + std::wstring(3990, L'd');
    const struct {
        const wchar_t* chosen;
        int channel;
        std::wstring name;
    } cases[] = {
        { L"out/a.png", 0, L"out/a-CH1.png" },
        { L"out/a.png", 1, L"out/a-CH2.png" },
        { L"shot.jpeg", 0, L"shot-CH1.jpeg" },
        { L"A.BMP", 0, L"A-CH1.BMP" },
        { L"/x/Photo.JpG", 1, L"/x/Photo-CH2.JpG" },
        { L"noext", 0, L"noext-CH1.jpg" },
        { L"/folder.d/noext", 1, L"/folder.d/noext-CH2.jpg" },
        { L"shot.txt", 0, L"shot.txt-CH1.jpg" },
        { L"a.png.gif", 0, L"a.png.gif-CH1.jpg" },
        { L"/f/.png", 0, L"/f/-CH1.png" },
        { L"dir/", 0, L"dir/-CH1.jpg" },
    };
    // The UTF-8 form of the chosen path labels any failing case.
    for (const auto& c : cases)
        EXPECT_EQ(platform::ChannelImagePath(c.chosen, c.channel), c.name) << platform::to_utf8(c.chosen);
    // The whole path is kept, however long.
    EXPECT_EQ(platform::ChannelImagePath(long_folder + L"/a.png", 0), long_folder + L"/a-CH1.png");
}

// A width x height bitmap whose pixel (x, y) is 0x00RRGGBB = (x * 8, y * 8, 0x80);
// a bottom-up one holds its bottom row first in memory.
platform::OwnedBitmap make_bitmap(int width, int height, bool bottom_up = false)
{
    // Pixel (x, y) holds red x*8, green y*8 and blue 0x80; for example (3, 2) gives 0x00181080.
    // Width 24 keeps x*8 at 184 or below, so the & 0xFF never wraps here.
    std::vector<std::uint32_t> pixels(static_cast<std::size_t>(width) * height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            pixels[static_cast<std::size_t>(bottom_up ? height - 1 - y : y) * width + x]
                = (std::uint32_t(x * 8 & 0xFF) << 16) | (std::uint32_t(y * 8 & 0xFF) << 8) | 0x80;
    BITMAPINFO info {};
    info.bmiHeader.biWidth = width;
    // A negative biHeight marks a top-down DIB and a positive one a bottom-up DIB, so both layouts
    // describe the same picture.
    info.bmiHeader.biHeight = bottom_up ? height : -height;
    info.bmiHeader.biBitCount = 32;
    return platform::OwnedBitmap(CreateDIBSectionFromBits(&info, pixels.data()));
}

// Sorting makes the listing independent of directory order. std::string compares bytes, so
// "A-CH1.BMP" sorts before "a-CH1.png".
std::vector<std::string> entries(const fs::path& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

TEST(ImageSave, EachFormatDecodesToThePicture)
{
    TempDir dir;
    // What a capture killed before its rename left: gone once the next save sees it is stale.
    rovana::test::write_file(dir / ".capture-k1lled00.tmp", "partial");
    // Backdating the leftover by an hour is what lets the next save treat it as stale.
    fs::last_write_time(dir / ".capture-k1lled00.tmp", fs::file_time_type::clock::now() - std::chrono::hours(1));
    const platform::OwnedBitmap top_down = make_bitmap(24, 16);
    // A DIB section the usual Windows way up.
    const platform::OwnedBitmap bottom_up = make_bitmap(24, 16, true);
    const struct {
        const char* name;
        HBITMAP bitmap;
        std::string magic;
        // A tolerance of 0 demands exact colours from the lossless formats, while 12 allows JPEG's
        // loss.
        int tolerance; // JPEG is lossy
    } cases[] = {
        { "a-CH1.png", top_down.get(), "\x89PNG", 0 },
        { "A-CH1.BMP", top_down.get(), "BM", 0 },
        { "shot-CH1.jpeg", top_down.get(), "\xFF\xD8", 12 },
        { "s-CH2.jpg", top_down.get(), "\xFF\xD8", 12 },
        { "up-CH1.png", bottom_up.get(), "\x89PNG", 0 },
        { "up-CH1.bmp", bottom_up.get(), "BM", 0 },
        { "up-CH1.jpg", bottom_up.get(), "\xFF\xD8", 12 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path path = dir / c.name;
        // Each save goes to a fresh name, and the assertion stops the case before its checks read
        // a file that was never written.
        ASSERT_TRUE(platform::SaveBitmapImage(platform::from_native(path), c.bitmap));
        // The first bytes must be the chosen format's signature, so the extension picked the
        // encoder.
        EXPECT_EQ(rovana::test::read_file(path).substr(0, c.magic.size()), c.magic);
        // The saved file must be readable by others.
        EXPECT_EQ(fs::status(path).permissions() & fs::perms::others_read, fs::perms::others_read);
        // IMREAD_COLOR yields BGR order, which is why bgr[2] is compared with red (x * 8) and
        // bgr[0] with the constant blue.
        const cv::Mat decoded = cv::imread(path.string(), cv::IMREAD_COLOR);
        ASSERT_EQ(decoded.cols, 24);
        ASSERT_EQ(decoded.rows, 16);
        // The four corners and an interior point must match for both layouts, so a bottom-up
        // source is written the right way up rather than mirrored.
        for (const auto& [x, y] : { std::pair { 0, 0 }, { 23, 0 }, { 0, 15 }, { 23, 15 }, { 11, 7 } }) {
            const cv::Vec3b bgr = decoded.at<cv::Vec3b>(y, x);
            EXPECT_NEAR(bgr[2], x * 8, c.tolerance) << x << "," << y;
            EXPECT_NEAR(bgr[1], y * 8, c.tolerance) << x << "," << y;
            EXPECT_NEAR(bgr[0], 0x80, c.tolerance) << x << "," << y;
        }
    }
    // Only the seven saved pictures remain, so the hour-old .tmp leftover was removed and no save
    // left a temporary file of its own.
    EXPECT_EQ(entries(dir.path()), (std::vector<std::string> { "A-CH1.BMP", "a-CH1.png", "s-CH2.jpg", "shot-CH1.jpeg", "up-CH1.bmp", "up-CH1.jpg", "up-CH1.png" }));
}

TEST(ImageSave, RefusalsLeaveNothingBehindAndReplaceNothing)
{
    TempDir dir;
    const platform::OwnedBitmap bitmap = make_bitmap(8, 8);
    rovana::test::write_file(dir / "taken.png", "mine");
    rovana::test::write_file(dir / "file", "");
    fs::create_directory(dir / "sub");
    const std::string long_name(4000, 'n');
    const struct {
        const char* what;
        fs::path path;
        HBITMAP bitmap;
        DWORD error;
    } cases[] = {
        { "an existing file", dir / "taken.png", bitmap.get(), ERROR_FILE_EXISTS },
        { "a missing folder", dir / "gone" / "a.png", bitmap.get(), 0 },
        { "a file as folder", dir / "file" / "a.png", bitmap.get(), 0 },
        { "a folder's name", dir / "sub", bitmap.get(), ERROR_INVALID_PARAMETER },
        { "a 4,000-byte name", dir / (long_name + ".png"), bitmap.get(), 0 },
        { "no extension", dir / "noext", bitmap.get(), ERROR_INVALID_PARAMETER },
        { "not a bitmap", dir / "a.png", nullptr, ERROR_INVALID_HANDLE },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Zeroing the last error first means a nonzero value afterwards was set by the refused
        // save.
        SetLastError(0);
        EXPECT_FALSE(platform::SaveBitmapImage(platform::from_native(c.path), c.bitmap));
        // A 0 in the table accepts any nonzero code, for refusals whose exact error is not pinned
        // down.
        if (c.error)
            EXPECT_EQ(GetLastError(), c.error);
        else
            EXPECT_NE(GetLastError(), 0u);
        // After every refusal the folder holds exactly what the test created, and sub stays empty,
        // so a refused save neither wrote nor left a partial file.
        EXPECT_EQ(entries(dir.path()), (std::vector<std::string> { "file", "sub", "taken.png" }));
        EXPECT_TRUE(fs::is_empty(dir / "sub"));
    }
    // The existing file keeps its contents, so refusing it did not overwrite it.
    EXPECT_EQ(rovana::test::read_file(dir / "taken.png"), "mine");
}

} // namespace
