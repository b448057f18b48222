// The scripts as processes: scripts/test's watch over the tests' home and
// temporary folder, scripts/run on a folder given as the user types it, and
// what every program and script the README names says of its command line.
#include "tests/support/fixtures.h"

#include "platform/system/single_instance.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

using namespace rovana::test;
namespace fs = std::filesystem;

namespace {

const fs::path kSource = ROVANA_SOURCE_DIR;

// Runs `script` in bash with scripts/common.sh sourced: its exit code and
// output (standard output and error).
int run_with_common(const std::string& script, std::string* output)
{
    return run_program({ "bash", "-c", "exec 2>&1; set -euo pipefail; source \"$1\"; " + script, "bash",
                           (kSource / "scripts/common.sh").string() },
        output);
}

// scripts/run with `args` from `work`, without a display, with `env` added
// and stand-ins for `cmake` and `ninja` that do nothing (the build is this
// one): its exit code and output.
int run_script_run(const fs::path& work, const std::vector<std::string>& env, const std::vector<std::string>& args,
    std::string* output)
{
    const fs::path build = ROVANA_BINARY_DIR;
    const fs::path stand_ins = work / "bin";
    fs::create_directories(stand_ins);
    for (const char* tool : { "cmake", "ninja" }) {
        write_file(stand_ins / tool, "#!/bin/sh\nexit 0\n");
        fs::permissions(stand_ins / tool, fs::perms::owner_all);
    }
    std::vector<std::string> command = { "sh", "-c", "exec \"$@\" 2>&1", "sh", "env", "-C", work.string(), "-u", "DISPLAY",
        "PATH=" + stand_ins.string() + ":" + std::getenv("PATH"),
        "ROVANA_SANITIZE=" + (build.filename() == "dev" ? std::string() : build.filename().string()),
        "TMPDIR=" + work.string() };
    command.insert(command.end(), env.begin(), env.end());
    command.push_back((kSource / "scripts/run").string());
    command.insert(command.end(), args.begin(), args.end());
    return run_program(command, output);
}

// scripts/run builds in the source tree's build/: a test of it needs this build to be that one.
bool built_where_scripts_run_builds()
{
    return fs::path(ROVANA_BINARY_DIR).parent_path() == kSource / "build";
}

} // namespace

// Whatever a command leaves in its HOME, TMPDIR or runtime folder (each empty
// at the start) fails it and is listed; the command's own status otherwise.
TEST(ScriptsTest, TestsThatLeaveFilesBehindFail)
{
    const struct {
        const char* name;
        const char* command;
        int code;
        std::string output; // exact
    } cases[] = {
        { "nothing left", "true", 0, "" },
        { "its own failure", "exit 3", 3, "" },
        { "settings in the home", "mkdir -p \"$HOME/.config/Rovana\" && touch \"$HOME/.config/Rovana/registry\"", 1,
            "The tests left these in $HOME, $TMPDIR or $XDG_RUNTIME_DIR (all three empty before; kept in *):\n"
            "  home/.config\n  home/.config/Rovana\n  home/.config/Rovana/registry\n" },
        { "an empty folder in the temporary folder", "mkdir \"$TMPDIR/rovana-t-Ab12Cd\"", 1,
            "The tests left these in $HOME, $TMPDIR or $XDG_RUNTIME_DIR (all three empty before; kept in *):\n"
            "  tmp/rovana-t-Ab12Cd\n" },
        { "a lock in the runtime folder, and a failure", "touch \"$XDG_RUNTIME_DIR/Rovana.lock\"; exit 4", 4,
            "The tests left these in $HOME, $TMPDIR or $XDG_RUNTIME_DIR (all three empty before; kept in *):\n"
            "  runtime/Rovana.lock\n" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir tmp;
        std::string output;
        const int code = run_with_common("TMPDIR=\"" + tmp.path().string() + "\" run_with_empty_home bash -c '" + c.command + "'", &output);
        EXPECT_EQ(code, c.code) << output;
        // The folder kept for a look is named in the output; its name is a fresh one.
        const std::size_t star = c.output.find('*');
        if (star == std::string::npos) {
            EXPECT_EQ(output, c.output);
            EXPECT_TRUE(fs::is_empty(tmp.path())) << "the watched folders go when nothing was left";
            continue;
        }
        ASSERT_TRUE(output.starts_with(c.output.substr(0, star))) << output;
        const std::size_t end = output.find("):\n", star);
        ASSERT_NE(end, std::string::npos) << output;
        EXPECT_EQ(output.substr(end), c.output.substr(star + 1)) << output;
        EXPECT_TRUE(fs::exists(output.substr(star, end - star))) << output;
    }
}

// After CTest, scripts/test says why each skipped test was skipped (CTest
// names it only), read from CTest's log, then the counts with the skipped
// apart; nothing after a run of no tests.
TEST(ScriptsTest, TheTestRunSaysWhyEachSkippedTestWasSkipped)
{
    // One test's entry in CTest's log, as CTest writes it.
    const auto entry = [](int n, const std::string& name, const std::string& output, const std::string& result) {
        return std::to_string(n) + "/3 Testing: " + name + "\n" + std::to_string(n) + "/3 Test: " + name
            + "\nCommand: \"tests\" \"--gtest_filter=" + name + "\"\nOutput:\n----------------------------------------------------------\n"
            + "[ RUN      ] " + name + "\n" + output + "<end of output>\nTest time =   0.01 sec\n"
            + "----------------------------------------------------------\n" + result + "\n";
    };
    const std::string passed = "Test Passed.";
    const std::string skip = "Test Pass Reason:\nSkip regular expression found in output. Regex=[\\[  SKIPPED \\]]";
    const struct {
        const char* name;
        std::string summary, log, said;
    } cases[] = {
        { "one skipped with a reason, one without", "100% tests passed, 0 tests failed out of 3\n",
            entry(1, "Loop.Partition", "/src/t.cpp:78: Skipped\nno partition nodes here\n[  SKIPPED ] Loop.Partition (1 ms)\n", skip)
                + entry(2, "Loop.Whole", "[       OK ] Loop.Whole (1 ms)\n", passed)
                + entry(3, "Print.Pdf", "/src/p.cpp:9: Skipped\n[  SKIPPED ] Print.Pdf (1 ms)\n", skip),
            "Why they were skipped:\n\tLoop.Partition: no partition nodes here\n\tPrint.Pdf: (no reason given)\n"
            "tests: 1 passed, 0 failed, 2 skipped\n" },
        { "none skipped", "100% tests passed, 0 tests failed out of 1\n", entry(1, "Loop.Whole", "", passed),
            "tests: 1 passed, 0 failed, 0 skipped\n" },
        { "no tests run", "Total Tests: 3\n", "", "" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir tmp;
        write_file(tmp / "summary", c.summary);
        write_file(tmp / "log", c.log);
        std::string output;
        EXPECT_EQ(run_with_common("say_skipped \"" + (tmp / "summary").string() + "\" \"" + (tmp / "log").string() + "\"", &output), 0);
        EXPECT_EQ(output, c.said);
    }
}

// scripts/run takes a folder relative to where the user is, whatever its name
// holds, and opens it: no change of folder comes between; given options alone
// it opens the sample card.
TEST(ScriptsTest, RunOpensARelativeFolderOrTheSampleCard)
{
    if (!built_where_scripts_run_builds())
        GTEST_SKIP() << "scripts/run builds in " << (kSource / "build").string() << ", not in " << ROVANA_BINARY_DIR;
    const fs::path build = ROVANA_BINARY_DIR;
    TempDir work;
    const std::string folder = "카드 é card";
    ASSERT_EQ(run_program({ ROVANA_SAMPLE_CARD_TOOL, "--short", (work / folder).string() }), 0);
    const struct {
        std::vector<std::string> args;
        std::string opened; // what Rovana is started with
        std::string shots;  // where the tour's screenshots go (a prefix)
    } cases[] = {
        { { folder }, folder, work.path().string() + "/rovana-tour-" },
        { { "--tour", "shots" }, (build / "sample-card").string() + " --tour shots", (work / "shots").string() + "\n" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.opened);
        std::string output;
        const int code = run_script_run(work.path(), {}, c.args, &output);
        EXPECT_EQ(code, 0) << output;
        EXPECT_NE(output.find("run: starting Rovana " + c.opened + "\n"), std::string::npos) << output;
        // Opened and played: no box, the tour's steps all done.
        EXPECT_EQ(output.find("message box:"), std::string::npos) << output;
        EXPECT_EQ(output.find("Rovana: tour: "), std::string::npos) << output;
        EXPECT_NE(output.find("Rovana: tour screenshots in " + c.shots), std::string::npos) << output;
    }
}

// A second scripts/run without a path raises the running copy and says
// nothing of a path: the sample card is the script's own, not the user's.
TEST(ScriptsTest, ASecondRunWithoutAPathRaisesTheFirstSilently)
{
    if (!built_where_scripts_run_builds())
        GTEST_SKIP() << "scripts/run builds in " << (kSource / "build").string() << ", not in " << ROVANA_BINARY_DIR;
    TempDir work;
    TempDir runtime;
    platform::SingleInstance first(platform::from_native(runtime.path()));
    ASSERT_EQ(first.start(), platform::SingleInstance::Start::first);
    std::atomic<int> raised = 0;
    ASSERT_TRUE(first.listen([&] { ++raised; }));
    std::string output;
    EXPECT_EQ(run_script_run(work.path(), { "XDG_RUNTIME_DIR=" + runtime.path().string() }, {}, &output), 0) << output;
    EXPECT_EQ(output, "run: starting Rovana\n");
    EXPECT_EQ(raised, 1);
}

// Every program and script the README names prints its usage for --help
// (exit 0), and names a bad option or a refused value on stderr (exit 2, the
// one status of a refused command line), doing nothing else: run in an empty
// folder it leaves that folder empty, and no script builds (cmake, ninja,
// apt-get and sudo are stand-ins that note they ran and fail, so a script that
// carries on stops before it writes anything, docs/ and fuzz/corpus/ included).
TEST(ScriptsTest, EveryProgramAnswersHelpAndNamesWhatItRefuses)
{
    const fs::path app = ROVANA_APP_FOLDER;
    const std::string rovana = (app / "Rovana").string(), settings = (app / "rovana-settings").string(),
                      verify_key = (app / "rovana-verify-key").string();
    const auto script = [](const char* name) { return (kSource / name).string(); };
    const struct {
        std::string program;
        std::vector<std::string> args;
        int code;
        std::string begins; // the output (standard output and error) begins so
    } cases[] = {
        { rovana, { "--help" }, 0, "usage: Rovana " },
        { rovana, { "--bogus" }, 2, "Rovana: unknown option --bogus\nusage: Rovana " },
        { rovana, { "--tour" }, 2, "Rovana: --tour needs a folder\n" },
        { settings, { "--help" }, 0, "usage: rovana-settings " },
        { settings, { "--bogus" }, 2, "rovana-settings: unknown option --bogus\nusage: rovana-settings " },
        { settings, { "MapTileUrl", "http://x" }, 2, "rovana-settings: MapTileUrl takes an http:// or https:// address with {z}, {x} and {y}" },
        { verify_key, { "--help" }, 0, "usage: rovana-verify-key " },
        { verify_key, { "--bogus" }, 2, "rovana-verify-key: unknown option --bogus\nusage: rovana-verify-key " },
        { verify_key, { "set", "1", "5" }, 2, "rovana-verify-key: N takes a decimal number from 2 to 4294967295, not \"1\"\nusage: rovana-verify-key " },
        { verify_key, { "set", "abc", "5" }, 2, "rovana-verify-key: N takes a decimal number from 2 to 4294967295, not \"abc\"\n" },
        { verify_key, { "set", "7", "0" }, 2, "rovana-verify-key: D takes a decimal number from 1 to 4294967295, not \"0\"\n" },
        { ROVANA_FORMAT_TOOL, { "--help" }, 0, "usage: rovana_format " },
        { ROVANA_FORMAT_TOOL, { "--bogus", "card.img" }, 2, "rovana_format: unknown option --bogus\nusage: rovana_format " },
        { ROVANA_FORMAT_TOOL, { "-c3", "card.img" }, 2, "rovana_format: -c takes 1 to 128, a power of two, not \"3\"\n" },
        { ROVANA_SAMPLE_CARD_TOOL, { "--help" }, 0, "usage: rovana_sample_card " },
        { ROVANA_SAMPLE_CARD_TOOL, { "--bogus" }, 2, "rovana_sample_card: unknown option --bogus\nusage: rovana_sample_card " },
        { ROVANA_SAMPLE_CARD_TOOL, { "--recordings", "0", "card" }, 2, "rovana_sample_card: --recordings takes 1 to 44640, not \"0\"\n" },
        { ROVANA_SAMPLE_CARD_TOOL, { "--folders", "--short", "card" }, 2,
            "rovana_sample_card: --folders and --short exclude each other\nusage: rovana_sample_card " },
        { ROVANA_TWO_CHANNEL_DEMO, { "--help" }, 0, "usage: two_channel_demo " },
        { ROVANA_TWO_CHANNEL_DEMO, { "--bogus" }, 2, "two_channel_demo: unknown option --bogus\nusage: two_channel_demo " },
        { ROVANA_TWO_CHANNEL_DEMO, { "--size", "1x1" }, 2,
            "two_channel_demo: --size takes WxH from 64x36 to 3840x2160, not \"1x1\"\nusage: two_channel_demo " },
        { ROVANA_TWO_CHANNEL_DEMO, { "--size", "abc" }, 2,
            "two_channel_demo: --size takes WxH from 64x36 to 3840x2160, not \"abc\"\nusage: two_channel_demo " },
        { ROVANA_TWO_CHANNEL_DEMO, { "--size", "100" }, 2,
            "two_channel_demo: --size takes WxH from 64x36 to 3840x2160, not \"100\"\n" },
        { ROVANA_TWO_CHANNEL_DEMO, { "--size", "640x360junk" }, 2,
            "two_channel_demo: --size takes WxH from 64x36 to 3840x2160, not \"640x360junk\"\n" },
        { ROVANA_TWO_CHANNEL_DEMO, { "--bench", "log", "--play", "5junk" }, 2,
            "two_channel_demo: --play takes seconds, more than 0 and less than 3600, not \"5junk\"\n" },
        { ROVANA_TWO_CHANNEL_DEMO, { "a_F_.mp4", "b_F_.mp4" }, 2,
            "two_channel_demo: one FILE or FOLDER only, not also b_F_.mp4\nusage: two_channel_demo " },
        { ROVANA_PLATFORM_DEMO, { "--help" }, 0, "usage: platform_demo " },
        { ROVANA_PLATFORM_DEMO, { "--bogus" }, 2, "platform_demo: unknown option --bogus\nusage: platform_demo " },
        { ROVANA_PLATFORM_DEMO, { "--seconds", "x" }, 2, "platform_demo: --seconds takes 1 to 86400, not \"x\"\n" },
        { ROVANA_SKIN_DEMO, { "--help" }, 0, "usage: skin_demo " },
        { ROVANA_SKIN_DEMO, { "--bogus" }, 2, "skin_demo: unknown option --bogus\nusage: skin_demo " },
        { ROVANA_SKIN_DEMO, { "--screenshot" }, 2, "skin_demo: --screenshot needs a value\n" },
        { script("scripts/run"), { "--help" }, 0, "usage: scripts/run " },
        { script("scripts/test"), { "--help" }, 0, "usage: scripts/test " },
        { script(".ci/run"), { "--help" }, 0, "usage: .ci/run [CTEST ARGUMENTS...]\nCI's run of scripts/test with the address sanitizer" },
        { script("scripts/setup"), { "--help" }, 0, "usage: scripts/setup " },
        { script("scripts/setup"), { "--bogus" }, 2, "setup: unknown option --bogus\nusage: scripts/setup " },
        { script("scripts/fuzz"), { "--help" }, 0, "usage: scripts/fuzz " },
        { script("scripts/fuzz"), { "--bogus" }, 2, "fuzz: unknown option --bogus\nusage: scripts/fuzz " },
        { script("scripts/fuzz"), { "nosuch" }, 2, "fuzz: no target 'nosuch'; targets: " },
        { script("scripts/fuzz"), { "avi", "abc" }, 2, "fuzz: SECONDS takes a whole number, not 'abc'\nusage: scripts/fuzz " },
        { script("scripts/bench"), { "--help" }, 0, "usage: scripts/bench " },
        { script("scripts/bench"), { "--bogus" }, 2, "bench: unknown option --bogus\nusage: scripts/bench " },
        { script("scripts/bench"), { "nosuch" }, 2, "bench: no benchmark 'nosuch'\nusage: scripts/bench " },
        { script("scripts/readme-screenshots"), { "--help" }, 0, "usage: scripts/readme-screenshots " },
        { script("scripts/readme-screenshots"), { "--bogus" }, 2, "readme-screenshots: unknown option --bogus\n" },
        { script("fuzz/make_corpus"), { "--help" }, 0, "usage: fuzz/make_corpus " },
        { script("fuzz/make_corpus"), { "--bogus" }, 2, "make_corpus: unknown option --bogus\n" },
    };
    TempDir work;
    const fs::path here = work / "here", stand_ins = work / "bin", ran = work / "ran";
    fs::create_directories(here);
    fs::create_directories(stand_ins);
    for (const char* tool : { "cmake", "ninja", "apt-get", "sudo" }) {
        write_file(stand_ins / tool, "#!/bin/sh\necho \"$0 $*\" >>\"" + ran.string() + "\"\nexit 97\n");
        fs::permissions(stand_ins / tool, fs::perms::owner_all);
    }
    for (const auto& c : cases) {
        std::string line = c.program;
        for (const std::string& arg : c.args)
            line += " " + arg;
        SCOPED_TRACE(line);
        std::vector<std::string> argv = { "env", "-C", here.string(), "-u", "DISPLAY",
            "PATH=" + stand_ins.string() + ":" + std::getenv("PATH"), "sh", "-c", "exec \"$@\" 2>&1", "sh", c.program };
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        std::string output;
        EXPECT_EQ(run_program(argv, &output), c.code) << output;
        EXPECT_TRUE(output.starts_with(c.begins)) << output;
        EXPECT_TRUE(fs::is_empty(here)) << "it wrote into the folder it ran in";
        EXPECT_FALSE(fs::exists(ran)) << read_file(ran);
        fs::remove(ran);
        for (const auto& entry : fs::directory_iterator(here))
            fs::remove_all(entry.path());
    }
}
