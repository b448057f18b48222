// The recording signature check against its peers on the same input:
//  - DataDirStruct::VerifyRecord on the metadata bench's 720p clip with its
//    mdat grown to 1 GiB of written bytes, against md5sum of the same file
//    (warm: best of 5; cold: the file dropped from the page cache first);
//  - the eight RSA decryptions of a check, with a key whose d is above 2^31,
//    against python's pow(c, d, n) on the same eight words.
// The bench signs its file with the project's own RecMD5 and Rsa64. Its key
// lives in a private settings folder, never the user's.
// ROVANA_BENCH_SMOKE=1: a 16 MiB mdat, one repetition, missing peers skipped.
#include "bench/table.h"
#include "bench/timing.h"

#include "platform/system/process.h"
#include "platform/system/registry.h"
#include "platform/base/text.h"
#include "recordings/CameraModel.h"
#include "recordings/DataDirStruct.h"
#include "recordings/FourCC.h"
#include "recordings/Md5.h"
#include "recordings/MovieSimpleParser.h"
#include "recordings/RecordVerify.h"
#include "recordings/Rsa64.h"
#include "tests/recordings/support/Mp4Builder.h"
#include "tests/support/fixtures.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <functional>
#include <string>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;
using rovana::test::Mp4Builder;

namespace {

// n = 65521 * 65519 with e = 257, so d = 2154721313 is above 2^31.
const Rsa64 kKey(4292870399, 65521, 65519, 4292739360, 257, 2154721313);

bool Smoke()
{
    const char* v = std::getenv("ROVANA_BENCH_SMOKE");
    return v && *v && std::string(v) != "0";
}

double Seconds(const std::function<void()>& run)
{
    auto start = std::chrono::steady_clock::now();
    run();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double BestOf(int runs, const std::function<void()>& run)
{
    double best = 1e300;
    for (int i = 0; i < runs; ++i)
        best = std::min(best, Seconds(run));
    return best;
}

bool Have(const char* program) { return rovana::test::have_program(program); }

// The clip with its mdat grown to `mdatSize` bytes of written data, then moov
// and an unsigned "MD5J". Chunk offsets stay valid: nothing before moov moves.
fs::path GrownRecording(const fs::path& clip, uint64_t mdatSize)
{
    std::string bytes = rovana::test::read_file(clip);
    rovana::test::FoundBox mdatBox, moovBox;
    if (!rovana::test::FindMdatThenMoov(bytes, mdatBox, moovBox)) {
        std::fprintf(stderr, "unexpected clip layout\n");
        return {};
    }
    const size_t mdat = mdatBox.start, moov = moovBox.start;
    fs::path out = rovana::test::fixture_cache() / ("bench-integrity-" + std::to_string(mdatSize >> 20) + "mib.mp4");
    const std::string tail = bytes.substr(moov) + Mp4Builder::box("MD5J", std::string(40, '\0'));
    std::error_code ec;
    if (fs::file_size(out, ec) == mdat + mdatSize + tail.size())
        return out;
    std::string head = bytes.substr(0, moov);
    head.replace(mdat, 4, Mp4Builder::be32(uint32_t(mdatSize)));
    fs::path partial = out.string() + ".part";
    int fd = ::open(partial.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    bool ok = fd >= 0 && ::pwrite(fd, head.data(), head.size(), 0) == ssize_t(head.size());
    std::string filler(1 << 20, '\0');
    for (size_t i = 0; i < filler.size(); ++i)
        filler[i] = static_cast<char>((i * 2654435761u) >> 13);
    for (uint64_t at = head.size(); ok && at < mdat + mdatSize; at += filler.size()) {
        size_t n = size_t(std::min<uint64_t>(filler.size(), mdat + mdatSize - at));
        ok = ::pwrite(fd, filler.data(), n, off_t(at)) == ssize_t(n);
    }
    ok = ok && ::pwrite(fd, tail.data(), tail.size(), off_t(mdat + mdatSize)) == ssize_t(tail.size());
    if (fd >= 0)
        ok = ::close(fd) == 0 && ok;
    if (!ok || ::rename(partial.c_str(), out.c_str()) != 0) {
        std::fprintf(stderr, "cannot write %s\n", out.c_str());
        return {};
    }
    return out;
}

// Signs the file's "MD5J" with the bench key: the zero-state MD5 of bytes
// 36..A, 0..35 and A + 1..M - 1, each pair of digest bytes encrypted.
bool Sign(const fs::path& path)
{
    std::wstring wide = platform::from_utf8(path.string());
    MovieSimpleParser lookups;
    uint64_t a = static_cast<uint64_t>(lookups.GetBoxEndOffset(wide, FourCC("mdat")));
    uint64_t m = static_cast<uint64_t>(lookups.GetBoxOffset(wide, FourCC("MD5J")));
    int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0 || a < 36 || m <= a)
        return false;
    RecMD5Context context;
    RecMD5Init(&context);
    std::vector<char> buffer(1 << 20);
    auto hash = [&](uint64_t from, uint64_t to) { // [from, to)
        while (from < to) {
            size_t n = size_t(std::min<uint64_t>(buffer.size(), to - from));
            if (::pread(fd, buffer.data(), n, off_t(from)) != ssize_t(n))
                return false;
            RecMD5Update(&context, buffer.data(), n);
            from += n;
        }
        return true;
    };
    bool ok = hash(36, a + 1) && hash(0, 36) && hash(a + 1, m);
    RecMD5Final(&context);
    std::string words;
    for (int i = 0; i < 8; ++i) {
        uint32_t word = static_cast<uint32_t>(kKey.Encrypt(context.digest[2 * i] | context.digest[2 * i + 1] << 8));
        for (int b = 0; b < 4; ++b)
            words += static_cast<char>(word >> (8 * b));
    }
    ok = ok && ::pwrite(fd, words.data(), words.size(), off_t(m + 8)) == ssize_t(words.size());
    return ::close(fd) == 0 && ok;
}

// Seconds per eight pow(c, d, n) in python (timeit, best of several), NaN when it fails.
double PythonPow(const std::vector<uint32_t>& words, int repeats)
{
    if (!Have("python3"))
        return NAN;
    const char* script = "import sys, timeit\n"
                         "n, d = int(sys.argv[1]), int(sys.argv[2])\n"
                         "words = [int(w) for w in sys.argv[4:]]\n"
                         "number = int(sys.argv[3])\n"
                         "run = lambda: [pow(c, d, n) for c in words]\n"
                         "print(min(timeit.repeat(run, number=number, repeat=5)) / number)\n";
    std::vector<std::string> argv = { "python3", "-c", script, std::to_string(kKey.n()), std::to_string(kKey.d()),
        std::to_string(repeats) };
    for (uint32_t w : words)
        argv.push_back(std::to_string(w));
    std::string out;
    if (platform::run_program(argv, &out) != 0)
        return NAN;
    return std::strtod(out.c_str(), nullptr);
}

} // namespace

int main()
{
    const bool smoke = Smoke();
    // Private settings: the bench's key must never reach the user's own.
    std::string home = (fs::temp_directory_path() / "rovana-bench-XXXXXX").string();
    if (!mkdtemp(home.data()) || setenv("ROVANA_CONFIG_HOME", home.c_str(), 1) != 0) {
        std::fprintf(stderr, "no private settings folder\n");
        return 1;
    }
    SetCameraModel(CAMERA_MODEL_QUENDA);

    rovana::test::RecordingRecipe recipe;
    recipe.width = smoke ? 320 : 1280;
    recipe.height = smoke ? 180 : 720;
    recipe.fps = 30;
    recipe.seconds = smoke ? 1 : 60;
    recipe.numbered_frames = false;
    recipe.extra_args = { "-preset", "ultrafast" };
    std::printf("making the fixture (cached in %s)...\n", rovana::test::fixture_cache().c_str());
    fs::path clip = rovana::test::recording(recipe);
    const uint64_t mdatSize = smoke ? uint64_t(16) << 20 : uint64_t(1) << 30;
    fs::path file = clip.empty() ? fs::path() : GrownRecording(clip, mdatSize);
    if (file.empty() || !Sign(file))
        return 1;
    // The catalogue wants a camera's name for the file.
    fs::path folder = fs::path(home) / "card";
    fs::create_directories(folder);
    fs::path named = folder / "2020_01_01_12_00_00_F_norm.mp4";
    fs::create_symlink(file, named);
    if (!platform::write_registry_text(recordings::kVerifyKeyRegistryKey, recordings::kVerifyKeyModulusName,
            std::to_wstring(kKey.n()))
        || !platform::write_registry_text(recordings::kVerifyKeyRegistryKey, recordings::kVerifyKeyExponentName,
            std::to_wstring(kKey.d()))) {
        std::fprintf(stderr, "cannot store the bench key\n");
        return 1;
    }
    DataDirStruct catalogue;
    DataDirStruct::Key key;
    catalogue.ParseRecordingFile(platform::from_utf8(named.string()).c_str(), &key);

    const int runs = smoke ? 1 : 5;
    int result = catalogue.VerifyRecord(&key);
    std::printf("%s: %.0f MiB, VerifyRecord = %d\n", file.c_str(), double(fs::file_size(file)) / (1 << 20), result);
    if (result != 1) {
        std::fprintf(stderr, "the signed file does not verify\n");
        return 1;
    }
    bench::Table table;
    const bool md5sum = Have("md5sum");
    auto peer = [&] { platform::run_program({ "md5sum", file.string() }); };
    double ours = BestOf(runs, [&] { catalogue.VerifyRecord(&key); });
    double theirs = md5sum ? BestOf(runs, peer) : NAN;
    const double mib = double(fs::file_size(file)) / (1 << 20);
    table.add("VerifyRecord, warm, best of " + std::to_string(runs) + " (s)", ours, theirs, "ratio <= 1.2 (md5sum)");
    table.note(platform::format("warm: ours %.0f MiB/s, md5sum %.0f MiB/s", mib / ours, md5sum ? mib / theirs : NAN));
    std::vector<double> cold, coldPeer;
    for (int i = 0; i < runs; ++i) {
        bench::drop_from_cache(file);
        cold.push_back(Seconds([&] { catalogue.VerifyRecord(&key); }));
        if (md5sum) {
            bench::drop_from_cache(file);
            coldPeer.push_back(Seconds(peer));
        }
    }
    table.add("VerifyRecord, cold, best (s)", *std::min_element(cold.begin(), cold.end()),
        md5sum ? *std::min_element(coldPeer.begin(), coldPeer.end()) : NAN, "report");

    // The RSA step: the eight words of the signed file.
    std::vector<uint32_t> words;
    {
        uint8_t signature[32] = {};
        MovieSimpleParser().ReadMD5J(platform::from_utf8(file.string()), signature, 32);
        for (int i = 0; i < 8; ++i)
            words.push_back(uint32_t(signature[4 * i]) | uint32_t(signature[4 * i + 1]) << 8
                | uint32_t(signature[4 * i + 2]) << 16 | uint32_t(signature[4 * i + 3]) << 24);
    }
    const int repeats = smoke ? 10 : 20000;
    volatile int64_t sink = 0;
    double rsa = BestOf(5, [&] {
                     for (int r = 0; r < repeats; ++r)
                         for (uint32_t c : words)
                             sink = sink + kKey.Decrypt(c);
                 })
        / repeats;
    table.add("eight decryptions, d = 2154721313 (us)", rsa * 1e6, PythonPow(words, smoke ? 10 : 2000) * 1e6,
        "< 1000 us and ratio < 1 (python pow)");
    // The plain loop of d multiplications, timed over a slice and scaled.
    const int64_t slice = smoke ? 100000 : 20000000;
    volatile int64_t unknown = 1000003; // small enough that the plain products stay exact
    const int64_t n = unknown;          // not a constant the compiler could divide by cheaply
    double loop = Seconds([&] {
        int64_t r = 1;
        for (int64_t i = 0; i < slice; ++i)
            r = (r * 12345) % n;
        sink = sink + r;
    });
    table.add("eight decryptions by d plain products (s, scaled)", loop / double(slice) * double(kKey.d()) * 8, NAN,
        "the unmended routine");
    table.print();
    std::error_code ec;
    fs::remove_all(home, ec);
    return 0;
}
