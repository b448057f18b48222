// What the application tests share: the program started in-process on a
// headless session with the generated package and string library, a
// FakePlayer, a FakeUser and a fake machine's removable volumes; and the
// program Rovana run as a process.
#pragma once

#include "app/CZorvikViewerApp.h"
#include "platform/base/trace.h"
#include "platform/system/volumes.h"
#include "platform/testing/fake_user.h"
#include "platform/testing/headless.h"
#include "tests/app/FakePlayer.h"
#include "tests/support/fixtures.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace rovana::test {

// Installed for its lifetime in front of the scripted user, to whom it passes
// every question; a test overrides the question it watches or steps into.
class PassThroughUser : public platform::UserInteraction {
public:
    explicit PassThroughUser(platform::FakeUser& user)
        : m_user(user)
        , m_previous(platform::installed_user())
    {
        platform::set_user(this);
    }
    ~PassThroughUser() override { platform::set_user(m_previous); }
    PassThroughUser(const PassThroughUser&) = delete;
    PassThroughUser& operator=(const PassThroughUser&) = delete;

    int message_box(const platform::MessageBoxRequest& r) override { return m_user.message_box(r); }
    std::optional<std::vector<std::wstring>> open_file(const platform::OpenFileRequest& r) override { return m_user.open_file(r); }
    std::optional<std::wstring> save_file(const platform::SaveFileRequest& r) override { return m_user.save_file(r); }
    std::optional<std::wstring> choose_folder(const platform::FolderRequest& r) override { return m_user.choose_folder(r); }
    std::optional<platform::PrintAnswer> print_dialog(const platform::PrintRequest& r) override { return m_user.print_dialog(r); }
    UINT popup_menu(const platform::PopupMenuRequest& r) override { return m_user.popup_menu(r); }

private:
    platform::FakeUser& m_user;
    platform::UserInteraction* m_previous;
};

// USB card readers, each with one mounted partition, on a fake /proc, /sys
// and /dev. Letters go from D: in the order readers are added.
class FakeCardMachine {
public:
    // Adds a reader with ids as hexadecimal text ("1d6b", "0105") whose
    // partition is mounted on a real empty folder; that folder's path.
    std::filesystem::path add_reader(const std::string& vendor, const std::string& product);
    platform::VolumeRoots roots() const;

private:
    TempDir m_temp;
    std::vector<std::string> m_mounts;
    int m_readers = 0;
};

// The package's two cameras.
inline constexpr const char* kCameraVendor = "1d6b";
inline constexpr const char* kCameraK5 = "0105";
inline constexpr const char* kCameraB2 = "0106";

// The user interface's steps a capture holds ("SensorDlg.Create(161)"), in
// order, without their trace prefix.
std::vector<std::string> UiStepsOf(const platform::TraceCapture& trace);

// The "LanguageID" the package reads: "2" English (1028), "0" Korean (1042).
void set_language_setting(const wchar_t* index);

class AppTest : public ::testing::Test {
protected:
    AppTest();
    ~AppTest() override;
    // Starts the program (InitInstance) and runs until idle; null when it did not start.
    // `open_path`: the command line's folder or file.
    CZorvikViewerApp* Start(std::wstring package = {}, std::wstring open_path = {});
    CChildView& View() { return m_app->GetMainFrame()->GetView(); }
    // The user interface's steps since the last Start(), from the `from`-th on.
    std::vector<std::string> UiSteps(std::size_t from = 0) const;
    // ExitInstance and the application object's end; the exit code.
    int Exit();
    // The short sample card (rovana_sample_card --short) at `card`; false when the tool failed.
    static bool MakeShortCard(const std::filesystem::path& card);
    // Opens `folder` as a drop or the open menu does, and lets the playlist slide out.
    void OpenFolder(const std::filesystem::path& folder);
    // A double click on the playlist's row `row`, delivered; false when the row is not there.
    bool DoubleClickRow(int row);
    // Runs the UI thread's messages until every repair worker has ended (the
    // workers wait on it for their window steps); fails the test after a minute.
    void DrainRepairs();

    platform::headless::Session m_session;
    platform::FakeUser m_user;
    FakePlayer m_player;
    // Start() hands the view the real player instead of m_player.
    bool m_realPlayer = false;
    FakeCardMachine m_machine;
    std::unique_ptr<platform::VolumeTable> m_volumes;
    std::unique_ptr<platform::ScopedSystemVolumeTable> m_systemVolumes;
    TempDir m_instance;
    std::unique_ptr<CZorvikViewerApp> m_app;

private:
    // The trace of the last Start() and what followed it.
    std::optional<platform::TraceCapture> m_trace;
    platform::ScopedFakeUser m_installed { m_user };
};

// Rovana as a process, in `folder` as its working directory, with a
// private runtime folder and no DISPLAY unless `env` sets one. Standard
// output and error together.
struct ProcessResult {
    int code = -1;
    std::string output;
};
ProcessResult run_rovana(const std::filesystem::path& folder, const std::vector<std::string>& args,
    const std::vector<std::string>& env = {}, const std::filesystem::path& program = ROVANA_PROGRAM);

// `script` run by sh under a virtual X server of its own (`screen` pixels,
// 24 bits, no window manager unless the script starts one) with `args` as
// $1, $2, ...; its exit code, its standard output in `output`.
int run_on_xvfb(const std::string& script, const std::vector<std::string>& args, std::string* output,
    const std::string& screen = "1280x800");

} // namespace rovana::test
