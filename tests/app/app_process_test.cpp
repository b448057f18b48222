// Rovana as a process: the failures and their exact words, the command
// line, the tour without a display, and one copy per user.
#include "platform/base/text.h"
#include "platform/system/files.h"
#include "platform/system/single_instance.h"
#include "platform/window/pump.h"
#include "res/PackageBuilder.h"
#include "res/ProgramResources.h"
#include "strings/program_text_ids.h"
#include "res/SkinInventory.h"
#include "res/PackageWriter.h"
#include "tests/app/app_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <future>
#include <map>
#include <sstream>
#include <thread>

using namespace rovana::test;
namespace fs = std::filesystem;

namespace {

const fs::path kAppFolder = ROVANA_APP_DIR;

// A folder holding the generated package broken in one way.
void write_package_without(const fs::path& folder, const std::string& entry)
{
    auto entries = res::build_package_entries(*res::load_inventory(ROVANA_SKIN_INVENTORY)).value();
    std::erase_if(entries, [&](const res::ZipEntry& e) { return e.name == entry; });
    write_file(folder / "ResStorage.dat", res::pack_package(entries));
}

// A copy of the program in `folder`, with the files named beside it; its path.
fs::path program_beside(const fs::path& folder, const std::vector<const char*>& files)
{
    fs::copy_file(kAppFolder / "Rovana", folder / "Rovana");
    for (const char* file : files)
        fs::copy_file(kAppFolder / file, folder / file);
    return folder / "Rovana";
}

} // namespace

// Each failure names the file it missed where the program looked for it:
// beside the program, whatever the working folder.
TEST(RovanaProcess, FailuresSayOneThingAndExit1)
{
    TempDir broken, empty, lonely, elsewhere;
    fs::create_directory(elsewhere / "bin");
    // A temp folder that takes no file: the folder named, the system's reason, in a new user's language.
    InstallProgramResources();
    const fs::path no_folder = elsewhere / "gone", a_file = elsewhere / "file";
    write_file(a_file, "");
    auto temp_failure = [](const fs::path& folder, int error) {
        return "message box: " + platform::to_utf8(LoadFailureText(IDS_TEMP_FILE_FAILED, 1042, platform::from_native(folder), error)) + "\n";
    };
    write_package_without(broken.path(), "cfg/cfg.xml");
    const fs::path with_broken_package = program_beside(broken.path(), { "Kelvaro_Res.so" });
    const fs::path without_package = program_beside(empty.path(), { "Kelvaro_Res.so" });
    const fs::path without_strings = program_beside(lonely.path(), { "ResStorage.dat" });
    const struct {
        const char* name;
        fs::path folder;
        std::vector<std::string> env;
        fs::path program;
        std::string output; // exact
    } cases[] = {
        { "package without cfg.xml", kAppFolder, {}, with_broken_package,
            "message box: The resource file is damaged!! Please re-install the software.\n" + (broken / "ResStorage.dat").string()
                + "\n" },
        { "package missing", kAppFolder, {}, without_package,
            "message box: Cannot open the file " + (empty / "ResStorage.dat").string() + ": No such file or directory.\n" },
        { "string library missing", kAppFolder, {}, without_strings,
            "message box: Load Kelvaro_Res_Res.dll fail!!\n" + (lonely / "Kelvaro_Res.so").string() + ": No such file or directory\n" },
        // The working folder (the program's build folder) holds both files.
        { "only the working folder has them", kAppFolder, {}, program_beside(elsewhere / "bin", {}),
            "message box: Load Kelvaro_Res_Res.dll fail!!\n" + (elsewhere / "bin/Kelvaro_Res.so").string() + ": No such file or directory\n" },
        { "display that does not open", kAppFolder, { "DISPLAY=:97" }, kAppFolder / "Rovana",
            "Rovana: cannot open the display :97\n" },
        { "TMPDIR that does not exist", kAppFolder, { "TMPDIR=" + no_folder.string() }, kAppFolder / "Rovana",
            temp_failure(no_folder, ENOENT) },
        { "TMPDIR that is a file", kAppFolder, { "TMPDIR=" + a_file.string() }, kAppFolder / "Rovana",
            temp_failure(a_file, ENOTDIR) },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const ProcessResult result = run_rovana(c.folder, {}, c.env, c.program);
        EXPECT_EQ(result.code, 1) << result.output;
        EXPECT_EQ(result.output, c.output);
    }
}

// Started from any working folder, the program finds its files beside itself.
TEST(RovanaProcess, StartsFromAnotherWorkingFolder)
{
    TempDir elsewhere, shots;
    const ProcessResult result = run_rovana(elsewhere.path(), { "--tour", shots.path().string() });
    EXPECT_EQ(result.code, 0) << result.output;
    EXPECT_TRUE(fs::exists(shots / "01-start.png"));
}

// Each names what is wrong, then gives the usage.
TEST(RovanaProcess, BadCommandLinesGiveTheUsage)
{
    TempDir a, b;
    const std::string one = a.path().string(), other = b.path().string();
    const struct {
        std::vector<std::string> args;
        std::string says;
    } cases[] = {
        { { one, other }, "one folder or file only, not both " + one + " and " + other },
        { { "--tour" }, "--tour needs a folder" },
        { { "--ready-file", "" }, "--ready-file needs a file" },
        { { "" }, "an empty word is no folder or file" },
        // An unknown option is never taken for a path.
        { { "--bogus" }, "unknown option --bogus" },
        { { "-" }, "unknown option -" },
        { { "-tour", one }, "unknown option -tour" },
        { { one, "-v" }, "unknown option -v" },
        { { "--help", "-x" }, "unknown option -x" },
    };
    for (const auto& c : cases) {
        const ProcessResult result = run_rovana(kAppFolder, c.args);
        EXPECT_EQ(result.code, 2) << result.output;
        EXPECT_EQ(result.output, "Rovana: " + c.says + "\nusage: Rovana [FOLDER | FILE] [--tour DIR] [--ready-file FILE]\n");
    }
}

TEST(RovanaProcess, HelpPrintsTheUsageAndEnds)
{
    for (const char* option : { "-h", "--help" }) {
        TempDir folder;
        const ProcessResult result = run_rovana(folder.path(), { option }, { "TMPDIR=" + folder.path().string() });
        EXPECT_EQ(result.code, 0) << result.output;
        EXPECT_TRUE(result.output.starts_with("usage: Rovana [FOLDER | FILE] [--tour DIR] [--ready-file FILE]\n")) << result.output;
        EXPECT_NE(result.output.find("--ready-file FILE  "), std::string::npos) << result.output;
        // No tour ran: nothing was made.
        EXPECT_TRUE(fs::is_empty(folder.path()));
    }
}

// A step the tour cannot do on what it was given fails it: a folder whose only
// recording has no frame plays nothing. Its boxes (the damage, the offer of a
// repair) are said and declined on a display too, where nobody is there to
// answer them.
TEST(RovanaProcess, TourThatFailsAStepEndsWith1)
{
    for (const bool display : { false, true }) {
        if (display && !have_program("xvfb-run"))
            GTEST_SKIP() << "xvfb-run is missing";
        TempDir work;
        const fs::path card = work / "card";
        ASSERT_EQ(run_program({ ROVANA_SAMPLE_CARD_TOOL, "--short", card.string() }), 0);
        const fs::path shots = work / "shots";
        ProcessResult result;
        if (display) {
            const std::string script = R"(cd "$1" || exit 99
export XDG_RUNTIME_DIR="$2" SDL_AUDIODRIVER=dummy
timeout 120 ./Rovana --tour "$3" "$4" 2>&1
)";
            result.code = run_on_xvfb(script,
                { kAppFolder.string(), work.path().string(), shots.string(), (card / "Damaged").string() }, &result.output);
        } else {
            result = run_rovana(kAppFolder, { "--tour", shots.string(), (card / "Damaged").string() });
        }
        const char* where = display ? "on a display" : "headless";
        EXPECT_EQ(result.code, 1) << where << "\n" << result.output;
        EXPECT_NE(result.output.find("message box: "), std::string::npos) << where << "\n" << result.output;
        EXPECT_NE(result.output.find("Rovana: tour: the double click on the first row played nothing\n"), std::string::npos)
            << where << "\n" << result.output;
        // What it did show is still kept, and said.
        EXPECT_TRUE(result.output.ends_with("Rovana: tour screenshots in " + shots.string() + "\n")) << where << "\n"
                                                                                                   << result.output;
        EXPECT_TRUE(fs::exists(shots / "02-playlist.png")) << where;
    }
}

// The language is chosen with rovana-settings (the settings file is
// checksummed, and no control opens the settings editor): LanguageID 2 gives
// the English texts, where a new user's start gives the Korean ones.
TEST(RovanaProcess, LanguageIsChosenWithRovanaSettings)
{
    TempDir folder, settings; // a new user's settings, this test's alone
    const std::string settings_home = "ROVANA_CONFIG_HOME=" + settings.path().string();
    const std::string tool = (kAppFolder / "rovana-settings").string();
    const std::string missing = (folder / "missing.avi").string();
    const struct {
        const char* name;
        std::vector<std::string> argv;
        int code;
        std::string output; // exact, standard output and error
    } steps[] = {
        { "a new user's start", { "Rovana", missing }, 0, "message box: 비디오 파일을 찾을 수 없습니다. (" + missing + " )\n" },
        { "not set yet", { tool, "LanguageID" }, 1, "rovana-settings: LanguageID is not set\n" },
        { "set", { tool, "LanguageID", "2" }, 0, "" },
        { "read back", { tool, "LanguageID" }, 0, "2\n" },
        { "the next start", { "Rovana", missing }, 0, "message box: This video files are not found (" + missing + " )\n" },
        { "no name", { tool }, 2, "usage: rovana-settings NAME [VALUE]\n" },
        { "an option", { tool, "--list" }, 2, "rovana-settings: unknown option --list\nusage: rovana-settings NAME [VALUE]\n" },
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        ProcessResult result;
        if (step.argv.front() == "Rovana") {
            result = run_rovana(kAppFolder, { "--tour", (folder / "shots").string(), step.argv[1] }, { settings_home });
            // The tour's own last line.
            if (const std::size_t last = result.output.rfind("Rovana: tour screenshots in "); last != std::string::npos)
                result.output.erase(last);
        } else {
            std::vector<std::string> argv = { "env", settings_home, "sh", "-c", "exec \"$@\" 2>&1", "sh" };
            argv.insert(argv.end(), step.argv.begin(), step.argv.end());
            result.code = run_program(argv, &result.output);
        }
        EXPECT_EQ(result.code, step.code) << result.output;
        EXPECT_EQ(result.output, step.output);
    }
}

// rovana-settings takes the names the program reads, each with the values it
// acts on, and refuses anything else saying what it would take; a failed
// write names the settings file and the system's reason.
TEST(RovanaProcess, RovanaSettingsTakesWhatTheProgramReads)
{
    TempDir settings, elsewhere;
    write_file(elsewhere / "file", "");
    const std::string unwritable = (elsewhere / "file" / "settings").string();
    const std::string names = "LanguageID, UnitOfSpeed, NumberOfChannel, 1ChannelDisplay, RearCamSync, MapTileFolder and MapTileUrl";
    auto refused = [](const std::string& name, const std::string& takes, const std::string& value) {
        return "rovana-settings: " + name + " takes " + takes + ", not \"" + value + "\"\n";
    };
    const std::string language = "0 or 1 (Korean), 2 to 5 (English)";
    const std::string seconds = "seconds with at most one decimal, such as 0.5 or -1.2";
    const std::string tile_url = "an http:// or https:// address with {z}, {x} and {y}, or \"\" for none";
    const struct {
        std::vector<std::string> args;
        int code;
        std::string output; // exact, standard output and error
        std::string home = ""; // empty: this test's own settings folder
    } steps[] = {
        { { "Bogus", "3" }, 2, "rovana-settings: Bogus is no setting of the viewer; the settings are " + names + "\n" },
        { { "Bogus" }, 2, "rovana-settings: Bogus is no setting of the viewer; the settings are " + names + "\n" },
        { { "LanguageID", "9" }, 2, refused("LanguageID", language, "9") },
        { { "LanguageID", "-1" }, 2, refused("LanguageID", language, "-1") },
        { { "LanguageID", "abc" }, 2, refused("LanguageID", language, "abc") },
        { { "LanguageID", " 2" }, 2, refused("LanguageID", language, " 2") },
        { { "UnitOfSpeed", "2" }, 2, refused("UnitOfSpeed", "0 (km/h) or 1 (mph)", "2") },
        { { "NumberOfChannel", "3" }, 2, refused("NumberOfChannel", "1 or 2", "3") },
        { { "1ChannelDisplay", "2" }, 2,
            refused("1ChannelDisplay", "0 (the picture fills its area) or 1 (it keeps 16:9)", "2") },
        { { "RearCamSync", "1e3" }, 2, refused("RearCamSync", seconds, "1e3") },
        { { "RearCamSync", "0.25" }, 2, refused("RearCamSync", seconds, "0.25") },
        { { "RearCamSync", "nan" }, 2, refused("RearCamSync", seconds, "nan") },
        { { "MapTileFolder", "tiles" }, 2, refused("MapTileFolder", "an absolute folder, or \"\" for the default", "tiles") },
        { { "MapTileUrl", "ftp://tiles/{z}/{x}/{y}.png" }, 2, refused("MapTileUrl", tile_url, "ftp://tiles/{z}/{x}/{y}.png") },
        { { "MapTileUrl", "http://x" }, 2, refused("MapTileUrl", tile_url, "http://x") },
        { { "MapTileUrl", "https://tiles.example/{z}/{x}.png" }, 2, refused("MapTileUrl", tile_url, "https://tiles.example/{z}/{x}.png") },
        { { "LanguageID" }, 1, "rovana-settings: LanguageID is not set\n" }, // nothing refused was stored
        { { "languageid", "5" }, 0, "" },
        { { "LanguageID" }, 0, "5\n" },
        { { "UnitOfSpeed", "1" }, 0, "" },
        { { "NumberOfChannel", "1" }, 0, "" },
        { { "1ChannelDisplay", "1" }, 0, "" },
        { { "RearCamSync", "-1.2" }, 0, "" },
        { { "RearCamSync" }, 0, "-1.2\n" },
        { { "MapTileFolder", "/srv/tiles" }, 0, "" },
        { { "MapTileUrl", "https://tiles.example/{z}/{x}/{y}.png" }, 0, "" },
        { { "MapTileUrl", "" }, 0, "" },
        { { "MapTileUrl" }, 0, "\n" },
        { { "LanguageID", "2" }, 1,
            "rovana-settings: cannot write the settings file " + unwritable + "/registry: Not a directory\n", unwritable },
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.args.front() + (step.args.size() > 1 ? " " + step.args[1] : ""));
        const std::string home = step.home.empty() ? settings.path().string() : step.home;
        std::vector<std::string> argv = { "env", "ROVANA_CONFIG_HOME=" + home, "sh", "-c", "exec \"$@\" 2>&1", "sh",
            (kAppFolder / "rovana-settings").string() };
        argv.insert(argv.end(), step.args.begin(), step.args.end());
        std::string output;
        EXPECT_EQ(run_program(argv, &output), step.code) << output;
        EXPECT_EQ(output, step.output);
    }
    std::string help;
    EXPECT_EQ(run_program({ (kAppFolder / "rovana-settings").string(), "--help" }, &help), 0);
    EXPECT_TRUE(help.starts_with("usage: rovana-settings NAME [VALUE]\n  LanguageID ")) << help;
}

TEST(RovanaProcess, TourWithoutADisplayWritesItsScreenshots)
{
    TempDir shots;
    const ProcessResult named = run_rovana(kAppFolder, { "--tour", shots.path().string(), "--ready-file", (shots / "ready").string() });
    EXPECT_EQ(named.code, 0) << named.output;
    EXPECT_EQ(named.output, "Rovana: tour screenshots in " + shots.path().string() + "\n");
    EXPECT_TRUE(fs::exists(shots / "01-start.png"));
    EXPECT_TRUE(fs::exists(shots / "ready"));

    // Nothing named: a fresh temporary folder, said on the way out.
    const ProcessResult own = run_rovana(kAppFolder, {}, { "TMPDIR=" + shots.path().string() });
    EXPECT_EQ(own.code, 0) << own.output;
    const std::string prefix = "Rovana: tour screenshots in " + shots.path().string() + "/rovana-tour-";
    ASSERT_TRUE(own.output.starts_with(prefix)) << own.output;
    const fs::path printed = own.output.substr(std::string("Rovana: tour screenshots in ").size(),
        own.output.size() - std::string("Rovana: tour screenshots in ").size() - 1);
    EXPECT_TRUE(fs::exists(printed / "01-start.png")) << printed;
    fs::remove_all(printed);
    // Nothing else is left in the temporary folder (no extracted package entry).
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(shots.path()))
        left.push_back(entry.path().filename().string());
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string> { "01-start.png", "02-playlist.png", "03-open-menu.png", "04-open-file.png", "ready" }));
}

// A PNG's width and height, from its header; 0 x 0 when it is not one.
std::pair<std::uint32_t, std::uint32_t> png_size(const fs::path& file)
{
    const std::string bytes = read_file(file);
    if (bytes.size() < 24 || bytes.compare(1, 3, "PNG") != 0)
        return { 0, 0 };
    auto be32 = [&](std::size_t at) {
        std::uint32_t value = 0;
        for (std::size_t i = 0; i < 4; ++i)
            value = value << 8 | static_cast<unsigned char>(bytes[at + i]);
        return value;
    };
    return { be32(16), be32(20) };
}

// The tour's copy of the recording it played ("<shots>/10-copy/"): its
// front and rear, each byte for byte the file of that name on the card.
void expect_copy_of_played_pair(const fs::path& copy, const fs::path& card)
{
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(copy))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    ASSERT_EQ(names.size(), 2u) << copy;
    EXPECT_NE(names[0].find("_F_"), std::string::npos) << names[0];
    EXPECT_NE(names[1].find("_R_"), std::string::npos) << names[1];
    for (const std::string& name : names) {
        fs::path original;
        for (const auto& entry : fs::recursive_directory_iterator(card))
            if (entry.path().filename() == name)
                original = entry.path();
        ASSERT_FALSE(original.empty()) << name;
        EXPECT_EQ(read_file(copy / name), read_file(original)) << name;
    }
}

// Without a display, on the short card: the first row played by a double
// click, captured, printed and copied through the on-screen dialogs, the
// card and the tour's folder named relative to the working folder.
TEST(RovanaProcess, TourWithoutADisplayCopiesThePlayedRecording)
{
    TempDir work;
    const fs::path card = work / "card";
    ASSERT_EQ(run_program({ ROVANA_SAMPLE_CARD_TOOL, "--short", card.string() }), 0);
    const fs::path shots = work / "shots";
    // Named from the working folder: the tour's dialogs read it from theirs.
    const ProcessResult result = run_rovana(work.path(), { "--tour", "shots", "card" });
    EXPECT_EQ(result.code, 0) << result.output;
    // Its boxes (the copy's question and completion) are on its screen, in its screenshots, not on stderr.
    EXPECT_EQ(result.output, "Rovana: tour screenshots in " + shots.string() + "\n");
    for (const char* shot : { "05-playing.png", "07-control-bar.png", "08-capture-CH1.png", "10-copy-folder.png", "11-copy-done.png" })
        EXPECT_TRUE(fs::exists(shots / shot)) << shot;
    expect_copy_of_played_pair(shots / "10-copy", card);
}

// The tour on a card whose first recording has no rear channel (its front
// file alone, or a pair shown as one channel): it waits for the channels the
// recording has and pauses a second in, within the recording's three seconds
// (before, it waited ten for a rear picture, and the recording had ended).
TEST(RovanaProcess, TourOnAOneChannelRecordingPausesASecondIn)
{
    const struct {
        const char* name;
        bool rear_file;
        const char* channels; // the NumberOfChannel setting, null to leave it unset
    } rows[] = {
        { "a front file alone", false, nullptr },
        { "NumberOfChannel 1", true, "1" },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        TempDir work;
        const fs::path card = work / "card";
        ASSERT_EQ(run_program({ ROVANA_SAMPLE_CARD_TOOL, "--short", card.string() }), 0);
        // The card's first recording alone.
        std::vector<fs::path> others;
        for (const auto& entry : fs::recursive_directory_iterator(card))
            if (entry.is_regular_file() && entry.path().filename() != "2024_01_02_08_00_00_F_N.avi"
                && !(row.rear_file && entry.path().filename() == "2024_01_02_08_00_00_R_N.avi"))
                others.push_back(entry.path());
        for (const fs::path& other : others)
            fs::remove(other);
        const std::string settings_home = "ROVANA_CONFIG_HOME=" + (work / "settings").string();
        if (row.channels) {
            ASSERT_EQ(run_program({ "env", settings_home, (kAppFolder / "rovana-settings").string(), "NumberOfChannel", row.channels }), 0);
        }
        const ProcessResult result = run_rovana(work.path(), { "--tour", "shots", "card" }, { settings_home });
        EXPECT_EQ(result.code, 0) << result.output;
        EXPECT_EQ(result.output, "Rovana: tour screenshots in " + (work / "shots").string() + "\n");
        EXPECT_TRUE(fs::exists(work / "shots" / "05-playing.png"));
    }
}

// The tour on a display, with the sample card: the frame at its skin size,
// the card listed in the docked playlist, the open button's menu and the file
// dialog it leads to, each a window of the display (a person looks at the
// screenshots whose folder is printed); the recording copied; and what its
// timing mode wrote (two seconds of use).
TEST(RovanaProcess, TourOnADisplayOpensTheSampleCardAndItsMenus)
{
    if (!have_program("xvfb-run"))
        GTEST_SKIP() << "xvfb-run is missing";
    TempDir work;
    const fs::path card = work / "card";
    ASSERT_EQ(run_program({ ROVANA_SAMPLE_CARD_TOOL, card.string() }), 0);
    // Kept after the run, for a person to look at.
    const fs::path shots = fs::absolute("xvfb-tour");
    fs::remove_all(shots);
    const std::string script = R"(cd "$1" || exit 99
export XDG_RUNTIME_DIR="$2" SDL_AUDIODRIVER=dummy ROVANA_PRINT_DIR="$3"
ROVANA_TOUR_TIMINGS="$2/timings.txt" ROVANA_TOUR_USE_SECONDS=2 ./Rovana --tour "$3" "$4"
)";
    std::string output;
    ASSERT_EQ(run_on_xvfb(script, { kAppFolder.string(), work.path().string(), shots.string(), card.string() }, &output), 0)
        << output;
    EXPECT_EQ(output, "Rovana: tour screenshots in " + shots.string() + "\n");
    const struct {
        const char* file;
        std::pair<std::uint32_t, std::uint32_t> size;
    } expected[] = {
        { "01-start.png", { 980, 560 } }, // the generated skin's main window
        { "02-playlist.png", { 1280, 800 } },
        { "03-open-menu.png", { 1280, 800 } },
        { "04-open-file.png", { 1280, 800 } },
        { "05-playing.png", { 980, 560 } },
        { "06-map.png", { 400, 320 } }, // the map panel, marker on the sample's position
        { "07-enlarged.png", { 1280, 800 } }, // the front channel on the whole screen
        { "07-control-bar.png", { 800, 64 } }, // brought up at the bottom of the screen
        { "08-save-dialog.png", { 1280, 800 } },
        { "09-print-dialog.png", { 1280, 800 } },
        { "10-copy-folder.png", { 1280, 800 } },
        { "11-copy-done.png", { 1280, 800 } },
    };
    for (const auto& shot : expected)
        EXPECT_EQ(png_size(shots / shot.file), shot.size) << shot.file;
    // What the dialogs were answered with: both pictures saved, a page per channel printed.
    EXPECT_TRUE(fs::exists(shots / "08-capture-CH1.png"));
    EXPECT_TRUE(fs::exists(shots / "08-capture-CH2.png"));
    int pages = 0;
    for (const auto& entry : fs::directory_iterator(shots))
        pages += entry.path().extension() == ".pdf" && entry.path().filename().string().starts_with("RUD-");
    EXPECT_EQ(pages, 2);
    expect_copy_of_played_pair(shots / "10-copy", card);
    // The timing mode: the double clicks, turns while enlarging and while in use, every value a time.
    std::map<std::string, std::vector<double>> timings;
    std::istringstream lines(read_file(work / "timings.txt"));
    for (std::string line; std::getline(lines, line);) {
        std::istringstream words(line);
        std::string name;
        words >> name;
        for (double value; words >> value;)
            timings[name].push_back(value);
    }
    EXPECT_FALSE(timings["double_click_ms"].empty());
    EXPECT_FALSE(timings["enlarge_turns_ms"].empty());
    EXPECT_FALSE(timings["use_turns_ms"].empty());
    for (const auto& [name, values] : timings)
        for (double value : values)
            EXPECT_TRUE(value >= 0 && value < 60'000) << name << " " << value;
    std::printf("tour screenshots on Xvfb: %s\n", shots.c_str());
}

// The first copy runs in this process; the second is the program.
class SingleInstanceTest : public AppTest { };

TEST_F(SingleInstanceTest, SecondStartRaisesTheFirstAndEnds)
{
    ASSERT_TRUE(Start());
    CMainFrame& frame = *m_app->GetMainFrame();
    frame.ShowWindow(SW_MINIMIZE);
    m_session.run_until_idle();
    ASSERT_TRUE(frame.IsIconic());
    TempDir somewhere;
    // What starting the program costs at all here (a sanitizer build on a
    // busy machine takes a while): a bad command line ends at once.
    auto started = std::chrono::steady_clock::now();
    run_rovana(kAppFolder, { "--fast" });
    const auto exec_cost = std::chrono::steady_clock::now() - started;
    started = std::chrono::steady_clock::now();
    auto second = std::async(std::launch::async, [&] {
        return run_rovana(kAppFolder, { somewhere.path().string() }, { "XDG_RUNTIME_DIR=" + m_instance.path().string() });
    });
    while (second.wait_for(std::chrono::milliseconds(5)) != std::future_status::ready)
        platform::run_until_idle();
    const ProcessResult result = second.get();
    const auto took = std::chrono::steady_clock::now() - started;
    m_session.run_until_idle();
    EXPECT_EQ(result.code, 0);
    EXPECT_EQ(result.output, "Rovana: another copy is running; the path was not passed on to it\n");
    // Loose: the answer itself is proved by the output (a copy that got none
    // would start normally); this only catches a wait for time-outs.
    EXPECT_LT(took - exec_cost, std::chrono::seconds(5)) << "the second copy ends soon after starting";
    EXPECT_FALSE(frame.IsIconic());
    EXPECT_TRUE(frame.IsWindowVisible());
    EXPECT_EQ(GetForegroundWindow(), frame.m_hWnd);
}

TEST(RovanaProcess, SecondStartGoesOnWhenTheFirstHasNoFrameYet)
{
    TempDir runtime;
    platform::SingleInstance first(platform::from_native(runtime.path()));
    ASSERT_EQ(first.start(), platform::SingleInstance::Start::first);
    // No listen(): a copy still before its frame does not answer.
    TempDir shots;
    const ProcessResult result = run_rovana(kAppFolder, { "--tour", shots.path().string() },
        { "XDG_RUNTIME_DIR=" + runtime.path().string() });
    EXPECT_EQ(result.code, 0) << result.output;
    EXPECT_TRUE(fs::exists(shots / "01-start.png"));
}

// A copy killed on a display leaves its lock (dropped by the kernel) and a
// socket nobody serves: the next start goes on as the first copy.
TEST(RovanaProcess, SecondStartGoesOnWhenTheFirstWasKilled)
{
    if (!have_program("xvfb-run"))
        GTEST_SKIP() << "xvfb-run is missing";
    TempDir runtime;
    TempDir shots;
    const std::string script = R"(cd "$1" || exit 99
rt="$2"; shots="$3"
XDG_RUNTIME_DIR="$rt" SDL_AUDIODRIVER=dummy ./Rovana --ready-file "$rt/ready" >"$rt/first.log" 2>&1 & first=$!
i=0
while [ ! -e "$rt/ready" ]; do
    sleep 0.1; i=$((i + 1))
    if [ $i -gt 1200 ]; then echo "the first copy never got ready"; cat "$rt/first.log"; kill $first; exit 3; fi
done
[ -S "$rt/Rovana.sock" ] || echo "the first copy serves no socket"
kill -9 $first; wait $first 2>/dev/null
env -u DISPLAY XDG_RUNTIME_DIR="$rt" ./Rovana --tour "$shots"
echo "second copy: $?"
)";
    std::string output;
    ASSERT_EQ(run_on_xvfb(script, { kAppFolder.string(), runtime.path().string(), shots.path().string() }, &output), 0)
        << output;
    EXPECT_EQ(output, "Rovana: tour screenshots in " + shots.path().string() + "\nsecond copy: 0\n");
    EXPECT_TRUE(fs::exists(shots / "01-start.png"));
}

// On a display: the first copy, iconified by the window manager, comes back
// shown and on top when a second copy starts, and the second ends.
TEST(RovanaProcess, SecondStartRestoresTheIconifiedFirstOnADisplay)
{
    if (!have_program("xvfb-run"))
        GTEST_SKIP() << "xvfb-run is missing";
    TempDir runtime;
    const std::string script = R"(cd "$1" || exit 99
rt="$2"
export XDG_RUNTIME_DIR="$rt" SDL_AUDIODRIVER=dummy
ROVANA_TRACE=1 ./Rovana --ready-file "$rt/ready" >"$rt/first.log" 2>&1 & first=$!
i=0
while [ ! -e "$rt/ready" ]; do
    sleep 0.1; i=$((i + 1))
    if [ $i -gt 1200 ]; then echo "the first copy never got ready"; cat "$rt/first.log"; kill $first; exit 3; fi
done
./x11_frame_probe iconify Rovana || { kill $first; exit 4; }
# A second start before the first has read its new state would find nothing to restore.
i=0
until grep -q "ui: minimized" "$rt/first.log"; do
    sleep 0.1; i=$((i + 1))
    if [ $i -gt 1200 ]; then echo "the first copy never saw itself iconified"; kill $first; exit 3; fi
done
./Rovana
echo "second copy: $?"
./x11_frame_probe raised Rovana
kill $first; wait $first 2>/dev/null
exit 0
)";
    std::string output;
    ASSERT_EQ(run_on_xvfb(script, { kAppFolder.string(), runtime.path().string() }, &output), 0) << output;
    EXPECT_EQ(output, "second copy: 0\nshown on top\n");
}

// On a display without a window manager, a box of the first copy (here the
// "not found" of its command line's path) stays on top of its frame, with
// the keyboard, when a second start raises the first copy.
TEST(RovanaProcess, SecondStartLeavesTheFirstCopysBoxOnTop)
{
    if (!have_program("xvfb-run"))
        GTEST_SKIP() << "xvfb-run is missing";
    TempDir runtime;
    const std::string script = R"(cd "$1" || exit 99
rt="$2"
export XDG_RUNTIME_DIR="$rt" SDL_AUDIODRIVER=dummy
ROVANA_TRACE=1 ./Rovana "$rt/gone.avi" >"$rt/first.log" 2>&1 & first=$!
./x11_frame_probe box-on-top Rovana >/dev/null || { echo "the first copy shows no box"; kill $first; exit 4; }
./Rovana
echo "second copy: $?"
i=0
until grep -q "ui: raised for another start" "$rt/first.log"; do
    sleep 0.1; i=$((i + 1))
    if [ $i -gt 1200 ]; then echo "the first copy was never raised"; kill $first; exit 3; fi
done
./x11_frame_probe box-on-top Rovana
kill $first; wait $first 2>/dev/null
exit 0
)";
    std::string output;
    ASSERT_EQ(run_on_xvfb(script, { kAppFolder.string(), runtime.path().string() }, &output), 0) << output;
    EXPECT_EQ(output, "second copy: 0\nbox on top, with the keyboard\n");
}

// On a display, the box of a missing package is a window of its own (the
// frame is not shown yet, and its text is not said again on stderr), Enter
// typed from another client answers it, and the program ends with 1.
TEST(RovanaProcess, MissingPackageBoxOnADisplayAnswersEnter)
{
    if (!have_program("xvfb-run"))
        GTEST_SKIP() << "xvfb-run is missing";
    TempDir empty; // no package here
    const fs::path program = program_beside(empty.path(), { "Kelvaro_Res.so" });
    const std::string script = R"(cd "$1" || exit 99
export XDG_RUNTIME_DIR="$1" SDL_AUDIODRIVER=dummy
"$2" 2>&1 & rovana=$!
# A box nobody could answer must not hold the test until its time-out.
"$3" press Return || kill $rovana
wait $rovana
echo "exit: $?"
)";
    std::string output;
    ASSERT_EQ(run_on_xvfb(script, { empty.path().string(), program.string(), ROVANA_X11_KEY_SENDER }, &output), 0)
        << output;
    EXPECT_EQ(output, "exit: 1\n");
}
