// "ffmpeg.exe": the converter the repair of family-A recordings runs. It
// recovers the video samples (and the sound between them) of an MP4/MOV file
// whose "moov" is missing, with the help of a reference clip of the same
// camera model, which gives the codec parameters the broken file lacks.
//
//   ffmpeg.exe -y -i REF -broken BROKEN -broken_aac aac -codec copy OUT
//   ffmpeg.exe -y -i REF -broken BROKEN -vcodec copy -acodec adpcm_ima_wav OUT
//
// Exactly these two forms (anything else: usage, exit 2). Exit 0 only when
// OUT holds at least one recovered video sample; any failure: a message on
// standard error and exit 1.
//
// Video samples are found by their NAL units (SampleScanner.h): length-
// prefixed, each sample one picture whose slice headers fit the parameter
// sets and continue the pictures before it; a sample in doubt is decoded on
// its own (TrialDecoder.h) and dropped when that fails. Between two samples
// lies sound: AAC frames are found by decoding the run as one packet
// (AacFrames.h) and copied, PCM is split by its block size and encoded to
// IMA ADPCM. Video is sought only at sound frame boundaries, which keeps
// sound bytes that look like a NAL unit from being taken for a picture.
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/opt.h>
}

#include "tools/converter/AacFrames.h"
#include "tools/converter/SampleScanner.h"
#include "tools/converter/TrialDecoder.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <optional>
#include <string>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// After the last AAC frame the decoder returned, the next picture may start
// within this many bytes (the longest AAC frame of 8 channels).
constexpr size_t kAacTailSearch = 6144;

struct Args {
    std::string reference, broken, output;
    bool aac = false;
};

std::optional<Args> ParseArgs(int argc, char** argv)
{
    if (argc != 11)
        return std::nullopt;
    const auto is = [&](int i, const char* text) { return std::strcmp(argv[i], text) == 0; };
    if (!is(1, "-y") || !is(2, "-i") || !is(4, "-broken"))
        return std::nullopt;
    Args args { argv[3], argv[5], argv[10], false };
    if (is(6, "-broken_aac") && is(7, "aac") && is(8, "-codec") && is(9, "copy"))
        args.aac = true;
    else if (!(is(6, "-vcodec") && is(7, "copy") && is(8, "-acodec") && is(9, "adpcm_ima_wav")))
        return std::nullopt;
    return args;
}

// An output begun but not finished, removed on failure: no half file looks like a repair.
std::string g_unfinishedOutput;

[[noreturn]] void Fail(const std::string& message)
{
    std::fprintf(stderr, "ffmpeg.exe: %s\n", message.c_str());
    if (!g_unfinishedOutput.empty())
        unlink(g_unfinishedOutput.c_str());
    std::exit(1);
}

struct CodecParameters {
    AVCodecParameters* p = avcodec_parameters_alloc();
    ~CodecParameters() { avcodec_parameters_free(&p); }
    CodecParameters() = default;
    CodecParameters(const CodecParameters&) = delete;
    CodecParameters& operator=(const CodecParameters&) = delete;
};

// A file mapped read-only.
struct Mapped {
    const uint8_t* data = nullptr;
    size_t size = 0;
    Mapped(const std::string& path, const char* what)
    {
        int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
        struct stat st {};
        if (fd < 0 || fstat(fd, &st) != 0)
            Fail(std::string("cannot open the ") + what + " " + path);
        size = size_t(st.st_size);
        if (size > 0) {
            void* map = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
            if (map == MAP_FAILED)
                Fail(std::string("cannot map the ") + what);
            data = static_cast<const uint8_t*>(map);
        }
        close(fd);
    }
    ~Mapped()
    {
        if (data)
            munmap(const_cast<uint8_t*>(data), size);
    }
    Mapped(const Mapped&) = delete;
    Mapped& operator=(const Mapped&) = delete;
};

// What the reference clip says about the camera's streams.
struct Reference {
    CodecParameters video;
    AVRational videoTimeBase { 1, 30000 };
    int64_t frameDuration = 1000;
    bool hevc = false;
    converter::DecoderConfiguration config;
    size_t largestSample = 0;
    bool hasAudio = false;
    bool audioFirst = false;
    CodecParameters audio;
};

void ReadReference(const std::string& path, Reference& ref)
{
    AVFormatContext* input = nullptr;
    if (avformat_open_input(&input, path.c_str(), nullptr, nullptr) < 0)
        Fail("cannot open the reference " + path);
    std::unique_ptr<AVFormatContext, void (*)(AVFormatContext*)> closer(input, [](AVFormatContext* c) { avformat_close_input(&c); });
    if (avformat_find_stream_info(input, nullptr) < 0)
        Fail("cannot read the reference's streams");
    int video = -1, audio = -1;
    for (unsigned i = 0; i < input->nb_streams; ++i) {
        const AVCodecParameters* par = input->streams[i]->codecpar;
        if (video < 0 && par->codec_type == AVMEDIA_TYPE_VIDEO)
            video = int(i);
        if (audio < 0 && par->codec_type == AVMEDIA_TYPE_AUDIO)
            audio = int(i);
    }
    if (video < 0)
        Fail("the reference holds no video");
    const AVStream* vs = input->streams[video];
    if (vs->codecpar->codec_id != AV_CODEC_ID_H264 && vs->codecpar->codec_id != AV_CODEC_ID_HEVC)
        Fail("the reference's video is neither H.264 nor HEVC");
    // Reordered pictures cannot be timed from their order in the file: the
    // decoder's delay or composition offsets in the index say so.
    const auto reordered = [&] {
        const Mapped bytes(path, "reference");
        return converter::VideoHasCompositionOffsets(bytes.data, bytes.size);
    };
    if (vs->codecpar->video_delay > 0 || reordered())
        Fail("the reference uses B-frames (reordered pictures, \"ctts\"), which cannot be recovered");
    avcodec_parameters_copy(ref.video.p, vs->codecpar);
    ref.hevc = vs->codecpar->codec_id == AV_CODEC_ID_HEVC;
    const auto config = converter::ParseDecoderConfiguration(ref.hevc, vs->codecpar->extradata, size_t(vs->codecpar->extradata_size));
    if (!config)
        Fail("the reference's video has no length-prefixed parameter sets");
    ref.config = *config;
    ref.videoTimeBase = vs->time_base;
    const AVRational rate = vs->avg_frame_rate.num > 0 ? vs->avg_frame_rate : vs->r_frame_rate;
    if (rate.num > 0 && rate.den > 0)
        ref.frameDuration = std::max<int64_t>(1, av_rescale_q(1, av_inv_q(rate), vs->time_base));
    if (audio >= 0) {
        const AVCodecID id = input->streams[audio]->codecpar->codec_id;
        if (id == AV_CODEC_ID_AAC || id == AV_CODEC_ID_PCM_S16LE || id == AV_CODEC_ID_PCM_S16BE) {
            ref.hasAudio = true;
            ref.audioFirst = audio < video;
            avcodec_parameters_copy(ref.audio.p, input->streams[audio]->codecpar);
        } else {
            std::fprintf(stderr, "ffmpeg.exe: the reference's sound (%s) is left out\n", avcodec_get_name(id));
        }
    }
    AVPacket* packet = av_packet_alloc();
    while (av_read_frame(input, packet) >= 0) {
        if (packet->stream_index == video)
            ref.largestSample = std::max(ref.largestSample, size_t(packet->size));
        av_packet_unref(packet);
    }
    av_packet_free(&packet);
}


// Muxes what was recovered in the reference's stream order.
class Output {
public:
    Output(const Args& args, const Reference& ref, bool adpcm)
        : m_ref(ref)
    {
        if (avformat_alloc_output_context2(&m_out, nullptr, "mov", args.output.c_str()) < 0 || !m_out)
            Fail("cannot make the output");
        const bool audioFirst = ref.hasAudio && ref.audioFirst;
        if (audioFirst)
            AddAudio(adpcm);
        m_video = avformat_new_stream(m_out, nullptr);
        avcodec_parameters_copy(m_video->codecpar, ref.video.p);
        m_video->codecpar->codec_tag = 0;
        m_video->time_base = ref.videoTimeBase;
        if (ref.hasAudio && !audioFirst)
            AddAudio(adpcm);
        if (avio_open(&m_out->pb, args.output.c_str(), AVIO_FLAG_WRITE) < 0)
            Fail("cannot write " + args.output);
        g_unfinishedOutput = args.output;
        if (avformat_write_header(m_out, nullptr) < 0)
            Fail("cannot write the output's header");
    }
    ~Output()
    {
        if (m_encoder)
            avcodec_free_context(&m_encoder);
        if (m_out) {
            if (m_out->pb)
                avio_closep(&m_out->pb);
            avformat_free_context(m_out);
        }
    }
    void Video(const uint8_t* data, size_t size, bool key)
    {
        AVPacket* packet = av_packet_alloc();
        av_new_packet(packet, int(size));
        std::memcpy(packet->data, data, size);
        packet->pts = packet->dts = m_videoCount * m_ref.frameDuration;
        packet->duration = m_ref.frameDuration;
        packet->flags = key ? AV_PKT_FLAG_KEY : 0;
        Write(packet, m_video, m_ref.videoTimeBase);
        ++m_videoCount;
    }
    // One AAC frame, copied.
    void AacFrame(const uint8_t* data, size_t size, int samples)
    {
        AVPacket* packet = av_packet_alloc();
        av_new_packet(packet, int(size));
        std::memcpy(packet->data, data, size);
        packet->pts = packet->dts = m_audioSamples;
        packet->duration = samples;
        packet->flags = AV_PKT_FLAG_KEY;
        Write(packet, m_audio, AVRational { 1, m_ref.audio.p->sample_rate });
        m_audioSamples += samples;
    }
    // 16-bit PCM, encoded to IMA ADPCM in the encoder's frames.
    void Pcm(const uint8_t* data, size_t size, bool bigEndian)
    {
        const int channels = m_ref.audio.p->ch_layout.nb_channels;
        const size_t samples = size / (2 * size_t(channels));
        for (size_t i = 0; i < samples; ++i)
            for (int c = 0; c < channels; ++c) {
                const uint8_t* s = data + (i * size_t(channels) + size_t(c)) * 2;
                m_pending[size_t(c)].push_back(int16_t(bigEndian ? (s[0] << 8) | s[1] : (s[1] << 8) | s[0]));
            }
        EncodePending(false);
    }
    int64_t VideoCount() const { return m_videoCount; }
    void Finish()
    {
        if (m_encoder)
            EncodePending(true);
        if (av_write_trailer(m_out) < 0 || avio_closep(&m_out->pb) < 0)
            Fail("cannot finish the output");
        g_unfinishedOutput.clear();
    }

private:
    void AddAudio(bool adpcm)
    {
        m_audio = avformat_new_stream(m_out, nullptr);
        const AVCodecParameters* par = m_ref.audio.p;
        if (par->codec_id == AV_CODEC_ID_AAC || !adpcm) {
            avcodec_parameters_copy(m_audio->codecpar, par);
            m_audio->codecpar->codec_tag = 0;
        } else {
            const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_ADPCM_IMA_WAV);
            m_encoder = codec ? avcodec_alloc_context3(codec) : nullptr;
            if (!m_encoder)
                Fail("no IMA ADPCM encoder");
            m_encoder->sample_rate = par->sample_rate;
            av_channel_layout_copy(&m_encoder->ch_layout, &par->ch_layout);
            m_encoder->sample_fmt = AV_SAMPLE_FMT_S16P;
            m_encoder->time_base = AVRational { 1, par->sample_rate };
            if (avcodec_open2(m_encoder, codec, nullptr) < 0)
                Fail("cannot open the IMA ADPCM encoder");
            avcodec_parameters_from_context(m_audio->codecpar, m_encoder);
            m_pending.resize(size_t(par->ch_layout.nb_channels));
        }
        m_audio->time_base = AVRational { 1, par->sample_rate };
    }
    void EncodePending(bool last)
    {
        const size_t frame = size_t(m_encoder->frame_size);
        while (!m_pending.empty() && (m_pending[0].size() >= frame || (last && !m_pending[0].empty()))) {
            AVFrame* f = av_frame_alloc();
            f->nb_samples = int(frame);
            f->format = m_encoder->sample_fmt;
            av_channel_layout_copy(&f->ch_layout, &m_encoder->ch_layout);
            av_frame_get_buffer(f, 0);
            const size_t take = std::min(frame, m_pending[0].size());
            for (size_t c = 0; c < m_pending.size(); ++c) {
                auto* out = reinterpret_cast<int16_t*>(f->data[c]);
                std::fill(out, out + frame, int16_t(0));
                std::copy(m_pending[c].begin(), m_pending[c].begin() + std::ptrdiff_t(take), out);
                m_pending[c].erase(m_pending[c].begin(), m_pending[c].begin() + std::ptrdiff_t(take));
            }
            f->pts = m_audioSamples;
            m_audioSamples += int64_t(frame);
            if (avcodec_send_frame(m_encoder, f) >= 0)
                Drain();
            av_frame_free(&f);
        }
        if (last && avcodec_send_frame(m_encoder, nullptr) >= 0)
            Drain();
    }
    void Drain()
    {
        AVPacket* packet = av_packet_alloc();
        while (avcodec_receive_packet(m_encoder, packet) >= 0) {
            AVPacket* copy = av_packet_clone(packet);
            Write(copy, m_audio, m_encoder->time_base);
            av_packet_unref(packet);
        }
        av_packet_free(&packet);
    }
    void Write(AVPacket* packet, AVStream* stream, AVRational from)
    {
        packet->stream_index = stream->index;
        av_packet_rescale_ts(packet, from, stream->time_base);
        if (av_interleaved_write_frame(m_out, packet) < 0)
            Fail("cannot write the output");
        av_packet_free(&packet);
    }

    const Reference& m_ref;
    AVFormatContext* m_out = nullptr;
    AVStream* m_video = nullptr;
    AVStream* m_audio = nullptr;
    AVCodecContext* m_encoder = nullptr;
    std::vector<std::vector<int16_t>> m_pending;
    int64_t m_videoCount = 0;
    int64_t m_audioSamples = 0;
};

// Whether one AAC frame decodes cleanly at `pos` (a picture may be followed by sound).
bool AacFrameAt(AVCodecContext* probe, const Reference& ref, const uint8_t* data, size_t end, size_t pos)
{
    const size_t size = std::min<size_t>(end - pos, kAacTailSearch);
    AVPacket* packet = av_packet_alloc();
    av_new_packet(packet, int(size));
    std::memcpy(packet->data, data + pos, size);
    avcodec_flush_buffers(probe);
    bool ok = false;
    if (avcodec_send_packet(probe, packet) >= 0) {
        AVFrame* frame = av_frame_alloc();
        ok = avcodec_receive_frame(probe, frame) >= 0 && frame->decode_error_flags == 0
            && frame->nb_samples == ref.audio.p->frame_size;
        av_frame_free(&frame);
    }
    av_packet_free(&packet);
    return ok;
}

// The AAC frames from `pos` to the next video sample, as (start, size,
// samples); returns where the next sample begins, or the end.
struct Frame {
    size_t start, size;
    int samples;
};
size_t AacRun(const converter::SampleScanner& scan, AVCodecContext* decoder, const uint8_t* data, size_t end, size_t pos,
    std::vector<Frame>& frames, bool& logged)
{
    frames.clear();
    const size_t runEnd = std::min(end, pos + converter::kMaxSoundRun);
    size_t stoppedAt = 0; // where a picture stopped the walk, from pos (0: none did)
    const std::vector<converter::AacFrame> found = converter::AacFramesOf(
        decoder, data + pos, runEnd - pos, [&](size_t offset) { return scan.Checked(pos + offset).size > 0; }, &stoppedAt);
    if (found.size() > 1 && !logged) {
        std::fprintf(stderr, "ffmpeg.exe: Multiple frames in a packet.\n");
        logged = true;
    }
    size_t next = end, keep = found.size(), lastEnd = pos;
    if (stoppedAt) {
        next = lastEnd = pos + stoppedAt;
    } else {
        // The decoder stopped: the next picture lies within one frame of the last start.
        const size_t from = found.empty() ? pos : pos + found.back().offset + 1;
        const size_t to = std::min(runEnd, from + kAacTailSearch);
        size_t q = from;
        while (q < to && scan.Checked(q).size == 0)
            ++q;
        if (q < to) {
            next = lastEnd = q;
        } else {
            // No picture follows: the recording ends in this run, and its last
            // frame may be cut: it goes, and the one before ends where it began.
            keep = found.size() >= 2 ? found.size() - 1 : 0;
            lastEnd = keep ? pos + found[keep].offset : pos;
        }
    }
    for (size_t i = 0; i < keep; ++i) {
        const size_t start = pos + found[i].offset;
        const size_t frameEnd = i + 1 < keep ? pos + found[i + 1].offset : lastEnd;
        frames.push_back({ start, frameEnd - start, found[i].samples });
    }
    return next;
}

} // namespace

int main(int argc, char** argv)
{
    const std::optional<Args> args = ParseArgs(argc, argv);
    if (!args) {
        std::fprintf(stderr,
            "usage: ffmpeg.exe -y -i REFERENCE -broken BROKEN -broken_aac aac -codec copy OUTPUT\n"
            "       ffmpeg.exe -y -i REFERENCE -broken BROKEN -vcodec copy -acodec adpcm_ima_wav OUTPUT\n");
        return 2;
    }
    // The AAC decoder runs into picture bytes at the end of every sound run: its complaints are expected.
    av_log_set_level(AV_LOG_FATAL);
    Reference ref;
    ReadReference(args->reference, ref);
    const Mapped file(args->broken, "broken file");
    const auto mdat = converter::FindMdat(file.data, file.size);
    if (!mdat)
        Fail("the broken file holds no mdat box");
    const auto [begin, end] = *mdat;

    const bool aac = ref.hasAudio && ref.audio.p->codec_id == AV_CODEC_ID_AAC;
    const bool pcm = ref.hasAudio && !aac;
    const bool pcmBigEndian = pcm && ref.audio.p->codec_id == AV_CODEC_ID_PCM_S16BE;
    const size_t pcmBlock = pcm ? size_t(2 * std::max(1, ref.audio.p->ch_layout.nb_channels)) : 1;
    // One decoder walks the sound runs, the other checks single frames meanwhile.
    const auto openAac = [&]() -> AVCodecContext* {
        if (!aac)
            return nullptr;
        const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_AAC);
        AVCodecContext* c = codec ? avcodec_alloc_context3(codec) : nullptr;
        if (!c || avcodec_parameters_to_context(c, ref.audio.p) < 0 || avcodec_open2(c, codec, nullptr) < 0)
            Fail("cannot open the AAC decoder");
        return c;
    };
    AVCodecContext* decoder = openAac();
    AVCodecContext* probe = openAac();
    converter::TrialDecoder trial(ref.video.p);
    converter::SampleScanner scan(ref.hevc, ref.config.nalLengthSize, ref.config.sets, file.data, end,
        std::max<size_t>(ref.largestSample * 16, 4 << 20));
    if (aac)
        scan.soundAt = [&](size_t pos) { return AacFrameAt(probe, ref, file.data, end, pos); };
    scan.soundBlock = pcmBlock;
    scan.decodes = [&](const std::string& sets, const uint8_t* sample, size_t size) { return trial.Decodes(sets, sample, size); };

    Output output(*args, ref, !args->aac);
    std::vector<Frame> frames;
    bool logged = false;
    size_t pos = begin;
    while (pos < end) {
        if (const converter::Sample sample = scan.Checked(pos); sample.size) {
            scan.Accept(pos, sample);
            output.Video(file.data + pos, sample.size, sample.key);
            pos += sample.size;
            continue;
        }
        if (aac) {
            const size_t next = AacRun(scan, decoder, file.data, end, pos, frames, logged);
            for (const Frame& frame : frames)
                output.AacFrame(file.data + frame.start, frame.size, frame.samples);
            if (next <= pos)
                break;
            pos = next;
            continue;
        }
        // PCM or nothing: the next picture is sought at each sound block.
        size_t q = pos + pcmBlock;
        const size_t limit = std::min(end, pos + converter::kMaxSoundRun);
        while (q < limit && scan.Checked(q).size == 0)
            q += pcmBlock;
        if (q >= limit) {
            // The end: a cut sound block is dropped.
            if (pcm)
                output.Pcm(file.data + pos, (limit - pos) / pcmBlock * pcmBlock, pcmBigEndian);
            if (limit == end)
                break;
        } else if (pcm) {
            output.Pcm(file.data + pos, q - pos, pcmBigEndian);
        }
        pos = q;
    }
    avcodec_free_context(&decoder);
    avcodec_free_context(&probe);
    if (output.VideoCount() == 0)
        Fail("no video sample was found");
    output.Finish();
    std::fprintf(stderr, "ffmpeg.exe: %lld video samples recovered (%d trial decodes, %d passed)\n",
        static_cast<long long>(output.VideoCount()), trial.Trials(), trial.Passed());
    return 0;
}
