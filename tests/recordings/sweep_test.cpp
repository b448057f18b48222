// Damaged-input sweep: every truncation, seeded random mutations and hostile
// size fields of an MP4 and an AVI fixture. Each parse must end quickly,
// keep its counts consistent with its blocks and allocate no more than the
// file can back. This program replaces the global allocator to count.
#include "recordings/AviIndex.h"
#include "platform/base/byte_reader.h"
#include "recordings/FourCC.h"
#include "recordings/MovieSimpleParser.h"
#include "recordings/MovieSimpleParserLimits.h"
#include "recordings/writers/AviWriter.h"
#include "tests/recordings/support/Mp4Builder.h"
#include "tests/support/fixtures.h"

#include "platform/base/text.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <functional>
#include <gtest/gtest.h>
#include <mutex>
#include <new>
#include <random>
#include <sys/mman.h>
#include <thread>
#include <unistd.h>

namespace {

// Bytes allocated by this thread while counting is on.
thread_local bool t_counting = false;
thread_local size_t t_allocated = 0;

void* countedAlloc(size_t size)
{
    if (t_counting)
        t_allocated += size;
    void* p = std::malloc(size ? size : 1);
    if (!p)
        throw std::bad_alloc();
    return p;
}

} // namespace

void* operator new(size_t size) { return countedAlloc(size); }
void* operator new[](size_t size) { return countedAlloc(size); }
void* operator new(size_t size, const std::nothrow_t&) noexcept
{
    try {
        return countedAlloc(size);
    } catch (...) {
        return nullptr;
    }
}
void* operator new[](size_t size, const std::nothrow_t& tag) noexcept { return operator new(size, tag); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }
void operator delete[](void* p, size_t) noexcept { std::free(p); }

namespace {

using B = rovana::test::Mp4Builder;
using rovana::test::TempDir;

// A parse must end well within this; a hang aborts the program instead.
constexpr double kMaxParseCpuSeconds = 0.1;
constexpr auto kHangLimit = std::chrono::seconds(10);
constexpr int kMutationsPerFixture = 2000;

double threadCpuSeconds()
{
    timespec ts {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

// Aborts the program, naming the case, when one parse runs for ever.
class Watchdog {
public:
    Watchdog()
        : m_thread([this] { run(); })
    {
    }
    ~Watchdog()
    {
        {
            std::lock_guard lock(m_mutex);
            m_stop = true;
        }
        m_wake.notify_all();
        m_thread.join();
    }
    void begin(const std::string& what)
    {
        std::lock_guard lock(m_mutex);
        m_what = what;
        m_started = std::chrono::steady_clock::now();
        m_busy = true;
    }
    void end()
    {
        std::lock_guard lock(m_mutex);
        m_busy = false;
    }

private:
    void run()
    {
        std::unique_lock lock(m_mutex);
        while (!m_stop) {
            m_wake.wait_for(lock, std::chrono::milliseconds(100));
            if (m_busy && std::chrono::steady_clock::now() - m_started > kHangLimit) {
                std::fprintf(stderr, "parse hangs: %s\n", m_what.c_str());
                std::abort();
            }
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::string m_what;
    std::chrono::steady_clock::time_point m_started;
    bool m_busy = false;
    bool m_stop = false;
    std::thread m_thread;
};

enum class Kind { Mp4, Avi };

// Runs every parser entry point on the file and checks the invariants.
size_t parseAndCheck(Kind kind, const std::filesystem::path& path, size_t fileSize, const std::string& what, Watchdog& dog)
{
    SCOPED_TRACE(what);
    std::wstring wide = platform::from_utf8(path.string());
    MovieSimpleParser parser;
    dog.begin(what);
    double cpu = threadCpuSeconds();
    t_allocated = 0;
    t_counting = true;
    if (kind == Kind::Mp4) {
        parser.ParseMp4(wide);
        uint8_t digest[32];
        parser.ReadMD5J(wide, digest, sizeof digest);
        parser.GetBoxEndOffset(wide, FourCC("mdat"));
        parser.GetBoxOffset(wide, FourCC("MD5J"));
        MovieSimpleParser::HasMp4aAudio(wide);
    } else {
        parser.ParseAvi(wide);
    }
    t_counting = false;
    cpu = threadCpuSeconds() - cpu;
    dog.end();

    EXPECT_LT(cpu, kMaxParseCpuSeconds);
    EXPECT_LE(t_allocated, 32 * fileSize + 64 * 1024) << "file of " << fileSize << " bytes";
    EXPECT_EQ(parser.GetSensorSampleCount(), parser.GetSensorLength() / 24);
    if (kind == Kind::Mp4) {
        EXPECT_LE(size_t(parser.GetGpsRecordCount()) * 8, size_t(parser.GetGpsTextLength()));
        EXPECT_LE(size_t(parser.GetGpsTextLength()), fileSize);
        EXPECT_LE(size_t(parser.GetSensorLength()), fileSize);
        EXPECT_LE(size_t(parser.GetEncyLength()), fileSize);
    } else if (AviIndexSlot()) {
        int n = parser.GetGpsRecordCount();
        EXPECT_EQ(parser.GetSensorLength(), 24 * n);
        EXPECT_EQ(parser.GetGpsTextLength(), 256 * n);
        EXPECT_LE(size_t(n), AviIndexSlot()->size());
    } else {
        EXPECT_EQ(parser.GetFrameCount(), 0);
    }
    return t_allocated;
}

std::string mp4Fixture()
{
    SensorSample a { 0.5f, -1.0f, 0.981f, {} };
    std::string vendor = B::time() + B::gpsr({ "$GPRMC,123519,A,3723.2475,N,12158.3416,W,022.4,084.4,230394,,,A*6A",
                                         "$GPRMC,123520,V,,,,,,,230394,,,N*53" })
        + B::sens({ a, a, a }) + B::carn("12GA3456") + B::ency("secret-payload");
    std::string moov = B::container("moov",
        { B::box("mvhd", std::string(100, '\0')), B::track("vide", "avc1", 48), B::track("soun", "mp4a", 75),
            B::container("udta", { vendor }) });
    return B::box("ftyp", "isom" + B::be32(512) + "isomiso2") + B::box("mdat", std::string(64, '\x11')) + moov
        + B::largeBox("free", "x") + vendor + B::md5j({ 1, 2, 3, 4, 5, 6, 7, 8 });
}

std::string aviFixture()
{
    recordings::AviWriter writer;
    for (int i = 1; i <= 12; ++i) {
        writer.addFrame();
        if (i % 4 == 0)
            writer.addChunk("02tx", recordings::AviTextChunk("$GPRMC,1,A,3723.2475,N,12158.3416,W,1,2", i, -i, 981,
                                        i == 8));
    }
    writer.addChunk("01dc", "rear");
    return writer.bytes();
}

class Sweep : public ::testing::TestWithParam<Kind> {
protected:
    std::string fixture() const { return GetParam() == Kind::Mp4 ? mp4Fixture() : aviFixture(); }
    std::filesystem::path path() const { return m_tmp / (GetParam() == Kind::Mp4 ? "sweep.mp4" : "sweep.avi"); }
    size_t check(const std::string& bytes, const std::string& what)
    {
        rovana::test::write_file(path(), bytes);
        return parseAndCheck(GetParam(), path(), bytes.size(), what, m_dog);
    }
    TempDir m_tmp;
    Watchdog m_dog;
};

TEST_P(Sweep, EveryTruncation)
{
    std::string bytes = fixture();
    // The whole file fills every block: the counter must see that.
    EXPECT_GT(check(bytes, "whole file"), 24 * 3u);
    for (size_t length = 0; length <= bytes.size(); ++length) {
        check(bytes.substr(0, length), "truncated to " + std::to_string(length));
        if (HasFailure())
            return;
    }
}

TEST_P(Sweep, SeededMutations)
{
    const std::string intact = fixture();
    unsigned seed = std::random_device {}();
    if (const char* fixed = std::getenv("ROVANA_SWEEP_SEED"))
        seed = unsigned(std::strtoul(fixed, nullptr, 10));
    SCOPED_TRACE("seed " + std::to_string(seed) + " (set ROVANA_SWEEP_SEED to repeat)");
    std::mt19937 random(seed);
    const uint32_t interesting[] = { 0, 1, 7, 8, 9, 15, 16, 0x7FFFFFFF, 0x80000000, 0xFFFFFFF8, 0xFFFFFFFF };
    for (int round = 0; round < kMutationsPerFixture; ++round) {
        std::string bytes = intact;
        int edits = 1 + int(random() % 4);
        for (int e = 0; e < edits; ++e) {
            size_t at = random() % bytes.size();
            if (random() % 2 && at + 4 <= bytes.size()) {
                uint32_t v = interesting[random() % std::size(interesting)];
                bool little = random() % 2;
                for (int i = 0; i < 4; ++i)
                    bytes[at + i] = char(little ? v >> (8 * i) : v >> (24 - 8 * i));
            } else {
                bytes[at] = char(random());
            }
        }
        if (random() % 4 == 0)
            bytes.resize(random() % bytes.size());
        check(bytes, "mutation round " + std::to_string(round));
        if (HasFailure())
            return;
    }
}

// Every 32-bit field near a four-letter code (box and chunk sizes, index
// flags, offsets and sizes) set to hostile values, in the file's byte order.
TEST_P(Sweep, HostileSizeFields)
{
    const std::string intact = fixture();
    const uint32_t hostile[] = { 0, 1, 7, 8, 15, 16, 0x7FFFFFFF, 0x80000000, 0xFFFFFFF0, 0xFFFFFFF8, 0xFFFFFFFF };
    auto isCode = [](const std::string& b, size_t at) {
        for (size_t i = at; i < at + 4; ++i)
            if (!((b[i] >= 'a' && b[i] <= 'z') || (b[i] >= 'A' && b[i] <= 'Z') || (b[i] >= '0' && b[i] <= '9')))
                return false;
        return true;
    };
    int fields = 0;
    for (size_t at = 0; at + 8 <= intact.size(); ++at) {
        bool sizeField = isCode(intact, at + 4);
        bool chunkField = at >= 8 && (isCode(intact, at - 4) || isCode(intact, at - 8));
        if (!sizeField && !(GetParam() == Kind::Avi && chunkField))
            continue;
        ++fields;
        for (uint32_t v : hostile) {
            bool little = GetParam() == Kind::Avi;
            std::string bytes = intact;
            for (int i = 0; i < 4; ++i)
                bytes[at + i] = char(little ? v >> (8 * i) : v >> (24 - 8 * i));
            check(bytes, "field at " + std::to_string(at) + " = " + std::to_string(v));
            if (HasFailure())
                return;
        }
    }
    EXPECT_GT(fields, 10);
}

// Whatever sizes and counts a recording declares, and even when the file
// really holds that many bytes, opening it costs a few tens of MB.
constexpr size_t kMaxOpenBytes = 48 << 20;
// Loose: most of it is zero-filling memory, slow in a busy virtual machine.
constexpr double kMaxOpenCpuSeconds = 2.0;

// Writes the pieces at their offsets and leaves the rest a hole.
bool writeSparse(
    const std::filesystem::path& path, const std::vector<std::pair<uint64_t, std::string>>& pieces, uint64_t size)
{
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    bool ok = fd >= 0 && ::ftruncate(fd, off_t(size)) == 0;
    for (const auto& [at, bytes] : pieces)
        ok = ok && ::pwrite(fd, bytes.data(), bytes.size(), off_t(at)) == ssize_t(bytes.size());
    if (fd >= 0)
        ::close(fd);
    return ok;
}

// A "…_F_norm.mp4" whose video "stsz" declares 2^32 - 1 samples and whose
// GPSR, SENS, CARN and ENCY boxes declare 2 GiB each, all of it in the file
// (holes, read as zeros: GPS entries of 8 bytes each); its mvhd says it lasts
// a minute, or it has none.
bool writeGiantMp4(const std::filesystem::path& path, bool lastsAMinute)
{
    constexpr uint32_t kBoxSize = 0x80000000;
    std::vector<std::string> moov = { B::track("vide", "avc1", 0xFFFFFFFF) };
    if (lastsAMinute)
        moov.insert(moov.begin(), B::mvhd(1000, 60000));
    std::vector<std::pair<uint64_t, std::string>> pieces = { { 0,
        B::box("ftyp", "isom" + B::be32(512) + "isomiso2") + B::container("moov", moov) } };
    uint64_t at = pieces[0].second.size();
    for (const char* type : { "GPSR", "SENS", "CARN", "ENCY" }) {
        pieces.emplace_back(at, B::be32(kBoxSize) + type);
        at += kBoxSize;
    }
    return writeSparse(path, pieces, at);
}

// An AVI whose 200,000 index entries, the most it may have, are all text
// chunks (pointing at the one there is) or all video frames.
bool writeFullIndexAvi(const std::filesystem::path& path, const char* id)
{
    recordings::AviWriter writer;
    writer.addChunk(id, recordings::AviTextChunk("$GPRMC,1,A,3723.2475,N,12158.3416,W,1,2", 1, 2, 3));
    for (int i = 1; i < kMaxAviIndexEntries; ++i)
        writer.addIndexEntry(id, 4);
    return writer.write(path);
}

TEST(DeclaredSizes, OpeningCostsLittle)
{
    struct Case {
        const char* name;
        std::function<bool(const std::filesystem::path&)> make;
        int frames;
        int records; // GPS records and sensor samples
    } cases[] = {
        { "20240101_120000_F_norm.mp4", [](const auto& p) { return writeGiantMp4(p, true); }, int(MaxFramesFor(60)),
            int(MaxFramesFor(60)) },
        { "20240101_120100_F_norm.mp4", [](const auto& p) { return writeGiantMp4(p, false); }, int(MaxFramesFor(0)),
            int(MaxFramesFor(0)) },
        { "20240101_120200_F_N.avi", [](const auto& p) { return writeFullIndexAvi(p, "02tx"); }, 0,
            int(MaxFramesFor(1)) },
        { "20240101_120300_F_N.avi", [](const auto& p) { return writeFullIndexAvi(p, "00dc"); }, kMaxAviIndexEntries,
            int(MaxFramesFor(0)) },
    };
    TempDir tmp;
    Watchdog dog;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto path = tmp / c.name;
        const bool mp4 = path.extension() == ".mp4";
        const bool made = c.make(path);
        if (!made && mp4)
            GTEST_SKIP() << "the file system holds no sparse 8 GiB file";
        ASSERT_TRUE(made);
        const std::wstring wide = platform::from_utf8(path.string());
        MovieSimpleParser parser;
        dog.begin(c.name);
        double cpu = threadCpuSeconds();
        t_allocated = 0;
        t_counting = true;
        if (mp4)
            parser.ParseMp4(wide);
        else
            parser.ParseAvi(wide);
        t_counting = false;
        cpu = threadCpuSeconds() - cpu;
        dog.end();
        std::printf("%s: %.3f s, %zu bytes allocated\n", c.name, cpu, t_allocated);

        EXPECT_LE(t_allocated, kMaxOpenBytes);
        EXPECT_LT(cpu, kMaxOpenCpuSeconds);
        EXPECT_EQ(parser.GetFrameCount(), c.frames);
        EXPECT_EQ(parser.GetGpsRecordCount(), c.records);
        EXPECT_EQ(parser.GetSensorSampleCount(), c.records);
        if (mp4) {
            EXPECT_EQ(parser.GetCarNumberLength(), int(kMaxCarNumberBytes));
            EXPECT_EQ(parser.GetEncyLength(), c.records * int(kMaxGpsEntryBytes));
        }
        std::filesystem::remove(path);
    }
    FreeAviIndex();
}

// Seconds of this thread's time to read the first `bytes` bytes of the file
// start to end into memory of their own, as a program that reads and holds
// what they say once would: fresh pages, which a parser's blocks are too.
double secondsToRead(const std::filesystem::path& path, uint64_t bytes)
{
    const double start = threadCpuSeconds();
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    void* held = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    for (uint64_t done = 0; fd >= 0 && held != MAP_FAILED && done < bytes;) {
        const ssize_t n = ::read(fd, static_cast<char*>(held) + done, size_t(bytes - done));
        if (n <= 0)
            break;
        done += uint64_t(n);
    }
    if (held != MAP_FAILED)
        ::munmap(held, bytes);
    if (fd >= 0)
        ::close(fd);
    return threadCpuSeconds() - start;
}

// How much longer than one read of its metadata opening a recording may
// take, both in this thread's time, which a busy machine does not stretch.
// Opening takes at most 3 times as long (5 under the sanitizers); a walk that
// reads every box it meets, or makes a system call a box, 60 to 100 times.
constexpr double kOpenPerRead = 20;

// A "…_F_norm.mp4" of a million empty boxes of one kind, each replaced by the
// next, after a video track and no "mvhd"; or of a thousand sparse ones as
// large as a recording's GPS text. Only the last box has a record. Opening it
// costs about what reading its metadata once costs, here and now: the whole
// file, or as much of one large box as a recording holds of the kind. The
// walk ends after the boxes of the longest recording, so the last of the
// million is never met.
TEST(ManyBoxes, OpeningCostsAboutOneReadOfTheMetadata)
{
    const std::string sentence = "$GPRMC,123519,A,3723.2475,N,12158.3416,W,022.4,084.4,230394,003.1,W*6A";
    const uint64_t gpsText = MaxFramesFor(0) * kMaxGpsEntryBytes;
    const uint64_t largeBox = 8 + gpsText;
    struct Case {
        const char* type;
        uint64_t boxes;
        uint64_t boxSize;
        int held; // GPS records or sensor samples; when some, the first is the last box's
        uint64_t metadata; // what a recording holds of the kind; 0: the whole file
    } cases[] = {
        { "GPSR", 1000000, 8, 0, 0 },
        { "SENS", 1000000, 8, 0, 0 },
        { "GPSR", 1000, largeBox, int(MaxFramesFor(0)), gpsText },
        { "SENS", 1000, largeBox, int(MaxFramesFor(0)), MaxFramesFor(0) * sizeof(SensorSample) },
    };
    TempDir tmp;
    for (const auto& c : cases) {
        const bool gps = std::string_view(c.type) == "GPSR";
        const std::string name = platform::format("%s x %llu of %llu bytes", c.type,
            static_cast<unsigned long long>(c.boxes), static_cast<unsigned long long>(c.boxSize));
        SCOPED_TRACE(name);
        std::string last = gps ? B::gpsr({ sentence }) : B::sens({ SensorSample { 1.5f, 0.0f, -0.25f, {} } });
        const std::string head = B::box("ftyp", "isom" + B::be32(512) + "isomiso2")
            + B::container("moov", { B::track("vide", "avc1", 48) });
        const auto path = tmp / "20240101_120000_F_norm.mp4";
        if (c.boxSize == 8) {
            std::string bytes = head;
            bytes.reserve(head.size() + c.boxes * 8 + last.size());
            for (uint64_t i = 1; i < c.boxes; ++i)
                bytes += B::box(c.type, "");
            rovana::test::write_file(path, bytes + last);
        } else {
            last.replace(0, 4, B::be32(uint32_t(c.boxSize)));
            std::vector<std::pair<uint64_t, std::string>> pieces = { { 0, head } };
            uint64_t at = head.size();
            for (uint64_t i = 1; i < c.boxes; ++i, at += c.boxSize)
                pieces.emplace_back(at, B::be32(uint32_t(c.boxSize)) + c.type);
            pieces.emplace_back(at, last);
            if (!writeSparse(path, pieces, at + c.boxSize))
                GTEST_SKIP() << "the file system holds no sparse " << (at + c.boxSize) << "-byte file";
        }
        const uint64_t metadata = c.metadata ? c.metadata : std::filesystem::file_size(path);

        // The best of up to three rounds, as each may meet a page fault or a cache miss.
        const std::wstring wide = platform::from_utf8(path.string());
        MovieSimpleParser parser;
        double open = INFINITY, read = INFINITY;
        for (int round = 0; round < 3 && !(open < kOpenPerRead * read); ++round) {
            read = std::min(read, secondsToRead(path, metadata));
            parser = MovieSimpleParser();
            const double start = threadCpuSeconds();
            t_allocated = 0;
            t_counting = true;
            parser.ParseMp4(wide);
            t_counting = false;
            open = std::min(open, threadCpuSeconds() - start);
            std::printf("%s: opened in %.4f s of CPU (%zu bytes allocated), read in %.4f s\n", name.c_str(), open,
                t_allocated, read);
        }
        EXPECT_LT(open, kOpenPerRead * read);
        EXPECT_LE(t_allocated, kMaxOpenBytes);
        EXPECT_EQ(parser.GetFrameCount(), 48);
        EXPECT_EQ(gps ? parser.HasGpsText() : parser.HasSensorSamples(), true);
        EXPECT_EQ(gps ? parser.GetGpsRecordCount() : parser.GetSensorSampleCount(), c.held);
        if (c.held > 0) {
            EXPECT_TRUE(gps ? parser.GetGpsRecords()[0].status == 'A' : parser.GetSensorSamples()[0].x == 1.5f);
        }
        std::filesystem::remove(path);
    }
}

INSTANTIATE_TEST_SUITE_P(Recordings, Sweep, ::testing::Values(Kind::Mp4, Kind::Avi),
    [](const ::testing::TestParamInfo<Kind>& info) { return info.param == Kind::Mp4 ? "Mp4" : "Avi"; });

} // namespace
