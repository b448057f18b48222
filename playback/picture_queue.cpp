#include "playback/picture_queue.h"

#include "playback/picture_pack.h"

extern "C" {
#include <libswscale/swscale.h>
}

#include <cstdio>

namespace {

// Makes the channel's picture buffer for the surface when it has none of
// that size. false when memory runs out.
bool allocate_picture_buffer(VideoState* is, const PictureSurface& surface)
{
    PictureBuffer& buffer = is->picture_buffer;
    if (buffer.pixels && buffer.width == surface.width && buffer.height == surface.height)
        return true;
    av_freep(&buffer.pixels);
    size_t bytes = static_cast<size_t>(surface.width) * static_cast<size_t>(surface.height)
        * static_cast<size_t>(surface.bytes_per_pixel);
    buffer.pixels = static_cast<uint8_t*>(av_malloc(bytes));
    if (!buffer.pixels)
        return false;
    buffer.width = surface.width;
    buffer.height = surface.height;
    return true;
}

} // namespace

int enqueue_picture(VideoState* is, AVFrame* frame, double pts, int64_t position, double duration, int serial,
    bool* conversion_failure_traced)
{
    // The buffer is free even while a picture waits to be presented (that
    // one is in the renderers already), so the picture is converted first:
    // the wait for the presenter then only covers the copy into the
    // renderers, which must wait, as the renderer shows its frame of that
    // index until the waiting picture is presented.
    PictureSurface surface = picture_surface();
    if (!allocate_picture_buffer(is, surface))
        return is->videoq.abort_request ? -1 : 0;
    if (!(surface.format == AV_PIX_FMT_YUYV422
            && pack_yuy2(frame, surface.width, surface.height, is->picture_buffer.pixels,
                surface.width * surface.bytes_per_pixel))) {
        // Each picture is converted from its own size and format: a decoder may
        // change either mid-stream. The cached context is made again only then.
        is->img_convert_ctx = sws_getCachedContext(is->img_convert_ctx, frame->width, frame->height,
            static_cast<AVPixelFormat>(frame->format), surface.width, surface.height, surface.format, SWS_FAST_BILINEAR,
            nullptr, nullptr, nullptr);
        if (!is->img_convert_ctx || frame->width <= 0 || frame->height <= 0) {
            if (!*conversion_failure_traced)
                std::fputs("Cannot initialize the conversion context\n", stderr);
            *conversion_failure_traced = true;
            return is->videoq.abort_request ? -1 : 0;
        }
        uint8_t* planes[4] = { is->picture_buffer.pixels, nullptr, nullptr, nullptr };
        int line_sizes[4] = { surface.width * surface.bytes_per_pixel, 0, 0, 0 };
        sws_scale(is->img_convert_ctx, frame->data, frame->linesize, 0, frame->height, planes, line_sizes);
    }

    {
        // A seek queued meanwhile makes this picture one of the old position:
        // it is not shown, and the decoder goes on to the seek's marker at once.
        auto seek_queued = [is, serial] { return is->seek_serial > serial; };
        std::unique_lock lock(is->pictq_mutex);
        is->pictq_cond.wait(lock, [is, &seek_queued] { return is->pictq_size < 1 || is->videoq.abort_request || seek_queued(); });
        if (is->videoq.abort_request)
            return -1;
        if (seek_queued())
            return 0;
    }
    output_write_frame(is->channel, is->pictq_windex, is->picture_buffer.pixels, true);

    std::lock_guard lock(is->pictq_mutex);
    PictureSlot& slot = is->pictq[is->pictq_windex];
    slot.pts = pts;
    slot.duration = duration;
    slot.position = position;
    slot.skip = 0;
    is->pictq_windex = (is->pictq_windex + 1) % VIDEO_PICTURE_QUEUE_SIZE;
    ++is->pictq_size;
    is->pictq_cond.notify_all(); // a refresh thread waits for it
    return 1;
}

void release_picture_slot(VideoState* is)
{
    std::lock_guard lock(is->pictq_mutex);
    is->pictq_rindex = (is->pictq_rindex + 1) % VIDEO_PICTURE_QUEUE_SIZE;
    --is->pictq_size;
    is->pictq_cond.notify_all();
}
