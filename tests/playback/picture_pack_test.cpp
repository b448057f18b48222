#include "playback/picture_pack.h"

extern "C" {
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <random>
#include <vector>

namespace {

struct FrameFree {
    void operator()(AVFrame* f) const { av_frame_free(&f); }
};
using Frame = std::unique_ptr<AVFrame, FrameFree>;

// A picture of noise, so that every value of each plane is met.
Frame noise_frame(AVPixelFormat format, int width, int height)
{
    Frame frame(av_frame_alloc());
    frame->format = format;
    frame->width = width;
    frame->height = height;
    if (av_frame_get_buffer(frame.get(), 0) < 0)
        return nullptr;
    std::mt19937 random(7);
    const bool full_height_chroma = format == AV_PIX_FMT_YUVJ422P || format == AV_PIX_FMT_YUV422P;
    const int chroma_rows = full_height_chroma ? height : (height + 1) / 2;
    for (int plane = 0; plane < 3; ++plane)
        for (int row = 0; row < (plane == 0 ? height : chroma_rows); ++row)
            for (int x = 0; x < frame->linesize[plane]; ++x)
                frame->data[plane][row * frame->linesize[plane] + x] = static_cast<uint8_t>(random());
    return frame;
}

// What the scaler makes of it: the conversion the packer stands in for.
std::vector<uint8_t> scaled(const AVFrame* frame)
{
    std::vector<uint8_t> out(static_cast<size_t>(frame->width) * frame->height * 2);
    SwsContext* context = sws_getContext(frame->width, frame->height, static_cast<AVPixelFormat>(frame->format),
        frame->width, frame->height, AV_PIX_FMT_YUYV422, SWS_POINT, nullptr, nullptr, nullptr);
    uint8_t* planes[4] = { out.data(), nullptr, nullptr, nullptr };
    int pitches[4] = { frame->width * 2, 0, 0, 0 };
    sws_scale(context, frame->data, frame->linesize, 0, frame->height, planes, pitches);
    sws_freeContext(context);
    return out;
}

} // namespace

// Limited-range pictures are only interleaved, to the byte the scaler writes;
// JPEG-range ones are range-scaled, within rounding of its result.
TEST(PicturePack, PlanarPicturesPackAsTheScalerWould)
{
    const struct {
        AVPixelFormat format;
        int width, height, tolerance;
    } cases[] = {
        { AV_PIX_FMT_YUV420P, 64, 16, 0 },
        { AV_PIX_FMT_YUV420P, 30, 8, 0 },
        { AV_PIX_FMT_YUV422P, 64, 16, 0 },
        { AV_PIX_FMT_YUVJ422P, 64, 16, 1 },
        { AV_PIX_FMT_YUVJ420P, 64, 16, 1 },
        { AV_PIX_FMT_YUVJ420P, 30, 8, 1 },
    };
    for (const auto& c : cases) {
        Frame frame = noise_frame(c.format, c.width, c.height);
        ASSERT_TRUE(frame);
        std::vector<uint8_t> packed(static_cast<size_t>(c.width) * c.height * 2);
        ASSERT_TRUE(pack_yuy2(frame.get(), c.width, c.height, packed.data(), c.width * 2));
        const std::vector<uint8_t> expected = scaled(frame.get());
        int worst = 0;
        for (size_t i = 0; i < packed.size(); ++i)
            worst = std::max(worst, std::abs(packed[i] - expected[i]));
        EXPECT_LE(worst, c.tolerance) << av_get_pix_fmt_name(c.format) << " " << c.width << "x" << c.height;
    }
}

TEST(PicturePack, OtherPicturesAreLeftToTheScaler)
{
    const struct {
        AVPixelFormat format;
        int width, height, surface_width, surface_height;
    } cases[] = {
        { AV_PIX_FMT_YUVJ444P, 64, 16, 64, 16 },
        { AV_PIX_FMT_YUV444P, 64, 16, 64, 16 },
        { AV_PIX_FMT_YUVJ422P, 64, 16, 128, 32 }, // needs scaling
        { AV_PIX_FMT_YUVJ422P, 31, 16, 31, 16 }, // odd width
    };
    for (const auto& c : cases) {
        // Only the format's name matters: a 4:2:2 picture stands in for 4:4:4.
        const bool full_chroma = c.format == AV_PIX_FMT_YUVJ444P || c.format == AV_PIX_FMT_YUV444P;
        Frame frame = noise_frame(full_chroma ? AV_PIX_FMT_YUVJ422P : c.format, c.width, c.height);
        ASSERT_TRUE(frame);
        frame->format = c.format;
        std::vector<uint8_t> out(static_cast<size_t>(c.surface_width) * c.surface_height * 2, 0xAB);
        EXPECT_FALSE(pack_yuy2(frame.get(), c.surface_width, c.surface_height, out.data(), c.surface_width * 2))
            << av_get_pix_fmt_name(c.format) << " " << c.width << "x" << c.height;
        EXPECT_EQ(std::count(out.begin(), out.end(), 0xAB), static_cast<std::ptrdiff_t>(out.size()));
    }
}
