// Rovana under a real window manager, on an X server of its own: one whole
// run per manager (openbox, which keeps EWMH; twm, which keeps none), driven
// from a second connection as a person and the manager would
// (x11_frame_probe desktop) and judged on what the server says of the
// windows (their place on the screen, WM_STATE, _NET_WM_STATE,
// override-redirect, transient-for) and on their pixels.
#include "tests/app/app_fixture.h"

#include <gtest/gtest.h>

#include <sstream>

using namespace rovana::test;
namespace fs = std::filesystem;

namespace {

struct ManagerRow {
    const char* manager;
    // How the enlarged frame covers the monitor: the manager's full-screen
    // state, or out of a manager's hands that has none.
    const char* enlarged;
};

// The end of the program's trace, where a step that went wrong left its
// lines, without the renderer's line for each picture presented.
std::string last_part(const std::string& log)
{
    std::istringstream lines(log);
    std::string kept, line;
    while (std::getline(lines, line))
        if (line.find("idx = ") == std::string::npos)
            kept += line + '\n';
    constexpr std::size_t LENGTH = 6000;
    return kept.size() > LENGTH ? kept.substr(kept.size() - LENGTH) : kept;
}

class RovanaUnderAWindowManager : public testing::TestWithParam<ManagerRow> { };

TEST_P(RovanaUnderAWindowManager, AWholeRunKeepsItsWindowsRightAndEndsWith0)
{
    const ManagerRow& row = GetParam();
    if (!have_program("xvfb-run") || !have_program(row.manager))
        GTEST_SKIP() << "xvfb-run or " << row.manager << " is missing";
    TempDir work;
    const fs::path card = work / "card";
    ASSERT_EQ(run_program({ ROVANA_SAMPLE_CARD_TOOL, card.string() }), 0);
    // The manager's own files (openbox's cache) stay in the test's folder.
    const std::string script = R"sh(cd "$1" || exit 99
work="$2"; manager="$3"; card="$4"
export XDG_RUNTIME_DIR="$work" HOME="$work" SDL_AUDIODRIVER=dummy
"$manager" >"$work/manager.log" 2>&1 & manager_pid=$!
./x11_frame_probe manager || { echo "$manager never took the root"; kill $manager_pid; exit 3; }
ROVANA_TRACE=1 ./Rovana "$card" >"$work/rovana.log" 2>&1 & rovana=$!
./x11_frame_probe desktop "$manager" || kill $rovana
i=0
while kill -0 $rovana 2>/dev/null; do
    sleep 0.1; i=$((i + 1))
    if [ $i -gt 600 ]; then echo "still running after the close"; kill $rovana; break; fi
done
wait $rovana
echo "exit: $?"
echo "X errors: $(grep -c '^x11: X error' "$work/rovana.log")"
kill $manager_pid; wait $manager_pid 2>/dev/null
exit 0
)sh";
    std::string output;
    ASSERT_EQ(run_on_xvfb(script, { std::string(ROVANA_APP_DIR), work.path().string(), row.manager, card.string() }, &output, "1920x1080"), 0)
        << output;
    std::string rounds;
    for (int round = 1; round <= 10; ++round)
        rounds += "round " + std::to_string(round)
            + ": maximised yes, panels put away yes, the exit button clear yes, restored yes, panels docked yes, drawn yes, "
              "the map button answers yes\n";
    EXPECT_EQ(output,
        "start: frame 980x560, panels docked 3, every window named yes\n"
        "playing: front picture drawn yes\n"
            + std::string(row.enlarged)
            + "Esc on the picture: at its place yes, managed yes, panels docked yes\n"
              "control bar: shown yes, override-redirect yes, on the monitor yes\n"
              "next file on the bar: enlarged yes, the front picture alone yes, drawn yes\n"
              "back from it: at its place yes, managed yes, panels docked yes\n"
            + rounds
            + "playlist closed by the manager: its button shown yes, the list back docked yes\n"
              "moved down, its panels past the screen's edge: docked yes\n"
              "minimised by its own button: iconic with nothing shown yes, restored docked yes\n"
              "minimised by the manager: iconic with nothing shown yes, restored docked yes\n"
              "menu: shown yes, override-redirect yes\n"
              "modal dialog: shown yes, transient for the frame yes, named yes, keys kept after a click on the frame yes\n"
              "exit: 0\n"
              "X errors: 0\n")
        << last_part(read_file(work / "rovana.log"));
}

INSTANTIATE_TEST_SUITE_P(Managers, RovanaUnderAWindowManager,
    testing::Values(ManagerRow { "openbox",
                        "enlarged: yes 0,0 1920x1080, fullscreen state yes, override-redirect no, panels shown 0, drawn yes\n" },
        ManagerRow { "twm", "enlarged: yes 0,0 1920x1080, fullscreen state no, override-redirect yes, panels shown 0, drawn yes\n" }),
    [](const testing::TestParamInfo<ManagerRow>& info) { return std::string(info.param.manager); });

// The program's dialogs driven by the server's own pointer and keyboard
// (x11_frame_probe dialogs): those the defog viewer opens take clicks, the
// keys go where the screen marks them and stay with the control that had them.
class RovanaDialogsUnderAWindowManager : public testing::TestWithParam<const char*> { };

TEST_P(RovanaDialogsUnderAWindowManager, TakeClicksAndKeepTheKeysWhereTheScreenShowsThem)
{
    const char* manager = GetParam();
    if (!have_program("xvfb-run") || !have_program(manager) || !have_program("xdotool"))
        GTEST_SKIP() << "xvfb-run, xdotool or " << manager << " is missing";
    TempDir work;
    const fs::path card = work / "card";
    ASSERT_EQ(run_program({ ROVANA_SAMPLE_CARD_TOOL, card.string() }), 0);
    const std::string script = R"sh(cd "$1" || exit 99
work="$2"; manager="$3"; card="$4"
export XDG_RUNTIME_DIR="$work" HOME="$work" SDL_AUDIODRIVER=dummy
"$manager" >"$work/manager.log" 2>&1 & manager_pid=$!
./x11_frame_probe manager || { echo "$manager never took the root"; kill $manager_pid; exit 3; }
ROVANA_TRACE=1 ./Rovana "$card" >"$work/rovana.log" 2>&1 & rovana=$!
./x11_frame_probe dialogs "$manager" || kill $rovana
i=0
while kill -0 $rovana 2>/dev/null; do
    sleep 0.1; i=$((i + 1))
    if [ $i -gt 600 ]; then echo "still running after the close"; kill $rovana; break; fi
done
wait $rovana
echo "exit: $?"
kill $manager_pid; wait $manager_pid 2>/dev/null
exit 0
)sh";
    std::string output;
    ASSERT_EQ(run_on_xvfb(script, { std::string(ROVANA_APP_DIR), work.path().string(), manager, card.string() }, &output, "1920x1080"), 0)
        << output;
    EXPECT_EQ(output,
        "playing: front picture drawn yes\n"
        "defog viewer: shown yes\n"
        "its save: a dialog yes, closed by a click on Cancel yes\n"
        "its print: dialogs 2, closed by a click on Cancel 2\n"
        "defog viewer: Esc closes it yes, Enter closes it yes\n"
        "File Copy question: Yes framed yes, marked yes, No framed no, marked no; after Tab: Yes framed no, marked no, "
        "No framed yes, marked yes; Enter answers No yes\n"
        "after Tab in the defog viewer and a click on the main window: Space plays yes\n"
        "Open dialog: shown yes, the path edit keeps the keys after a click on the main window yes\n"
        "exit: 0\n")
        << last_part(read_file(work / "rovana.log"));
}

INSTANTIATE_TEST_SUITE_P(Managers, RovanaDialogsUnderAWindowManager, testing::Values("openbox", "twm"),
    [](const testing::TestParamInfo<const char*>& info) { return std::string(info.param); });

} // namespace
