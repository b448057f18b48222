// Writing speed of the zip library: adding at level 6 into a new archive,
// against Debian's zip on the same files and zlib's raw floor, and a tree of
// 10,000 small files through AddEntriesFromFolder against zip -r, and
// removing the first of 1,000 stored 128 KiB entries against zip -d, and
// replaying the widest journal a replay admits against copying its
// archive. Warm cache, one thread, best of 5; our figure, the peer's and
// the ratio from one run. Also the resident set an add grows by (measured
// in a child run of this program, whose peak is not raised by making the
// data).
#include "bench/smoke.h"
#include "bench/table.h"
#include "bench/zip_data.h"
#include "platform/base/text.h"
#include "platform/system/process.h"
#include "tests/support/zip_patch.h"
#include "zip/ZipArchive.h"
#include "zip/ZipFile.h"
#include "zip/ZipJournal.h"

#include <zlib.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

const size_t kDataSize = bench::measured_or_smoke<size_t>(64u << 20, 1u << 20);
const int kRounds = bench::measured_or_smoke(5, 1);
const int kTreeFiles = bench::measured_or_smoke(10000, 100);

double best_seconds(const std::function<void()>& work) { return bench::best_seconds(kRounds, work); }

using bench::read_bytes;

CZipString W(const fs::path& path) { return platform::from_utf8(path.string()); }

// zlib raw deflate 6 and crc32 in memory: 64 KiB in, 128 KiB out. Returns
// the compressed size through `size`.
double deflate_floor(const std::string& data, uint64_t& size)
{
    std::vector<unsigned char> out(131072);
    return best_seconds([&] {
        z_stream s {};
        deflateInit2(&s, 6, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
        uLong crc = 0;
        size_t at = 0;
        int result = Z_OK;
        while (result != Z_STREAM_END) {
            size_t n = std::min<size_t>(65536, data.size() - at);
            const auto* in = reinterpret_cast<const Bytef*>(data.data() + at);
            crc = crc32(crc, in, static_cast<uInt>(n));
            s.next_in = const_cast<Bytef*>(in);
            s.avail_in = static_cast<uInt>(n);
            at += n;
            int flush = at == data.size() ? Z_FINISH : Z_NO_FLUSH;
            do {
                s.next_out = out.data();
                s.avail_out = static_cast<uInt>(out.size());
                result = deflate(&s, flush);
            } while (s.avail_out == 0);
        }
        size = s.total_out;
        deflateEnd(&s);
    });
}

void add_one(const fs::path& archive, const fs::path& file)
{
    CZipArchive zip;
    zip.Open(W(archive), CZipArchive::zipCreate);
    zip.AddEntry(W(file), 6, false);
    zip.Close();
}

// The child run: the peak resident set before and after adding one file.
int probe_resident_growth(const char* archive, const char* file)
{
    CZipArchive zip;
    zip.Open(platform::from_utf8(archive), CZipArchive::zipCreate);
    rusage before {}, after {};
    getrusage(RUSAGE_SELF, &before);
    zip.AddEntry(platform::from_utf8(file), 6, false);
    zip.Close();
    getrusage(RUSAGE_SELF, &after);
    std::printf("%ld\n", after.ru_maxrss - before.ru_maxrss);
    return 0;
}

void make_tree(const fs::path& tree)
{
    if (fs::exists(tree / "done"))
        return;
    fs::remove_all(tree);
    uint32_t x = 12345;
    for (int i = 0; i < kTreeFiles; ++i) {
        fs::path file = tree / ("d" + std::to_string(i % 50)) / ("f" + std::to_string(i) + ".dat");
        fs::create_directories(file.parent_path());
        size_t size = 1024 + (i * 7919) % 7169;
        std::string bytes(size, '\0');
        for (size_t k = 0; k < size; ++k) {
            x = x * 1664525u + 1013904223u;
            bytes[k] = "abcdefgh ijklmn\n0123"[(x >> 24) % 20];
        }
        std::ofstream(file, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
    std::ofstream(tree / "done") << "";
}

const int kRemovalEntries = bench::measured_or_smoke(1000, 20);
constexpr size_t kRemovalEntrySize = 128 * 1024;

// An archive of kRemovalEntries stored entries of 128 KiB noise each.
void make_removal_archive(const fs::path& archive, const fs::path& folder)
{
    if (fs::exists(archive))
        return;
    std::string bytes(kRemovalEntrySize, '\0');
    uint32_t x = 777;
    for (char& c : bytes) {
        x = x * 1664525u + 1013904223u;
        c = static_cast<char>(x >> 24);
    }
    const fs::path entry = folder / "entry.bin";
    std::ofstream(entry, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    const fs::path partial = archive.string() + ".part";
    CZipArchive zip;
    zip.Open(W(partial), CZipArchive::zipCreate);
    for (int i = 0; i < kRemovalEntries; ++i)
        zip.AddEntry(W(entry), platform::from_utf8(platform::format("e%04d.bin", i)), 0);
    zip.Close();
    fs::rename(partial, archive);
}

// Best of the rounds of `work` on a fresh copy of the archive; the copy is
// made outside the timing.
double best_on_copy(const fs::path& archive, const fs::path& copy, const std::function<void()>& work)
{
    double best = INFINITY;
    for (int round = 0; round < kRounds; ++round) {
        fs::copy_file(archive, copy, fs::copy_options::overwrite_existing);
        auto start = Clock::now();
        work();
        best = std::min(best, std::chrono::duration<double>(Clock::now() - start).count());
    }
    fs::remove(copy);
    return best;
}

const size_t kReplayArchiveSize = bench::measured_or_smoke<size_t>(8u << 20, 256u << 10);

// The widest journal a replay's checks admit beside `archive`: one-byte
// records, one for each of its bytes (13 journal bytes to each), putting back
// the bytes of `other`.
void make_one_byte_journal(const fs::path& archive, const std::string& other)
{
    std::vector<std::pair<uint32_t, char>> records;
    records.reserve(other.size());
    for (size_t i = 0; i < other.size(); ++i)
        records.emplace_back(static_cast<uint32_t>(i), other[i]);
    rovana::test::write_one_byte_journal(archive, records);
}

// Noise of `size` bytes from `seed`.
std::string noise(size_t size, uint32_t seed)
{
    std::string bytes(size, '\0');
    for (char& c : bytes) {
        seed = seed * 1664525u + 1013904223u;
        c = static_cast<char>(seed >> 24);
    }
    return bytes;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 4 && std::strcmp(argv[1], "--probe") == 0)
        return probe_resident_growth(argv[2], argv[3]);
    bench::announce_smoke("bench_zip_write");
    const fs::path folder = fs::absolute(bench::smoke() ? "zip-bench-smoke" : "zip-bench-data");
    const fs::path src = folder / "src";
    bench::write_zip_sources(src, kDataSize);
    const fs::path ours = folder / "write-ours.zip";
    const fs::path peer = folder / "write-zip.zip";
    bench::Table table;
    const bool zipPeer = bench::run_peer("zip");

    for (const char* name : {"binary.dat", "bitmaps.bmp"}) {
        fs::path file = src / name;
        std::string data = read_bytes(file);
        uint64_t floorSize = 0;
        double floor = deflate_floor(data, floorSize);
        data.clear();
        data.shrink_to_fit();
        double oursTime = best_seconds([&] { add_one(ours, file); });
        table.add(std::string("add ") + name + " at 6, s (peer: zlib floor)", oursTime, floor, "ratio <= 1.1");
        if (zipPeer) {
            double zipTime = best_seconds([&] {
                fs::remove(peer);
                platform::run_program({"zip", "-q", "-j", "-6", peer.string(), file.string()});
            });
            table.add(std::string("add ") + name + " at 6, s (peer: zip -q -6)", oursTime, zipTime, "ratio <= 1.0");
        }
        table.note(std::string(name) + ": archive " + std::to_string(fs::file_size(ours)) + " bytes, raw deflate " +
                   std::to_string(floorSize) + (zipPeer ? ", zip's archive " + std::to_string(fs::file_size(peer)) : std::string()));
    }

    const fs::path tree = folder / "tree";
    make_tree(tree);
    double treeTime = best_seconds([&] {
        CZipArchive zip;
        zip.Open(W(ours), CZipArchive::zipCreate);
        zip.AddEntriesFromFolder(W(tree), nullptr, true, 6, true);
        zip.Close();
    });
    double zipTree = NAN;
    if (zipPeer)
        zipTree = best_seconds([&] {
            fs::remove(peer);
            platform::run_program({"zip", "-q", "-r", "-6", peer.string(), tree.string()});
        });
    table.add("tree of " + std::to_string(kTreeFiles) + " files, s (peer: zip -q -r -6)", treeTime, zipTree, "ratio <= 1.0");
    // What zlib alone needs for the same bytes as one stream: the part of the
    // tree's figure no per-entry work can remove.
    std::string treeBytes;
    for (const auto& entry : fs::recursive_directory_iterator(tree))
        if (entry.is_regular_file() && entry.path().filename() != "done")
            treeBytes += read_bytes(entry.path());
    uint64_t treeDeflated = 0;
    double treeFloor = deflate_floor(treeBytes, treeDeflated);
    table.add("tree of " + std::to_string(kTreeFiles) + " files, s (peer: zlib floor, one stream)", treeTime, treeFloor,
              "(context)");

    const fs::path removal = folder / "removal.zip";
    const fs::path copy = folder / "removal-copy.zip";
    make_removal_archive(removal, folder);
    double removeTime = best_on_copy(removal, copy, [&] {
        CZipArchive zip;
        zip.Open(W(copy), CZipArchive::zipOpen);
        zip.DeleteEntry(0);
        zip.Close();
    });
    // Our removal is on the disk when it returns (a power cut costs no
    // entry); zip -d leaves its new archive to the page cache. Its figure
    // with that archive synced is the one to meet, the bare one is context.
    double zipRemove = NAN, zipRemoveSynced = NAN;
    if (zipPeer) {
        zipRemove = best_on_copy(removal, copy, [&] { platform::run_program({"zip", "-q", "-d", copy.string(), "e0000.bin"}); });
        zipRemoveSynced = best_on_copy(removal, copy, [&] {
            platform::run_program({"zip", "-q", "-d", copy.string(), "e0000.bin"});
            const int fd = ::open(copy.c_str(), O_RDONLY | O_CLOEXEC);
            if (fd >= 0) {
                ::fdatasync(fd);
                ::close(fd);
            }
        });
    }
    const std::string removeRow = "remove the first of " + std::to_string(kRemovalEntries) + " stored 128 KiB entries, s";
    table.add(removeRow + " (peer: zip -d, its archive synced)", removeTime, zipRemoveSynced, "ratio <= 1.0");
    table.add(removeRow + " (peer: zip -d)", removeTime, zipRemove, "(context)");

    // Replaying the widest journal the checks admit, against copying the
    // archive (synced, as the replay's end is).
    const fs::path replayed = folder / "replay.zip";
    const fs::path replayedCopy = folder / "replay-copy.zip";
    const std::string replayStart = noise(kReplayArchiveSize, 31), replayOther = noise(kReplayArchiveSize, 32);
    double replayTime = INFINITY;
    for (int round = 0; round < kRounds; ++round) {
        std::ofstream(replayed, std::ios::binary | std::ios::trunc)
            .write(replayStart.data(), static_cast<std::streamsize>(replayStart.size()));
        make_one_byte_journal(replayed, replayOther);
        auto start = Clock::now();
        CZipFile file(W(replayed), CZipFile::modeReadWrite);
        CZipJournal::Replay(file, file.GetFilePath());
        file.Close();
        replayTime = std::min(replayTime, std::chrono::duration<double>(Clock::now() - start).count());
    }
    if (read_bytes(replayed) != replayOther)
        replayTime = NAN;
    double copyTime = best_seconds([&] {
        fs::copy_file(replayed, replayedCopy, fs::copy_options::overwrite_existing);
        const int fd = ::open(replayedCopy.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd >= 0) {
            ::fdatasync(fd);
            ::close(fd);
        }
    });
    fs::remove(replayed);
    fs::remove(replayedCopy);
    table.add("replay a journal of one-byte records over an archive of " + std::to_string(kReplayArchiveSize >> 10) +
                  " KiB, s (peer: copying the archive, synced)",
              replayTime, copyTime, "ratio <= 100");

    std::string growth;
    fs::path self = fs::read_symlink("/proc/self/exe");
    platform::run_program({self.string(), "--probe", ours.string(), (src / "binary.dat").string()}, &growth);
    table.add("resident growth adding binary.dat, KiB", std::atof(growth.c_str()), NAN, "< 1024");
    table.print();
    return 0;
}
