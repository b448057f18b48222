// Makes a reference clip for the family-A repair: H.264 (no B-frames) and
// AAC in an MP4 laid out as the cameras write theirs (ftyp, mdat, moov), a
// moving picture and a tone. Run at build time; the clips ship beside the
// viewer, and the converter takes only their codec parameters.
//
//   make_reference_clip OUTPUT [WIDTH HEIGHT SECONDS]
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/opt.h>
}

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

constexpr int kFps = 30;
constexpr int kSampleRate = 48000;

[[noreturn]] void Fail(const char* what)
{
    std::fprintf(stderr, "make_reference_clip: %s\n", what);
    std::exit(1);
}

// Sets up an H.264 or AAC encoder by `id` (width and height matter only for H.264), copies its
// settings into `stream` and gives the stream the encoder's time base, which the muxer may still
// change when the header is written.
AVCodecContext* OpenEncoder(AVCodecID id, AVFormatContext* out, AVStream* stream, int width, int height)
{
    const AVCodec* codec = avcodec_find_encoder(id);
    AVCodecContext* c = codec ? avcodec_alloc_context3(codec) : nullptr;
    if (!c)
        Fail("no encoder");
    if (id == AV_CODEC_ID_H264) {
        c->width = width;
        c->height = height;
        c->pix_fmt = AV_PIX_FMT_YUV420P;
        c->time_base = AVRational { 1, kFps };
        c->framerate = AVRational { kFps, 1 };
        // One key frame per second (every 30 pictures); with no B-frames the pictures stay in
        // decode order, as the converter needs, since it refuses references with reordered
        // pictures.
        c->gop_size = kFps;
        c->max_b_frames = 0;
        c->bit_rate = 8000000;
        av_opt_set(c->priv_data, "preset", "veryfast", 0);
    } else {
        c->sample_rate = kSampleRate;
        c->sample_fmt = AV_SAMPLE_FMT_FLTP;
        av_channel_layout_default(&c->ch_layout, 1);
        c->bit_rate = 128000;
        c->time_base = AVRational { 1, kSampleRate };
    }
    // MP4 asks for global headers, so the parameter sets go into the stream's extradata, where the
    // converter reads them from the reference.
    if (out->oformat->flags & AVFMT_GLOBALHEADER)
        c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    if (avcodec_open2(c, codec, nullptr) < 0)
        Fail("cannot open an encoder");
    avcodec_parameters_from_context(stream->codecpar, c);
    stream->time_base = c->time_base;
    return c;
}

// Takes every packet the encoder has ready; the rescale is needed because avformat_write_header
// may have picked a different stream time base than the encoder's.
void Drain(AVCodecContext* c, AVFormatContext* out, AVStream* stream)
{
    AVPacket* packet = av_packet_alloc();
    while (avcodec_receive_packet(c, packet) >= 0) {
        packet->stream_index = stream->index;
        av_packet_rescale_ts(packet, c->time_base, stream->time_base);
        // This call takes over the packet's data and leaves the packet blank, so the same packet
        // serves the next receive.
        if (av_interleaved_write_frame(out, packet) < 0)
            Fail("cannot write");
    }
    av_packet_free(&packet);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2 && argc != 5)
        Fail("usage: make_reference_clip OUTPUT [WIDTH HEIGHT SECONDS]");
    const int width = argc == 5 ? std::atoi(argv[2]) : 1920;
    const int height = argc == 5 ? std::atoi(argv[3]) : 1080;
    const int seconds = argc == 5 ? std::atoi(argv[4]) : 2;
    // Even sizes because the 4:2:0 chroma planes are half the width and height.
    if (width < 16 || height < 16 || width % 2 || height % 2 || seconds < 1 || seconds > 60)
        Fail("bad size or length");
    av_log_set_level(AV_LOG_ERROR);
    AVFormatContext* out = nullptr;
    if (avformat_alloc_output_context2(&out, nullptr, "mp4", argv[1]) < 0)
        Fail("cannot make the output");
    AVStream* videoStream = avformat_new_stream(out, nullptr);
    AVStream* audioStream = avformat_new_stream(out, nullptr);
    AVCodecContext* video = OpenEncoder(AV_CODEC_ID_H264, out, videoStream, width, height);
    AVCodecContext* audio = OpenEncoder(AV_CODEC_ID_AAC, out, audioStream, 0, 0);
    if (avio_open(&out->pb, argv[1], AVIO_FLAG_WRITE) < 0 || avformat_write_header(out, nullptr) < 0)
        Fail("cannot write the header");

    AVFrame* picture = av_frame_alloc();
    picture->format = video->pix_fmt;
    picture->width = width;
    picture->height = height;
    av_frame_get_buffer(picture, 0);
    AVFrame* sound = av_frame_alloc();
    sound->format = audio->sample_fmt;
    sound->nb_samples = audio->frame_size;
    av_channel_layout_copy(&sound->ch_layout, &audio->ch_layout);
    av_frame_get_buffer(sound, 0);

    int64_t samples = 0;
    // Each picture is sent with its frame number as pts, which is already in the 1/30 time base.
    for (int f = 0; f < seconds * kFps; ++f) {
        av_frame_make_writable(picture);
        // Diagonal bands moving with time, chroma following the frame number.
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                picture->data[0][y * picture->linesize[0] + x] = static_cast<uint8_t>((x + y + 8 * f) & 0xff);
        for (int y = 0; y < height / 2; ++y)
            for (int x = 0; x < width / 2; ++x) {
                picture->data[1][y * picture->linesize[1] + x] = static_cast<uint8_t>(128 + 4 * f);
                picture->data[2][y * picture->linesize[2] + x] = static_cast<uint8_t>(64 + x % 128);
            }
        picture->pts = f;
        if (avcodec_send_frame(video, picture) < 0)
            Fail("cannot encode a picture");
        Drain(video, out, videoStream);
        // The sound of this frame's time.
        while (samples * kFps < int64_t(f + 1) * kSampleRate) {
            av_frame_make_writable(sound);
            auto* s = reinterpret_cast<float*>(sound->data[0]);
            for (int i = 0; i < sound->nb_samples; ++i)
                s[i] = 0.2f * std::sin(2.0 * M_PI * 440.0 * double(samples + i) / kSampleRate);
            sound->pts = samples;
            samples += sound->nb_samples;
            if (avcodec_send_frame(audio, sound) < 0)
                Fail("cannot encode sound");
            Drain(audio, out, audioStream);
        }
    }
    // A null frame flushes each encoder, so the last buffered packets are written before the
    // trailer.
    avcodec_send_frame(video, nullptr);
    Drain(video, out, videoStream);
    avcodec_send_frame(audio, nullptr);
    Drain(audio, out, audioStream);
    // The MP4 trailer writes the moov box after the media data, giving the ftyp, mdat, moov
    // layout.
    if (av_write_trailer(out) < 0)
        Fail("cannot finish the output");
    av_frame_free(&picture);
    av_frame_free(&sound);
    avcodec_free_context(&video);
    avcodec_free_context(&audio);
    avio_closep(&out->pb);
    avformat_free_context(out);
    return 0;
}
