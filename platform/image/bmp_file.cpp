/*
 * Converts .bmp data between bytes or files and 32-bit Bitmap objects. decode checks the 14-byte
 * file header and an info header of at least 40 bytes, and it accepts only uncompressed 24- or
 * 32-bit pixels, plus 32-bit bitfields whose masks give plain B, G, R, X bytes. It then takes the
 * row geometry from dib_layout and copies each row into place. encode always writes a 40-byte
 * header and bottom-up BI_RGB rows. load and save add whole-file reads and writes, and the handle
 * functions pass the same bitmaps through gdi_handles.
 */
#include "platform/image/bmp_file.h"

#include "platform/base/byte_reader.h"
#include "platform/base/byte_writer.h"
#include "platform/gdi/dib_format.h"
#include "platform/gdi/gdi_object.h"
#include "platform/image/image_file.h"
#include "platform/base/text.h"

namespace platform {

namespace {

constexpr std::uint16_t bmp_signature = 0x4D42; // "BM"
constexpr std::size_t file_header_size = 14;
constexpr std::uint32_t core_header_size = 12;
constexpr std::uint32_t info_header_size = 40;
// Masks of a 32-bit BI_BITFIELDS file that stores plain B, G, R, X bytes.
constexpr std::uint32_t red_mask = 0x00FF0000, green_mask = 0x0000FF00, blue_mask = 0x000000FF;

// Sets the message only when the caller passed a string, so each refusal in decode takes a single
// line.
std::unique_ptr<Bitmap> fail(std::string* error, const std::string& text)
{
    if (error)
        *error = text;
    return nullptr;
}

} // namespace

std::unique_ptr<Bitmap> BmpFile::decode(const void* data, std::size_t size, std::string* error)
{
    ByteReader in(data, size);
    const std::uint16_t signature = in.get16le();
    in.get32le(); // file size: often wrong in the wild, the real size is what counts
    in.get32le(); // reserved
    const std::uint32_t bits_offset = in.get32le();
    if (!in.ok())
        return fail(error, "bitmap file truncated in its file header");
    if (signature != bmp_signature)
        return fail(error, "not a bitmap file");

    const std::uint32_t header_size = in.get32le();
    if (!in.ok())
        return fail(error, "bitmap file truncated in its info header");
    // A 12-byte header would also fail the next check, but it is tested first so it gets its own
    // message.
    if (header_size == core_header_size)
        return fail(error, "OS/2 bitmap headers are not supported");
    // Rejecting a header larger than the whole file keeps a huge size from passing. A larger valid
    // header is fine: only its first 40-byte fields are read, and the pixels are found through
    // bits_offset.
    if (header_size < info_header_size || header_size > size)
        return fail(error, platform::format("bitmap info header of %u bytes is invalid", header_size));
    // biSize is fixed at 40 because only the fields of the 40-byte layout are filled in, whatever
    // size the file gave.
    BITMAPINFOHEADER h;
    h.biSize = info_header_size;
    h.biWidth = static_cast<std::int32_t>(in.get32le());
    h.biHeight = static_cast<std::int32_t>(in.get32le());
    h.biPlanes = in.get16le();
    h.biBitCount = in.get16le();
    h.biCompression = in.get32le();
    h.biSizeImage = in.get32le();
    if (!in.ok())
        return fail(error, "bitmap file truncated in its info header");
    if (h.biBitCount != 24 && h.biBitCount != 32)
        return fail(error, platform::format("%u-bit bitmaps are not supported", static_cast<unsigned>(h.biBitCount)));
    if (h.biCompression == BI_BITFIELDS && h.biBitCount == 32) {
        // Masks follow a 40-byte header, or sit inside a larger one at the same place.
        in.seek(file_header_size + info_header_size);
        const std::uint32_t r = in.get32le(), g = in.get32le(), b = in.get32le();
        if (!in.ok())
            return fail(error, "bitmap file truncated in its colour masks");
        if (r != red_mask || g != green_mask || b != blue_mask)
            return fail(error, "bitmap colour masks other than 8-8-8 are not supported");
        // Masks in this order mean the bytes are laid out as plain BI_RGB, so the checks below
        // treat the file as that.
        h.biCompression = BI_RGB;
    }
    if (h.biCompression != BI_RGB)
        return fail(error, "compressed bitmaps are not supported");
    if (h.biPlanes != 1)
        return fail(error, "bitmap plane count must be 1");
    // dib_layout gives an empty result for sizes it refuses, so width, height and row size are
    // known to be usable from here on.
    auto layout = dib_layout(h);
    if (!layout)
        return fail(error, platform::format("bitmap size %d x %d is invalid", h.biWidth, h.biHeight));
    // The pixels must be in the file: the allocation is then bounded by its size.
    if (bits_offset < file_header_size + info_header_size || bits_offset > size
        || layout->image_bytes > size - bits_offset)
        return fail(error, "bitmap file truncated: its pixels are missing");

    auto bitmap = Bitmap::create(layout->width, layout->height, layout->bits);
    if (!bitmap)
        return fail(error, "out of memory for the bitmap");
    const auto* pixels = static_cast<const std::uint8_t*>(data) + bits_offset;
    // The file's rows are at a fixed stride from bits_offset. The offset is computed in 64 bits so
    // that line times row_bytes cannot wrap.
    for (LONG line = 0; line < layout->height; ++line) {
        const LONG row = layout->bottom_up ? layout->height - 1 - line : line;
        read_dib_row(pixels + static_cast<std::uint64_t>(line) * layout->row_bytes, layout->bits, bitmap->row(row),
            layout->width);
    }
    return bitmap;
}

std::unique_ptr<Bitmap> BmpFile::load(const std::filesystem::path& path, std::string* error)
{
    std::vector<std::uint8_t> data;
    if (!read_whole_file(path, data, error))
        return nullptr;
    auto bitmap = decode(data.data(), data.size(), error);
    // Only decode errors get the path in front; read_whole_file writes its own error text.
    if (!bitmap && error)
        *error = path.string() + ": " + *error;
    return bitmap;
}

std::vector<std::uint8_t> BmpFile::encode(const Bitmap& bitmap, int bits)
{
    // Any value other than 32, including 16 or 0, is written as 24-bit.
    if (bits != 32)
        bits = 24;
    // Rows are padded to a multiple of 4 bytes. For example, width 5 at 24 bits is 120 bits, (120
    // + 31) / 32 = 4 words, so 16 bytes.
    const std::uint64_t row_bytes = (static_cast<std::uint64_t>(bitmap.width()) * static_cast<std::uint64_t>(bits) + 31) / 32 * 4;
    const std::uint64_t image = row_bytes * static_cast<std::uint64_t>(bitmap.height());
    const std::uint64_t offset = file_header_size + info_header_size;
    // The buffer starts zero-filled, so row padding and the header fields never written (reserved,
    // resolution, palette counts) stay zero.
    std::vector<std::uint8_t> out(static_cast<std::size_t>(offset + image), 0);
    auto put16 = [&](std::size_t at, std::uint16_t v) { store16le(out.data() + at, v); };
    auto put32 = [&](std::size_t at, std::uint32_t v) { store32le(out.data() + at, v); };
    put16(0, bmp_signature);
    put32(2, static_cast<std::uint32_t>(offset + image));
    put32(10, static_cast<std::uint32_t>(offset));
    put32(14, info_header_size);
    put32(18, static_cast<std::uint32_t>(bitmap.width()));
    // A positive height marks the file as bottom-up, which matches the row order written below.
    put32(22, static_cast<std::uint32_t>(bitmap.height()));
    put16(26, 1);
    put16(28, static_cast<std::uint32_t>(bits));
    put32(30, BI_RGB);
    put32(34, static_cast<std::uint32_t>(image));
    // The bitmap's last row is stored first, so decode reads the file back in the same
    // orientation.
    for (LONG line = 0; line < bitmap.height(); ++line)
        write_dib_row(bitmap.row(bitmap.height() - 1 - line), bits,
            out.data() + offset + static_cast<std::uint64_t>(line) * row_bytes, bitmap.width());
    return out;
}

bool BmpFile::save(const std::filesystem::path& path, const Bitmap& bitmap, int bits, std::string* error)
{
    const auto data = encode(bitmap, bits);
    return write_whole_file(path, data.data(), data.size(), error);
}

HBITMAP BmpFile::load_handle(const std::filesystem::path& path, std::string* error)
{
    return gdi_handles::add_bitmap(load(path, error));
}

HBITMAP BmpFile::decode_handle(const void* data, std::size_t size, std::string* error)
{
    return gdi_handles::add_bitmap(decode(data, size, error));
}

bool BmpFile::save_handle(const std::filesystem::path& path, HBITMAP handle, int bits, std::string* error)
{
    auto object = gdi_handles::find_as<BitmapObject>(handle);
    // A handle that find_as does not resolve to a BitmapObject is refused with an error, and no
    // file is written.
    if (!object) {
        if (error)
            *error = "not a bitmap handle";
        return false;
    }
    return save(path, *object->bitmap, bits, error);
}

} // namespace platform
