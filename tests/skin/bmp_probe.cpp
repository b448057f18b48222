/*
 * Parses an in-memory BMP file into a top-row-first list of `COLORREF` pixels. It reads only
 * uncompressed 24-bit files, and returns nullopt if the header or the size checks fail.
 */
#include "tests/skin/bmp_probe.h"

#include <cstdint>
#include <cstring>

namespace rovana::test {

namespace {

// Copies the four bytes at the given offset into a 32-bit value.
std::uint32_t le32(const std::string& b, std::size_t at)
{
    std::uint32_t v = 0;
    std::memcpy(&v, b.data() + at, 4);
    return v;
}

} // namespace

std::optional<BmpPixels> read_bmp24(const std::string& b)
{
    // Checks the signature, a 40-byte info header, a bit count of 24 (the low 16 bits of offset
    // 28) and no compression.
    if (b.size() < 54 || b[0] != 'B' || b[1] != 'M' || le32(b, 14) != 40 || (le32(b, 28) & 0xFFFF) != 24 || le32(b, 30) != 0)
        return std::nullopt;
    const auto width = static_cast<std::int32_t>(le32(b, 18)), height = static_cast<std::int32_t>(le32(b, 22));
    const std::uint64_t offset = le32(b, 10);
    // Rows are padded to four bytes. For a width of 5: 15 + 3 = 18, rounded down to 16.
    const std::uint64_t stride = (static_cast<std::uint64_t>(width) * 3 + 3) & ~3ull;
    if (width <= 0 || height == 0 || offset + stride * static_cast<std::uint64_t>(std::abs(height)) > b.size())
        return std::nullopt;
    BmpPixels out { width, std::abs(height), {} };
    for (int y = 0; y < out.height; ++y) {
        // A positive height means the rows are stored bottom-up, so the first output row is read
        // from the last stored row.
        const int row = height > 0 ? out.height - 1 - y : y;
        for (int x = 0; x < width; ++x) {
            const auto* p = reinterpret_cast<const unsigned char*>(b.data() + offset + stride * row + 3 * x);
            out.pixels.push_back(RGB(p[2], p[1], p[0]));
        }
    }
    return out;
}

} // namespace rovana::test
