// The family-A repair over a fake converter: what the user is told and in
// which order, which arguments the converter gets, when its output replaces
// the recording, and that the recording survives every failure whole.
#include "tools/RepairFlow.h"
#include "tools/RepairWithReference.h"

#include "platform/base/text.h"
#include "platform/system/files.h"
#include "platform/system/resource_strings.h"
#include "res/ProgramResources.h"
#include "tests/support/fixtures.h"
#include "tests/support/write_faults.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sys/stat.h>
#include <thread>
#include <utime.h>

namespace {

namespace fs = std::filesystem;
using rovana::test::read_file;
using rovana::test::read_lines;
using rovana::test::TempDir;
using rovana::test::write_file;

std::wstring wide(const fs::path& path) { return platform::from_native(path); }

// What a flow asked of the window side, one line each.
class RecordingUi final : public RepairUi {
public:
    void ShowWait(const RECT& over) override
    {
        add("show " + std::to_string(over.left) + "," + std::to_string(over.top));
    }
    void HideWait() override { add("hide"); }
    void Message(const std::wstring& text) override { add("box " + platform::to_utf8(text)); }
    int MoveRecord(const RepairMoveRequest& request) override
    {
        add("move " + platform::to_utf8(request.newFrontPath));
        return 1;
    }
    std::vector<std::string> steps;

private:
    void add(std::string step)
    {
        std::lock_guard lock(m_mutex);
        steps.push_back(std::move(step));
    }
    std::mutex m_mutex;
};

// A stand-in converter in the tools folder: it appends its arguments (one a
// line, then "--") to args.txt, sleeps `sleep` seconds, writes the broken
// file's first line and then 'x' up to `bytes` bytes into its last argument,
// and exits with `code`. Like the real converter it is one process, which
// dies with the repair: everything after the sleep is the shell's own
// builtins, so no child of a killed converter writes on.
void write_fake_converter(const fs::path& tools, int bytes, int code, double sleep = 0)
{
    const fs::path script = tools / "ffmpeg.exe";
    std::ofstream out(script);
    out << "#!/bin/bash\n"
        << "for a in \"$@\"; do printf '%s\\n' \"$a\" >> '" << (tools / "args.txt").string() << "'; done\n"
        << "echo -- >> '" << (tools / "args.txt").string() << "'\n";
    // A long sleep is the whole program, so that stopping it stops the sleep.
    if (sleep > 0)
        out << (sleep >= 10 ? "exec " : "") << "sleep " << sleep << "\n";
    out << "out=${!#}\n"
        << "IFS= read -r data < \"$5\" && data+=$'\\n'\n"
        << "x=x; while (( ${#x} < " << bytes << " )); do x+=$x; done\n"
        << "data+=$x\n"
        << "printf %s \"${data:0:" << bytes << "}\" > \"$out\" || exit 1\n"
        << "exit " << code << "\n";
    out.close();
    fs::permissions(script, fs::perms::owner_all);
}

// A small reference clip: MP4 with AAC sound, or MOV with 16-bit PCM.
fs::path reference_clip(bool aac)
{
    return rovana::test::ffmpeg_fixture(aac ? "repair_ref_aac.mp4" : "repair_ref_pcm.mov",
        { "-f", "lavfi", "-i", "testsrc2=size=64x64:rate=10:duration=0.5", "-f", "lavfi", "-i",
            "sine=duration=0.5", "-c:v", "libx264", "-bf", "0", "-c:a", aac ? "aac" : "pcm_s16le", "-shortest" });
}

size_t work_folders()
{
    const fs::path cache = platform::native_path(platform::cache_folder());
    size_t count = 0;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(cache, error))
        count += entry.path().filename().string().rfind("repair-", 0) == 0;
    return count;
}

class RepairReference : public ::testing::Test {
protected:
    void SetUp() override
    {
        InstallProgramResources();
        g_hResStrings = LoadLibraryAsDataFile(ROVANA_STRING_LIBRARY);
        ASSERT_NE(g_hResStrings, nullptr);
    }
    void TearDown() override { platform::close_string_library(); }
    RepairReference()
    {
        fs::create_directories(tools);
        fs::create_directories(card);
        fs::copy_file(reference_clip(true), tools / "ref.mp4");
        fs::copy_file(reference_clip(false), tools / "ref_Pelto_F.mp4");
        fs::copy_file(reference_clip(false), tools / "ref_Pelto_R.mp4");
    }
    RepairAviJob job(const std::string& front, const std::string& rear = {}, int rearFrames = 0, int model = 0)
    {
        RepairAviJob job;
        job.key = L"key";
        job.frontPath = wide(card / front);
        job.rearPath = rear.empty() ? std::wstring() : wide(card / rear);
        job.rearFrameCount = rearFrames;
        job.cameraModel = model;
        job.frontClip = FrontRefClip(model);
        job.rearClip = RearRefClip(model);
        job.language = 1028; // the English table
        job.viewRect = RECT { 100, 50, 900, 650 };
        job.toolsFolder = wide(tools);
        return job;
    }
    TempDir dir;
    const fs::path tools = dir / "tools";
    const fs::path card = dir / "card";
};

constexpr const char* kFront = "2024_06_01_10_00_00_F_norm.mp4";
constexpr const char* kRear = "2024_06_01_10_00_00_R_norm.mp4";
constexpr const char* kComplete = "box Complete";
constexpr const char* kNoRepairedFile = "ffmpeg.exe made no repaired file.";

// The one box of a failure: the failure, the file (in the test's folder,
// shown as "<dir>"), what failed and why.
std::string failed(const std::string& file, const std::string& cause)
{
    return "box Fail to repair video file\n<dir>/card/" + file + "\n" + cause;
}

TEST_F(RepairReference, WhatTheUserIsToldAndWhatIsLeft)
{
    enum Converter { none, writes, hangs };
    struct Case {
        const char* name;
        Converter converter;
        int bytes, code;
        int model;
        bool rear;                   // a rear file that is broken too
        bool originalExists;         // an earlier repair's "original_" of the front
        const char* missingClip;     // removed from the tools folder
        std::vector<std::string> steps;
        bool frontReplaced, rearReplaced;
    };
    const std::vector<Case> cases = {
        { "no converter", none, 0, 0, 0, false, false, nullptr,
            { "show 100,50", "hide",
                failed(kFront, "Check 'ffmpeg.exe'\n<dir>/tools/ffmpeg.exe\nNo such file or directory") },
            false, false },
        { "model 2: a missing clip is reported as ref.mp4", writes, 4096, 0, 2, false, false, "ref_Pelto_F.mp4",
            { "show 100,50", "hide",
                failed(kFront, "Check 'ref.mp4'\n<dir>/tools/ref_Pelto_F.mp4\nNo such file or directory") },
            false, false },
        { "1023 bytes are no repair", writes, 1023, 0, 0, false, false, nullptr,
            { "show 100,50", "hide", failed(kFront, kNoRepairedFile) }, false, false },
        { "1024 bytes are", writes, 1024, 0, 0, false, false, nullptr,
            { "show 100,50", "hide", kComplete, "show 100,50", "hide" }, true, false },
        { "exit 1 fails even with 5000 bytes", writes, 5000, 1, 0, false, false, nullptr,
            { "show 100,50", "hide", failed(kFront, kNoRepairedFile) }, false, false },
        { "a hung converter is stopped", hangs, 5000, 0, 0, false, false, nullptr,
            { "show 100,50", "hide", failed(kFront, std::string(kNoRepairedFile) + "\nTerminated") }, false, false },
        { "an earlier original_ stays, and so does the recording", writes, 4096, 0, 0, false, true, nullptr,
            { "show 100,50", "hide",
                failed(kFront,
                    "The broken file could not be kept under this name:\n<dir>/card/original_" + std::string(kFront)
                        + "\nFile exists") },
            false, false },
        { "front and rear broken: one box, after the rear", writes, 4096, 0, 1, true, false, nullptr,
            { "show 100,50", "hide", "show 100,50", "hide", kComplete, "hide" }, true, true },
        { "the front fails: the rear is not tried", writes, 100, 0, 1, true, false, nullptr,
            { "show 100,50", "hide", failed(kFront, kNoRepairedFile) }, false, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(tools / "ffmpeg.exe");
        fs::remove(tools / "args.txt");
        if (c.converter != none)
            write_fake_converter(tools, c.bytes, c.code, c.converter == hangs ? 30 : 0);
        if (c.missingClip)
            fs::rename(tools / c.missingClip, dir / c.missingClip);
        for (const auto& entry : fs::directory_iterator(card))
            fs::remove(entry.path());
        write_file(card / kFront, "front\nbroken");
        if (c.rear)
            write_file(card / kRear, "rear\nbroken");
        if (c.originalExists)
            write_file(card / (std::string("original_") + kFront), "earlier");

        RecordingUi ui;
        RepairAviJob j = job(kFront, c.rear ? kRear : "", 0, c.model);
        // Loose: a busy machine may take long to start the script.
        j.converterTimeout = c.converter == hangs ? std::chrono::seconds(1) : std::chrono::seconds(120);
        const auto start = std::chrono::steady_clock::now();
        RunRepairWithReference(j, ui);
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
        for (std::string& step : ui.steps)
            for (size_t at; (at = step.find(dir.path().string())) != std::string::npos;)
                step.replace(at, dir.path().string().size(), "<dir>");
        EXPECT_EQ(ui.steps, c.steps);

        const std::string front = read_file(card / kFront);
        if (c.frontReplaced) {
            EXPECT_EQ(front.substr(0, 6), "front\n");
            EXPECT_GE(front.size(), kMinRepairedBytes);
            EXPECT_EQ(read_file(card / (std::string("original_") + kFront)), "front\nbroken");
        } else {
            EXPECT_EQ(front, "front\nbroken");
            EXPECT_EQ(fs::exists(card / (std::string("original_") + kFront)), c.originalExists);
            if (c.originalExists) {
                EXPECT_EQ(read_file(card / (std::string("original_") + kFront)), "earlier");
            }
        }
        if (c.rear) {
            EXPECT_EQ(read_file(card / kRear) != "rear\nbroken", c.rearReplaced);
        }
        // Nothing else in the card's folder: no temp, no work file.
        size_t files = 0;
        for ([[maybe_unused]] const auto& entry : fs::directory_iterator(card))
            ++files;
        EXPECT_EQ(files, 1u + c.rear + (c.frontReplaced || c.originalExists) + c.rearReplaced);
        EXPECT_EQ(work_folders(), 0u);
        if (c.missingClip)
            fs::rename(dir / c.missingClip, tools / c.missingClip);
    }
}

TEST_F(RepairReference, ArgumentsByTheReferencesSoundAndNamesTakenLiterally)
{
    struct Case {
        std::string name;
        int model; // 0: ref.mp4 with AAC; 1: ref_Pelto_F.mp4 with PCM
        std::vector<std::string> tail;
    };
    const std::vector<Case> cases = {
        { "a$(touch x)b_F_.mp4", 0, { "-broken_aac", "aac", "-codec", "copy" } },
        { "a\"b `touch y` c_F_.mp4", 1, { "-vcodec", "copy", "-acodec", "adpcm_ima_wav" } },
        { "new\nline; rm -rf z_F_.mp4", 0, { "-broken_aac", "aac", "-codec", "copy" } },
    };
    write_fake_converter(tools, 2048, 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(tools / "args.txt");
        write_file(card / c.name, "broken\n");
        RepairAviJob j = job(c.name, "", 0, c.model);
        std::wstring cause;
        EXPECT_EQ(RepairWithReference(j.frontPath, j.frontClip, j, &cause), 0);
        EXPECT_TRUE(cause.empty());
        std::vector<std::string> args = read_lines(tools / "args.txt");
        ASSERT_EQ(args.size(), 11u); // ten arguments, then "--"
        EXPECT_EQ(args[0], "-y");
        EXPECT_EQ(args[1], "-i");
        EXPECT_EQ(fs::path(args[2]).filename(), "_reference.mov");
        EXPECT_EQ(args[3], "-broken");
        EXPECT_EQ(fs::path(args[4]).filename(), "_broken.mov");
        EXPECT_EQ(std::vector<std::string>(args.begin() + 5, args.begin() + 9), c.tail);
        EXPECT_EQ(fs::path(args[9]).filename(), "_repair.mov");
        // The work files lie in one private folder, never beside the recording.
        EXPECT_EQ(fs::path(args[2]).parent_path(), fs::path(args[9]).parent_path());
        EXPECT_NE(fs::path(args[2]).parent_path(), card);
        EXPECT_EQ(read_file(card / ("original_" + c.name)), "broken\n");
        EXPECT_EQ(read_file(card / c.name).substr(0, 7), "broken\n");
    }
    EXPECT_FALSE(fs::exists(card / "x") || fs::exists(card / "y") || fs::exists("x") || fs::exists("y"));
}

TEST_F(RepairReference, ConcurrentRepairsKeepTheirOutputsApart)
{
    // Both converters run at the same time: each must get its own file.
    write_fake_converter(tools, 4096, 0, 0.3);
    const std::vector<std::string> names = { "one_F_.mp4", "two_F_.mp4" };
    std::vector<std::thread> threads;
    std::vector<int> results(names.size(), -1);
    for (size_t i = 0; i < names.size(); ++i) {
        write_file(card / names[i], names[i] + "\n");
        threads.emplace_back([&, i] {
            RepairAviJob j = job(names[i]);
            results[i] = RepairWithReference(j.frontPath, j.frontClip, j, nullptr);
        });
    }
    for (auto& thread : threads)
        thread.join();
    for (size_t i = 0; i < names.size(); ++i) {
        EXPECT_EQ(results[i], 0);
        EXPECT_EQ(read_file(card / names[i]).substr(0, names[i].size() + 1), names[i] + "\n");
    }
    EXPECT_EQ(work_folders(), 0u);
}

// The disk fills at each copy in turn (a file size limit, which the
// converter inherits): the clip's copy, the broken file's copy, the
// converter's output (the limit at the recording's size, and past it). Each
// ends with what failed, where, and the system's reason, the recording as it
// was; never the path of a work file, which is gone by then.
TEST_F(RepairReference, ADiskFillingAtEachCopyLeavesTheRecording)
{
    write_file(tools / "ref.mp4", std::string(10000, 'c'));
    write_file(card / kFront, std::string(20000, 'b'));
    write_fake_converter(tools, 40000, 0);
    const std::string noWorkCopy
        = "Its working copy could not be made in this folder:\n" + platform::to_utf8(platform::cache_folder());
    const struct {
        rlim_t limit;
        std::string cause; // up to the reason
    } cases[] = {
        { 5000, noWorkCopy },
        { 15000, noWorkCopy },
        { 20000, kNoRepairedFile },
        { 30000, kNoRepairedFile },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.limit);
        RepairAviJob j = job(kFront);
        std::wstring cause;
        struct rlimit saved {};
        ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
        auto previous = std::signal(SIGXFSZ, SIG_IGN);
        struct rlimit small = saved;
        small.rlim_cur = c.limit;
        ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
        const int result = RepairWithReference(j.frontPath, j.frontClip, j, &cause);
        setrlimit(RLIMIT_FSIZE, &saved);
        std::signal(SIGXFSZ, previous);
        EXPECT_EQ(result, -1);
        // The converter's own words carry the reason: the last line it wrote.
        const std::string told = platform::to_utf8(cause);
        EXPECT_EQ(told.substr(0, c.cause.size() + 1), c.cause + "\n") << told;
        EXPECT_TRUE(told.ends_with("File too large")) << told;
        EXPECT_EQ(told.find("/repair-"), std::string::npos) << told;
        EXPECT_EQ(read_file(card / kFront), std::string(20000, 'b'));
        EXPECT_FALSE(fs::exists(card / (std::string("original_") + kFront)));
        EXPECT_EQ(std::distance(fs::directory_iterator(card), {}), 1);
        EXPECT_EQ(work_folders(), 0u);
    }
}

// A recording of the longest name a folder takes: its "original_" name is
// cut at its end to fit, and a second repair finds that name taken.
TEST_F(RepairReference, TheLongestNameIsRepairedToo)
{
    write_fake_converter(tools, 2048, 0);
    const std::string name = std::string(251, 'n') + ".mp4";
    const std::string original = "original_" + std::string(246, 'n');
    write_file(card / name, "broken\n");
    RepairAviJob j = job(name);
    std::wstring cause;
    EXPECT_EQ(RepairWithReference(j.frontPath, j.frontClip, j, &cause), 0);
    EXPECT_EQ(read_file(card / original), "broken\n");
    EXPECT_EQ(read_file(card / name).substr(0, 7), "broken\n");
    EXPECT_EQ(RepairWithReference(j.frontPath, j.frontClip, j, &cause), -1);
    EXPECT_NE(platform::to_utf8(cause).find(original + "\nFile exists"), std::string::npos);
    EXPECT_EQ(std::distance(fs::directory_iterator(card), {}), 2);
    EXPECT_EQ(work_folders(), 0u);
}

// A repair killed at instants spread over it, the converter included: one of
// the recording's two names always holds it whole; the converter dies with
// the repair; the temp beside the recording and the work folder it left go
// with the next repair once they are stale.
TEST_F(RepairReference, AKilledRepairLosesNothingAndItsLeftoversGo)
{
    write_fake_converter(tools, 4096, 0);
    const std::string broken = "front\nbroken";
    const auto repairs = [&] {
        RepairAviJob j = job(kFront);
        return RepairWithReference(j.frontPath, j.frontClip, j, nullptr) == 0;
    };
    const auto reset = [&] {
        for (const auto& entry : fs::directory_iterator(card))
            fs::remove(entry.path());
        write_file(card / kFront, broken);
    };
    reset();
    const auto took = rovana::test::TimeInChild(repairs);
    constexpr int kKills = 24;
    for (int i = 0; i < kKills; ++i) {
        SCOPED_TRACE(i);
        reset();
        rovana::test::InChildKilledAfter(took * i / kKills, repairs);
        const fs::path original = card / (std::string("original_") + kFront);
        if (fs::exists(card / kFront) && !fs::exists(original)) {
            EXPECT_EQ(read_file(card / kFront), broken);
        } else {
            ASSERT_TRUE(fs::exists(original));
            EXPECT_EQ(read_file(original), broken);
            if (fs::exists(card / kFront)) {
                EXPECT_GE(fs::file_size(card / kFront), kMinRepairedBytes);
            }
        }
        for (const auto& entry : fs::directory_iterator(card)) {
            const std::string name = entry.path().filename().string();
            EXPECT_TRUE(name == kFront || name == original.filename() || (name[0] == '.' && name.ends_with(".tmp")))
                << name;
        }
    }
    // Eleven minutes on, everything the kills left is stale.
    const auto stale = fs::file_time_type::clock::now() - std::chrono::minutes(11);
    for (const auto& entry : fs::directory_iterator(card))
        fs::last_write_time(entry.path(), stale);
    const fs::path cache = platform::native_path(platform::cache_folder());
    for (const auto& entry : fs::directory_iterator(cache))
        fs::last_write_time(entry.path(), stale);
    fs::remove(card / (std::string("original_") + kFront));
    write_file(card / kFront, broken);
    ASSERT_TRUE(repairs());
    for (const auto& entry : fs::directory_iterator(card)) {
        const std::string name = entry.path().filename().string();
        EXPECT_TRUE(name == kFront || name == std::string("original_") + kFront) << name;
    }
    EXPECT_EQ(work_folders(), 0u);
}

TEST(RepairWorkFolders, OnlyStaleOnesGo)
{
    TempDir dir;
    for (const char* name : { "repair-old", "repair-new", "other-old" })
        fs::create_directories(dir / name / "inside");
    write_file(dir / "repair-file", "a file, not a work folder");
    const time_t twoDaysAgo = time(nullptr) - 2 * 24 * 3600;
    for (const char* name : { "repair-old", "other-old", "repair-file" }) {
        utimbuf times { twoDaysAgo, twoDaysAgo };
        ASSERT_EQ(utime((dir / name).c_str(), &times), 0);
    }
    // An old one a running repair holds stays too.
    fs::create_directories(dir / "repair-held");
    utimbuf times { twoDaysAgo, twoDaysAgo };
    ASSERT_EQ(utime((dir / "repair-held").c_str(), &times), 0);
    platform::UniqueFd held(::open((dir / "repair-held").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    ASSERT_EQ(::flock(held.get(), LOCK_EX), 0);
    EXPECT_EQ(RemoveStaleWorkFolders(wide(dir.path())), 1);
    EXPECT_FALSE(fs::exists(dir / "repair-old"));
    for (const char* name : { "repair-new", "other-old", "repair-file", "repair-held" })
        EXPECT_TRUE(fs::exists(dir / name)) << name;
}

TEST(RepairPlacement, CentredWithHalvesTruncatedTowardZero)
{
    struct Case {
        RECT reference, window;
        POINT at;
    };
    const Case cases[] = {
        { { 0, 0, 800, 600 }, { 0, 0, 200, 100 }, { 300, 250 } },
        { { 10, 20, 811, 621 }, { 0, 0, 200, 100 }, { 310, 270 } },     // odd differences
        { { -1920, -5, -1120, 595 }, { 0, 0, 200, 100 }, { -1620, 245 } }, // a screen left of the primary
        { { 0, 0, 100, 50 }, { 0, 0, 301, 151 }, { -100, -50 } },        // a window larger: -100.5 → -100
        { { 5, 5, 6, 6 }, { 40, 40, 43, 44 }, { 4, 4 } },                // its own position does not matter
    };
    for (const Case& c : cases) {
        const POINT at = CenterOver(c.reference, c.window);
        EXPECT_EQ(at.x, c.at.x);
        EXPECT_EQ(at.y, c.at.y);
    }
}

} // namespace
