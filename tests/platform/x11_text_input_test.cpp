// On a real X server (Xvfb): text typed at an edit of a dialog through the
// X11 back end's input method, in scripts beyond Latin-1 (Hangul from
// Unicode keysyms, Latin-2, a dead accent composed), under the C locale and
// a UTF-8 one, with the program's own locale left as it set it; Control
// chords and the clipboard.
#include "tests/support/fixtures.h"

#include <gtest/gtest.h>

#include <clocale>
#include <filesystem>
#include <string>

namespace {

namespace fs = std::filesystem;

TEST(X11TextInput, KeysOfAnyScriptReachAnEditAsCharacters)
{
    if (!rovana::test::have_program("xvfb-run"))
        GTEST_SKIP() << "xvfb-run is missing";
    const fs::path demo = rovana::test::beside_test_program("x11_text_input_demo");
    ASSERT_TRUE(fs::exists(demo)) << demo;
    const std::string typed = "hangul: 가한\n"
                              "latin-2: ąž\n"
                              "latin-1: éß\n"
                              "dead accent: é\n"
                              "plain letters: ab1\n"
                              "beyond the BMP: \xF0\x9F\x98\x80\n"
                              "mixed with backspace: aą\n";
    // The program's locale as the user set it: C (the input method is opened
    // under UTF-8 and the locale given back) and a UTF-8 one where installed;
    // an input method named in XMODIFIERS whose server does not run leaves
    // Xlib's own.
    struct Case {
        const char* locale;
        const char* modifiers;
    };
    for (const Case& c : { Case { "C", "" }, Case { "de_DE.UTF-8", "" }, Case { "C", "@im=absent" } }) {
        if (std::string(c.locale) != "C") {
            const std::string saved = std::setlocale(LC_CTYPE, nullptr);
            const bool installed = std::setlocale(LC_CTYPE, c.locale) != nullptr;
            std::setlocale(LC_CTYPE, saved.c_str());
            if (!installed)
                continue;
        }
        SCOPED_TRACE(std::string(c.locale) + " " + c.modifiers);
        std::string output;
        ASSERT_EQ(rovana::test::run_program({ "env", std::string("LC_ALL=") + c.locale, std::string("XMODIFIERS=") + c.modifiers,
                      "xvfb-run", "-a", "-s", "-screen 0 800x600x24", demo.string() },
                      &output),
            0)
            << output;
        EXPECT_EQ(output, std::string("locale: ") + c.locale + "\n" + typed);
    }
}

// Chords at an edit on a real X server, with AltGr+Q typing '@' as on a
// German keyboard: no Control chord types, AltGr's character does (Control
// held as well, as some servers report AltGr), and Ctrl+C / Ctrl+V share
// the CLIPBOARD selection with another client.
TEST(X11TextInput, ControlChordsTypeNothingAndShareTheClipboard)
{
    if (!rovana::test::have_program("xvfb-run"))
        GTEST_SKIP() << "xvfb-run is missing";
    const fs::path demo = rovana::test::beside_test_program("x11_text_input_demo");
    ASSERT_TRUE(fs::exists(demo)) << demo;
    std::string output;
    ASSERT_EQ(rovana::test::run_program(
                  { "env", "LC_ALL=C", "xvfb-run", "-a", "-s", "-screen 0 800x600x24", demo.string(), "--chords" }, &output),
        0)
        << output;
    EXPECT_EQ(output,
        "locale: C\n"
        "ctrl+b, ctrl+comma, ctrl+1 type nothing: abc\n"
        "ctrl+a then typing replaces: x\n"
        "altgr+q types, with ctrl too; ctrl+alt+q does not: abc@@\n"
        "copied to another client: abc\n"
        "pasted from another client: abcpasted\n");
}

// Hangul composed by an input method server (nabi, the two-set layout): the
// Hangul key switches it on, r k s k compose 가 and 나, which it commits;
// the program in the C locale, as under most test runners. The server runs
// before the program starts, or starts while the program runs.
TEST(X11TextInput, HangulFromAnInputMethodServer)
{
    if (!rovana::test::have_program("xvfb-run") || !rovana::test::have_program("nabi"))
        GTEST_SKIP() << "xvfb-run or nabi is missing";
    const fs::path demo = rovana::test::beside_test_program("x11_text_input_demo");
    ASSERT_TRUE(fs::exists(demo)) << demo;
    rovana::test::TempDir folder;
    const std::string ready = (folder.path() / "ready").string();
    const std::string server = "LC_ALL=C.UTF-8 nabi >/dev/null 2>&1 & server=$!; ";
    const std::string program = "LC_ALL=C XMODIFIERS=@im=nabi \"" + demo.string() + "\" --hangul-input-method";
    const std::string end = "status=$?; kill $server; exit $status";
    struct Case {
        const char* name;
        std::string script;
    };
    const Case cases[] = {
        { "server first", server + program + "; " + end },
        { "server later", program + " --server-later \"" + ready + "\" & demo=$!; while [ ! -e \"" + ready + "\" ]; do sleep 0.05; done; "
                + server + "wait $demo; " + end },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string output;
        ASSERT_EQ(rovana::test::run_program({ "xvfb-run", "-a", "-s", "-screen 0 800x600x24", "sh", "-c", c.script }, &output), 0)
            << output;
        EXPECT_EQ(output, "locale: C\nhangul input method: 가나\n");
    }
}

} // namespace
