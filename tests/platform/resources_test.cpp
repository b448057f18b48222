#include "platform/gdi/gdi.h"
#include "platform/image/bmp_file.h"
#include "platform/image/resources.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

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
    HINSTANCE self = AfxGetResourceHandle();
    ASSERT_NE(self, nullptr);

    struct Case {
        HMODULE module;
        UINT id;
        const wchar_t* type;
        DWORD size; // 0: not found
    };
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
        EXPECT_EQ(SizeofResource(c.module, found), c.size) << c.id;
        const void* bytes = LockResource(LoadResource(c.module, found));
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

    EXPECT_EQ(LoadBitmap(self, MAKEINTRESOURCE(12)), nullptr) << "damaged";
    EXPECT_EQ(LoadBitmap(self, MAKEINTRESOURCE(11)), nullptr) << "not a bitmap";
    EXPECT_EQ(LoadImage(self, MAKEINTRESOURCE(10), IMAGE_ICON, 0, 0, 0), nullptr);
    platform::install_resources(nullptr, 0);
    EXPECT_EQ(FindResource(self, MAKEINTRESOURCE(10), RT_BITMAP), nullptr);
}

} // namespace
