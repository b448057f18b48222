// The settings editor on a headless session with the generated package, a
// fresh catalogue, a temporary folder and a view double that records what
// the editor asks of the view. Single-threaded.
#pragma once

#include "platform/base/messages.h"
#include "platform/system/files.h"
#include "platform/system/resource_strings.h"
#include "platform/testing/headless.h"
#include "recordings/CameraModel.h"
#include "recordings/DataDirStruct.h"
#include "res/ProgramResources.h"
#include "skin/LoadingTextSink.h"
#include "tests/recordings/support/CheckByte.h"
#include "tests/support/fixtures.h"
#include "tools/OptDlg.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace rovana::test {

// True when `text` has the shape of `pattern`, where '#' stands for any digit.
template <class Text>
bool MatchesDigits(const Text& text, const Text& pattern)
{
    // The lengths must match first, because the loop indexes both strings at the same position.
    // For example, "2026" matches "####", "20a6" does not, and "12/13" fails "##-##" because '/'
    // differs from '-'.
    if (text.size() != pattern.size())
        return false;
    for (size_t i = 0; i < text.size(); ++i) {
        const bool digit = text[i] >= '0' && text[i] <= '9';
        if (pattern[i] == '#' ? !digit : text[i] != pattern[i])
            return false;
    }
    return true;
}

// Stands in for the view that the editor drives. Each call is appended to calls as its name with
// its arguments, such as "Stop(1, 0)", so a test can compare the exact sequence.
struct SettingsViewDouble final : OptDlgView {
    std::vector<std::string> calls;
    // What the view's card preparation does (nothing unless a test says).
    std::function<void()> prepare;

    void OnOpenDirectory() override { calls.push_back("OnOpenDirectory"); }
    void OpenCameraConfig() override
    {
        calls.push_back("OpenCameraConfig");
        if (prepare)
            prepare();
    }
    void Set1ChannelDisplay(int mode) override { calls.push_back("Set1ChannelDisplay(" + std::to_string(mode) + ")"); }
    void SetNumberOfChannel(int n) override { calls.push_back("SetNumberOfChannel(" + std::to_string(n) + ")"); }
    void Relayout() override { calls.push_back("Relayout"); }
    void Stop(int keepRow, int force) override
    {
        calls.push_back("Stop(" + std::to_string(keepRow) + ", " + std::to_string(force) + ")");
    }
    void Play() override { calls.push_back("Play"); }
    void SetSpeedUnit(int unit) override { calls.push_back("SetSpeedUnit(" + std::to_string(unit) + ")"); }
};

class OptDlgTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The camera model is global. It is saved here and put back in TearDown, so a model chosen
        // by one test's Open does not carry over into the next test.
        m_model = GetCameraModel();
        // The string library stays loaded across the tests of one process, so it is loaded only
        // the first time.
        if (!g_hResStrings)
            g_hResStrings = LoadLibraryAsDataFile(ROVANA_STRING_LIBRARY);
        InstallProgramResources(); // the program's own texts of its failure messages
        m_session.emplace();
    }
    void TearDown() override
    {
        Close();
        m_session.reset();
        SetCameraModel(m_model);
    }

    static const ResStorage& Store()
    {
        // The package is loaded once per process into storage that is never freed, so every editor
        // can point at it. The sink discards the loading texts, and a failed load is reported but
        // the storage is still returned.
        static ResStorage* store = [] {
            struct Quiet final : LoadingTextSink {
                void SetLoadingText(const wchar_t*) override { }
            } sink;
            auto* s = new ResStorage;
            EXPECT_TRUE(s->Load(platform::from_utf8(ROVANA_RESOURCE_PACKAGE).c_str(), &sink));
            return s;
        }();
        return *store;
    }

    // A new editor for the model, created, skinned, loaded and shown.
    void Open(int model)
    {
        Close();
        SetCameraModel(model);
        m_catalogue = std::make_unique<DataDirStruct>();
        m_view = std::make_unique<SettingsViewDouble>();
        m_editor = std::make_unique<OptDlg>();
        ASSERT_TRUE(m_editor->Create(OptDlg::IDD, nullptr));
        m_editor->SetResStorage(const_cast<ResStorage*>(&Store()));
        // The editor is given raw pointers to the catalogue and the view, which is why Close
        // resets the editor before either of them.
        m_editor->SetDataDir(m_catalogue.get());
        m_editor->SetOwnerView(m_view.get());
        ASSERT_EQ(m_editor->CreateSkinControls(), 1);
        m_editor->LoadRegistrySettings();
        m_editor->ShowWindow(SW_SHOW);
        // Messages queued by creating and showing the window are handled before the test acts.
        m_session->run_until_idle();
    }
    void Close()
    {
        m_editor.reset();
        m_catalogue.reset();
        m_view.reset();
    }

    OptDlg& Editor() { return *m_editor; }
    DataDirStruct& Catalogue() { return *m_catalogue; }
    SettingsViewDouble& View() { return *m_view; }
    platform::headless::Session& Session() { return *m_session; }
    const std::filesystem::path& Folder() const { return m_dir.path(); }

    // What a press on an option button does: it toggles itself and tells the editor.
    void Click(UINT id)
    {
        CButtonEx* button = m_editor->GetButton(id);
        ASSERT_NE(button, nullptr) << id;
        // The check is flipped before BN_CLICKED is sent, as a real press would do, so the handler
        // reads the new state.
        button->SetCheck(!button->GetCheck());
        m_editor->SendMessage(WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(button->m_hWnd));
    }
    void Drag(OptDlg::Slider slider, int position, UINT code = SB_THUMBTRACK)
    {
        CSliderCtrlEx& s = m_editor->GetSlider(slider);
        ASSERT_NE(s.m_hWnd, nullptr);
        m_editor->SendMessage(WM_HSCROLL, platform::make_scroll_wparam(code, position), reinterpret_cast<LPARAM>(s.m_hWnd));
    }
    // A file of the card folder (made with its folders).
    std::filesystem::path MakeCard(const std::string& relative, const std::string& bytes)
    {
        const std::filesystem::path file = m_dir.path() / "card" / relative;
        std::filesystem::create_directories(file.parent_path());
        write_file(file, bytes);
        return file;
    }
    static eComponentID PanelOf3(int model)
    {
        // The array is indexed by model, so only models 0 to 3 are valid, and models 1 and 3 share
        // a panel.
        static constexpr eComponentID kPanels[] = { 0x110000C0, 0x11000096, 0x11000097, 0x11000096 };
        return kPanels[model];
    }

private:
    int m_model = 0;
    // The session is optional so that SetUp can create it after the resources are installed and
    // TearDown can end it after Close.
    std::optional<platform::headless::Session> m_session;
    TempDir m_dir;
    std::unique_ptr<DataDirStruct> m_catalogue;
    std::unique_ptr<SettingsViewDouble> m_view;
    std::unique_ptr<OptDlg> m_editor;
};

} // namespace rovana::test
