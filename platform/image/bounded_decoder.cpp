#include "platform/image/bounded_decoder.h"

#include <csetjmp>
#include <cstdio>
#include <algorithm>
#include <cstring>

#include <jpeglib.h>
#include <png.h>

namespace platform {

namespace {

constexpr std::string_view kPngSignature { "\x89PNG\r\n\x1a\n", 8 };
// No chunk libpng keeps (the palette, transparency) comes near this.
constexpr png_alloc_size_t kPngChunkBytes = 1 << 20;

bool stop_asked(const DecodeLimits& limits) { return limits.stop && limits.stop->load(std::memory_order_relaxed); }

bool too_large(std::uint32_t width, std::uint32_t height, const DecodeLimits& limits)
{
    return width == 0 || height == 0 || width > std::uint32_t(limits.max_side)
        || height > std::uint32_t(limits.max_side);
}

// ---- PNG ---------------------------------------------------------------------------

// The bytes handed to libpng at a time: after the last row nothing more is
// given, so data behind the rows costs at most one piece's inflating.
constexpr std::size_t kPngPieceBytes = 4096;

struct PngRead {
    const DecodeLimits* limits = nullptr;
    DecodedPicture* picture = nullptr;
    std::size_t row_bytes = 0;
    // libpng calls for every row of the picture in each pass (null where the
    // pass has no row), and skips the passes an interlaced picture leaves empty.
    int last_pass = 0;
    bool last_row_in = false;
    DecodeOutcome failure = DecodeOutcome::unreadable;
};

[[noreturn]] void png_fail(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void png_quiet(png_structp, png_const_charp) {}

PngRead& png_read_of(png_structp png) { return *static_cast<PngRead*>(png_get_progressive_ptr(png)); }

void png_header_read(png_structp png, png_infop info)
{
    PngRead& read = png_read_of(png);
    png_uint_32 width = 0, height = 0;
    int depth = 0, colour = 0, interlace = 0;
    png_get_IHDR(png, info, &width, &height, &depth, &colour, &interlace, nullptr, nullptr);
    if (too_large(width, height, *read.limits)) {
        read.failure = DecodeOutcome::too_costly;
        png_error(png, "too large");
    }
    png_set_expand(png);
    png_set_strip_16(png);
    png_set_strip_alpha(png);
    png_set_gray_to_rgb(png);
    png_set_bgr(png);
    png_set_interlace_handling(png);
    png_read_update_info(png, info);
    read.row_bytes = std::size_t(width) * 3;
    if (png_get_rowbytes(png, info) != read.row_bytes)
        png_error(png, "unexpected row layout");
    if (interlace != PNG_INTERLACE_NONE) {
        for (int pass = 0; pass < 7; ++pass)
            if (PNG_PASS_COLS(width, pass) > 0 && PNG_PASS_ROWS(height, pass) > 0)
                read.last_pass = pass;
    }
    read.picture->width = int(width);
    read.picture->height = int(height);
    read.picture->bgr.assign(read.row_bytes * height, 0);
}

void png_row_read(png_structp png, png_bytep row, png_uint_32 number, int pass)
{
    PngRead& read = png_read_of(png);
    if (stop_asked(*read.limits)) {
        read.failure = DecodeOutcome::stopped;
        png_error(png, "stopped");
    }
    if (number >= png_uint_32(read.picture->height))
        return;
    // Null for a row an interlaced pass leaves as it was.
    if (row)
        png_progressive_combine_row(png, read.picture->bgr.data() + read.row_bytes * number, row);
    read.last_row_in = read.last_row_in || (pass == read.last_pass && number + 1 == png_uint_32(read.picture->height));
}

// Only C frames lie between the setjmp and the longjmps, and every object
// here outlives both, so nothing is skipped.
DecodeOutcome read_png(png_structp png, png_infop info, PngRead& read, std::string_view bytes)
{
    if (setjmp(png_jmpbuf(png)))
        return read.failure;
    png_set_progressive_read_fn(png, &read, png_header_read, png_row_read, nullptr);
    png_set_chunk_malloc_max(png, kPngChunkBytes);
    // Text, colour profiles and every other ancillary chunk are passed over
    // uninflated: they change nothing in a tile, and each could inflate to megabytes.
    png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, nullptr, -1);
    auto* data = reinterpret_cast<png_bytep>(const_cast<char*>(bytes.data()));
    for (std::size_t at = 0; at < bytes.size(); at += kPngPieceBytes) {
        png_process_data(png, info, data + at, std::min(kPngPieceBytes, bytes.size() - at));
        // The last row is in: whatever follows (more image data, later chunks) is never read.
        if (read.last_row_in)
            return DecodeOutcome::decoded;
    }
    return DecodeOutcome::unreadable; // the file ended before its last row
}

DecodeOutcome decode_png(std::string_view bytes, const DecodeLimits& limits, DecodedPicture& picture)
{
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, png_fail, png_quiet);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!info) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        return DecodeOutcome::unreadable;
    }
    PngRead read;
    read.limits = &limits;
    read.picture = &picture;
    const DecodeOutcome outcome = read_png(png, info, read, bytes);
    png_destroy_read_struct(&png, &info, nullptr);
    return outcome;
}

// ---- JPEG --------------------------------------------------------------------------

struct JpegRead {
    jpeg_error_mgr errors {};
    jpeg_progress_mgr progress {};
    std::jmp_buf jump {};
    const DecodeLimits* limits = nullptr;
    DecodeOutcome failure = DecodeOutcome::unreadable;
};

JpegRead& jpeg_read_of(j_common_ptr common) { return *reinterpret_cast<JpegRead*>(common->err); }

[[noreturn]] void jpeg_fail(j_common_ptr common) { std::longjmp(jpeg_read_of(common).jump, 1); }
// Warnings (corrupt data the library fills in) are not printed; the picture stands.
void jpeg_quiet(j_common_ptr, int) {}

// Called before every row of every scan the library takes in.
void jpeg_watch(j_common_ptr common)
{
    JpegRead& read = jpeg_read_of(common);
    if (stop_asked(*read.limits)) {
        read.failure = DecodeOutcome::stopped;
        std::longjmp(read.jump, 1);
    }
    const auto* decompress = reinterpret_cast<j_decompress_ptr>(common);
    if (decompress->input_scan_number > read.limits->max_jpeg_scans) {
        read.failure = DecodeOutcome::too_costly;
        std::longjmp(read.jump, 1);
    }
}

// As for the PNG: only C frames between setjmp and longjmp.
DecodeOutcome read_jpeg(jpeg_decompress_struct& jpeg, JpegRead& read, std::string_view bytes,
    DecodedPicture& picture)
{
    if (setjmp(read.jump))
        return read.failure;
    jpeg_create_decompress(&jpeg);
    jpeg.mem->max_memory_to_use = read.limits->max_jpeg_memory_bytes;
    jpeg.progress = &read.progress;
    jpeg_mem_src(&jpeg, reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<unsigned long>(bytes.size()));
    if (jpeg_read_header(&jpeg, TRUE) != JPEG_HEADER_OK)
        return DecodeOutcome::unreadable;
    if (too_large(jpeg.image_width, jpeg.image_height, *read.limits))
        return DecodeOutcome::too_costly;
    jpeg.out_color_space = JCS_EXT_BGR;
    jpeg_start_decompress(&jpeg);
    const std::size_t row_bytes = std::size_t(jpeg.output_width) * 3;
    if (jpeg.output_components != 3)
        return DecodeOutcome::unreadable;
    picture.width = int(jpeg.output_width);
    picture.height = int(jpeg.output_height);
    picture.bgr.assign(row_bytes * jpeg.output_height, 0);
    while (jpeg.output_scanline < jpeg.output_height) {
        JSAMPROW row = picture.bgr.data() + row_bytes * jpeg.output_scanline;
        if (stop_asked(*read.limits))
            return DecodeOutcome::stopped;
        jpeg_read_scanlines(&jpeg, &row, 1);
    }
    // Not jpeg_finish_decompress: what follows the last row is never read.
    return DecodeOutcome::decoded;
}

DecodeOutcome decode_jpeg(std::string_view bytes, const DecodeLimits& limits, DecodedPicture& picture)
{
    jpeg_decompress_struct jpeg {};
    JpegRead read;
    read.limits = &limits;
    jpeg.err = jpeg_std_error(&read.errors);
    read.errors.error_exit = jpeg_fail;
    read.errors.emit_message = jpeg_quiet;
    read.progress.progress_monitor = jpeg_watch;
    const DecodeOutcome outcome = read_jpeg(jpeg, read, bytes, picture);
    jpeg_destroy_decompress(&jpeg);
    return outcome;
}

} // namespace

DecodeOutcome decode_bounded_picture(std::string_view bytes, const DecodeLimits& limits, DecodedPicture& picture)
{
    picture = {};
    DecodeOutcome outcome = DecodeOutcome::unreadable;
    if (bytes.substr(0, kPngSignature.size()) == kPngSignature)
        outcome = decode_png(bytes, limits, picture);
    else if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFF
        && static_cast<unsigned char>(bytes[1]) == 0xD8)
        outcome = decode_jpeg(bytes, limits, picture);
    if (outcome != DecodeOutcome::decoded)
        picture = {};
    return outcome;
}

} // namespace platform
