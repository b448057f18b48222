// Metadata parsing against ffprobe on the same files:
//  - ParseMp4 (and the look-ups and audio probe) on a 60 s 720p30 clip whose
//    mdat is enlarged to 1 GiB by a hole, with ~19 KiB of vendor boxes after moov;
//  - ParseAvi on a writer-made file with 199,820 video and 180 text chunks.
//  - ParseMp4 and the integrity check's look-ups on that clip with a million
//    empty GPSR (or SENS) boxes after it, and with a thousand sparse ones of
//    14.7 MB (the most GPS text a recording holds), against reading the
//    metadata once (the file, or one box) and against ffprobe.
// Warm runs are medians; cold runs drop the file from the page cache first.
// The mdat is a hole unless "--real" is given, which writes its 1 GiB.
// Also prints the bytes read (rchar of /proc/self/io) per parse.
#include "bench/smoke.h"
#include "bench/timing.h"
#include "platform/base/text.h"
#include "recordings/FourCC.h"
#include "recordings/MovieSimpleParser.h"
#include "recordings/MovieSimpleParserLimits.h"
#include "recordings/writers/AviWriter.h"
#include "tests/recordings/support/Mp4Builder.h"
#include "tests/support/fixtures.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <string>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;
using rovana::test::Mp4Builder;

namespace {

const uint64_t kMdatSize = bench::measured_or_smoke<uint64_t>(uint64_t(1) << 30, uint64_t(1) << 20);
// Video chunks of the AVI, and its text chunks: one per 1,110 video chunks.
const int kAviFrames = bench::measured_or_smoke(199820, 2220);
const int kAviTexts = bench::measured_or_smoke(180, 2);
// Runs of each timing, of the cold ones, and of the peer's.
const int kRuns = bench::measured_or_smoke(50, 1);
const int kColdRuns = bench::measured_or_smoke(5, 1);
const int kPeerRuns = bench::measured_or_smoke(7, 1);

double seconds(const std::function<void()>& run)
{
    auto start = std::chrono::steady_clock::now();
    run();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double medianOf(int runs, const std::function<void()>& run)
{
    std::vector<double> times;
    for (int i = 0; i < runs; ++i)
        times.push_back(seconds(run));
    return bench::median(times);
}

unsigned long long readChars()
{
    std::ifstream io("/proc/self/io");
    std::string key;
    unsigned long long value = 0;
    while (io >> key >> value) {
        if (key == "rchar:")
            return value;
    }
    return 0;
}

std::vector<std::string> ffprobeFrames(const fs::path& path)
{
    static const bool run = bench::run_peer("ffprobe");
    if (!run)
        return {}; // run_program starts nothing
    return { "ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries", "stream=nb_frames", "-of", "csv=p=0",
        path.string() };
}

void report(const char* what, double ours, double peer)
{
    std::printf("%-34s ours %9.3f ms   ffprobe %9.3f ms   ratio %8.1fx\n", what, ours * 1e3, peer * 1e3, peer / ours);
}

// The clip with its mdat grown to 1 GiB (a hole after the data), then moov
// and the vendor boxes. Chunk offsets stay valid: nothing before moov moves.
fs::path bigMp4(const fs::path& clip, std::string& vendor, bool realBytes)
{
    std::vector<std::string> sentences;
    for (int i = 0; i < 60; ++i)
        sentences.push_back(platform::format("$GPRMC,1200%02d,A,3723.%04d,N,12158.3416,W,022.4,084.4,230394,003.1,W*6A",
            i, i * 7));
    std::vector<SensorSample> samples(600, SensorSample { 0.1f, -0.2f, 0.98f, {} });
    vendor = Mp4Builder::time() + Mp4Builder::gpsr(sentences) + Mp4Builder::sens(samples) + Mp4Builder::carn("12GA3456")
        + Mp4Builder::ency(std::string(64, 'e'));

    std::string bytes = rovana::test::read_file(clip);
    rovana::test::FoundBox mdatBox, moovBox;
    if (!rovana::test::FindMdatThenMoov(bytes, mdatBox, moovBox)) {
        std::fprintf(stderr, "unexpected clip layout\n");
        return {};
    }
    const size_t mdat = mdatBox.start;
    const size_t moov = moovBox.start;
    fs::path out = rovana::test::fixture_cache() / (bench::smoke() ? "bench-smoke.mp4" : "bench-1gib.mp4");
    int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    std::string head = bytes.substr(0, moov);
    head.replace(mdat, 4, Mp4Builder::be32(uint32_t(kMdatSize)));
    std::string tail = bytes.substr(moov) + vendor;
    bool ok = fd >= 0 && ::pwrite(fd, head.data(), head.size(), 0) == ssize_t(head.size());
    if (realBytes) {
        const std::string filler(1 << 20, '\x5A');
        for (uint64_t at = head.size(); ok && at < mdat + kMdatSize; at += filler.size()) {
            size_t n = size_t(std::min<uint64_t>(filler.size(), mdat + kMdatSize - at));
            ok = ::pwrite(fd, filler.data(), n, off_t(at)) == ssize_t(n);
        }
    }
    ok = ok && ::pwrite(fd, tail.data(), tail.size(), off_t(mdat + kMdatSize)) == ssize_t(tail.size());
    if (fd >= 0)
        ::close(fd);
    if (!ok) {
        std::fprintf(stderr, "cannot write %s\n", out.c_str());
        return {};
    }
    return out;
}

fs::path bigAvi()
{
    fs::path out = rovana::test::fixture_cache() / (bench::smoke() ? "bench-smoke.avi" : "bench-200k.avi");
    recordings::AviWriter writer(1280, 720, std::string(16, '\xAB'));
    const std::string sentence = "$GPRMC,123519,A,3723.2475,N,12158.3416,W,022.4,084.4,230394,003.1,W*6A";
    int text = 0;
    for (int i = 0; i < kAviFrames; ++i) {
        writer.addFrame();
        if (i % 1110 == 1109 && text < kAviTexts) {
            writer.addChunk("02tx", recordings::AviTextChunk(sentence, i, -i, 981));
            ++text;
        }
    }
    while (text++ < kAviTexts)
        writer.addChunk("02tx", recordings::AviTextChunk(sentence, 1, 2, 3));
    return writer.write(out) ? out : fs::path();
}

// Boxes of the many-boxes recordings: a million empty ones, or a thousand of
// the most GPS text a recording holds (a hole after each header).
const uint64_t kManyBoxes = bench::measured_or_smoke<uint64_t>(1000000, 1000);
const uint64_t kLargeBoxes = bench::measured_or_smoke<uint64_t>(1000, 10);
const uint64_t kLargeBoxSize = 8 + MaxFramesFor(0) * kMaxGpsEntryBytes;

// The clip with `boxes` boxes of the type appended, each `boxSize` bytes.
fs::path manyBoxesMp4(const fs::path& clip, const char* type, uint64_t boxes, uint64_t boxSize)
{
    fs::path out = rovana::test::fixture_cache()
        / platform::format("bench-%s-%llu-boxes.mp4", type, static_cast<unsigned long long>(boxes));
    const std::string bytes = rovana::test::read_file(clip);
    int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    bool ok = fd >= 0 && ::pwrite(fd, bytes.data(), bytes.size(), 0) == ssize_t(bytes.size());
    const std::string header = Mp4Builder::be32(uint32_t(boxSize)) + type;
    if (boxSize == 8) {
        std::string run;
        for (uint64_t i = 0; i < boxes; ++i)
            run += header;
        ok = ok && ::pwrite(fd, run.data(), run.size(), off_t(bytes.size())) == ssize_t(run.size());
    }
    // A large box is its header, then a hole.
    for (uint64_t i = 0; ok && boxSize > 8 && i < boxes; ++i)
        ok = ::pwrite(fd, header.data(), header.size(), off_t(bytes.size() + i * boxSize)) == ssize_t(header.size());
    ok = ok && ::ftruncate(fd, off_t(bytes.size() + boxes * boxSize)) == 0;
    if (fd >= 0)
        ::close(fd);
    if (!ok) {
        std::fprintf(stderr, "cannot write %s\n", out.c_str());
        return {};
    }
    return out;
}

// Seconds to read the first `bytes` bytes of the file start to end.
double readOnceSeconds(const fs::path& path, uint64_t bytes)
{
    return seconds([&] {
        std::ifstream in(path, std::ios::binary);
        std::vector<char> block(1 << 20);
        for (uint64_t done = 0; in && done < bytes; done += block.size())
            in.read(block.data(), std::streamsize(std::min<uint64_t>(block.size(), bytes - done)));
    });
}

double ffprobeSeconds(const fs::path& path, int runs)
{
    return medianOf(runs, [&] { rovana::test::run_program(ffprobeFrames(path)); });
}

// Medians of runs that each start with the file out of the page cache.
void reportCold(const char* what, const fs::path& path, const std::function<void()>& ours)
{
    std::vector<double> cold;
    std::vector<double> coldPeer;
    for (int i = 0; i < kColdRuns; ++i) {
        bench::drop_from_cache(path);
        cold.push_back(seconds(ours));
        bench::drop_from_cache(path);
        coldPeer.push_back(seconds([&] { rovana::test::run_program(ffprobeFrames(path)); }));
    }
    report(what, bench::median(cold), bench::median(coldPeer));
}

} // namespace

int main(int argc, char** argv)
{
    bench::announce_smoke("bench_metadata");
    bool realBytes = argc > 1 && std::string(argv[1]) == "--real";
    rovana::test::RecordingRecipe recipe;
    recipe.width = bench::measured_or_smoke(1280, 320);
    recipe.height = bench::measured_or_smoke(720, 180);
    recipe.fps = 30;
    recipe.seconds = bench::measured_or_smoke(60.0, 2.0);
    recipe.numbered_frames = false;
    recipe.extra_args = { "-preset", "ultrafast" };
    std::printf("making the fixtures (cached in %s)...\n", rovana::test::fixture_cache().c_str());
    fs::path clip = rovana::test::recording(recipe);
    std::string vendor;
    fs::path mp4 = clip.empty() ? fs::path() : bigMp4(clip, vendor, realBytes);
    fs::path avi = bigAvi();
    if (mp4.empty() || avi.empty())
        return 1;
    std::wstring mp4Wide = platform::from_utf8(mp4.string());
    std::wstring aviWide = platform::from_utf8(avi.string());

    // MP4, warm.
    int frames = 0;
    auto parseMp4 = [&] {
        MovieSimpleParser parser;
        parser.ParseMp4(mp4Wide);
        frames = parser.GetFrameCount();
    };
    parseMp4();
    unsigned long long before = readChars();
    parseMp4();
    unsigned long long mp4Read = readChars() - before;
    double ours = medianOf(kRuns, parseMp4);
    double peer = ffprobeSeconds(mp4, kPeerRuns);
    std::printf("MP4 %s: %d frames, %llu bytes read per parse (vendor payload %zu bytes)\n", mp4.c_str(), frames,
        mp4Read, vendor.size());
    report("ParseMp4 1 GiB, warm", ours, peer);

    MovieSimpleParser lookups;
    before = readChars();
    bool mp4a = MovieSimpleParser::HasMp4aAudio(mp4Wide);
    unsigned long long probeRead = readChars() - before;
    before = readChars();
    LONGLONG end = lookups.GetBoxEndOffset(mp4Wide, FourCC("mdat"));
    unsigned long long lookupRead = readChars() - before;
    std::printf("HasMp4aAudio %s, %llu bytes read; GetBoxEndOffset(mdat) %lld, %llu bytes read\n", mp4a ? "true" : "false",
        probeRead, static_cast<long long>(end), lookupRead);
    report("HasMp4aAudio 1 GiB, warm", medianOf(kRuns, [&] { MovieSimpleParser::HasMp4aAudio(mp4Wide); }), peer);

    reportCold("ParseMp4 1 GiB, cold", mp4, parseMp4);

    // AVI, warm.
    int aviFrames = 0;
    int records = 0;
    auto parseAvi = [&] {
        MovieSimpleParser parser;
        parser.ParseAvi(aviWide);
        aviFrames = parser.GetFrameCount();
        records = parser.GetGpsRecordCount();
    };
    parseAvi();
    before = readChars();
    parseAvi();
    unsigned long long aviRead = readChars() - before;
    std::printf("AVI %s: %d frames, %d text chunks, %llu bytes read per parse (index %d bytes + 400 x %d)\n",
        avi.c_str(), aviFrames, records, aviRead, (kAviFrames + kAviTexts) * 16, records);
    report("ParseAvi 200,000 entries, warm", medianOf(bench::measured_or_smoke(20, 1), parseAvi),
        ffprobeSeconds(avi, bench::measured_or_smoke(5, 1)));

    reportCold("ParseAvi 200,000 entries, cold", avi, parseAvi);

    // Many boxes, each replacing the one before.
    for (uint64_t boxSize : { uint64_t(8), kLargeBoxSize }) {
        for (const char* type : { "GPSR", "SENS" }) {
            const uint64_t boxes = boxSize == 8 ? kManyBoxes : kLargeBoxes;
            const fs::path many = manyBoxesMp4(clip, type, boxes, boxSize);
            if (many.empty())
                return 1;
            const std::wstring wide = platform::from_utf8(many.string());
            const uint64_t metadata = boxSize == 8 ? fs::file_size(many) : boxSize;
            const int runs = bench::measured_or_smoke(boxSize == 8 ? 10 : 3, 1);
            std::printf("%s: %llu %s boxes of %llu bytes after the clip; reading %llu bytes once: %.3f ms\n",
                many.c_str(), static_cast<unsigned long long>(boxes), type, static_cast<unsigned long long>(boxSize),
                static_cast<unsigned long long>(metadata), medianOf(runs, [&] { readOnceSeconds(many, metadata); }) * 1e3);
            const double peer = ffprobeSeconds(many, bench::measured_or_smoke(3, 1));
            const std::string what = platform::format("ParseMp4 %llu x %s", static_cast<unsigned long long>(boxes), type);
            report(what.c_str(), medianOf(runs, [&] {
                MovieSimpleParser parser;
                parser.ParseMp4(wide);
            }), peer);
            report("  integrity look-ups", medianOf(runs, [&] {
                MovieSimpleParser lookups;
                uint8_t digest[32];
                lookups.GetBoxEndOffset(wide, FourCC("mdat"));
                lookups.GetBoxOffset(wide, FourCC("MD5J"));
                lookups.ReadMD5J(wide, digest, sizeof digest);
            }), peer);
            fs::remove(many);
        }
    }
    return 0;
}
