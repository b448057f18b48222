// Damaged-input sweep: every truncation, seeded random mutations and hostile
// size fields of an MP4 and an AVI fixture. Each parse must end quickly,
// keep its counts consistent with its blocks and allocate no more than the
// file can back. This program replaces the global allocator to count.
#include "recordings/AviIndex.h"
#include "platform/base/byte_reader.h"
#include "recordings/FourCC.h"
#include "recordings/MovieSimpleParser.h"
#include "recordings/writers/AviWriter.h"
#include "tests/recordings/support/Mp4Builder.h"
#include "tests/support/fixtures.h"

#include "platform/base/text.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <gtest/gtest.h>
#include <mutex>
#include <new>
#include <random>
#include <thread>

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

INSTANTIATE_TEST_SUITE_P(Recordings, Sweep, ::testing::Values(Kind::Mp4, Kind::Avi),
    [](const ::testing::TestParamInfo<Kind>& info) { return info.param == Kind::Mp4 ? "Mp4" : "Avi"; });

} // namespace
