#include "platform/image/gif_decoder.h"

#include "platform/base/byte_reader.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace platform {

namespace {

constexpr std::uint8_t extension_introducer = 0x21;
constexpr std::uint8_t image_separator = 0x2C;
constexpr std::uint8_t trailer = 0x3B;
constexpr std::uint8_t graphic_control_label = 0xF9;
constexpr int max_lzw_bits = 12;
constexpr int lzw_table_size = 1 << max_lzw_bits;
// One LZW code expands to at most lzw_table_size pixels, and a code takes at
// least a byte and a half... so no real image has more pixels per byte of
// compressed data than this.
constexpr std::uint64_t max_pixels_per_byte = lzw_table_size;
// Pixels any GIF may claim however small its data, for tiny images.
constexpr std::uint64_t min_pixel_budget = 1u << 16;
// Pixels one file may cost in all: its decoded frames together, and with
// compose() the canvases as well. A frame holds 5 bytes a pixel and a canvas 4,
// so one file stays under about 80 MiB however many frames it repeats; an
// animation of 100 frames of 400 x 400 still fits.
constexpr std::uint64_t max_file_pixels = 1ull << 24;

std::optional<GifImage> fail(std::string* error, const char* text)
{
    if (error)
        *error = text;
    return std::nullopt;
}

// Data sub-blocks: size byte, data, ..., a zero-size terminator. Appends the data to `out` when given.
bool read_sub_blocks(ByteReader& in, std::vector<std::uint8_t>* out)
{
    for (;;) {
        const std::uint8_t length = in.get8();
        if (!in.ok())
            return false;
        if (length == 0)
            return true;
        const std::uint8_t* data = in.bytes(length);
        if (!data)
            return false;
        if (out)
            out->insert(out->end(), data, data + length);
    }
}

struct Palette {
    std::array<std::uint32_t, 256> colours {};
    unsigned count = 0;
};

bool read_palette(ByteReader& in, std::uint8_t packed, Palette& palette)
{
    palette.count = 1u << ((packed & 0x07) + 1);
    const std::uint8_t* data = in.bytes(3 * palette.count);
    if (!data)
        return false;
    for (unsigned i = 0; i < palette.count; ++i)
        palette.colours[i] = (static_cast<std::uint32_t>(data[3 * i]) << 16)
            | (static_cast<std::uint32_t>(data[3 * i + 1]) << 8) | data[3 * i + 2];
    return true;
}

// Decodes LZW data into `indices` (pre-sized to the frame's pixels). A stream
// that ends early leaves the rest at index 0; an impossible code is an error.
bool decode_lzw(const std::vector<std::uint8_t>& data, int min_code_size, std::vector<std::uint8_t>& indices)
{
    const int clear = 1 << min_code_size;
    const int end_of_information = clear + 1;
    std::array<std::uint16_t, lzw_table_size> prefix {};
    std::array<std::uint8_t, lzw_table_size> suffix {};
    std::array<std::uint8_t, lzw_table_size + 1> stack {};
    for (int i = 0; i < clear; ++i)
        suffix[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(i);

    int code_size = min_code_size + 1;
    int next = clear + 2;
    int previous = -1;
    std::uint8_t first = 0;
    std::uint32_t bits = 0;
    int bit_count = 0;
    std::size_t position = 0, written = 0;
    const std::size_t total = indices.size();

    while (written < total) {
        while (bit_count < code_size) {
            if (position >= data.size())
                return true; // short stream: the rest stays index 0
            bits |= static_cast<std::uint32_t>(data[position++]) << bit_count;
            bit_count += 8;
        }
        const int code = static_cast<int>(bits & ((1u << code_size) - 1));
        bits >>= code_size;
        bit_count -= code_size;
        if (code == clear) {
            code_size = min_code_size + 1;
            next = clear + 2;
            previous = -1;
            continue;
        }
        if (code == end_of_information)
            return true;
        if (previous < 0) {
            if (code >= clear)
                return false;
            indices[written++] = static_cast<std::uint8_t>(code);
            previous = code;
            first = static_cast<std::uint8_t>(code);
            continue;
        }
        std::size_t depth = 0;
        int current = code;
        if (code == next) {
            stack[depth++] = first;
            current = previous;
        } else if (code > next) {
            return false;
        }
        // Prefix links always point to lower codes, so this ends within the table size.
        while (current >= clear && depth < lzw_table_size) {
            stack[depth++] = suffix[static_cast<std::size_t>(current)];
            current = prefix[static_cast<std::size_t>(current)];
        }
        if (current >= clear)
            return false;
        stack[depth++] = static_cast<std::uint8_t>(current);
        first = static_cast<std::uint8_t>(current);
        while (depth > 0 && written < total)
            indices[written++] = stack[--depth];
        if (next < lzw_table_size) {
            prefix[static_cast<std::size_t>(next)] = static_cast<std::uint16_t>(previous);
            suffix[static_cast<std::size_t>(next)] = first;
            ++next;
            if (next == (1 << code_size) && code_size < max_lzw_bits)
                ++code_size;
        }
        previous = code;
    }
    return true;
}

// Row of the image that the n-th decoded row of an interlaced frame is.
std::vector<LONG> interlaced_rows(LONG height)
{
    std::vector<LONG> rows;
    rows.reserve(static_cast<std::size_t>(height));
    constexpr LONG starts[] = { 0, 4, 2, 1 }, steps[] = { 8, 8, 4, 2 };
    for (int pass = 0; pass < 4; ++pass)
        for (LONG y = starts[pass]; y < height; y += steps[pass])
            rows.push_back(y);
    return rows;
}

} // namespace

bool GifDecoder::is_gif(const void* data, std::size_t size)
{
    return data && size >= 6
        && (std::memcmp(data, "GIF87a", 6) == 0 || std::memcmp(data, "GIF89a", 6) == 0);
}

std::optional<GifImage> GifDecoder::decode(const void* data, std::size_t size, std::string* error)
{
    if (!is_gif(data, size))
        return fail(error, "not a GIF file");
    ByteReader in(data, size);
    in.skip(6);
    GifImage image;
    image.width = in.get16le();
    image.height = in.get16le();
    const std::uint8_t packed = in.get8();
    const std::uint8_t background_index = in.get8();
    in.get8(); // pixel aspect ratio
    if (!in.ok())
        return fail(error, "GIF truncated in its screen descriptor");
    if (image.width == 0 || image.height == 0)
        return fail(error, "GIF screen has a zero size");
    const std::uint64_t budget = std::max<std::uint64_t>(min_pixel_budget, size * max_pixels_per_byte);
    if (static_cast<std::uint64_t>(image.width) * static_cast<std::uint64_t>(image.height) > budget)
        return fail(error, "GIF screen is larger than its data can describe");
    Palette global;
    if ((packed & 0x80) && !read_palette(in, packed, global))
        return fail(error, "GIF truncated in its global colour table");
    if (background_index < global.count)
        image.background = global.colours[background_index];

    // Pixels of the frames decoded so far, against the whole file's budget.
    std::uint64_t file_pixels = 0;
    const std::uint64_t file_budget = std::min(budget, max_file_pixels);

    // Graphic control extension waiting for the next image.
    unsigned delay = 0, disposal = 0;
    bool transparent = false;
    std::uint8_t transparent_index = 0;

    for (;;) {
        const std::uint8_t kind = in.get8();
        if (!in.ok()) {
            if (image.frames.empty())
                return fail(error, "GIF truncated before its first image");
            break; // no trailer: the images before are complete
        }
        if (kind == trailer)
            break;
        if (kind == extension_introducer) {
            const std::uint8_t label = in.get8();
            if (label == graphic_control_label) {
                const std::uint8_t length = in.get8();
                const std::uint8_t* block = in.bytes(length);
                if (!block || !read_sub_blocks(in, nullptr))
                    return fail(error, "GIF truncated in a graphic control extension");
                if (length >= 4) {
                    disposal = (block[0] >> 2) & 0x07;
                    transparent = (block[0] & 0x01) != 0;
                    delay = static_cast<unsigned>(block[1] | (block[2] << 8));
                    transparent_index = block[3];
                }
            } else if (!read_sub_blocks(in, nullptr)) {
                return fail(error, "GIF truncated in an extension");
            }
            continue;
        }
        if (kind != image_separator) {
            // An unknown block ends the walk; what came before stands.
            if (image.frames.empty())
                return fail(error, "GIF has an unknown block before its first image");
            break;
        }

        GifFrame frame;
        frame.left = in.get16le();
        frame.top = in.get16le();
        frame.width = in.get16le();
        frame.height = in.get16le();
        const std::uint8_t frame_packed = in.get8();
        if (!in.ok())
            return fail(error, "GIF truncated in an image descriptor");
        if (frame.width == 0 || frame.height == 0)
            return fail(error, "GIF image has a zero size");
        Palette local;
        if ((frame_packed & 0x80) && !read_palette(in, frame_packed, local))
            return fail(error, "GIF truncated in a local colour table");
        const Palette& palette = (frame_packed & 0x80) ? local : global;
        if (palette.count == 0)
            return fail(error, "GIF image has no colour table");
        const int min_code_size = in.get8();
        std::vector<std::uint8_t> lzw;
        if (!in.ok() || !read_sub_blocks(in, &lzw))
            return fail(error, "GIF truncated in image data");
        if (min_code_size < 2 || min_code_size > 8)
            return fail(error, "GIF image has an invalid code size");
        const std::uint64_t pixels = static_cast<std::uint64_t>(frame.width) * static_cast<std::uint64_t>(frame.height);
        // A frame with next to no data cannot fill more than that data says:
        // a file of thousands of large empty frames costs nothing to refuse.
        if (pixels > std::max<std::uint64_t>(1, lzw.size()) * max_pixels_per_byte)
            return fail(error, "GIF image is larger than its data can describe");
        // Each frame may be small, but a file of many repeats them without end.
        file_pixels += pixels;
        if (file_pixels > file_budget)
            return fail(error, "GIF frames together exceed what one file may take");

        std::vector<std::uint8_t> indices(static_cast<std::size_t>(pixels), 0);
        if (!decode_lzw(lzw, min_code_size, indices))
            return fail(error, "GIF image data is corrupt");
        frame.delay = delay;
        frame.disposal = disposal;
        frame.transparent = transparent;
        frame.transparent_index = transparent_index;
        frame.pixels.resize(indices.size());
        frame.opaque.resize(indices.size());
        const bool interlaced = (frame_packed & 0x40) != 0;
        const std::vector<LONG> order = interlaced ? interlaced_rows(frame.height) : std::vector<LONG> {};
        for (LONG n = 0; n < frame.height; ++n) {
            const LONG y = interlaced ? order[static_cast<std::size_t>(n)] : n;
            for (LONG x = 0; x < frame.width; ++x) {
                const std::uint8_t index = indices[static_cast<std::size_t>(n) * static_cast<std::size_t>(frame.width) + static_cast<std::size_t>(x)];
                const std::size_t at = static_cast<std::size_t>(y) * static_cast<std::size_t>(frame.width) + static_cast<std::size_t>(x);
                frame.pixels[at] = index < palette.count ? palette.colours[index] : 0;
                frame.opaque[at] = !(transparent && index == transparent_index);
            }
        }
        image.frames.push_back(std::move(frame));
        delay = disposal = 0;
        transparent = false;
    }
    return image;
}

void GifDecoder::draw_frame(const GifFrame& frame, Bitmap& canvas)
{
    for (LONG y = 0; y < frame.height; ++y) {
        const LONG cy = frame.top + y;
        if (cy < 0 || cy >= canvas.height())
            continue;
        std::uint32_t* row = canvas.row(cy);
        for (LONG x = 0; x < frame.width; ++x) {
            const LONG cx = frame.left + x;
            const std::size_t at = static_cast<std::size_t>(y) * static_cast<std::size_t>(frame.width) + static_cast<std::size_t>(x);
            if (cx >= 0 && cx < canvas.width() && frame.opaque[at])
                row[cx] = frame.pixels[at];
        }
    }
}

std::vector<std::unique_ptr<Bitmap>> GifDecoder::compose(const GifImage& image, std::uint32_t background, std::string* error)
{
    std::vector<std::unique_ptr<Bitmap>> out;
    const std::uint64_t screen = static_cast<std::uint64_t>(image.width) * static_cast<std::uint64_t>(image.height);
    // The frames held and the canvases made share the one budget of the file.
    std::uint64_t frame_pixels = 0;
    for (const auto& frame : image.frames)
        frame_pixels += frame.pixels.size();
    if (frame_pixels + screen * (image.frames.size() + 1) > max_file_pixels) {
        if (error)
            *error = "GIF animation too large to compose";
        return out;
    }
    auto canvas = Bitmap::create(image.width, image.height, 32);
    if (!canvas) {
        if (error)
            *error = "out of memory for the GIF canvas";
        return out;
    }
    auto fill = [&](Bitmap& b, LONG left, LONG top, LONG right, LONG bottom) {
        for (LONG y = std::max<LONG>(0, top); y < std::min(bottom, b.height()); ++y)
            for (LONG x = std::max<LONG>(0, left); x < std::min(right, b.width()); ++x)
                b.row(y)[x] = background;
    };
    auto copy_of = [](const Bitmap& b) {
        auto c = Bitmap::create(b.width(), b.height(), 32);
        if (c)
            for (LONG y = 0; y < b.height(); ++y)
                std::copy(b.row(y), b.row(y) + b.width(), c->row(y));
        return c;
    };
    fill(*canvas, 0, 0, image.width, image.height);
    for (const auto& frame : image.frames) {
        std::unique_ptr<Bitmap> before = frame.disposal == 3 ? copy_of(*canvas) : nullptr;
        draw_frame(frame, *canvas);
        auto shown = copy_of(*canvas);
        if (!shown || (frame.disposal == 3 && !before)) {
            if (error)
                *error = "out of memory for the GIF frames";
            return {};
        }
        out.push_back(std::move(shown));
        if (frame.disposal == 2)
            fill(*canvas, frame.left, frame.top, frame.left + frame.width, frame.top + frame.height);
        else if (frame.disposal == 3)
            canvas = std::move(before);
    }
    return out;
}

} // namespace platform
