#include "platform/image/jpeg_writer.h"

#include <csetjmp>
#include <cstdio>
#include <new>

#include <jpeglib.h>
#include <jerror.h>

namespace platform {

namespace {

// The bytes libjpeg fills before they are moved to the output.
constexpr std::size_t kPieceBytes = 16384;

struct JpegWrite {
    jpeg_error_mgr errors {};
    jpeg_destination_mgr destination {};
    std::jmp_buf jump {};
    std::vector<std::uint8_t> bytes;
    std::string message;
    JOCTET piece[kPieceBytes] {};
};

JpegWrite& jpeg_write_of(j_compress_ptr jpeg) { return *reinterpret_cast<JpegWrite*>(jpeg->err); }

[[noreturn]] void jpeg_fail(j_common_ptr common)
{
    JpegWrite& write = jpeg_write_of(reinterpret_cast<j_compress_ptr>(common));
    char message[JMSG_LENGTH_MAX] {};
    common->err->format_message(common, message);
    write.message = message;
    std::longjmp(write.jump, 1);
}

void jpeg_quiet(j_common_ptr, int) {}

void piece_start(j_compress_ptr jpeg)
{
    JpegWrite& write = jpeg_write_of(jpeg);
    jpeg->dest->next_output_byte = write.piece;
    jpeg->dest->free_in_buffer = kPieceBytes;
}

// Moves `used` bytes of the piece to the output; an allocation that fails
// ends the encoding through libjpeg's own error path, no exception crossing its frames.
void piece_keep(j_compress_ptr jpeg, std::size_t used)
{
    JpegWrite& write = jpeg_write_of(jpeg);
    bool kept = true;
    try {
        write.bytes.insert(write.bytes.end(), write.piece, write.piece + used);
    } catch (const std::bad_alloc&) {
        kept = false;
    }
    if (!kept) {
        jpeg->err->msg_code = JERR_OUT_OF_MEMORY;
        jpeg->err->error_exit(reinterpret_cast<j_common_ptr>(jpeg));
    }
}

boolean piece_full(j_compress_ptr jpeg)
{
    piece_keep(jpeg, kPieceBytes);
    piece_start(jpeg);
    return TRUE;
}

void piece_last(j_compress_ptr jpeg) { piece_keep(jpeg, kPieceBytes - jpeg->dest->free_in_buffer); }

// Only C frames lie between the setjmp and the longjmps, and every object
// here outlives both, so nothing is skipped.
bool write_jpeg(jpeg_compress_struct& jpeg, JpegWrite& write, const Bitmap& bitmap, LONG width, LONG height,
    int quality)
{
    if (setjmp(write.jump))
        return false;
    jpeg_create_compress(&jpeg);
    jpeg.dest = &write.destination;
    jpeg.image_width = JDIMENSION(width);
    jpeg.image_height = JDIMENSION(height);
    // The pixel words are 0x00RRGGBB: blue, green, red, unused in memory.
    jpeg.in_color_space = JCS_EXT_BGRX;
    jpeg.input_components = 4;
    jpeg_set_defaults(&jpeg);
    jpeg_set_quality(&jpeg, quality, TRUE);
    jpeg_start_compress(&jpeg, TRUE);
    while (jpeg.next_scanline < jpeg.image_height) {
        // libjpeg only reads the row; its prototype is not const.
        JSAMPROW row = reinterpret_cast<JSAMPROW>(const_cast<std::uint32_t*>(bitmap.row(LONG(jpeg.next_scanline))));
        jpeg_write_scanlines(&jpeg, &row, 1);
    }
    jpeg_finish_compress(&jpeg);
    return true;
}

} // namespace

std::vector<std::uint8_t> JpegWriter::encode(const Bitmap& bitmap, LONG width, LONG height, int quality,
    std::string* error)
{
    if (width <= 0 || height <= 0 || width > bitmap.width() || height > bitmap.height()) {
        if (error)
            *error = "JPEG encoding failed: no pixels to encode";
        return {};
    }
    jpeg_compress_struct jpeg {};
    JpegWrite write;
    jpeg.err = jpeg_std_error(&write.errors);
    write.errors.error_exit = jpeg_fail;
    write.errors.emit_message = jpeg_quiet;
    write.destination.init_destination = piece_start;
    write.destination.empty_output_buffer = piece_full;
    write.destination.term_destination = piece_last;
    const bool ok = write_jpeg(jpeg, write, bitmap, width, height, quality);
    jpeg_destroy_compress(&jpeg);
    if (!ok) {
        if (error)
            *error = "JPEG encoding failed: " + write.message;
        return {};
    }
    return std::move(write.bytes);
}

} // namespace platform
