/*
 * Tests for resources compiled into the program: a table given to install_resources is found
 * through FindResource, LoadResource, LockResource and SizeofResource, decoded by LoadBitmap,
 * queried through the version-info calls and load_program_string, and drawn by a Static control
 * with SS_BITMAP. Each test installs its own table and ends by installing an empty one, so later
 * tests find nothing.
 */
#include "platform/gdi/gdi.h"
#include "platform/image/bmp_file.h"
#include "platform/image/resources.h"
#include "platform/testing/headless.h"
#include "platform/window/standard_controls.h"
#include "platform/window/window.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

// A 3 by 2 bitmap at 24 bits with two pixels set, encoded as BMP file bytes; 0x00112233 reads back
// as RGB(0x11, 0x22, 0x33).
std::vector<std::uint8_t> small_bmp()
{
    auto bitmap = platform::Bitmap::create(3, 2, 24);
    bitmap->row(0)[0] = 0x00112233;
    bitmap->row(1)[2] = 0x00ABCDEF;
    return platform::BmpFile::encode(*bitmap, 24);
}

TEST(CompiledInResources, FoundByModuleIdAndTypeAndLoadedAsBitmaps)
{
    static const std::vector<std::uint8_t> bmp = small_bmp();
    static const unsigned char gif[] = { 'G', 'I', 'F', '8', '9', 'a' };
    static const unsigned char junk[] = { 'B', 'M', 0 };
    static const ResourceEntry table[] = {
        { 10, RT_BITMAP, bmp.data(), bmp.size() },
        { 11, L"GIF", gif, sizeof gif },
        { 12, RT_BITMAP, junk, sizeof junk },
    };
    platform::install_resources(table, 3);
    // The handle the installed table answers to, used as the module in the lookups.
    HINSTANCE self = AfxGetResourceHandle();
    ASSERT_NE(self, nullptr);

    struct Case {
        HMODULE module;
        UINT id;
        const wchar_t* type;
        DWORD size; // 0: not found
    };
    // A null module finds the table too. Type names compare with case here ("gif" misses), and a
    // wrong type, an unknown id or an unknown module handle all find nothing.
    const Case cases[] = {
        { self, 11, L"GIF", sizeof gif },
        { nullptr, 11, L"GIF", sizeof gif },
        { self, 11, L"gif", 0 },
        { self, 11, RT_BITMAP, 0 },
        { self, 99, RT_BITMAP, 0 },
        { reinterpret_cast<HMODULE>(0x1234), 11, L"GIF", 0 },
        { self, 10, RT_BITMAP, static_cast<DWORD>(bmp.size()) },
    };
    for (const Case& c : cases) {
        HRSRC found = FindResource(c.module, MAKEINTRESOURCE(c.id), c.type);
        // For a lookup that failed, found is null and the size reported is 0.
        EXPECT_EQ(SizeofResource(c.module, found), c.size) << c.id;
        const void* bytes = LockResource(LoadResource(c.module, found));
        // Data is present exactly when the lookup found a resource.
        EXPECT_EQ(bytes != nullptr, c.size != 0) << c.id;
    }
    EXPECT_EQ(LockResource(nullptr), nullptr);

    HBITMAP bitmap = LoadBitmap(self, MAKEINTRESOURCE(10));
    ASSERT_NE(bitmap, nullptr);
    BITMAP info;
    ASSERT_GT(GetObject(bitmap, sizeof info, &info), 0);
    EXPECT_EQ(info.bmWidth, 3);
    EXPECT_EQ(info.bmHeight, 2);
    HDC dc = CreateCompatibleDC(nullptr);
    HGDIOBJ old = SelectObject(dc, bitmap);
    EXPECT_EQ(GetPixel(dc, 0, 0), RGB(0x11, 0x22, 0x33));
    EXPECT_EQ(GetPixel(dc, 2, 1), RGB(0xAB, 0xCD, 0xEF));
    SelectObject(dc, old);
    DeleteDC(dc);
    DeleteObject(bitmap);

    // Entry 12 holds only the start of a BMP header, so no bitmap is made from it.
    EXPECT_EQ(LoadBitmap(self, MAKEINTRESOURCE(12)), nullptr) << "damaged";
    EXPECT_EQ(LoadBitmap(self, MAKEINTRESOURCE(11)), nullptr) << "not a bitmap";
    // Asking for resource 10 as an icon fails, since it holds a bitmap.
    EXPECT_EQ(LoadImage(self, MAKEINTRESOURCE(10), IMAGE_ICON, 0, 0, 0), nullptr);
    platform::install_resources(nullptr, 0);
    // Installing an empty table removes every earlier entry.
    EXPECT_EQ(FindResource(self, MAKEINTRESOURCE(10), RT_BITMAP), nullptr);
}

platform::VersionDescription sample_version()
{
    platform::VersionDescription d;
    d.fixed.dwFileVersionMS = 0x00010000;
    d.translations = { { 0x0412, 0x04B0 } };
    // The string table's name 041204B0 is the translation pair written as hex digits, language
    // first.
    d.string_tables = { { L"041204B0", { { L"FileVersion", L"1.0.1.06" }, { L"ProductName", L"Rovana" } } } };
    return d;
}

TEST(CompiledInResources, VersionResourceAndProgramTexts)
{
    static const std::vector<unsigned char> block = platform::build_version_resource(sample_version());
    static const char title[] = "Rovana";
    static const ResourceEntry table[] = {
        { 1, RT_VERSION, block.data(), block.size() },
        { 128, RT_STRING, reinterpret_cast<const unsigned char*>(title), sizeof title - 1 },
    };
    platform::install_resources(table, 2);
    EXPECT_EQ(platform::load_program_string(128), L"Rovana");
    EXPECT_EQ(platform::load_program_string(129), L"");

    DWORD handle = 7;
    // A null file name means this program; handle is set to 0 and the size is the whole block.
    const DWORD size = GetFileVersionInfoSize(nullptr, &handle);
    EXPECT_EQ(handle, 0u);
    ASSERT_EQ(size, block.size());
    // Another file has no version block here, so its size is 0.
    EXPECT_EQ(GetFileVersionInfoSize(L"/bin/sh", nullptr), 0u);
    std::vector<unsigned char> copy(size);
    ASSERT_TRUE(GetFileVersionInfo(nullptr, 0, size, copy.data()));

    void* value = nullptr;
    UINT length = 0;
    // The root path gives the fixed part, which carries the standard signature 0xFEEF04BD.
    ASSERT_TRUE(VerQueryValue(copy.data(), L"\\", &value, &length));
    ASSERT_EQ(length, sizeof(VS_FIXEDFILEINFO));
    EXPECT_EQ(static_cast<const VS_FIXEDFILEINFO*>(value)->dwSignature, 0xFEEF04BDu);
    EXPECT_EQ(static_cast<const VS_FIXEDFILEINFO*>(value)->dwFileVersionMS, 0x00010000u);
    // Four bytes means exactly one translation pair.
    ASSERT_TRUE(VerQueryValue(copy.data(), L"\\VarFileInfo\\Translation", &value, &length));
    ASSERT_EQ(length, 4u);
    WORD pair[2];
    std::memcpy(pair, value, 4);
    EXPECT_EQ(pair[0], 0x0412);
    EXPECT_EQ(pair[1], 0x04B0);

    const struct {
        const wchar_t* path;
        const wchar_t* text; // null: not found
    } cases[] = {
        { L"\\StringFileInfo\\041204B0\\FileVersion", L"1.0.1.06" },
        { L"\\stringfileinfo\\041204b0\\productname", L"Rovana" },
        { L"\\StringFileInfo\\040904B0\\FileVersion", nullptr },
        { L"\\StringFileInfo\\041204B0\\Comments", nullptr },
        { L"\\StringFileInfo", nullptr },
        { L"\\StringFileInfo\\041204B0\\FileVersion\\More", nullptr },
    };
    for (const auto& c : cases) {
        const BOOL found = VerQueryValue(copy.data(), c.path, &value, &length);
        EXPECT_EQ(found != FALSE, c.text != nullptr);
        if (found && c.text) {
            EXPECT_EQ(std::wstring(static_cast<const wchar_t*>(value)), c.text);
            // The length counts characters, including the terminator.
            EXPECT_EQ(length, std::wcslen(c.text) + 1);
        }
    }

    // A block cut short anywhere, claiming only what it holds, is read
    // without a step outside it (ASan watches); a text is found only whole.
    for (std::size_t n = 0; n < block.size(); ++n) {
        std::vector<unsigned char> cut(block.begin(), block.begin() + static_cast<std::ptrdiff_t>(n));
        // At least 2 bytes, so the length word can be written even for n of 0 or 1.
        cut.resize(std::max<std::size_t>(n, 2)); // room for the length word itself
        const WORD claimed = static_cast<WORD>(n);
        // Overwrites the block's first word with n, so the block claims exactly the bytes it
        // holds.
        std::memcpy(cut.data(), &claimed, 2);
        if (VerQueryValue(cut.data(), L"\\StringFileInfo\\041204B0\\ProductName", &value, &length)) {
            // A hit on a cut block must still return the whole text.
            EXPECT_EQ(std::wstring(static_cast<const wchar_t*>(value), length - 1), L"Rovana") << "cut at " << n;
        }
    }
    platform::install_resources(nullptr, 0);
}

TEST(CompiledInResources, PictureStaticShowsItsBitmapAtItsOwnSize)
{
    platform::headless::Session session;
    static const std::vector<std::uint8_t> bmp = small_bmp();
    static const ResourceEntry table[] = { { 10, RT_BITMAP, bmp.data(), bmp.size() } };
    platform::install_resources(table, 1);
    // The text #10 names resource 10; the control takes the bitmap's 3 by 2 size, not the 50 by 50
    // requested.
    HWND named = CreateWindowEx(0, L"Static", L"#10", WS_POPUP | WS_VISIBLE | SS_BITMAP, 5, 5, 50, 50, nullptr, nullptr,
        nullptr, nullptr);
    ASSERT_TRUE(named);
    RECT r;
    GetWindowRect(named, &r);
    EXPECT_EQ(r.right - r.left, 3);
    EXPECT_EQ(r.bottom - r.top, 2);
    session.run_until_idle();
    const auto image = platform::headless::capture_window(named);
    EXPECT_EQ(image.pixel(0, 0), 0x112233u);
    EXPECT_EQ(image.pixel(2, 1), 0xABCDEFu);

    // One set by the caller stays the caller's; an unknown name shows nothing.
    HBITMAP own = CreateCompatibleBitmap(nullptr, 7, 4);
    // Setting the caller's 7 by 4 bitmap resizes the control to match it.
    SendMessage(named, STM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(own));
    GetWindowRect(named, &r);
    EXPECT_EQ(r.right - r.left, 7);
    EXPECT_EQ(SendMessage(named, STM_GETIMAGE, IMAGE_BITMAP, 0), reinterpret_cast<LRESULT>(own));
    DestroyWindow(named);
    BITMAP info;
    // Destroying the control does not free a bitmap the caller set.
    EXPECT_GT(GetObject(own, sizeof info, &info), 0) << "still the caller's";
    DeleteObject(own);
    HWND unknown = CreateWindowEx(0, L"Static", L"#99", WS_POPUP | SS_BITMAP, 0, 0, 20, 20, nullptr, nullptr, nullptr, nullptr);
    // An id with no resource leaves the control without an image.
    EXPECT_EQ(SendMessage(unknown, STM_GETIMAGE, IMAGE_BITMAP, 0), 0);
    DestroyWindow(unknown);
    platform::install_resources(nullptr, 0);
}

} // namespace
