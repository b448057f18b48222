// The AVI index rebuild against `ffmpeg -c copy` of the same recording: a
// camera-layout file of ~100 MB (3,000 HEVC frames of 1080p at 8 Mb/s, a
// sound chunk after each, a text chunk each second) without its index, as a
// power loss leaves it. Both write a new file beside it; the page cache is warm.
//
// Then the converter of the MP4/MOV repair on a 60 s 1080p30 12 Mb/s
// H.264+AAC recording (no B-frames) whose moov was cut off, against
// `ffmpeg -c copy` of the intact original, with what it recovered: pictures
// against the original's (byte for byte), false ones, seconds of sound.
#include "bench/smoke.h"
#include "bench/table.h"
#include "bench/timing.h"
#include "platform/base/text.h"
#include "platform/system/files.h"
#include "platform/system/process.h"
#include "recordings/writers/AviWriter.h"
#include "tests/support/fixtures.h"
#include "tools/RepairAviFile.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

const int kFrames = bench::measured_or_smoke(3000, 30);
const int kRuns = bench::measured_or_smoke(9, 1);

// Real HEVC (x265 cannot keep up with making 3,000 frames here, so two
// seconds are repeated): the peer parses what it copies.
fs::path makeRecording(const fs::path& folder)
{
    const bool small = bench::smoke();
    const auto hevc = rovana::test::ffmpeg_fixture(small ? "bench-repair-160x96.hevc" : "bench-repair-1080p.hevc",
        { "-f", "lavfi", "-i", small ? "testsrc2=size=160x96:rate=30" : "testsrc2=size=1920x1080:rate=30", "-t", "2",
            "-c:v", "libx265", "-preset", "ultrafast", "-b:v", "8M", "-x265-params",
            "keyint=30:min-keyint=30:bframes=0:open-gop=0:info=0:repeat-headers=1:log-level=error", "-f", "hevc" });
    if (hevc.empty())
        return {};
    const std::vector<std::string> frames = recordings::AviCameraFrames(rovana::test::read_file(hevc));
    if (frames.empty())
        return {};
    recordings::AviWriter writer(1920, 1080);
    writer.setCameraLayout();
    writer.writeIndex = false;
    for (int i = 0; i < kFrames; ++i) {
        writer.addFrame(frames[size_t(i) % frames.size()]);
        writer.addSound(std::string(1066, '\0'));
        if (i % 30 == 29)
            writer.addChunk("02tx", recordings::AviTextChunk("$GPRMC,120000.00,V,,,,,,,010124,,,N*7E", 0, 0, 1000));
    }
    fs::path path = folder / "2020_01_01_12_00_00_F_N.avi";
    return writer.write(path) ? path : fs::path();
}

// An MP4 as the camera writes it (ftyp, mdat, moov) and a reference of the
// same settings and other content.
fs::path makeMp4(bool reference)
{
    const bool small = bench::smoke();
    const std::string size = small ? "160x96" : "1920x1080";
    const std::string seconds = reference ? "1" : small ? "2" : "60";
    // Both 4:2:0, so that they share their parameter sets (testsrc alone would give 4:4:4).
    return rovana::test::ffmpeg_fixture("bench-repair-" + size + "-" + seconds + (reference ? "-ref" : "") + "-420.mp4",
        { "-f", "lavfi", "-i", std::string(reference ? "testsrc" : "testsrc2") + "=size=" + size + ":rate=30", "-f", "lavfi",
            "-i", "sine=frequency=440", "-t", seconds, "-c:v", "libx264", "-preset", "ultrafast", "-bf", "0", "-b:v", "12M",
            "-pix_fmt", "yuv420p", "-c:a", "aac" });
}

uint32_t be32(const std::string& b, size_t p)
{
    return (uint32_t(uint8_t(b[p])) << 24) | (uint32_t(uint8_t(b[p + 1])) << 16) | (uint32_t(uint8_t(b[p + 2])) << 8)
        | uint8_t(b[p + 3]);
}

// The recording without its moov (and 1,000 bytes before it), its mdat's size zeroed.
bool breakMp4(const fs::path& intact, const fs::path& broken)
{
    std::string bytes = rovana::test::read_file(intact);
    size_t mdat = 0, moov = 0;
    for (size_t pos = 0; pos + 8 <= bytes.size() && be32(bytes, pos) >= 8; pos += be32(bytes, pos)) {
        if (bytes.compare(pos + 4, 4, "mdat") == 0)
            mdat = pos;
        if (bytes.compare(pos + 4, 4, "moov") == 0)
            moov = pos;
    }
    if (!mdat || moov < mdat + 2000)
        return false;
    bytes.resize(moov - 1000);
    bytes.replace(mdat, 4, std::string(4, '\0'));
    rovana::test::write_file(broken, bytes);
    return true;
}

std::vector<std::string> packetHashes(const fs::path& file, const char* stream)
{
    std::string out;
    platform::run_program({ "ffmpeg", "-nostdin", "-v", "error", "-i", file.string(), "-map", std::string("0:") + stream,
                              "-c", "copy", "-f", "framemd5", "-" },
        &out);
    std::vector<std::string> hashes;
    size_t start = 0;
    for (size_t end; (end = out.find('\n', start)) != std::string::npos; start = end + 1) {
        const std::string line = out.substr(start, end - start);
        if (line.empty() || line[0] == '#')
            continue;
        size_t field = 0, pos = 0;
        for (; field < 5 && pos != std::string::npos; ++field)
            pos = line.find(',', pos + 1);
        if (pos != std::string::npos)
            hashes.push_back(line.substr(line.find_first_not_of(' ', pos + 1), 32));
    }
    return hashes;
}

double soundSeconds(const fs::path& file)
{
    std::string out;
    platform::run_program({ "ffprobe", "-v", "error", "-select_streams", "a", "-show_entries", "stream=duration", "-of",
                              "csv=p=0", file.string() },
        &out);
    return out.empty() ? NAN : std::atof(out.c_str());
}

void converterRows(bench::Table& table, const fs::path& folder, int& failures)
{
    const fs::path intact = makeMp4(false), reference = makeMp4(true);
    const fs::path broken = folder / "broken.mp4", ours = folder / "ours.mov", peer = folder / "peer.mp4";
    if (intact.empty() || reference.empty() || !breakMp4(intact, broken)) {
        ++failures;
        return;
    }
    const double megabytes = double(fs::file_size(broken)) / 1e6;
    platform::RunOptions quiet;
    quiet.search_path = false;
    quiet.output_file = (folder / "converter.log").string();
    const double oursMs = bench::median_ms(kRuns, [&] {
        failures += platform::run_program({ ROVANA_CONVERTER, "-y", "-i", reference.string(), "-broken", broken.string(),
                                              "-broken_aac", "aac", "-codec", "copy", ours.string() },
                        quiet)
                        .exit_code
            != 0;
    });
    double peerMs = NAN;
    if (bench::run_peer("ffmpeg"))
        peerMs = bench::median_ms(kRuns, [&] {
            failures += platform::run_program({ "ffmpeg", "-nostdin", "-v", "error", "-y", "-i", intact.string(), "-c",
                            "copy", peer.string() })
                != 0;
        });
    table.add("converter, " + std::to_string(int(megabytes)) + " MB without moov, ms (vs ffmpeg -c copy of the intact)",
        oursMs, peerMs, "ratio <= 2.0");
    const std::vector<std::string> wanted = packetHashes(intact, "v"), got = packetHashes(ours, "v");
    size_t same = 0;
    while (same < got.size() && same < wanted.size() && got[same] == wanted[same])
        ++same;
    table.add("pictures recovered (the intact original's)", double(same), double(wanted.size()), "all but the cut one");
    table.add("false pictures", double(got.size() - same), 0.0, "none");
    table.add("seconds of sound", soundSeconds(ours), soundSeconds(intact), "");
}

} // namespace

int main(int argc, char** argv)
{
    // --keep leaves the recording and both outputs for a look.
    const bool keep = argc > 1 && std::string(argv[1]) == "--keep";
    bench::announce_smoke("bench_repair");
    std::string folder = (fs::temp_directory_path() / "bench-repair-XXXXXX").string();
    if (!mkdtemp(folder.data()))
        return 1;
    fs::path recording = makeRecording(folder);
    if (recording.empty())
        return 1;
    const fs::path ours = fs::path(folder) / "ours.avi", peer = fs::path(folder) / "peer.avi";
    const double megabytes = double(fs::file_size(recording)) / 1e6;
    int failures = 0;
    double oursMs = bench::median_ms(kRuns, [&] {
        fs::remove(ours);
        failures += RepairAviFile(platform::from_utf8(recording.string()), platform::from_utf8(ours.string())) != 0;
    });
    double peerMs = NAN;
    if (bench::run_peer("ffmpeg"))
        peerMs = bench::median_ms(kRuns, [&] {
            fs::remove(peer);
            failures += platform::run_program({ "ffmpeg", "-nostdin", "-v", "error", "-y", "-i", recording.string(), "-c",
                            "copy", peer.string() })
                != 0;
        });
    bench::Table table;
    table.add("AVI index rebuild, " + std::to_string(int(megabytes)) + " MB, warm, ms (vs ffmpeg -c copy)", oursMs, peerMs,
        "ratio <= 1.0");
    table.add("throughput, MB/s", megabytes / oursMs * 1e3, megabytes / peerMs * 1e3, "");
    converterRows(table, folder, failures);
    table.note("median of " + std::to_string(kRuns) + " runs after one warm-up; both write a new file");
    if (failures)
        table.note(std::to_string(failures) + " runs failed");
    table.print();
    if (keep)
        std::printf("kept in %s\n", folder.c_str());
    else
        fs::remove_all(folder);
    return failures ? 1 : 0;
}
