// The scripts as processes: scripts/test's watch over the tests' home and
// temporary folder, and scripts/run on a folder given as the user types it.
#include "tests/support/fixtures.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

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

// scripts/run takes a folder relative to where the user is, whatever its name
// holds, and opens it: no change of folder comes between. (The build step is
// left out: `cmake` is a stand-in that does nothing, the build is this one.)
TEST(ScriptsTest, RunOpensARelativeFolder)
{
    const fs::path build = ROVANA_BINARY_DIR;
    if (build.parent_path() != kSource / "build")
        GTEST_SKIP() << "scripts/run builds in " << (kSource / "build").string() << ", not in " << build.string();
    const std::string sanitize = build.filename() == "dev" ? "" : build.filename().string();
    TempDir work;
    const fs::path stand_ins = work / "bin";
    fs::create_directories(stand_ins);
    write_file(stand_ins / "cmake", "#!/bin/sh\nexit 0\n");
    fs::permissions(stand_ins / "cmake", fs::perms::owner_all);
    const std::string folder = "카드 é card";
    ASSERT_EQ(run_program({ ROVANA_SAMPLE_CARD_TOOL, "--short", (work / folder).string() }), 0);
    std::string output;
    const int code = run_program({ "sh", "-c", "exec \"$@\" 2>&1", "sh", "env", "-C", work.path().string(), "-u", "DISPLAY", "PATH=" + stand_ins.string() + ":" + std::getenv("PATH"),
                                     "ROVANA_SANITIZE=" + sanitize, "TMPDIR=" + work.path().string(),
                                     (kSource / "scripts/run").string(), folder },
        &output);
    EXPECT_EQ(code, 0) << output;
    EXPECT_NE(output.find("run: starting Rovana " + folder + "\n"), std::string::npos) << output;
    // Opened and played: no box, the tour's steps all done.
    EXPECT_EQ(output.find("message box:"), std::string::npos) << output;
    EXPECT_EQ(output.find("Rovana: tour: "), std::string::npos) << output;
    EXPECT_NE(output.find("Rovana: tour screenshots in " + work.path().string() + "/rovana-tour-"), std::string::npos) << output;
}
