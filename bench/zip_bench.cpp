// Reading speed of the zip library. Makes its data once (in the working
// folder), then prints, from one run, our figure, the peer's and the ratio:
// warm cache, one thread, best of 5.
#include "bench/smoke.h"
#include "bench/zip_data.h"
#include "platform/base/text.h"
#include "platform/system/process.h"
#include "zip/ZipArchive.h"
#include "zip/ZipMemFile.h"

#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// 64 MiB for a measured run and 1 MiB for a smoke run, as picked by bench::measured_or_smoke. The
// same pattern sets the round and entry counts below.
const size_t kDataSize = bench::measured_or_smoke<size_t>(64u << 20, 1u << 20);
const int kRounds = bench::measured_or_smoke(5, 1);
// Entries of the many-entry archive.
const int kEntries = bench::measured_or_smoke(10000, 100);

double best_seconds(const std::function<void()>& work) { return bench::best_seconds(kRounds, work); }

using bench::read_bytes;

struct Data {
    // Smoke and measured runs use separate folders, so small smoke data never stands in for the
    // full-size files.
    fs::path folder = fs::absolute(bench::smoke() ? "zip-bench-smoke" : "zip-bench-data");
    fs::path deflated = folder / "deflated.zip";
    fs::path stored = folder / "stored.zip";
    fs::path many = folder / "many.zip";
};

void make_data(const Data& d)
{
    // many.zip is made last, and only through a rename, so its presence means every earlier file
    // was finished.
    if (fs::exists(d.many))
        return;
    fs::create_directories(d.folder / "src");
    std::printf("making the data once in %s\n", d.folder.c_str());
    bench::write_zip_sources(d.folder / "src", kDataSize);
    const fs::path src = d.folder / "src";
    // -j: the entries are named without the folder.
    platform::run_program({ "zip", "-q", "-j", "-6", d.deflated.string(), (src / "binary.dat").string(),
        (src / "bitmaps.bmp").string() });
    platform::run_program({ "zip", "-q", "-j", "-0", d.stored.string(), (src / "binary.dat").string() });
    // Each entry i sits in one of 40 folders and holds a short text repeated 20 to 319 times. For
    // example, i = 41 gives skin01/Image00041.bmp with "entry 41 " repeated 61 times.
    const char* script = "import sys, zipfile\nz = zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED)\n"
                         "for i in range(int(sys.argv[2])):\n    z.writestr('skin%02d/Image%05d.bmp' % (i % 40, i), (b'entry %d ' % i) * (20 + i % 300))\n"
                         "z.close()\n";
    // Writing to .part first means a run killed mid-way leaves no many.zip, so the next run makes
    // the data again.
    platform::run_program({ "python3", "-c", script, d.many.string() + ".part", std::to_string(kEntries) });
    fs::rename(d.many.string() + ".part", d.many);
}

void report(const char* what, double ours, double peer, const char* peerName, const char* unit, bool higherIsBetter)
{
    // The ratio is above 1 whenever ours is better. For example, 200 MB/s against 100 MB/s gives
    // 2.00, and 3 ms against 6 ms gives 2.00 too.
    double ratio = higherIsBetter ? ours / peer : peer / ours;
    std::printf("%-44s ours %10.2f %-5s %-22s %10.2f %-5s ratio %.2f\n", what, ours, unit, peerName, peer, unit, ratio);
}

// The stored bytes of one entry, read through the library's own header.
std::string entry_bytes(const fs::path& archive, const wchar_t* name, uint32_t& size, uint32_t& crc)
{
    CZipArchive zip;
    zip.Open(platform::from_utf8(archive.string()), CZipArchive::zipOpenReadOnly);
    uint16_t index = zip.FindFile(name);
    zip.OpenFile(index);
    CZipFileHeader* header = zip[index];
    size = header->m_uUncomprSize;
    crc = header->m_uCrc32;
    // The entry's data starts after any bytes before the zip (counted as 0 when negative), then
    // the local header's offset, then that header's own length. This gives the zlib floor exactly
    // the compressed bytes the library inflates.
    uint64_t start = static_cast<uint64_t>(std::max<int64_t>(zip.GetStorage().m_uBytesBeforeZip, 0)) + header->m_uOffset +
                     header->GetLocalHeaderSize();
    // The header belongs to the archive: take what is needed before closing it.
    uint64_t stored = header->m_uComprSize;
    zip.CloseFile(nullptr, true);
    zip.Close();
    std::string all = read_bytes(archive);
    return all.substr(start, stored);
}

// zlib raw inflate and crc32 in memory: 128 KiB in, 64 KiB out.
double inflate_floor(const std::string& compressed, uint32_t size, const std::function<void(const char*, size_t)>& sink,
                     const std::function<void()>& prepare = nullptr, const std::function<void()>& finish = nullptr)
{
    // A single 64 KiB output buffer is reused for every inflate call.
    std::vector<char> out(65536);
    return best_seconds([&] {
        if (prepare)
            prepare();
        z_stream s {};
        // A negative window size selects raw deflate with no zlib header, which is how zip entries
        // store their data.
        inflateInit2(&s, -MAX_WBITS);
        uLong crc = 0;
        size_t in = 0;
        int result = Z_OK;
        while (result != Z_STREAM_END) {
            if (s.avail_in == 0) {
                // Input is handed over in 128 KiB slices, and a new slice is given only once zlib
                // has used up the last one.
                size_t n = std::min<size_t>(131072, compressed.size() - in);
                s.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(compressed.data() + in));
                s.avail_in = static_cast<uInt>(n);
                in += n;
            }
            s.next_out = reinterpret_cast<Bytef*>(out.data());
            s.avail_out = static_cast<uInt>(out.size());
            result = inflate(&s, Z_SYNC_FLUSH);
            size_t produced = out.size() - s.avail_out;
            // A CRC is kept over every output byte, matching the check an extractor makes, so the
            // floor does the same work.
            crc = crc32(crc, reinterpret_cast<Bytef*>(out.data()), static_cast<uInt>(produced));
            if (sink)
                sink(out.data(), produced);
            // Any error result ends the loop. The size check below then reports the short output.
            if (result != Z_OK && result != Z_STREAM_END)
                break;
        }
        inflateEnd(&s);
        if (finish)
            finish();
        if (s.total_out != size)
            std::printf("floor: size mismatch\n");
    });
}

long peak_kib()
{
    // VmHWM is the process's peak resident set in kB. atol skips the spaces after the colon and
    // stops at " kB". The function returns 0 when the line is absent.
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0)
            return std::atol(line.c_str() + 6);
    return 0;
}

// Writing 5 to clear_refs resets the kernel's peak resident figure, so the next VmHWM reflects
// only what follows.
void reset_peak() { std::ofstream("/proc/self/clear_refs") << "5"; }

std::map<std::string, double> python_figures(const Data& d)
{
    // The script prints one "key value" line per figure: bin, bmp and stored in MB/s, open in ms,
    // and small in microseconds per entry over every tenth entry.
    const char* script = R"(import sys, zipfile, time
deflated, stored, many = sys.argv[1:4]
size, entries, rounds = (int(a) for a in sys.argv[4:7])
def best(f):
    b = 1e30
    for _ in range(rounds):
        t = time.perf_counter(); f(); b = min(b, time.perf_counter() - t)
    return b
z = zipfile.ZipFile(deflated)
print('bin', size / best(lambda: z.read('binary.dat')) / 1e6)
print('bmp', size / best(lambda: z.read('bitmaps.bmp')) / 1e6)
s = zipfile.ZipFile(stored)
print('stored', size / best(lambda: s.read('binary.dat')) / 1e6)
print('open', best(lambda: zipfile.ZipFile(many)) * 1e3)
m = zipfile.ZipFile(many)
print('small', best(lambda: [m.read('skin%02d/Image%05d.bmp' % (i % 40, i)) for i in range(0, entries, 10)]) / (entries // 10) * 1e6)
)";
    std::string output;
    // When the peer is skipped, the output stays empty and the map too. Later lookups through
    // operator[] then give 0.
    if (bench::run_peer("python3"))
        platform::run_program({ "python3", "-c", script, d.deflated.string(), d.stored.string(), d.many.string(),
                                  std::to_string(kDataSize), std::to_string(kEntries), std::to_string(kRounds) },
            &output);
    std::map<std::string, double> figures;
    std::istringstream in(output);
    std::string key;
    double value;
    while (in >> key >> value)
        figures[key] = value;
    return figures;
}

double unzip_mbs(const fs::path& archive, const char* name)
{
    // Being static, the peer check runs once however many times this is called.
    static const bool run = bench::run_peer("unzip");
    if (!run)
        return 0;
    // The rate is bytes over seconds over 1e6. For example, 67,108,864 bytes in 0.5 s gives 134.2
    // MB/s.
    return kDataSize / best_seconds([&] { platform::run_program({ "unzip", "-p", archive.string(), name }); }) / 1e6;
}

} // namespace

int main()
{
    bench::announce_smoke("bench_zip");
    Data d;
    make_data(d);
    auto python = python_figures(d);
    // Decimal megabytes: 64 MiB is 67.11 MB, and 1 MiB is 1.05 MB.
    const double mb = kDataSize / 1e6;
    fs::path out = d.folder / "extracted.out";

    struct Entry {
        const wchar_t* name;
        const char* file;
        const char* label;
        const char* pythonKey;
    } entries[] = {{L"binary.dat", "binary.dat", "binary", "bin"}, {L"bitmaps.bmp", "bitmaps.bmp", "bitmaps", "bmp"}};

    for (const Entry& e : entries) {
        uint32_t size = 0, crc = 0;
        std::string compressed = entry_bytes(d.deflated, e.name, size, crc);
        double floor = mb / inflate_floor(compressed, size, nullptr);
        CZipArchive zip;
        zip.Open(platform::from_utf8(d.deflated.string()), CZipArchive::zipOpenReadOnly);
        uint16_t index = zip.FindFile(e.name);
        CZipMemFile memory;
        double ours = mb / best_seconds([&] {
            // Reset before every round gives each extraction a fresh buffer, so the cost of first
            // touching its pages stays in this figure.
            memory.Reset(1024);
            memory.SetLength(size);
            memory.SeekToBegin();
            zip.ExtractFile(index, memory, true);
        });
        std::string label = std::string("deflated ") + e.label + " into memory (MB/s)";
        report(label.c_str(), ours, floor, "zlib floor", "MB/s", true);
        // The same into a buffer already faulted in: what remains once the
        // kernel's zero-filling of fresh pages is out of the figure.
        double reused = mb / best_seconds([&] {
            // Without Reset, the buffer from the previous round is written again.
            memory.SetLength(size);
            memory.SeekToBegin();
            zip.ExtractFile(index, memory, true);
        });
        report((std::string("deflated ") + e.label + " into reused memory").c_str(), reused, floor, "zlib floor", "MB/s", true);
        report((std::string("deflated ") + e.label + " vs unzip -p").c_str(), ours, unzip_mbs(d.deflated, e.file), "unzip -p", "MB/s", true);
        report((std::string("deflated ") + e.label + " vs python read").c_str(), ours, python[e.pythonKey], "python", "MB/s", true);

        FILE* sinkFile = nullptr;
        double floorWrite = mb / inflate_floor(
                                     compressed, size, [&](const char* p, size_t n) { std::fwrite(p, 1, n, sinkFile); },
                                     [&] { sinkFile = std::fopen(out.c_str(), "wb"); }, [&] { std::fclose(sinkFile); });
        double oursFile = mb / best_seconds([&] { zip.ExtractFile(index, platform::from_utf8(out.string())); });
        report((std::string("deflated ") + e.label + " to a file (MB/s)").c_str(), oursFile, floorWrite, "floor + write", "MB/s", true);
        memory.Close();
        zip.Close();
    }

    {
        std::string all = read_bytes(d.stored);
        // The floor reads the whole one-entry archive, headers included, in 128 KiB blocks and
        // runs crc32 over each.
        double floor = mb / best_seconds([&] {
            std::ifstream in(d.stored, std::ios::binary);
            std::vector<char> buffer(131072);
            uLong crc = 0;
            // The last, partial block sets failbit but still has a gcount above 0, so it is
            // counted. The loop ends on the first read that returns nothing.
            while (in.read(buffer.data(), static_cast<std::streamsize>(buffer.size())) || in.gcount() > 0)
                crc = crc32(crc, reinterpret_cast<Bytef*>(buffer.data()), static_cast<uInt>(in.gcount()));
        });
        CZipArchive zip;
        zip.Open(platform::from_utf8(d.stored.string()), CZipArchive::zipOpenReadOnly);
        CZipMemFile memory;
        double ours = mb / best_seconds([&] {
            memory.Reset(1024);
            memory.SetLength(kDataSize);
            memory.SeekToBegin();
            // Index 0 is the only entry of stored.zip.
            zip.ExtractFile(0, memory, true);
        });
        report("stored into memory (MB/s)", ours, floor, "read + crc32", "MB/s", true);
        double reused = mb / best_seconds([&] {
            memory.SetLength(kDataSize);
            memory.SeekToBegin();
            zip.ExtractFile(0, memory, true);
        });
        report("stored into reused memory", reused, floor, "read + crc32", "MB/s", true);
        report("stored vs unzip -p", ours, unzip_mbs(d.stored, "binary.dat"), "unzip -p", "MB/s", true);
        report("stored vs python read", ours, python["stored"], "python", "MB/s", true);
        zip.Close();
    }

    {
        std::wstring many = platform::from_utf8(d.many.string());
        double open = best_seconds([&] {
            CZipArchive zip;
            zip.Open(many, CZipArchive::zipOpenReadOnly);
            zip.Close();
        }) * 1e3;
        report("open 10,000 entries (ms)", open, python["open"], "python ZipFile()", "ms", false);
        // The open time is subtracted, leaving what the first lookup adds to an open archive.
        double first = best_seconds([&] {
            CZipArchive zip;
            zip.Open(many, CZipArchive::zipOpenReadOnly);
            zip.FindFile(L"skin00\\image00000.bmp");
            zip.Close();
        }) * 1e3 - open;
        report("first FindFile (ms)", first, python["open"], "python ZipFile()", "ms", false);
        CZipArchive zip;
        zip.Open(many, CZipArchive::zipOpenReadOnly);
        std::vector<std::wstring> names;
        for (int i = 0; i < 1000; ++i) {
            // Odd i uses upper-case folder and extension with '/', and even i uses '\\'. The
            // number i*7 and folder (i*7)%40 match an entry built at 60, and i*7 reaches 6993. The
            // second name each round always names an absent entry, so 2000 names are searched.
            names.push_back(platform::format(i % 2 ? L"SKIN%02d/image%05d.BMP" : L"skin%02d\\Image%05d.bmp", (i * 7) % 40, i * 7));
            names.push_back(platform::format(L"skin%02d\\missing%05d.bmp", i % 40, i));
        }
        int found = 0;
        double finds = best_seconds([&] {
            for (const auto& name : names)
                found += zip.FindFile(name) != ZIP_FILE_INDEX_NOT_FOUND;
        }) / static_cast<double>(names.size()) * 1e6;
        std::printf("%-44s ours %10.3f us (target <= 2 us; %d hits)\n", "later finds, average", finds, found / kRounds);
        CZipMemFile memory;
        double small = best_seconds([&] {
            // Every tenth entry is looked up and extracted, for example 1000 of 10,000. The time
            // is then divided by that count.
            for (int i = 0; i < kEntries; i += 10) {
                uint16_t index = zip.FindFile(platform::format(L"skin%02d\\Image%05d.bmp", i % 40, i));
                memory.Reset(1024);
                // The buffer is sized to the entry's uncompressed size before each extraction.
                memory.SetLength(zip[index]->m_uUncomprSize);
                memory.SeekToBegin();
                zip.ExtractFile(index, memory, true);
            }
        }) / (kEntries / 10) * 1e6;
        report("small entry find + read (us)", small, python["small"], "python read", "us", false);
        zip.Close();
    }

    {
        CZipArchive zip;
        zip.Open(platform::from_utf8(d.deflated.string()), CZipArchive::zipOpenReadOnly);
        uint16_t index = zip.FindFile(L"binary.dat");
        // The peak is reset and read again before each extraction, so each difference is what that
        // extraction alone raised the peak by.
        reset_peak();
        long before = peak_kib();
        {
            CZipMemFile memory;
            memory.SetLength(zip[index]->m_uUncomprSize);
            memory.SeekToBegin();
            zip.ExtractFile(index, memory, true);
        }
        long intoMemory = peak_kib() - before;
        reset_peak();
        before = peak_kib();
        zip.ExtractFile(index, platform::from_utf8(out.string()));
        long toFile = peak_kib() - before;
        // 66560 KiB is 65 MiB, 1 MiB above a measured entry's size. The limits are printed for
        // reading and are not checked.
        std::printf("%-44s into memory %ld KiB (limit 66560), to a file %ld KiB (limit 1024)\n", "peak resident growth", intoMemory, toFile);
        zip.Close();
    }
    // Only the extracted file is removed. The data folder is kept so later runs skip making it.
    fs::remove(out);
    return 0;
}
