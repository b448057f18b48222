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
// Video samples are found by their NAL units: length-prefixed, within the
// file, with a valid header, each sample starting a picture. Between two
// samples lies sound: AAC frames are found by decoding the run as one
// packet (each frame tells the bytes left when it began) and copied, PCM is
// split by its block size and encoded to IMA ADPCM. Video is sought only at
// sound frame boundaries, which keeps sound bytes that look like a NAL unit
// from being taken for a picture.
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/opt.h>
}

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

// A sound run longer than this is no run between two pictures: the search
// for the next picture gives up there (bytes).
constexpr size_t kMaxSoundRun = 1 << 20;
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

// What the reference clip says about the camera's streams.
struct Reference {
    CodecParameters video;
    AVRational videoTimeBase { 1, 30000 };
    int64_t frameDuration = 1000;
    bool hevc = false;
    int nalLengthSize = 4;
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
    // Reordered pictures cannot be timed from their order in the file.
    if (vs->codecpar->video_delay > 0)
        Fail("the reference uses B-frames, which cannot be recovered");
    avcodec_parameters_copy(ref.video.p, vs->codecpar);
    ref.hevc = vs->codecpar->codec_id == AV_CODEC_ID_HEVC;
    const uint8_t* extra = vs->codecpar->extradata;
    const int extraSize = vs->codecpar->extradata_size;
    if (!ref.hevc && extraSize >= 5 && extra[0] == 1)
        ref.nalLengthSize = (extra[4] & 3) + 1;
    else if (ref.hevc && extraSize >= 23 && extra[0] == 1)
        ref.nalLengthSize = (extra[21] & 3) + 1;
    else
        Fail("the reference's video has no length-prefixed parameter sets");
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

// The broken file, mapped read-only.
struct Mapped {
    const uint8_t* data = nullptr;
    size_t size = 0;
    explicit Mapped(const std::string& path)
    {
        int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
        struct stat st {};
        if (fd < 0 || fstat(fd, &st) != 0)
            Fail("cannot open the broken file " + path);
        size = size_t(st.st_size);
        if (size > 0) {
            void* map = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
            if (map == MAP_FAILED)
                Fail("cannot map the broken file");
            data = static_cast<const uint8_t*>(map);
        }
        close(fd);
    }
    ~Mapped()
    {
        if (data)
            munmap(const_cast<uint8_t*>(data), size);
    }
};

uint64_t ReadBE(const uint8_t* p, int bytes)
{
    uint64_t v = 0;
    for (int i = 0; i < bytes; ++i)
        v = (v << 8) | p[i];
    return v;
}

// The payload of the first top-level "mdat"; a size of 0 reaches to the end,
// 1 is a 64-bit size, a size past the end is cut there. Any "moov" is ignored.
std::pair<size_t, size_t> FindMdat(const Mapped& file)
{
    size_t pos = 0;
    while (pos + 8 <= file.size) {
        uint64_t size = ReadBE(file.data + pos, 4);
        size_t header = 8;
        if (size == 1) {
            if (pos + 16 > file.size)
                break;
            size = ReadBE(file.data + pos + 8, 8);
            header = 16;
        } else if (size == 0) {
            size = file.size - pos;
        }
        if (size < header)
            break;
        const size_t end = size > file.size - pos ? file.size : pos + size_t(size);
        if (std::memcmp(file.data + pos + 4, "mdat", 4) == 0)
            return { pos + header, end };
        pos = end;
    }
    Fail("the broken file holds no mdat box");
}

// Reads Exp-Golomb codes from a NAL unit's first bytes (emulation
// prevention is ignored: the codes read lie in the first bits).
struct BitReader {
    const uint8_t* p;
    size_t bits, pos = 0;
    int Bit() { return pos < bits ? (p[pos / 8] >> (7 - pos % 8)) & 1 : -1; }
    // -1 when the code does not fit.
    int64_t Ue()
    {
        int zeros = 0;
        for (int b = Bit(); b == 0; b = Bit()) {
            ++pos;
            if (++zeros > 31)
                return -1;
        }
        if (Bit() < 0)
            return -1;
        ++pos;
        int64_t value = 0;
        for (int i = 0; i < zeros; ++i) {
            int b = Bit();
            if (b < 0)
                return -1;
            value = (value << 1) | b;
            ++pos;
        }
        return (int64_t(1) << zeros) - 1 + value;
    }
};

enum class Nal { invalid, prefix, pictureStart, sliceContinued };

struct Unit {
    Nal kind;
    bool key;
    // The NAL type (with nal_ref_idc for H.264): a picture's slices share it.
    int type = -1;
    // H.264: the slice's first macroblock.
    int64_t firstMb = 0;
};

Unit ClassifyH264(const uint8_t* nal, size_t size)
{
    const int type = nal[0] & 0x1f, refIdc = (nal[0] >> 5) & 3;
    if (nal[0] & 0x80)
        return { Nal::invalid, false };
    switch (type) {
    case 1:
    case 5: {
        if (size < 2 || (type == 5 && refIdc == 0))
            return { Nal::invalid, false };
        BitReader bits { nal + 1, std::min<size_t>(size - 1, 8) * 8 };
        const int64_t firstMb = bits.Ue(), sliceType = bits.Ue(), ppsId = bits.Ue();
        if (firstMb < 0 || sliceType < 0 || sliceType > 9 || ppsId < 0 || ppsId > 255)
            return { Nal::invalid, false };
        return { firstMb == 0 ? Nal::pictureStart : Nal::sliceContinued, type == 5, nal[0] & 0x7f, firstMb };
    }
    case 6:
    case 9:
    case 12:
        return { Nal::prefix, false };
    case 7:
    case 8:
        return { refIdc ? Nal::prefix : Nal::invalid, false };
    default:
        return { Nal::invalid, false };
    }
}

Unit ClassifyHevc(const uint8_t* nal, size_t size)
{
    if (size < 3 || (nal[0] & 0x80))
        return { Nal::invalid, false };
    const int type = (nal[0] >> 1) & 0x3f, layer = ((nal[0] & 1) << 5) | (nal[1] >> 3), tid = nal[1] & 7;
    if (layer != 0 || tid == 0)
        return { Nal::invalid, false };
    if (type <= 9 || (type >= 16 && type <= 21))
        return { (nal[2] & 0x80) ? Nal::pictureStart : Nal::sliceContinued, type >= 16 && type <= 21, type };
    if ((type >= 32 && type <= 35) || type == 38 || type == 39 || type == 40)
        return { Nal::prefix, false };
    return { Nal::invalid, false };
}

struct Scanner {
    const Mapped& file;
    const Reference& ref;
    size_t end;
    size_t maxNal;
    // Macroblocks of an H.264 picture of the reference's size.
    int64_t mbCount;
    // The AAC decoder when the sound is AAC, else null.
    AVCodecContext* aac = nullptr;
    bool pcm = false;

    // Whether one AAC frame decodes cleanly at `pos`.
    bool AacFrameAt(size_t pos) const
    {
        const size_t size = std::min<size_t>(end - pos, kAacTailSearch);
        AVPacket* packet = av_packet_alloc();
        av_new_packet(packet, int(size));
        std::memcpy(packet->data, file.data + pos, size);
        avcodec_flush_buffers(aac);
        bool ok = false;
        if (avcodec_send_packet(aac, packet) >= 0) {
            AVFrame* frame = av_frame_alloc();
            ok = avcodec_receive_frame(aac, frame) >= 0 && frame->decode_error_flags == 0
                && frame->nb_samples == ref.audio.p->frame_size;
            av_frame_free(&frame);
        }
        av_packet_free(&packet);
        return ok;
    }

    // A sample is taken only when what follows it is plausible: the end, the
    // next picture, or sound. Sound bytes that pass for a NAL unit with a
    // length in bounds land in the middle of something else.
    size_t CheckedSampleAt(size_t pos, bool* key) const
    {
        const size_t sample = SampleAt(pos, key);
        if (!sample)
            return 0;
        const size_t next = pos + sample;
        if (next + size_t(ref.nalLengthSize) > end || pcm || SampleAt(next, nullptr) > 0 || (aac && AacFrameAt(next)))
            return sample;
        return 0;
    }

    // The length of the video sample starting at `pos` (0: none there) and
    // whether it holds a key picture. A sample is prefix units (parameter
    // sets, SEI) and one picture: its first slice, then its other slices.
    size_t SampleAt(size_t pos, bool* key) const
    {
        const int n = ref.nalLengthSize;
        size_t q = pos;
        bool started = false, isKey = false;
        Unit picture { Nal::invalid, false };
        while (q + size_t(n) <= end) {
            const uint64_t length = ReadBE(file.data + q, n);
            if (length == 0 || length > maxNal || length > end - q - size_t(n))
                break;
            const uint8_t* nal = file.data + q + n;
            const Unit unit = ref.hevc ? ClassifyHevc(nal, size_t(length)) : ClassifyH264(nal, size_t(length));
            if (unit.kind == Nal::invalid)
                break;
            if (started && (unit.kind == Nal::pictureStart || unit.kind == Nal::prefix))
                break;
            if (!started && unit.kind == Nal::sliceContinued)
                return 0;
            // Another slice of the same picture: of its first slice's type,
            // further down the picture, inside it. Sound bytes that pass
            // for a slice header rarely pass these too.
            if (unit.kind == Nal::sliceContinued
                && (unit.type != picture.type || (!ref.hevc && (unit.firstMb <= picture.firstMb || unit.firstMb >= mbCount))))
                break;
            if (unit.kind != Nal::prefix)
                picture = unit;
            started = started || unit.kind == Nal::pictureStart;
            isKey = isKey || unit.key;
            q += size_t(n) + size_t(length);
        }
        if (key)
            *key = isKey;
        return started ? q - pos : 0;
    }
};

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

// Walks the AAC frames from `pos` to the next video sample. The frames'
// starts and sizes go to `frames`; the position where the next sample
// begins (or the end) is returned.
size_t AacRun(const Scanner& scan, AVCodecContext* decoder, size_t pos, std::vector<std::pair<size_t, size_t>>& frames,
    std::vector<int>& frameSamples, bool& logged)
{
    frames.clear();
    frameSamples.clear();
    const size_t runEnd = std::min(scan.end, pos + kMaxSoundRun);
    const size_t size = runEnd - pos;
    AVPacket* packet = av_packet_alloc();
    av_new_packet(packet, int(size));
    std::memcpy(packet->data, scan.file.data + pos, size);
    avcodec_flush_buffers(decoder);
    std::vector<size_t> starts;
    std::vector<int> samples;
    if (avcodec_send_packet(decoder, packet) >= 0) {
        AVFrame* frame = av_frame_alloc();
        while (avcodec_receive_frame(decoder, frame) >= 0) {
            // The bytes left in the packet when this frame began.
            const size_t left = size_t(frame->pkt_size);
            if (left > size)
                break;
            const size_t start = pos + (size - left);
            if (!starts.empty() && start <= starts.back())
                break;
            starts.push_back(start);
            samples.push_back(frame->nb_samples);
            av_frame_unref(frame);
            if (starts.size() > 1 && !logged) {
                std::fprintf(stderr, "ffmpeg.exe: Multiple frames in a packet.\n");
                logged = true;
            }
            // A picture where this frame begins ends the run.
            if (starts.size() > 1 && scan.CheckedSampleAt(start, nullptr) > 0) {
                starts.pop_back();
                samples.pop_back();
                av_frame_free(&frame);
                av_packet_free(&packet);
                for (size_t i = 0; i < starts.size(); ++i)
                    frames.emplace_back(starts[i], (i + 1 < starts.size() ? starts[i + 1] : start) - starts[i]);
                frameSamples = samples;
                return start;
            }
        }
        av_frame_free(&frame);
    }
    av_packet_free(&packet);
    // The decoder stopped: the next picture lies within one frame of the last start.
    const size_t from = starts.empty() ? pos : starts.back() + 1;
    const size_t to = std::min(runEnd, from + kAacTailSearch);
    for (size_t q = from; q < to; ++q)
        if (scan.CheckedSampleAt(q, nullptr) > 0) {
            for (size_t i = 0; i < starts.size(); ++i)
                frames.emplace_back(starts[i], (i + 1 < starts.size() ? starts[i + 1] : q) - starts[i]);
            frameSamples = samples;
            return q;
        }
    // No picture follows: the recording ends in this run, and its last frame
    // may be cut: it goes, and the one before ends where it began.
    if (starts.size() >= 2) {
        const size_t cut = starts.back();
        starts.pop_back();
        samples.pop_back();
        for (size_t i = 0; i < starts.size(); ++i)
            frames.emplace_back(starts[i], (i + 1 < starts.size() ? starts[i + 1] : cut) - starts[i]);
        frameSamples = samples;
    }
    return scan.end;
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
    const Mapped file(args->broken);
    const auto [begin, end] = FindMdat(file);
    const int64_t mbCount = int64_t((ref.video.p->width + 15) / 16) * ((ref.video.p->height + 15) / 16);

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
    const Scanner scan { file, ref, end, std::max<size_t>(ref.largestSample * 16, 4 << 20), mbCount, probe, pcm };
    Output output(*args, ref, !args->aac);
    std::vector<std::pair<size_t, size_t>> frames;
    std::vector<int> frameSamples;
    bool logged = false;
    size_t pos = begin;
    while (pos < end) {
        bool key = false;
        if (const size_t sample = scan.CheckedSampleAt(pos, &key)) {
            output.Video(file.data + pos, sample, key);
            pos += sample;
            continue;
        }
        if (aac) {
            const size_t next = AacRun(scan, decoder, pos, frames, frameSamples, logged);
            for (size_t i = 0; i < frames.size(); ++i)
                output.AacFrame(file.data + frames[i].first, frames[i].second, frameSamples[i]);
            if (next <= pos)
                break;
            pos = next;
            continue;
        }
        // PCM or nothing: the next picture is sought at each sound block.
        size_t q = pos + pcmBlock;
        const size_t limit = std::min(end, pos + kMaxSoundRun);
        while (q < limit && scan.CheckedSampleAt(q, nullptr) == 0)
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
    std::fprintf(stderr, "ffmpeg.exe: %lld video samples recovered\n", static_cast<long long>(output.VideoCount()));
    return 0;
}
