// Start-up cost of the resource package: ResStorage::Load on the generated
// package, against a floor that reads the same file and raw-inflates every
// entry into one reused buffer, and against `unzip -p` to /dev/null.
#include "bench/smoke.h"
#include "platform/base/text.h"
#include "platform/system/process.h"
#include "platform/system/resource_strings.h"
#include "recordings/CameraModel.h"
#include "skin/ResStorage.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>
#include <zlib.h>

namespace {

const int kRounds = bench::measured_or_smoke(15, 1); // the median of this many rounds

// Discards the loading messages, so that Load can be given a sink without printing anything.
struct NoSink final : LoadingTextSink {
    void SetLoadingText(const wchar_t*) override {}
};

// Times each round on the steady clock, sorts the times and returns the middle one; with 15 rounds
// that is index 7, and with one round it is that round.
template <typename Work> double median_ms(Work work)
{
    std::vector<double> rounds;
    for (int i = 0; i < kRounds; ++i) {
        const auto start = std::chrono::steady_clock::now();
        work();
        rounds.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    std::sort(rounds.begin(), rounds.end());
    return rounds[rounds.size() / 2];
}

// Reads `bytes` bytes as little-endian, starting from the highest byte; for example, 0x16 0x00
// read with 2 gives 22.
std::uint32_t le(const unsigned char* p, int bytes)
{
    std::uint32_t v = 0;
    for (int i = bytes - 1; i >= 0; --i)
        v = (v << 8) | p[i];
    return v;
}

// Reads the file and inflates every entry through its central directory; the
// number of bytes produced (0 on any inconsistency).
std::size_t inflate_everything(const char* path, std::vector<unsigned char>& out)
{
    std::ifstream in(path, std::ios::binary);
    const std::vector<unsigned char> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (file.size() < 22)
        return 0;
    // Takes the last 22 bytes as the end-of-central-directory record. Offset 10 holds the entry
    // count, and offset 16 holds where the central directory starts.
    const unsigned char* end = file.data() + file.size() - 22;
    std::size_t count = le(end + 10, 2), at = le(end + 16, 4), total = 0;
    z_stream z {};
    inflateInit2(&z, -MAX_WBITS);
    // Each central record is 46 bytes plus the name, extra and comment lengths at 28, 30 and 32.
    // The method is at 10, the packed size at 20, the size at 24 and the local header's offset at
    // 42.
    for (; count > 0 && at + 46 <= file.size(); --count) {
        const unsigned char* c = file.data() + at;
        const std::size_t method = le(c + 10, 2), packed = le(c + 20, 4), size = le(c + 24, 4), local = le(c + 42, 4);
        at += 46 + le(c + 28, 2) + le(c + 30, 2) + le(c + 32, 2);
        const unsigned char* l = file.data() + local;
        // The local header's own name and extra lengths, at 26 and 28, decide where the data
        // begins, because they may differ from the central record's.
        const unsigned char* data = l + 30 + le(l + 26, 2) + le(l + 28, 2);
        // The buffer only grows and is reused by every entry and every round.
        if (out.size() < size)
            out.resize(size);
        if (method == 0) {
            std::memcpy(out.data(), data, size);
        } else {
            // Method 0 is copied as stored. Anything else is raw deflate (the negative window bits
            // mean no zlib header), using one stream that is reset per entry.
            inflateReset(&z);
            z.next_in = const_cast<unsigned char*>(data);
            z.avail_in = static_cast<uInt>(packed);
            z.next_out = out.data();
            z.avail_out = static_cast<uInt>(out.size());
            inflate(&z, Z_FINISH);
        }
        // Counts the size the directory declares, not what inflate produced.
        total += size;
    }
    inflateEnd(&z);
    return total;
}

} // namespace

int main()
{
    bench::announce_smoke("bench_resource_package");
    g_hResStrings = LoadLibraryAsDataFile(ROVANA_STRING_LIBRARY);
    SetCameraModel(CAMERA_MODEL_WEXA);
    const std::wstring package = platform::from_utf8(ROVANA_RESOURCE_PACKAGE);
    NoSink sink;
    bool loaded = true;
    const double ours = median_ms([&] {
        ResStorage store;
        // Once any Load fails, `loaded` stays false and later rounds skip Load, timing only the
        // store's construction.
        loaded = loaded && store.Load(package.c_str(), &sink);
    });
    std::vector<unsigned char> buffer;
    std::size_t bytes = 0;
    const double floor = median_ms([&] { bytes = inflate_everything(ROVANA_RESOURCE_PACKAGE, buffer); });
    const bool unzip = bench::run_peer("unzip");
    const double peer
        = unzip ? median_ms([] { (void)platform::run_program({ "unzip", "-p", ROVANA_RESOURCE_PACKAGE }); }) : 0;
    if (!loaded) {
        std::fprintf(stderr, "bench_resource_package: the package did not load\n");
        return 1;
    }
    std::printf("ResStorage::Load: %.2f ms (median of %d)\n", ours, kRounds);
    std::printf("floor, read + raw inflate of every entry (%zu bytes): %.2f ms\n", bytes, floor);
    std::printf("unzip -p to /dev/null: %.2f ms\n", peer);
    std::printf("ratio to the floor: %.2f (target <= 1.5)\n", ours / floor);
    platform::close_string_library();
    return 0;
}
