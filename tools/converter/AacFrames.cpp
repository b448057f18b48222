/*
 * Splits a buffer of AAC bytes into frames by sending it to the decoder as one packet and
 * recording each returned frame's byte offset and sample count. The decoder is flushed first so no
 * earlier packet's state carries over, and the packet and frame are freed on every path out.
 */
#include "tools/converter/AacFrames.h"

#include <climits>
#include <cstring>

namespace converter {

std::vector<AacFrame> AacFramesOf(AVCodecContext* decoder, const uint8_t* data, size_t size,
    const std::function<bool(size_t offset)>& stopBefore, size_t* stoppedAt)
{
    std::vector<AacFrame> frames;
    // Empty input, or input too large for an int packet size plus padding, gives no frames.
    if (size == 0 || size > INT_MAX - AV_INPUT_BUFFER_PADDING_SIZE)
        return frames;
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    if (!packet || !frame || av_new_packet(packet, int(size)) < 0) {
        av_packet_free(&packet);
        av_frame_free(&frame);
        return frames;
    }
    std::memcpy(packet->data, data, size);
    avcodec_flush_buffers(decoder);
    if (avcodec_send_packet(decoder, packet) >= 0) {
        while (avcodec_receive_frame(decoder, frame) >= 0) {
            // The bytes left in the packet when this frame began.
            const size_t left = size_t(frame->pkt_size);
            const int samples = frame->nb_samples;
            av_frame_unref(frame);
            if (left == 0 || left > size)
                break;
            const size_t offset = size - left;
            // Offsets must rise; a repeated or earlier offset ends the list.
            if (!frames.empty() && offset <= frames.back().offset)
                break;
            // The first frame is always kept; stoppedAt is written only when stopBefore ends the
            // list.
            if (!frames.empty() && stopBefore && stopBefore(offset)) {
                if (stoppedAt)
                    *stoppedAt = offset;
                break;
            }
            frames.push_back({ offset, samples });
        }
    }
    av_frame_free(&frame);
    av_packet_free(&packet);
    return frames;
}

} // namespace converter
