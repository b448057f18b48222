/*
 * Builds DIB headers for a given size and depth, writes a live bitmap out as a .bmp file, and
 * inspects or rewrites .bmp files through the platform's BMP loader. CreateBitmapInfo is the base
 * builder; CreateBitmapInfoFromBitmap fills it from a bitmap's own planes and depth. SaveBitmap
 * takes that header, reads the pixels into it with GetDIBits, and lays out the 14-byte file
 * header, the 40-byte info header, any colour table and the rows, all little-endian.
 */
#include "skin/BitmapHelper.h"

#include "platform/base/byte_writer.h"
#include "platform/base/text.h"
#include "platform/image/bmp_file.h"
#include "platform/image/image_file.h"

#include <cstring>

namespace {

constexpr std::size_t INFO_HEADER_BYTES = 40;
constexpr std::size_t FILE_HEADER_BYTES = 14;
constexpr WORD BMP_SIGNATURE = 0x4D42; // "BM"

// Rounds a depth up to the next one the header supports: 2 gives 4, 12 gives 16, 25 and above give
// 32, and zero or a negative value gives 1.
int rounded_depth(int bits)
{
    if (bits <= 1)
        return 1;
    if (bits <= 4)
        return 4;
    if (bits <= 8)
        return 8;
    if (bits <= 16)
        return 16;
    if (bits <= 24)
        return 24;
    return 32;
}

using platform::put16le;
using platform::put32le;

} // namespace

// The block is never smaller than a BITMAPINFO and starts zeroed, so bmiColors[0] can be addressed
// even for a 24-bit header that asked for 40 bytes.
BitmapInfoBlock::BitmapInfoBlock(std::size_t bytes)
    : m_bytes(std::max(bytes, sizeof(BITMAPINFO)), 0)
{
}

BitmapInfoBlock CBitmapHelper::CreateBitmapInfo(int width, int height, int bitCount)
{
    const int d = rounded_depth(bitCount);
    // A 24-bit header gets no colour table, a 32-bit one reserves a single entry, and every other
    // depth gets 2^d entries (8 bits: 256 entries, 1024 bytes).
    const std::size_t table = d == 24 ? 0 : d == 32 ? 1 : (std::size_t { 1 } << d);
    BitmapInfoBlock block(INFO_HEADER_BYTES + 4 * table);
    BITMAPINFOHEADER& h = block->bmiHeader;
    h.biSize = INFO_HEADER_BYTES;
    h.biWidth = width;
    h.biHeight = height;
    h.biPlanes = 1;
    h.biBitCount = static_cast<WORD>(bitCount);
    h.biCompression = 0;
    // Each row is padded to whole 32-bit words, computed in long long so that d * width cannot
    // overflow an int: width 10 at 24 bits is (240 + 31) / 32 * 4 = 32 bytes, so a height of 5
    // gives 160.
    h.biSizeImage = static_cast<DWORD>((static_cast<long long>(d) * width + 31) / 32 * 4 * height);
    h.biClrUsed = d < 24 ? (DWORD { 1 } << d) : 0;
    return block;
}

BitmapInfoBlock CBitmapHelper::CreateBitmapInfoFromBitmap(HBITMAP bitmap)
{
    BITMAP bm;
    if (!bitmap || !GetObject(bitmap, sizeof bm, &bm))
        return {};
    // The depth counts every plane; the header's planes and bit count are then set back to the
    // bitmap's own values, and the image size is padded from this unrounded depth.
    const int d = bm.bmPlanes * bm.bmBitsPixel;
    BitmapInfoBlock block = CreateBitmapInfo(bm.bmWidth, bm.bmHeight, d);
    block->bmiHeader.biPlanes = bm.bmPlanes;
    block->bmiHeader.biBitCount = bm.bmBitsPixel;
    block->bmiHeader.biSizeImage
        = static_cast<DWORD>((static_cast<long long>(d) * bm.bmWidth + 31) / 32 * 32 / 8 * bm.bmHeight);
    return block;
}

BOOL CBitmapHelper::SaveBitmap(const std::wstring& path, HBITMAP bitmap, HDC dc)
{
    BitmapInfoBlock info = CreateBitmapInfoFromBitmap(bitmap);
    if (!info)
        return FALSE;
    BITMAPINFOHEADER& h = info->bmiHeader;
    // Only 24 and 32 bits are written, so biClrUsed is 0 and the info block is exactly 40 bytes.
    if (h.biBitCount != 24 && h.biBitCount != 32)
        return FALSE;
    std::vector<std::uint8_t> bits(h.biSizeImage);
    // With no DC given, a memory DC compatible with the screen is made and deleted right after the
    // read.
    HDC screen = dc ? nullptr : CreateCompatibleDC(nullptr);
    const int rows = GetDIBits(dc ? dc : screen, bitmap, 0, h.biHeight, bits.data(), info.get(), 0);
    if (screen)
        DeleteDC(screen);
    if (rows != h.biHeight)
        return FALSE;
    const std::size_t info_bytes = INFO_HEADER_BYTES + 4 * h.biClrUsed;
    std::vector<std::uint8_t> file;
    file.reserve(FILE_HEADER_BYTES + info_bytes + bits.size());
    // For a 10 x 5 24-bit bitmap the pixels start at offset 14 + 40 = 54 and the file is 54 + 160
    // = 214 bytes; the two reserved words go out as one zero.
    put16le(file, BMP_SIGNATURE);
    put32le(file, static_cast<std::uint32_t>(FILE_HEADER_BYTES + info_bytes + h.biSizeImage));
    put32le(file, 0);
    put32le(file, static_cast<std::uint32_t>(FILE_HEADER_BYTES + info_bytes));
    put32le(file, h.biSize);
    put32le(file, static_cast<std::uint32_t>(h.biWidth));
    put32le(file, static_cast<std::uint32_t>(h.biHeight));
    put16le(file, h.biPlanes);
    put16le(file, h.biBitCount);
    put32le(file, h.biCompression);
    put32le(file, h.biSizeImage);
    // Zero pixels per metre in both directions; the zero after biClrUsed is biClrImportant.
    put32le(file, 0);
    put32le(file, 0);
    put32le(file, h.biClrUsed);
    put32le(file, 0);
    // Pads room for a colour table with zeros; with biClrUsed 0 the size is already right.
    file.resize(FILE_HEADER_BYTES + info_bytes, 0);
    file.insert(file.end(), bits.begin(), bits.end());
    std::string error;
    return platform::write_whole_file(platform::to_utf8(path), file.data(), file.size(), &error) ? TRUE : FALSE;
}

BOOL CBitmapHelper::ConvertBitmapFile(const std::wstring& path, int bitCount)
{
    HBITMAP bitmap = platform::BmpFile::load_handle(platform::to_utf8(path));
    if (!bitmap)
        return FALSE;
    BITMAP bm;
    GetObject(bitmap, sizeof bm, &bm);
    BOOL result = TRUE;
    // A file already at the asked depth counts as success and is not written; any other target
    // depth than 24 or 32 fails, and the loaded bitmap is deleted on every path.
    if (bm.bmBitsPixel != bitCount) {
        result = (bitCount == 24 || bitCount == 32)
            && platform::BmpFile::save_handle(platform::to_utf8(path), bitmap, bitCount);
    }
    DeleteObject(bitmap);
    return result;
}

CSize CBitmapHelper::GetBitmapFileSize(const std::wstring& path)
{
    // The whole picture is loaded only to read its size, then freed straight away.
    HBITMAP bitmap = platform::BmpFile::load_handle(platform::to_utf8(path));
    if (!bitmap)
        return CSize(-1, -1);
    BITMAP bm;
    GetObject(bitmap, sizeof bm, &bm);
    DeleteObject(bitmap);
    return CSize(bm.bmWidth, bm.bmHeight);
}
