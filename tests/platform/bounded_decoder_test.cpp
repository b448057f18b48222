// Pictures from outside decoded with their work bounded: every kind of PNG
// and JPEG a tile may be, and the ones made to cost seconds (a JPEG of tens
// of thousands of scans, a PNG whose data inflates to a gibibyte) refused or
// cut short in milliseconds of processor time.
#include "platform/image/bounded_decoder.h"
#include "tests/support/pictures.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <ctime>
#include <string>

namespace {

using platform::DecodedPicture;
using platform::DecodeLimits;
using platform::DecodeOutcome;
using rovana::test::jpeg_file;
using rovana::test::jpeg_of_many_scans;
using rovana::test::png_chunk;
using rovana::test::png_file;

double cpu_seconds()
{
    timespec t {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

TEST(BoundedDecoder, EveryKindOfTileAndTheCostlyOnes)
{
    const std::string grey = png_file(64, 0, false, 0x80);
    // A zTXt chunk of 64 MiB of zeros: passed over, never inflated.
    std::string text(std::size_t(64) << 20, '\0');
    uLongf packedSize = compressBound(uLong(text.size()));
    std::string packed(packedSize, '\0');
    compress2(reinterpret_cast<Bytef*>(packed.data()), &packedSize, reinterpret_cast<const Bytef*>(text.data()),
        uLong(text.size()), 9);
    packed.resize(packedSize);
    const std::string ztxt = png_chunk("zTXt", std::string("Comment\0\0", 9) + packed);
    const struct Row {
        const char* name;
        std::string bytes;
        DecodeOutcome outcome;
        int side;
        int blue; // the first pixel's blue sample, when decoded
    } rows[] = {
        { "grey png", grey, DecodeOutcome::decoded, 64, 0x80 },
        { "interlaced 16-bit rgba png", png_file(37, 6, true, 0x40), DecodeOutcome::decoded, 37, 0x40 },
        { "png with 1 GiB of data behind its rows", png_file(256, 0, false, 0x20, 1024), DecodeOutcome::decoded, 256,
            0x20 },
        { "png with a 64 MiB text chunk", png_file(16, 0, false, 0x10, 0, ztxt), DecodeOutcome::decoded, 16, 0x10 },
        { "png of 513", png_file(513, 0, false, 0), DecodeOutcome::too_costly, 0, 0 },
        { "png cut in its data", grey.substr(0, grey.size() - 30), DecodeOutcome::unreadable, 0, 0 },
        { "baseline jpeg", jpeg_file(256, false), DecodeOutcome::decoded, 256, 0x99 },
        { "progressive jpeg", jpeg_file(512, true), DecodeOutcome::decoded, 512, 0x99 },
        { "jpeg of 80 more scans", jpeg_of_many_scans(80), DecodeOutcome::decoded, 512, 0x99 },
        { "jpeg of 86000 more scans", jpeg_of_many_scans(86000), DecodeOutcome::too_costly, 0, 0 },
        { "jpeg of 600", jpeg_file(600, false), DecodeOutcome::too_costly, 0, 0 },
        { "jpeg cut in its header", jpeg_file(64, false).substr(0, 100), DecodeOutcome::unreadable, 0, 0 },
        { "html", "<html>rate limited</html>", DecodeOutcome::unreadable, 0, 0 },
        { "nothing", "", DecodeOutcome::unreadable, 0, 0 },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        DecodedPicture picture;
        const double start = cpu_seconds();
        EXPECT_EQ(platform::decode_bounded_picture(row.bytes, DecodeLimits {}, picture), row.outcome);
        // Seconds before the bounds; a few milliseconds now (loose for sanitizer builds).
        EXPECT_LT(cpu_seconds() - start, 0.25);
        EXPECT_EQ(picture.width, row.side);
        EXPECT_EQ(picture.height, row.side);
        ASSERT_EQ(picture.bgr.size(), std::size_t(row.side) * row.side * 3);
        if (row.side > 0) {
            EXPECT_NEAR(picture.bgr[0], row.blue, 2);
        }
    }
}

TEST(BoundedDecoder, AStopEndsADecodeAtItsNextRow)
{
    std::atomic<bool> stop { true };
    DecodeLimits limits;
    limits.stop = &stop;
    for (const std::string& bytes : { png_file(512, 6, true, 0x40), jpeg_file(512, true), jpeg_file(512, false) }) {
        DecodedPicture picture;
        EXPECT_EQ(platform::decode_bounded_picture(bytes, limits, picture), DecodeOutcome::stopped);
        EXPECT_TRUE(picture.bgr.empty());
    }
}

} // namespace
