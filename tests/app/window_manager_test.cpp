// Rovana under a real window manager, on an X server of its own: one whole
// run per manager (openbox, xfwm4, metacity and fluxbox, which keep EWMH;
// twm, which keeps none), driven from a second connection as a person and
// the manager would (x11_frame_probe desktop) and judged on what the server
// says of the windows (their place on the screen, WM_STATE, _NET_WM_STATE,
// override-redirect, transient-for, which has the keys) and on their pixels.
#include "tests/app/app_fixture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <sstream>

using namespace rovana::test;
namespace fs = std::filesystem;

namespace {

// Where a click on the frame's caption leaves its panels over another
// program's window, and where the manager's Alt+Tab from one lands.
constexpr const char* OVER_ANOTHER
    = "another program over the panels, the frame's caption clicked: it covered them yes, every panel above it yes, drawn yes\n";
constexpr const char* ALT_TAB_TO_THE_FRAME = "Alt+Tab from another program: it had the keys yes, the frame has them yes\n";
constexpr const char* FULL_SCREEN_STATE
    = "enlarged: yes 0,0 1920x1080, fullscreen state yes, override-redirect no, panels shown 0, drawn yes\n";

// How long a whole run may take: a run under load took 35-54 s, three
// starts under xfwm4 about twice that; what is left of CTest's 300 s is
// for the program's end and the server's.
constexpr auto RUN_LIMIT = std::chrono::seconds(220);

struct ManagerRow {
    const char* manager;
    // How it is started: compositing off, where the manager has it, keeps
    // the screen's pixels the program's own.
    const char* command;
    // How the enlarged frame covers the monitor: the manager's full-screen
    // state, or out of a manager's hands that has none.
    const char* enlarged;
    // A desktop's bottom panel (its strut, in px) while the program runs.
    int strut = 0;
    // Fresh starts, each up to the first enlargement's Esc, before the whole
    // run: where the keys go after a start varied from one start to the next.
    int starts = 1;
    // Another program's window beside the frame (EWMH's activation and
    // stacking list); twm has neither.
    const char* over_another = OVER_ANOTHER;
    const char* alt_tab = ALT_TAB_TO_THE_FRAME;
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

// Starts a session bus (xfwm4 and metacity want one), the row's manager
// and, with a strut, a desktop's bottom panel on an X server of its own, then
// Rovana on the sample card, driven by `x11_frame_probe MODE` up to its close,
// `starts` times (each but the last only up to the first enlargement's Esc).
// Returns the probe's lines, each start's exit and its count of X errors.
std::string run_under_manager(const ManagerRow& row, const char* mode, const TempDir& work)
{
    const fs::path card = work / "card";
    EXPECT_EQ(run_program({ ROVANA_SAMPLE_CARD_TOOL, card.string() }), 0);
    // The manager's own files (openbox's cache) stay in the test's folder.
    const std::string script = R"sh(cd "$1" || exit 99
work="$2"; manager="$3"; card="$4"; command="$5"; strut="$6"; starts="$7"; mode="$8"
export XDG_RUNTIME_DIR="$work" HOME="$work" SDL_AUDIODRIVER=dummy ROVANA_PROBE_DEADLINE="$9"
bus=$(dbus-daemon --session --fork --print-address=1 --print-pid=1) || { echo "no session bus"; exit 4; }
DBUS_SESSION_BUS_ADDRESS=$(echo "$bus" | sed -n 1p); bus_pid=$(echo "$bus" | sed -n 2p)
export DBUS_SESSION_BUS_ADDRESS
# fluxbox leaves the root's background alone: with no wallpaper setter on the
# machine it would open a box saying so, which took the keys at the start.
mkdir -p "$work/.fluxbox" && echo "background: none" >"$work/.fluxbox/overlay"
$command >"$work/manager.log" 2>&1 & manager_pid=$!
./x11_frame_probe manager || { echo "$manager never took the root"; kill $manager_pid $bus_pid; exit 3; }
strut_pid=
if [ "$strut" -gt 0 ]; then
    ./x11_frame_probe strut "$strut" >"$work/strut.log" & strut_pid=$!
    until grep -q strut "$work/strut.log"; do sleep 0.1; done
fi
# One start of the program driven by the probe, which closes it at the end.
run() {
    ROVANA_TRACE=1 ./Rovana "$card" >"$work/rovana.log" 2>&1 & rovana=$!
    # The probe ends by the run's deadline; should it not, it is ended then.
    left=$((ROVANA_PROBE_DEADLINE - $(date +%s) + 10))
    if [ "$mode" = dialogs ]; then
        timeout $left ./x11_frame_probe dialogs "$manager" || kill $rovana
    else
        timeout $left ./x11_frame_probe desktop "$manager" "$card" $1 || kill $rovana
    fi
    i=0
    while kill -0 $rovana 2>/dev/null; do
        sleep 0.1; i=$((i + 1))
        if [ $i -gt 300 ]; then echo "still running 30 s after the close"; kill -9 $rovana; break; fi
    done
    wait $rovana
    echo "exit: $?"
    echo "X errors: $(grep -c '^x11: X error' "$work/rovana.log")"
}
while [ "$starts" -gt 1 ]; do run once; starts=$((starts - 1)); done
if [ "$mode" = grabbed ]; then run grabbed; else run; fi
# fluxbox at times hangs in its own handler of the TERM signal: after 5 s it is killed.
kill $manager_pid $strut_pid
i=0; while kill -0 $manager_pid 2>/dev/null && [ $i -lt 50 ]; do sleep 0.1; i=$((i + 1)); done
kill -9 $manager_pid 2>/dev/null; wait $manager_pid 2>/dev/null
kill $bus_pid
exit 0
)sh";
    // Ended by then, a run that goes wrong shows its lines and the
    // program's trace before CTest ends the test (300 s).
    const auto deadline = std::chrono::system_clock::now() + RUN_LIMIT;
    const auto deadline_seconds = std::chrono::duration_cast<std::chrono::seconds>(deadline.time_since_epoch()).count();
    std::string output;
    EXPECT_EQ(run_on_xvfb(script,
                  { std::string(ROVANA_APP_DIR), work.path().string(), row.manager, card.string(), row.command,
                      std::to_string(row.strut), std::to_string(row.starts), mode, std::to_string(deadline_seconds) },
                  &output, "1920x1080"),
        0)
        << output;
    return output;
}

// One run of the program under the row's manager, in a folder of its own;
// skipped where the machine lacks the manager, the X server or the session
// bus xfwm4 and metacity want.
class UnderAManager : public testing::TestWithParam<ManagerRow> {
protected:
    void SetUp() override
    {
        for (const char* program : { "xvfb-run", "dbus-daemon", GetParam().manager })
            if (!have_program(program))
                GTEST_SKIP() << program << " is missing";
    }
    std::string run(const char* mode) { return run_under_manager(GetParam(), mode, m_work); }
    // Where a step that went wrong left its lines.
    std::string trace() const { return last_part(read_file(m_work / "rovana.log")); }

    TempDir m_work;
};

class RovanaUnderAWindowManager : public UnderAManager { };

TEST_P(RovanaUnderAWindowManager, AWholeRunKeepsItsWindowsRightAndEndsWith0)
{
    const ManagerRow& row = GetParam();
    const std::string output = run("desktop");
    const std::string first_enlargement = "start: frame 980x560, panels docked 3, every window named yes\n"
                                          "the keys at the start: with the frame yes\n"
        + std::string(row.over_another)
        + "the G-sensor panel dragged over the frame at the start: moved yes, over the frame after a click on its caption yes, "
          "docked again yes\n"
          "playing: front picture drawn yes\n"
        + std::string(row.enlarged) + "Esc on the picture: at its place yes, managed yes, panels docked yes\n";
    const std::string ended = "exit: 0\n"
                              "X errors: 0\n";
    std::string expected;
    for (int start = 1; start < row.starts; ++start)
        expected += first_enlargement + ended;
    std::string rounds;
    for (int round = 1; round <= 10; ++round)
        rounds += "round " + std::to_string(round)
            + ": maximised yes, panels put away yes, the exit button clear yes, restored yes, panels docked yes, drawn yes, "
              "the map button answers yes\n";
    expected += first_enlargement
        + "control bar: shown yes, override-redirect yes, on the monitor yes\n"
          "next file on the bar: enlarged yes, the front picture alone yes, drawn yes\n"
          "back from it: at its place yes, managed yes, panels docked yes, off the task list yes\n"
          "the keys back from the enlarged view: with the frame yes\n"
          "the G-sensor panel dragged over the frame back from it: moved yes, over the frame after a click on its caption yes, "
          "docked again yes\n"
        + rounds
        + "playlist closed by the manager: its button shown yes, the list back docked yes\n"
          "its right edge dragged 100 px: widened by about as much yes, its left edge kept yes\n"
          "moved down, its panels past the screen's edge: docked yes\n"
          "minimised by its own button: iconic with nothing shown yes, restored docked yes, off the task list yes\n"
          "minimised by the manager: iconic with nothing shown yes, restored docked yes, off the task list yes\n"
          "a box raised from the playlist: shown yes, with the keys yes\n"
        + row.alt_tab
        + "menu: shown yes, override-redirect yes\n"
          "modal dialog: shown yes, transient for the frame yes, named yes, keys kept after a click on the frame yes\n"
        + ended;
    EXPECT_EQ(output, expected)
        << trace();
}

// xfwm4 runs with a desktop's bottom panel, and starts three times: the
// keys it left after a start, and the panels it kept clear of the panel on
// a restore, went wrong on some starts only. metacity keeps every window a
// program places wholly on the screen: its panels past the bottom edge
// stand on the edge (the probe takes that as docked there).
INSTANTIATE_TEST_SUITE_P(Managers, RovanaUnderAWindowManager,
    testing::Values(ManagerRow { "openbox", "openbox", FULL_SCREEN_STATE },
        ManagerRow { "xfwm4", "xfwm4 --compositor=off", FULL_SCREEN_STATE, 40, 3 },
        ManagerRow { "metacity", "metacity --no-composite --sm-disable", FULL_SCREEN_STATE },
        ManagerRow { "fluxbox", "fluxbox", FULL_SCREEN_STATE },
        ManagerRow { "twm", "twm", "enlarged: yes 0,0 1920x1080, fullscreen state no, override-redirect yes, panels shown 0, drawn yes\n", 0,
            1, "", "" }),
    [](const testing::TestParamInfo<ManagerRow>& info) { return std::string(info.param.manager); });

// A run that goes wrong at its start, the server frozen by another
// client's grab: it says so and ends there, well inside its time.
class AFrozenRunUnderAWindowManager : public UnderAManager { };

TEST_P(AFrozenRunUnderAWindowManager, SaysWhoHoldsTheServerAndEndsThere)
{
    const auto began = std::chrono::steady_clock::now();
    EXPECT_EQ(run("grabbed"),
        "start: frame 980x560, panels docked 3, every window named yes\n"
        "the keys at the start: with the frame yes\n"
        "the G-sensor panel dragged over the frame at the start: moved yes, over the frame after a click on its caption yes, "
        "docked again yes\n"
        "playing: front picture drawn no\n"
        "run ended: the X server has answered no other client for 10 s, grabbed by another client\n"
        "exit: 143\n"
        "X errors: 0\n")
        << trace();
    // The start, the 10 s the server is watched, and the ends: not a step's 30 s more.
    EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(90));
    EXPECT_NE(trace(), "");
}

INSTANTIATE_TEST_SUITE_P(Managers, AFrozenRunUnderAWindowManager, testing::Values(ManagerRow { "twm", "twm", "" }),
    [](const testing::TestParamInfo<ManagerRow>& info) { return std::string(info.param.manager); });

// The program's dialogs driven by the server's own pointer and keyboard
// (x11_frame_probe dialogs): those the defog viewer opens take clicks, the
// keys go where the screen marks them and stay with the control that had them.
class RovanaDialogsUnderAWindowManager : public UnderAManager { };

TEST_P(RovanaDialogsUnderAWindowManager, TakeClicksAndKeepTheKeysWhereTheScreenShowsThem)
{
    EXPECT_EQ(run("dialogs"),
        "playing: front picture drawn yes\n"
        "defog viewer: shown yes\n"
        "its save: a dialog yes, closed by a click on Cancel yes\n"
        "its print: dialogs 2, closed by a click on Cancel 2\n"
        "defog viewer: Esc closes it yes, Enter closes it yes\n"
        "File Copy question: Yes framed yes, marked yes, No framed no, marked no; after Tab: Yes framed no, marked no, "
        "No framed yes, marked yes; Enter answers No yes\n"
        "after Tab in the defog viewer and a click on the main window: Space plays yes\n"
        "Open dialog: shown yes, a path typed at once shows in its path edit yes, the path edit keeps the keys after a click on the "
        "main window yes\n"
        "exit: 0\n"
        "X errors: 0\n")
        << trace();
}

INSTANTIATE_TEST_SUITE_P(Managers, RovanaDialogsUnderAWindowManager,
    testing::Values(ManagerRow { "openbox", "openbox", FULL_SCREEN_STATE },
        ManagerRow { "xfwm4", "xfwm4 --compositor=off", FULL_SCREEN_STATE },
        ManagerRow { "metacity", "metacity --no-composite --sm-disable", FULL_SCREEN_STATE },
        ManagerRow { "fluxbox", "fluxbox", FULL_SCREEN_STATE }, ManagerRow { "twm", "twm", "" }),
    [](const testing::TestParamInfo<ManagerRow>& info) { return std::string(info.param.manager); });

} // namespace
