/*
 * Encodes a Bitmap as PNG bytes in memory through libpng, and writes them to a file. encode
 * creates the libpng structs and registers one Output object both as the sink for written bytes
 * and as the place errors leave their message. run does the writing under setjmp, turning each
 * 32-bit row into 8-bit RGB in a scratch row that encode owns. save and save_handle build on
 * encode, and both take an empty result as failure.
 */
#include "platform/image/png_writer.h"

#include "platform/gdi/gdi_object.h"
#include "platform/image/image_file.h"

#include <png.h>

#include <csetjmp>

namespace platform {

namespace {

// zlib level: screenshots are written while the user waits; 6 costs twice the time for a few percent.
constexpr int compression_level = 3;

// One object serves both callbacks: on_write appends to bytes, and on_error sets message before
// jumping back into run.
struct Output {
    std::vector<std::uint8_t> bytes;
    std::string message;
};

void on_write(png_structp png, png_bytep data, png_size_t length)
{
    auto* out = static_cast<Output*>(png_get_io_ptr(png));
    out->bytes.insert(out->bytes.end(), data, data + length);
}

void on_flush(png_structp) {}

// Must not return to libpng: after keeping the text it jumps to the setjmp in run, which then
// returns false.
void on_error(png_structp png, png_const_charp message)
{
    auto* out = static_cast<Output*>(png_get_error_ptr(png));
    out->message = message ? message : "libpng error";
    png_longjmp(png, 1);
}

// Warnings are dropped; only errors end the encoding.
void on_warning(png_structp, png_const_charp) {}

// Runs libpng; only plain data lives in this frame, so the long jump of an error skips no destructor.
bool run(png_structp png, png_infop info, const Bitmap& bitmap, std::uint8_t* row)
{
    // A nonzero return means on_error jumped back here; encode still destroys the structs
    // afterwards.
    if (setjmp(png_jmpbuf(png)))
        return false;
    png_set_IHDR(png, info, static_cast<png_uint_32>(bitmap.width()), static_cast<png_uint_32>(bitmap.height()), 8,
        PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_set_compression_level(png, compression_level);
    png_write_info(png, info);
    for (LONG y = 0; y < bitmap.height(); ++y) {
        const std::uint32_t* in = bitmap.row(y);
        for (LONG x = 0; x < bitmap.width(); ++x) {
            // Bits 16-23 become the first byte, 8-15 the second and 0-7 the third, and the top
            // byte is dropped: 0xFF112233 is written as 11 22 33.
            row[3 * x] = static_cast<std::uint8_t>(in[x] >> 16);
            row[3 * x + 1] = static_cast<std::uint8_t>(in[x] >> 8);
            row[3 * x + 2] = static_cast<std::uint8_t>(in[x]);
        }
        png_write_row(png, row);
    }
    png_write_end(png, info);
    return true;
}

} // namespace

std::vector<std::uint8_t> PngWriter::encode(const Bitmap& bitmap, std::string* error)
{
    Output out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &out, on_error, on_warning);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!png || !info) {
        // info is null at this point, so only the write struct is passed to be freed.
        png_destroy_write_struct(&png, nullptr);
        if (error)
            *error = "libpng could not start";
        return {};
    }
    png_set_write_fn(png, &out, on_write, on_flush);
    // The scratch row (width × 3 bytes) is owned here, outside run, so a long jump out of libpng
    // never skips its destructor.
    std::vector<std::uint8_t> row(static_cast<std::size_t>(bitmap.width()) * 3);
    const bool ok = run(png, info, bitmap, row.data());
    // Runs on success and on failure alike, before the result is checked.
    png_destroy_write_struct(&png, &info);
    if (!ok) {
        if (error)
            *error = "PNG encoding failed: " + out.message;
        return {};
    }
    return std::move(out.bytes);
}

bool PngWriter::save(const std::filesystem::path& path, const Bitmap& bitmap, std::string* error)
{
    const auto data = encode(bitmap, error);
    // An empty vector means encode failed and has already filled `error`.
    if (data.empty())
        return false;
    return write_whole_file(path, data.data(), data.size(), error);
}

bool PngWriter::save_handle(const std::filesystem::path& path, HBITMAP handle, std::string* error)
{
    // Only handles whose GDI object is a BitmapObject are accepted.
    auto object = gdi_handles::find_as<BitmapObject>(handle);
    if (!object) {
        if (error)
            *error = "not a bitmap handle";
        return false;
    }
    return save(path, *object->bitmap, error);
}

} // namespace platform
