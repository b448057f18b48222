// The converter's pieces on their own: the slice-header checks of its sample
// scanner on H.264 units written bit by bit here, the AAC frame boundaries
// from the decoder's pkt_size, the trial decoding of samples in doubt, and
// the refusal of reordered references.
#include "tests/support/fixtures.h"
#include "tools/converter/AacFrames.h"
#include "tools/converter/SampleScanner.h"
#include "tools/converter/TrialDecoder.h"

extern "C" {
#include <libavformat/avformat.h>
}

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using converter::Sample;
using converter::SampleScanner;
using rovana::test::ffmpeg_fixture;
using rovana::test::read_file;

// Writes a NAL unit's payload bit by bit, with its emulation prevention.
class BitWriter {
public:
    // Appends the low `count` bits of value, most significant first: Bits(5, 3) appends 1, 0, 1.
    BitWriter& Bits(uint32_t value, int count)
    {
        for (int i = count - 1; i >= 0; --i)
            m_bits.push_back(((value >> i) & 1) != 0);
        return *this;
    }
    // Exp-Golomb code: `length` zero bits, then value + 1 in length + 1 bits. For value 3, value +
    // 1 = 4 has three bits, so length is 2 and the code is 00100.
    BitWriter& Ue(uint32_t value)
    {
        int length = 0;
        // Widened to 64 bits so value + 1 cannot wrap inside the test.
        while ((uint64_t(value) + 1) >> (length + 1))
            ++length;
        return Bits(0, length).Bits(value + 1, length + 1);
    }
    // The unit with its header byte, stop bit and some slice data after it.
    std::string Nal(uint8_t header, size_t dataBytes = 0) const
    {
        // A copy, so the same writer can build several units.
        std::vector<bool> bits = m_bits;
        // The stop bit, then zero padding up to a byte boundary.
        bits.push_back(true);
        while (bits.size() % 8)
            bits.push_back(false);
        std::string raw;
        for (size_t i = 0; i < bits.size(); i += 8) {
            uint8_t byte = 0;
            for (size_t j = 0; j < 8; ++j)
                byte = uint8_t((byte << 1) | (bits[i + j] ? 1 : 0));
            raw.push_back(char(byte));
        }
        raw.append(dataBytes, '\x5a');
        std::string nal(1, char(header));
        // Emulation prevention: after two zero bytes, a 03 goes before any byte up to 3, so 00 00
        // 01 becomes 00 00 03 01; the header byte is not part of this count.
        int zeros = 0;
        for (char c : raw) {
            if (zeros >= 2 && uint8_t(c) <= 3) {
                nal.push_back('\3');
                zeros = 0;
            }
            nal.push_back(c);
            zeros = c == 0 ? zeros + 1 : 0;
        }
        return nal;
    }

private:
    std::vector<bool> m_bits;
};

// Reads four bytes big-endian without bounds checks; the caller keeps pos + 4 within the string.
uint32_t ReadBE32(const std::string& bytes, size_t pos)
{
    uint32_t v = 0;
    for (size_t i = 0; i < 4; ++i)
        v = (v << 8) | uint8_t(bytes[pos + i]);
    return v;
}

std::string Prefixed(const std::string& nal)
{
    const uint32_t n = uint32_t(nal.size());
    // A four-byte big-endian length before the unit, as in MP4 samples: a 5-byte unit gets 00 00
    // 00 05.
    return std::string { char(n >> 24), char(n >> 16), char(n >> 8), char(n) } + nal;
}

// Baseline, 20 x 15 macroblocks, frame numbers of `log2MaxFrameNum` bits;
// picture order counts of `pocBits` bits in the slices, or none.
std::string Sps(uint32_t id, int log2MaxFrameNum = 4, int pocBits = 0)
{
    BitWriter bits;
    // Profile 66, constraint flags 0, level 30, the set's id, then log2_max_frame_num minus 4;
    // then POC type 0 with its LSB width minus 4, or POC type 2, which puts no count in the
    // slices.
    bits.Bits(66, 8).Bits(0, 8).Bits(30, 8).Ue(id).Ue(uint32_t(log2MaxFrameNum - 4));
    if (pocBits)
        bits.Ue(0).Ue(uint32_t(pocBits - 4));
    else
        bits.Ue(2);
    // One reference frame, no frame-number gaps, 20 x 15 macroblocks (sizes minus one), frame
    // pictures only, direct_8x8 set, no cropping and no VUI, in a unit with header 0x67.
    return bits.Ue(1).Bits(0, 1).Ue(19).Ue(14).Bits(1, 1).Bits(1, 1).Bits(0, 1).Bits(0, 1).Nal(0x67);
}

// PPS id, the SPS it names, two zero flags and zero extra slice groups, in a unit with header
// 0x68.
std::string Pps(uint32_t id, uint32_t spsId) { return BitWriter().Ue(id).Ue(spsId).Bits(0, 1).Bits(0, 1).Ue(0).Nal(0x68); }

// frameNumBits and pocBits must match the SPS that the PPS names, or the header is read with other
// field widths.
struct Slice {
    bool idr;
    uint32_t firstMb, sliceType, ppsId, frameNum;
    int frameNumBits = 4;
    int pocBits = 0;
    uint32_t poc = 0;
};

std::string SliceNal(const Slice& s)
{
    BitWriter bits;
    // first_mb_in_slice, slice_type, pps_id and frame_num; an IDR slice adds idr_pic_id 0, and a
    // pocBits of 0 writes no count.
    bits.Ue(s.firstMb).Ue(s.sliceType).Ue(s.ppsId).Bits(s.frameNum, s.frameNumBits);
    if (s.idr)
        bits.Ue(0);
    bits.Bits(s.poc, s.pocBits);
    // Header 0x65 for an IDR slice, 0x41 otherwise, with 40 filler bytes standing for slice data.
    return bits.Nal(s.idr ? 0x65 : 0x41, 40);
}

// Sets with id 0, given to each scanner before it reads the file: 4-bit frame numbers and no POC
// in the slices.
converter::ParameterSets ReferenceSets()
{
    converter::ParameterSets sets;
    const std::string sps = Sps(0), pps = Pps(0, 0);
    EXPECT_TRUE(sets.Add(false, reinterpret_cast<const uint8_t*>(sps.data()), sps.size()));
    EXPECT_TRUE(sets.Add(false, reinterpret_cast<const uint8_t*>(pps.data()), pps.size()));
    return sets;
}

TEST(ConverterScan, SliceHeadersMustFitTheParameterSetsAndContinue)
{
    // Slice type 7 means all slices are I, and 5 means all are P.
    const Slice idr { true, 0, 7, 0, 0 };
    const auto p = [](uint32_t frameNum, uint32_t ppsId = 0) { return Slice { false, 0, 5, ppsId, frameNum }; };
    // inBand has id 1 and 8-bit frame numbers; counted has id 2, 4-bit frame numbers and 8-bit
    // POCs.
    const std::string inBand = Prefixed(Sps(1, 8)) + Prefixed(Pps(1, 1));
    const std::string counted = Prefixed(Sps(2, 4, 8)) + Prefixed(Pps(2, 2));
    const auto q = [](uint32_t frameNum, uint32_t poc) { return Slice { false, 0, 5, 2, frameNum, 4, 8, poc }; };
    std::vector<std::string> wrapping = { Prefixed(SliceNal(idr)) };
    // Frame numbers 1 to 15, then 0 and 1: with 4 bits they wrap at 16, and every sample must
    // still be taken.
    for (uint32_t n = 1; n <= 17; ++n)
        wrapping.push_back(Prefixed(SliceNal(p(n % 16))));
    struct Row {
        const char* name;
        std::vector<std::string> samples; // each the bytes of one candidate
        std::vector<bool> taken;          // without a trial decoder
    };
    const Row rows[] = {
        { "an IDR picture and two that follow", { Prefixed(SliceNal(idr)), Prefixed(SliceNal(p(1))), Prefixed(SliceNal(p(2))) },
            { true, true, true } },
        { "an unknown picture parameter set", { Prefixed(SliceNal(idr)), Prefixed(SliceNal(p(1, 3))) }, { true, false } },
        { "an IDR picture of P slices", { Prefixed(SliceNal({ true, 0, 5, 0, 0 })) }, { false } },
        { "an IDR picture with a frame number", { Prefixed(SliceNal({ true, 0, 7, 0, 2 })) }, { false } },
        { "a slice type past 9", { Prefixed(SliceNal(idr)), Prefixed(SliceNal({ false, 0, 10, 0, 1 })) }, { true, false } },
        { "a picture starting mid-frame", { Prefixed(SliceNal({ false, 5, 5, 0, 1 })) }, { false } },
        { "a frame number skipped", { Prefixed(SliceNal(idr)), Prefixed(SliceNal(p(3))) }, { true, false } },
        { "the frame number wrapping", wrapping, std::vector<bool>(wrapping.size(), true) },
        // Without reordering the count goes up in steps of one size.
        { "picture order counts", { counted + Prefixed(SliceNal({ true, 0, 7, 2, 0, 4, 8, 0 })), Prefixed(SliceNal(q(1, 2))),
                                      Prefixed(SliceNal(q(2, 4))), Prefixed(SliceNal(q(3, 7))) },
            { true, true, true, false } },
        { "a picture order count going back", { counted + Prefixed(SliceNal({ true, 0, 7, 2, 0, 4, 8, 0 })), Prefixed(SliceNal(q(1, 250))) },
            { true, false } },
        // Sets in the file win: their frame numbers are 8 bits wide, and stay in force.
        { "in-band parameter sets", { Prefixed(SliceNal(idr)), inBand + Prefixed(SliceNal({ false, 0, 5, 1, 1, 8 })),
                                          Prefixed(SliceNal({ false, 0, 5, 1, 2, 8 })) },
            { true, true, true } },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // A byte of sound after each sample, so that each is judged on its own.
        std::string file;
        for (const std::string& sample : row.samples)
            file += sample + '\0';
        SampleScanner scan(false, 4, ReferenceSets(), reinterpret_cast<const uint8_t*>(file.data()), file.size(), 1 << 20);
        scan.soundAt = [](size_t) { return true; };
        size_t pos = 0;
        for (size_t i = 0; i < row.samples.size(); ++i) {
            SCOPED_TRACE(i);
            // Checked gives size 0 for a refused sample; only taken samples are passed to Accept,
            // so later ones are judged against the last one taken.
            const Sample sample = scan.Checked(pos);
            EXPECT_EQ(sample.size > 0, row.taken[i]);
            if (sample.size) {
                EXPECT_EQ(sample.size, row.samples[i].size());
                scan.Accept(pos, sample);
            }
            pos += row.samples[i].size() + 1;
        }
    }

    // Further slices of a picture: further down it, of its type and frame, inside it (300 macroblocks).
    const std::string first = Prefixed(SliceNal(idr));
    const struct {
        Slice next;
        bool joins;
    } slices[] = {
        { { true, 150, 7, 0, 0 }, true },
        { { true, 299, 2, 0, 0 }, true },
        { { true, 300, 7, 0, 0 }, false },
        { { true, 0, 7, 0, 0 }, false },
        { { false, 150, 5, 0, 0 }, false },
    };
    for (const auto& s : slices) {
        const std::string file = first + Prefixed(SliceNal(s.next));
        SampleScanner scan(false, 4, ReferenceSets(), reinterpret_cast<const uint8_t*>(file.data()), file.size(), 1 << 20);
        // The first sample covers the whole file when the second slice joins it, otherwise only
        // its own bytes.
        EXPECT_EQ(scan.At(0).size, s.joins ? file.size() : first.size()) << s.next.firstMb;
    }

    // A picture in doubt is taken when it decodes; the sets the file carried go to the decoder first.
    const std::vector<std::string> samples
        = { Prefixed(SliceNal(idr)), inBand + Prefixed(SliceNal({ false, 0, 5, 1, 1, 8 })), Prefixed(SliceNal({ false, 0, 5, 1, 9, 8 })) };
    std::string file;
    for (const std::string& sample : samples)
        file += sample;
    SampleScanner scan(false, 4, ReferenceSets(), reinterpret_cast<const uint8_t*>(file.data()), file.size(), 1 << 20);
    std::vector<std::string> decoded;
    scan.soundAt = [](size_t) { return true; };
    scan.decodes = [&](const std::string& sets, const uint8_t* sample, size_t size) {
        decoded.push_back(sets + std::string(reinterpret_cast<const char*>(sample), size));
        return true;
    };
    scan.Accept(0, scan.Checked(0));
    scan.Accept(samples[0].size(), scan.Checked(samples[0].size()));
    const size_t third = samples[0].size() + samples[1].size();
    // Frame 9 after frame 1 does not continue, so the picture is in doubt, and Checked decodes it
    // on trial; decodes returns true, so it is taken whole.
    EXPECT_FALSE(scan.At(third).continues);
    EXPECT_EQ(scan.Checked(third).size, samples[2].size());
    // Only the doubtful picture reached the decoder, preceded by the in-band sets from the second
    // sample, so those sets stayed in force.
    EXPECT_EQ(decoded, (std::vector<std::string> { inBand + samples[2] }));

    // The picture right after another, or after sound that cannot be checked
    // (PCM), must continue it.
    const struct {
        size_t soundBytes;
        uint32_t after;
        bool taken;
    } sounds[] = { { 0, 1, true }, { 0, 3, false }, { 1000, 1, true }, { 1000, 0, true }, { 1000, 2, false }, { 1000, 9, false } };
    for (const auto& row : sounds) {
        const std::string pcm = Prefixed(SliceNal(idr)) + std::string(row.soundBytes, '\x11') + Prefixed(SliceNal(p(row.after)));
        SampleScanner scan(false, 4, ReferenceSets(), reinterpret_cast<const uint8_t*>(pcm.data()), pcm.size(), 1 << 20);
        scan.soundBlock = 2;
        // Only the IDR picture at offset 0 is checked; whether it is taken depends on the picture
        // after it.
        EXPECT_EQ(scan.Checked(0).size > 0, row.taken) << row.soundBytes << " " << row.after;
    }
}

TEST(ConverterScan, BoxWalkFindsMdatAndCompositionOffsets)
{
    // A 16-byte ftyp box: size 0x10, type, brand isom and a zero minor version.
    const std::string ftyp("\0\0\0\x10" "ftypisom\0\0\0\0", 16);
    const struct {
        const char* name;
        std::string file;
        size_t begin, end; // 0, 0: none
    } rows[] = {
        { "sized", ftyp + std::string("\0\0\0\x0c" "mdatabcd", 12), 24, 28 },
        { "to the end", ftyp + std::string("\0\0\0\0mdatabcdefgh", 16), 24, 32 },
        { "past the end", ftyp + std::string("\0\0\1\0mdatabcd", 12), 24, 28 },
        { "64-bit", ftyp + std::string("\0\0\0\1mdat\0\0\0\0\0\0\0\x14" "abcd", 20), 32, 36 },
        { "64-bit cut", ftyp + std::string("\0\0\0\1mdat\0\0", 10), 0, 0 },
        { "a size below the header", std::string("\0\0\0\4mdat", 8), 0, 0 },
        { "none", ftyp, 0, 0 },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // FindMdat returns the begin and end offsets of mdat's payload. For "sized", 16 + 8 = 24
        // and 16 + 12 = 28. Size 0 reaches the file's end, and a size past the end is cut to it.
        // Size 1 reads a 64-bit size after the type, so the payload starts at 32. A cut 64-bit
        // field, or a size below the 8-byte header, finds nothing.
        const auto mdat = converter::FindMdat(reinterpret_cast<const uint8_t*>(row.file.data()), row.file.size());
        ASSERT_EQ(mdat.has_value(), row.end != 0);
        if (mdat) {
            EXPECT_EQ(*mdat, std::make_pair(row.begin, row.end));
        }
    }

    const struct {
        const char* name;
        std::vector<std::string> args;
        bool reordered;
    } clips[] = {
        { "without B-frames", { "-bf", "0" }, false },
        { "with B-frames", { "-bf", "2" }, true },
        { "with composition offsets only", { "-bf", "0", "-bsf:v", "setts=pts=PTS+1", "-video_track_timescale", "15360" }, true },
    };
    for (const auto& clip : clips) {
        SCOPED_TRACE(clip.name);
        // The third clip shifts PTS by 1 without B-frames, so composition offsets appear with no
        // reordering.
        std::vector<std::string> args = { "-f", "lavfi", "-i", "testsrc=size=160x120:rate=30:duration=1", "-c:v", "libx264" };
        args.insert(args.end(), clip.args.begin(), clip.args.end());
        // The last argument ("0", "2" or "15360") gives each clip its own fixture name.
        const fs::path file = ffmpeg_fixture(std::string("converter_ctts_") + clip.args.back() + ".mp4", args);
        ASSERT_FALSE(file.empty());
        const std::string bytes = read_file(file);
        EXPECT_EQ(converter::VideoHasCompositionOffsets(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()),
            clip.reordered);
    }
}

// The packets of one stream of a file and its codec parameters.
struct Track {
    // Allocated on construction and freed with the Track.
    AVCodecParameters* parameters = avcodec_parameters_alloc();
    std::vector<std::string> packets;
    ~Track() { avcodec_parameters_free(&parameters); }
};

void ReadTrack(const fs::path& file, AVMediaType type, Track& track)
{
    AVFormatContext* input = nullptr;
    ASSERT_GE(avformat_open_input(&input, file.c_str(), nullptr, nullptr), 0);
    ASSERT_GE(avformat_find_stream_info(input, nullptr), 0);
    const int stream = av_find_best_stream(input, type, -1, -1, nullptr, 0);
    ASSERT_GE(stream, 0);
    // Copied, so the parameters outlive the input closed below.
    avcodec_parameters_copy(track.parameters, input->streams[stream]->codecpar);
    AVPacket* packet = av_packet_alloc();
    while (av_read_frame(input, packet) >= 0) {
        if (packet->stream_index == stream)
            track.packets.emplace_back(reinterpret_cast<const char*>(packet->data), size_t(packet->size));
        av_packet_unref(packet);
    }
    av_packet_free(&packet);
    avformat_close_input(&input);
}

TEST(ConverterScan, AacFrameBoundariesComeFromTheDecoder)
{
    const fs::path file = ffmpeg_fixture("converter_aac.m4a",
        { "-f", "lavfi", "-i", "sine=frequency=440:duration=1", "-f", "lavfi", "-i", "anoisesrc=duration=1", "-filter_complex",
            "[0][1]amix", "-c:a", "aac", "-b:a", "96k" });
    ASSERT_FALSE(file.empty());
    Track track;
    ReadTrack(file, AVMEDIA_TYPE_AUDIO, track);
    ASSERT_GT(track.packets.size(), 20u);
    std::string run;
    std::vector<size_t> starts;
    for (const std::string& packet : track.packets) {
        // Each packet's offset in the concatenation is where AacFramesOf must find a frame.
        starts.push_back(run.size());
        run += packet;
    }
    const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_AAC);
    AVCodecContext* decoder = avcodec_alloc_context3(codec);
    ASSERT_GE(avcodec_parameters_to_context(decoder, track.parameters), 0);
    ASSERT_GE(avcodec_open2(decoder, codec, nullptr), 0);
    const auto* bytes = reinterpret_cast<const uint8_t*>(run.data());

    // Every frame's start, whatever its size (noise makes them differ).
    std::vector<size_t> found;
    for (const converter::AacFrame& frame : converter::AacFramesOf(decoder, bytes, run.size())) {
        found.push_back(frame.offset);
        EXPECT_EQ(frame.samples, 1024);
    }
    EXPECT_EQ(found, starts);

    // Stopped before the 10th frame: nine frames, the stop where the 10th begins.
    size_t stoppedAt = 0;
    // The callback stops the walk at the first offset where it returns true, and stoppedAt reports
    // that offset.
    const auto nine = converter::AacFramesOf(decoder, bytes, run.size(), [&](size_t offset) { return offset == starts[9]; }, &stoppedAt);
    EXPECT_EQ(nine.size(), 9u);
    EXPECT_EQ(stoppedAt, starts[9]);

    // Other bytes after the 12th frame: the frames before them are still found where they are.
    std::string mixed = run.substr(0, starts[12]) + std::string(4000, '\0') + run.substr(starts[12]);
    const auto before = converter::AacFramesOf(decoder, reinterpret_cast<const uint8_t*>(mixed.data()), mixed.size());
    ASSERT_GE(before.size(), 12u);
    for (size_t i = 0; i < 12; ++i)
        EXPECT_EQ(before[i].offset, starts[i]);
    avcodec_free_context(&decoder);
}

TEST(ConverterScan, TrialDecodingTellsPicturesFromSound)
{
    const fs::path video = ffmpeg_fixture("converter_trial.mp4",
        { "-f", "lavfi", "-i", "testsrc2=size=320x240:rate=30:duration=1", "-f", "lavfi", "-i", "sine=duration=1", "-c:v",
            "libx264", "-bf", "0", "-g", "30", "-c:a", "aac", "-shortest" });
    ASSERT_FALSE(video.empty());
    Track pictures, sound;
    ReadTrack(video, AVMEDIA_TYPE_VIDEO, pictures);
    ReadTrack(video, AVMEDIA_TYPE_AUDIO, sound);
    ASSERT_GE(pictures.packets.size(), 30u);
    av_log_set_level(AV_LOG_FATAL); // the damage below is meant
    converter::TrialDecoder trial(pictures.parameters);
    // Each picture decodes on its own, the key picture and those whose references it lacks.
    for (size_t i : { size_t(0), size_t(1), size_t(17), pictures.packets.size() - 1 }) {
        const std::string& sample = pictures.packets[i];
        EXPECT_TRUE(trial.Decodes({}, reinterpret_cast<const uint8_t*>(sample.data()), sample.size())) << i;
    }
    // A picture whose slice data after its header is sound does not (the units' lengths kept).
    std::string sounds;
    for (const std::string& frame : sound.packets)
        sounds += frame;
    for (size_t i : { size_t(0), size_t(5), size_t(20) }) {
        std::string sample = pictures.packets[i];
        size_t last = 0;
        // Walks the length-prefixed units; last ends as the offset of the final unit whose prefix
        // fits.
        for (size_t q = 0; q + 4 < sample.size(); q += 4 + size_t(ReadBE32(sample, q)))
            last = q;
        // Keeps that unit's prefix and 16 bytes of it, then fills the rest with AAC bytes so the
        // size and unit lengths stay the same.
        const size_t keep = last + 4 + 16;
        ASSERT_LT(keep, sample.size());
        sample = sample.substr(0, keep) + sounds.substr(0, sample.size() - keep);
        EXPECT_FALSE(trial.Decodes({}, reinterpret_cast<const uint8_t*>(sample.data()), sample.size())) << i;
    }
    // Four trials that pass, then three that fail.
    EXPECT_EQ(trial.Trials(), 7);
    EXPECT_EQ(trial.Passed(), 4);
}

} // namespace
