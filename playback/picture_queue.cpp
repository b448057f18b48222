#include "playback/picture_queue.h"

extern "C" {
#include <libswscale/swscale.h>
}

#include <cstdio>

bool allocate_picture_buffer(VideoState* is, const PictureSurface& surface)
{
    PictureSlot& slot = is->pictq[is->pictq_windex];
    if (slot.allocated && slot.width == surface.width && slot.height == surface.height)
        return true;
    av_freep(&slot.planes[0]);
    slot.allocated = 0;
    size_t bytes = static_cast<size_t>(surface.width) * static_cast<size_t>(surface.height)
        * static_cast<size_t>(surface.bytes_per_pixel);
    slot.planes[0] = static_cast<uint8_t*>(av_malloc(bytes));
    slot.planes[1] = nullptr;
    slot.planes[2] = nullptr;
    if (!slot.planes[0])
        return false;
    slot.width = surface.width;
    slot.height = surface.height;
    slot.reallocate = 0;
    slot.allocated = 1;
    return true;
}

int enqueue_picture(VideoState* is, AVFrame* frame, double pts, int64_t position, double duration, int serial,
    bool* conversion_failure_traced)
{
    // The slot at the write index is free even while the other one waits to
    // be presented (at most one picture waits), so the picture is converted
    // into it first: the wait for the presenter then only covers the copy
    // into the renderers, which must wait, as the renderer shows its frame of
    // that index until the waiting picture is presented.
    PictureSlot& slot = is->pictq[is->pictq_windex];
    PictureSurface surface = picture_surface();
    if (!allocate_picture_buffer(is, surface))
        return is->videoq.abort_request ? -1 : 0;
    slot.source_pix_fmt = frame->format;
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
    uint8_t* planes[4] = { slot.planes[0], nullptr, nullptr, nullptr };
    int line_sizes[4] = { surface.width * surface.bytes_per_pixel, 0, 0, 0 };
    sws_scale(is->img_convert_ctx, frame->data, frame->linesize, 0, frame->height, planes, line_sizes);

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
    output_write_frame(is->channel, is->pictq_windex, slot.planes[0], true);

    std::lock_guard lock(is->pictq_mutex);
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
