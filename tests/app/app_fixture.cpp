/*
 * Builds the application tests' world: a fake machine whose card readers exist as files under a
 * temporary folder, the program started and ended in-process around a headless session, and
 * helpers that run the program or a shell script as a child process. Readers added to
 * FakeCardMachine reach the program through roots(), which Start() turns into a VolumeTable and
 * installs process-wide before InitInstance. Start() must precede View(), DoubleClickRow(),
 * DrainRepairs() and Exit(); the destructor calls Exit() whenever an application object still
 * exists, even one whose start failed.
 */
#include "tests/app/app_fixture.h"

#include "app/UiTrace.h"
#include "app/program/TimedUse.h"
#include "platform/base/text.h"
#include "platform/framework/main_view.h"
#include "platform/system/files.h"
#include "platform/system/process.h"
#include "platform/system/registry.h"
#include "res/ProgramResources.h"

#include <algorithm>
#include <chrono>
#include <optional>
#include <sstream>
#include <thread>

namespace fs = std::filesystem;

namespace rovana::test {

fs::path FakeCardMachine::add_reader(const std::string& vendor, const std::string& product)
{
    // Readers count from 0: the first gets disk "sdb" with numbers 8:16 and partition 8:17, the
    // second "sdc" with 8:32 and 8:33; "sda" stays the root disk named in mountinfo.
    const int n = m_readers++;
    const std::string disk = std::string("sd") + static_cast<char>('b' + n);
    const std::string disk_number = "8:" + std::to_string(16 * (n + 1));
    const std::string part_number = "8:" + std::to_string(16 * (n + 1) + 1);
    const fs::path root = m_temp.path();
    const fs::path usb = root / "sys/devices/pci0000:00/0000:00:14.0" / ("1-" + std::to_string(n + 1));
    fs::create_directories(usb);
    write_file(usb / "idVendor", vendor + "\n");
    write_file(usb / "idProduct", product + "\n");
    const fs::path disk_dir = usb / "host6/target6:0:0/6:0:0:0/block" / disk;
    fs::create_directories(disk_dir / (disk + "1"));
    write_file(disk_dir / "removable", "1\n");
    write_file(disk_dir / (disk + "1") / "partition", "1\n");
    const fs::path links = root / "sys/dev/block";
    fs::create_directories(links);
    // Each major:minor link under sys/dev/block is relative, so the tree keeps working wherever
    // the temporary folder lies.
    fs::create_symlink(fs::relative(disk_dir, links), links / disk_number);
    fs::create_symlink(fs::relative(disk_dir / (disk + "1"), links), links / part_number);
    // The partition's node: the card-reader scan examines only drives it can open.
    fs::create_directories(root / "dev");
    write_file(root / "dev" / (disk + "1"), "");
    const fs::path mount = root / "media" / ("CARD" + std::to_string(n));
    fs::create_directories(mount);
    // Mount id 40+n with parent 22, the root line's id, so each reader's line points to the root
    // mount.
    m_mounts.push_back(std::to_string(40 + n) + " 22 " + part_number + " / " + mount.string() + " rw - vfat /dev/" + disk
        + "1 rw");
    // The whole mountinfo is rewritten on every add, so it holds the root line and every reader
    // added so far.
    std::string mountinfo = "22 1 8:2 / / rw - ext4 /dev/sda2 rw\n";
    for (const auto& line : m_mounts)
        mountinfo += line + "\n";
    fs::create_directories(root / "proc/self");
    fs::create_directories(root / "dev");
    write_file(root / "proc/self/mountinfo", mountinfo);
    return mount;
}

platform::VolumeRoots FakeCardMachine::roots() const
{
    const fs::path root = m_temp.path();
    // Without any reader there is still a mountinfo, holding only the root line, so the table
    // finds no removable volume.
    if (!fs::exists(root / "proc/self/mountinfo")) {
        fs::create_directories(root / "proc/self");
        write_file(root / "proc/self/mountinfo", "22 1 8:2 / / rw - ext4 /dev/sda2 rw\n");
    }
    return { (root / "proc").string(), (root / "sys").string(), (root / "dev").string() };
}

std::vector<std::string> UiStepsOf(const platform::TraceCapture& trace)
{
    std::vector<std::string> steps;
    std::istringstream lines(trace.text());
    for (std::string line; std::getline(lines, line);)
        if (line.starts_with(kUiTracePrefix))
            steps.push_back(line.substr(kUiTracePrefix.size()));
    return steps;
}

void set_language_setting(const wchar_t* index)
{
    platform::write_registry_text(L"SOFTWARE\\Rovana\\conf", L"LanguageID", index);
}

AppTest::AppTest()
{
    InstallProgramResources();
    // English texts by default; a test wanting Korean calls set_language_setting again before
    // Start().
    set_language_setting(L"2");
}

AppTest::~AppTest()
{
    if (m_app)
        Exit();
}

CZorvikViewerApp* AppTest::Start(std::wstring package, std::wstring open_path)
{
    m_volumes = std::make_unique<platform::VolumeTable>(m_machine.roots());
    // The card-reader scan reads the process-wide table: the fake machine's.
    m_systemVolumes.reset();
    m_systemVolumes = std::make_unique<platform::ScopedSystemVolumeTable>(*m_volumes);
    m_trace.reset();
    // A fresh capture per Start(), so UiSteps() counts from this start.
    m_trace.emplace();
    AppOptions options;
    // One flag switches both the player table and the video windows, keeping them from the same
    // side.
    options.services.player = m_realPlayer ? &player_api() : &m_player.api();
    options.services.video_windows = m_realPlayer ? &presentation_player() : &m_player.windows();
    options.services.volumes = m_volumes.get();
    options.services.package_path = package.empty() ? platform::from_utf8(ROVANA_RESOURCE_PACKAGE) : package;
    options.string_library_folder = ROVANA_APP_DIR;
    options.instance_folder = platform::from_native(m_instance.path());
    options.open_path = std::move(open_path);
    m_app = std::make_unique<CZorvikViewerApp>(std::move(options));
    const bool started = m_app->InitInstance();
    // Messages posted during the start are handled before the test looks; m_app stays set even
    // when the start failed.
    m_session.run_until_idle();
    return started ? m_app.get() : nullptr;
}

std::vector<std::string> AppTest::UiSteps(std::size_t from) const
{
    std::vector<std::string> steps = m_trace ? UiStepsOf(*m_trace) : std::vector<std::string> {};
    // A `from` past the end gives an empty list instead of erasing out of range.
    steps.erase(steps.begin(), steps.begin() + static_cast<std::ptrdiff_t>(std::min(from, steps.size())));
    return steps;
}

bool AppTest::MakeShortCard(const std::filesystem::path& card)
{
    return platform::run_program({ ROVANA_SAMPLE_CARD_TOOL, "--short", card.string() }) == 0;
}

void AppTest::OpenFolder(const std::filesystem::path& folder)
{
    const std::wstring path = platform::from_native(folder);
    // SendMessage returns only after the view handled it, so pointing at a local string's buffer
    // is enough.
    View().SendMessage(WM_OPEN_FOLDER, 0, reinterpret_cast<LPARAM>(path.c_str()));
    m_session.advance(1000); // the playlist slides out
}

bool AppTest::DoubleClickRow(int row)
{
    const std::optional<POINT> at = PlaylistRowPoint(View(), row);
    if (!at)
        return false;
    // Two clicks at the same point make the double click.
    platform::headless::click(*at);
    platform::headless::click(*at);
    m_session.run_until_idle();
    return true;
}

void AppTest::DrainRepairs()
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // Pumps every 2 ms so workers waiting on the UI thread can proceed; gives up after 60 seconds.
    while (View().GetRepairStarter().Running() > 0 && std::chrono::steady_clock::now() < end) {
        m_session.run_until_idle();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    EXPECT_EQ(View().GetRepairStarter().Running(), 0);
    m_session.run_until_idle();
}

int AppTest::Exit()
{
    // Needs a started application; the pump after ExitInstance handles what ending posted before
    // the object is destroyed.
    const int code = m_app->ExitInstance();
    m_session.run_until_idle();
    m_app.reset();
    return code;
}

int run_on_xvfb(const std::string& script, const std::vector<std::string>& args, std::string* output, const std::string& screen)
{
    // "-a" picks a free display number; the trailing "sh" becomes $0, so `args` start at $1.
    std::vector<std::string> argv = { "xvfb-run", "-a", "-s", "-screen 0 " + screen + "x24", "sh", "-c", script, "sh" };
    argv.insert(argv.end(), args.begin(), args.end());
    return run_program(argv, output);
}

ProcessResult run_rovana(const fs::path& folder, const std::vector<std::string>& args, const std::vector<std::string>& env,
    const fs::path& program)
{
    TempDir runtime;
    // The folder is $1, so a failed cd exits 99 before anything runs; env entries come after the
    // unset, so one may set DISPLAY again.
    std::vector<std::string> argv = { "sh", "-c", "cd \"$1\" || exit 99; shift; exec \"$@\" 2>&1", "sh", folder.string(),
        "env", "-u", "DISPLAY", "XDG_RUNTIME_DIR=" + runtime.path().string() };
    argv.insert(argv.end(), env.begin(), env.end());
    argv.push_back(program.string());
    argv.insert(argv.end(), args.begin(), args.end());
    ProcessResult result;
    // The runtime folder lives until run_program returns, then is removed.
    result.code = run_program(argv, &result.output);
    return result;
}

} // namespace rovana::test
