// The AVI index rebuild against `ffmpeg -c copy` of the same recording: a
// camera-layout file of ~100 MB (3,000 HEVC frames of 1080p at 8 Mb/s, a
// sound chunk after each, a text chunk each second) without its index, as a
// power loss leaves it. Both write a new file beside it; the page cache is warm.
#include "bench/smoke.h"
#include "bench/table.h"
#include "bench/timing.h"
#include "platform/base/text.h"
#include "platform/system/files.h"
#include "platform/system/process.h"
#include "recordings/writers/AviWriter.h"
#include "tests/support/fixtures.h"
#include "tools/RepairAviFile.h"

#include <cstdio>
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
