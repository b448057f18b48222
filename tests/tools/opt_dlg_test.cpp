// The settings editor's window and commands, headless: controls at the skin
// rectangles, page switching, sliders, setters, the keyboard, and each
// command with its FakeUser transcript and the view double's calls.
#include "platform/base/text.h"
#include "platform/system/registry.h"
#include "platform/system/resource_strings.h"
#include "platform/testing/fake_user.h"
#include "platform/testing/headless.h"
#include "platform/window/window.h"
#include "recordings/CameraModel.h"
#include "recordings/DataDirStruct.h"
#include "skin/LoadingTextSink.h"
#include "strings/string_ids.h"
#include "tests/support/fixtures.h"
#include "tests/tools/opt_dlg_fixture.h"
#include "tools/OptDlg.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace rovana::test;
namespace fs = std::filesystem;

// Drives the settings editor headlessly through the OptDlgTest fixture. Each test opens the editor
// for one camera model with Open, then acts on it through WM_COMMAND messages, Click, Drag, the
// text setters or key presses. It then reads back the controls, Settings(), the registry, files on
// a temporary card and the calls the View double recorded. Message boxes and file dialogs are
// answered by a FakeUser whose expectations are queued in the order the editor is expected to
// raise them; a ScopedFakeUser installs it for a scope. Table-driven tests mostly pair Open with
// Close per case, so a case starts from a new editor.
TEST_F(OptDlgTest, ControlsSitAtTheirSkinRectangles)
{
    // Each model gets its own editor, opened here and closed at the end of the pass, so controls
    // created for one model are never measured under another.
    for (int model : { 0, 1, 2, 3 }) {
        SCOPED_TRACE(model);
        Open(model);
        const ResStorage& store = Store();
        CRect size;
        Editor().GetClientRect(&size);
        // GetRect's second argument is the rectangle the first is measured from; RECT {} measures
        // it from the origin, which matches a client rectangle.
        EXPECT_EQ(size, CRect(store.GetRect(0x10000085, RECT {})));
        // An option button sits in its page at its own rectangle, a slider at
        // its rectangle measured from its page's panel.
        const struct {
            UINT id;
            eComponentID component;
            eComponentID origin;
        } placed[] = { { 22085, 0x100000CE, 0 }, { 22028, 0x110000A8, 0 }, { 22052, 0x110000E2, 0 },
            { 22087, 0x100000D1, 0 } };
        // The button's screen rectangle is mapped into its parent's client coordinates, which is
        // the frame the skin rectangles use when measured from RECT {}.
        for (const auto& p : placed) {
            CButtonEx* button = Editor().GetButton(p.id);
            ASSERT_NE(button, nullptr) << p.id;
            CRect r;
            button->GetWindowRect(&r);
            ::MapWindowPoints(nullptr, ::GetParent(button->m_hWnd), reinterpret_cast<POINT*>(&r), 2);
            EXPECT_EQ(r, CRect(store.GetRect(p.component, RECT {}))) << p.id;
        }
        // Model-dependent controls.
        EXPECT_EQ(Editor().GetButton(22014) != nullptr, model == 0);
        EXPECT_EQ(Editor().GetButton(22046) != nullptr, model != 2);
        // The sharpness slider exists only under model 0.
        EXPECT_EQ(Editor().GetSlider(OptDlg::SLIDER_SHARPNESS).m_hWnd != nullptr, model == 0);
        // Exactly the current model's button is checked.
        for (int n = 0; n < 4; ++n)
            EXPECT_EQ(Editor().GetButton(22097 + n)->GetCheck(), n == model);
        CRect slider;
        // The parking-motion slider is a child of page 3's panel, whose own skin rectangle depends
        // on the model through PanelOf3. So the expected rectangle is the slider's entry measured
        // from that panel's rectangle, and the actual one is mapped into the panel.
        Editor().GetSlider(OptDlg::SLIDER_PARKING_MOTION).GetWindowRect(&slider);
        ::MapWindowPoints(nullptr, Editor().GetPagePanel(3).m_hWnd, reinterpret_cast<POINT*>(&slider), 2);
        EXPECT_EQ(slider, CRect(store.GetRect(0x110000C8, store.GetRect(PanelOf3(model), RECT {}))));
        // Close is needed before the next pass opens an editor for another model.
        Close();
    }
}

TEST_F(OptDlgTest, ShowingSelectsPageOneAndTheDriveListFollowsPageFour)
{
    Open(0);
    // The page is the command minus 22001, except 22006, which shows page 5. For example, 22004
    // gives page 3 and 22003 gives page 2.
    for (UINT command : { 22003u, 22004u, 22005u, 22006u }) {
        Editor().SendMessage(WM_COMMAND, command);
        const int page = command == 22006 ? 5 : static_cast<int>(command - 22001);
        for (int n = 1; n <= 5; ++n)
            EXPECT_EQ(Editor().GetPagePanel(n).IsWindowVisible() != FALSE, n == page) << command;
        EXPECT_EQ(Editor().GetDriveCombo().IsWindowVisible() != FALSE, page == 4) << command;
        // The time-zone list and the clock line stay visible on every page.
        EXPECT_TRUE(Editor().GetTimeZoneCombo().IsWindowVisible());
        EXPECT_TRUE(Editor().GetDlgItem(OptDlg::IDC_CLOCK)->IsWindowVisible());
        // Each showing starts at page 1.
        Editor().ShowWindow(SW_HIDE);
        Editor().ShowWindow(SW_SHOW);
        EXPECT_TRUE(Editor().GetPagePanel(1).IsWindowVisible());
        EXPECT_FALSE(Editor().GetDriveCombo().IsWindowVisible());
    }
}

TEST_F(OptDlgTest, EscapeAndReturnDoNothing)
{
    Open(0);
    // Focus sits on 22086, the button that sets the speed unit to 1 in ChoiceCommands, so a key
    // that pressed it would change unitOfSpeed.
    Editor().GetButton(22086)->SetFocus();
    for (UINT key : { VK_ESCAPE, VK_RETURN, VK_SPACE }) {
        platform::headless::key_press(key);
        // The key messages are only delivered once the session runs until idle.
        Session().run_until_idle();
        EXPECT_TRUE(Editor().IsWindowVisible()) << key;
        EXPECT_EQ(Editor().Settings().unitOfSpeed, 0) << key;
    }
}

TEST_F(OptDlgTest, SliderDragsFollowTheTable)
{
    // One row per drag: the model to open, the slider, the position it is dragged to, the field
    // the drag writes, the value expected there and the label text expected beside the slider.
    struct Case {
        int model;
        OptDlg::Slider slider;
        int position;
        // A pointer to member lets one loop check whichever field each slider writes.
        int CameraSettings::*value;
        int expected;
        const wchar_t* label;
    };
    // Position and stored value can differ, and the mapping depends on the model. Parking motion
    // at 4 stores 4 under model 0 but 70 under model 3. Night brightness at 5 stores 4. Parking
    // acceleration at 1 stores 0 under model 1. Position 0 on parking motion labels "OFF" under
    // both models tested. Labels differ from the position too: sharpness at 4 reads "5", and the
    // event ratio at 2 reads "60%".
    const Case cases[] = {
        { 0, OptDlg::SLIDER_PARKING_MOTION, 4, &CameraSettings::parkingMotion, 4, L"4" },
        { 3, OptDlg::SLIDER_PARKING_MOTION, 4, &CameraSettings::parkingMotion, 70, L"70" },
        { 3, OptDlg::SLIDER_PARKING_MOTION, 0, &CameraSettings::parkingMotion, 0, L"OFF" },
        { 0, OptDlg::SLIDER_PARKING_MOTION, 0, &CameraSettings::parkingMotion, 0, L"OFF" },
        { 0, OptDlg::SLIDER_PARK_EVENT_RATIO, 2, &CameraSettings::parkEventRatio, 2, L"60%" },
        { 0, OptDlg::SLIDER_SHARPNESS, 4, &CameraSettings::sharpness, 4, L"5" },
        { 0, OptDlg::SLIDER_NIGHT_BRIGHT, 5, &CameraSettings::nightBright, 4, L"5" },
        { 1, OptDlg::SLIDER_PARKING_ACCELERATOR, 1, &CameraSettings::parkingAccelerator, 0, L"1" },
        { 1, OptDlg::SLIDER_DRIVING_ACCELERATOR, 2, &CameraSettings::drivingAccelerator, 2, L"2" },
        { 2, OptDlg::SLIDER_MIC_VOLUME, 1, &CameraSettings::micVolume, 1, L"1" },
        { 2, OptDlg::SLIDER_SPEAKER_VOLUME, 1, &CameraSettings::speakerVolume, 1, L"1" },
    };
    // Each case opens a new editor, so an earlier drag can't leave a value behind.
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "model " << c.model << " slider " << c.slider << " at " << c.position);
        Open(c.model);
        Drag(c.slider, c.position);
        EXPECT_EQ(Editor().Settings().*c.value, c.expected);
        // The label is read from the window text, as the editor wrote it.
        EXPECT_EQ(platform::to_utf8(::GetWindowText(Editor().GetSliderLabel(c.slider).m_hWnd)), platform::to_utf8(c.label));
        Close();
    }
    // Model 3: the event ratio cannot change; the slider goes back.
    Open(3);
    platform::FakeUser user;
    // Under model 3, the event-ratio drag must raise exactly this message box, answered with OK.
    user.expect_message_box().string_id(IDS_WEXA_NO_PARTITION_CHANGE).answer(IDOK);
    {
        // The fake user is installed only for the drag, so the reads below run without it.
        platform::ScopedFakeUser installed(user);
        // The drag is finished with SB_ENDSCROLL; after it both the setting and the slider's
        // position are back at 0.
        Drag(OptDlg::SLIDER_PARK_EVENT_RATIO, 2, SB_ENDSCROLL);
    }
    EXPECT_EQ(Editor().Settings().parkEventRatio, 0);
    EXPECT_EQ(Editor().GetSlider(OptDlg::SLIDER_PARK_EVENT_RATIO).GetPos(), 0);
}

TEST_F(OptDlgTest, SettersCheckTheirButtons)
{
    Open(0);
    struct Case {
        // Every setter takes its value as text, and is called through this member pointer.
        void (OptDlg::*setter)(const wchar_t*);
        const wchar_t* text;
        // Buttons listed in checked must be checked after the call, and those in unchecked must
        // not be.
        std::vector<UINT> checked;
        std::vector<UINT> unchecked;
    };
    // Cases run in order on one editor, so each also shows what a setter does to the button the
    // case before it checked. Channel number "1" checks 22087, and "-2147483648" or "3" moves the
    // check to 22088. Unit of speed "1" checks 22086, and "2" or "-1" checks 22085. One-channel
    // display "0" checks 22089, and any other value checks 22090. Driving mode "7", ACC time "0"
    // or "9", and parking resolution "4" leave that group's listed buttons all unchecked.
    const Case cases[] = {
        { &OptDlg::SetDrivingMode, L"2", { 22051 }, { 22019, 22014 } },
        { &OptDlg::SetDrivingMode, L"7", {}, { 22019, 22014, 22051 } },
        { &OptDlg::SetAccTime, L"3", { 22045 }, { 22039, 22044, 22048 } },
        { &OptDlg::SetAccTime, L"0", {}, { 22039, 22044, 22045, 22048 } },
        { &OptDlg::SetAccTime, L"9", {}, { 22039, 22044, 22045, 22048 } }, // unknown: left as they were
        { &OptDlg::SetGpsSpeedDisplay, L"5", { 22052 }, { 22053 } },
        { &OptDlg::SetGSensor, L"2", { 22206 }, { 22204, 22205 } },
        { &OptDlg::SetMotion, L"-4", { 22207 }, { 22208, 22209 } },
        // The registry's display values: one button for one value, the other for every other value.
        { &OptDlg::SetNumberOfChannel, L"1", { 22087 }, { 22088 } },
        { &OptDlg::SetNumberOfChannel, L"-2147483648", { 22088 }, { 22087 } },
        { &OptDlg::SetNumberOfChannel, L"1", { 22087 }, { 22088 } },
        { &OptDlg::SetNumberOfChannel, L"3", { 22088 }, { 22087 } },
        { &OptDlg::SetUnitOfSpeed, L"1", { 22086 }, { 22085 } },
        { &OptDlg::SetUnitOfSpeed, L"2", { 22085 }, { 22086 } },
        { &OptDlg::SetUnitOfSpeed, L"1", { 22086 }, { 22085 } },
        { &OptDlg::SetUnitOfSpeed, L"-1", { 22085 }, { 22086 } },
        { &OptDlg::Set1ChannelDisplay, L"0", { 22089 }, { 22090 } },
        { &OptDlg::Set1ChannelDisplay, L"-7", { 22090 }, { 22089 } },
        { &OptDlg::Set1ChannelDisplay, L"0", { 22089 }, { 22090 } },
        { &OptDlg::Set1ChannelDisplay, L"2", { 22090 }, { 22089 } },
        { &OptDlg::SetParkingResolution, L"0", { 22032 }, { 22033 } },
        { &OptDlg::SetParkingResolution, L"4", {}, { 22032, 22033 } },
        { &OptDlg::SetMemoryPartition, L"2", { 22049 }, { 22046, 22047 } },
    };
    // A failure names the setter's text through the trace.
    for (const Case& c : cases) {
        SCOPED_TRACE(platform::to_utf8(c.text));
        (Editor().*c.setter)(c.text);
        for (UINT id : c.checked)
            EXPECT_TRUE(Editor().GetButton(id)->GetCheck()) << id;
        for (UINT id : c.unchecked)
            EXPECT_FALSE(Editor().GetButton(id)->GetCheck()) << id;
    }
    // A driving mode out of range keeps the derived values.
    Editor().SetDrivingMode(L"1");
    // "1" sets the derived frame values first, so "7" can be seen to leave them as drivingFrameR 3
    // and drivingFrameF 7.
    Editor().SetDrivingMode(L"7");
    EXPECT_EQ(Editor().Settings().drivingFrameR, 3);
    EXPECT_EQ(Editor().Settings().drivingFrameF, 7);
    // Memory partition 0 hides the event ratio and says OFF; 1 shows it at 20%.
    Editor().SetMemoryPartition(L"0");
    // The slider's own WS_VISIBLE bit is tested, not IsWindowVisible, which would also depend on
    // whether its page is showing.
    EXPECT_FALSE(Editor().GetSlider(OptDlg::SLIDER_PARK_EVENT_RATIO).GetStyle() & WS_VISIBLE);
    EXPECT_EQ(::GetWindowText(Editor().GetSliderLabel(OptDlg::SLIDER_PARK_EVENT_RATIO).m_hWnd), L"OFF");
    Editor().SetMemoryPartition(L"1");
    EXPECT_TRUE(Editor().GetSlider(OptDlg::SLIDER_PARK_EVENT_RATIO).GetStyle() & WS_VISIBLE);
    EXPECT_EQ(::GetWindowText(Editor().GetSliderLabel(OptDlg::SLIDER_PARK_EVENT_RATIO).m_hWnd), L"20%");
    // Time zones other than the two leave the list without a selection.
    Editor().SetTimeZone(L"1");
    // "1" selects entry 1 in the list; "2" leaves no entry selected.
    EXPECT_EQ(Editor().GetTimeZoneCombo().GetCurSel(), 1);
    Editor().SetTimeZone(L"2");
    EXPECT_EQ(Editor().GetTimeZoneCombo().GetCurSel(), -1);
    // A new editor shows "1" on the microphone at position 0; a load of 0 shows "0".
    EXPECT_EQ(::GetWindowText(Editor().GetSliderLabel(OptDlg::SLIDER_MIC_VOLUME).m_hWnd), L"1");
}

// A configuration loaded into the editor, read back from every slider, option
// button and the time-zone list. The loads follow one another in one editor,
// as the view reloads it for each card, so no control shows a value it kept.
TEST_F(OptDlgTest, ALoadShowsEveryValueOnItsControl)
{
    // One row per load: a trace name, the model, the config text, the three registry display
    // values, the expected slider readouts, the option buttons expected checked and the expected
    // time-zone selection.
    struct Row {
        const char* what;
        int model;
        const char* file; // family B gets its check byte
        const wchar_t *unit, *channels, *oneChannel; // the registry's display values
        // "position label", or "hidden position label", per slider the model has.
        std::map<OptDlg::Slider, std::string> sliders;
        std::set<UINT> checked; // every other option button unchecked
        // The expected index in the time-zone list, with -1 meaning no selection.
        int timeZone;
    };
    // The first two rows load one model-0 editor in turn. Out-of-range values land as follows:
    // Sharpness=7 shows position 4, Driving Mode Accelerator=9 shows 0, Parking Accelerator=-3
    // shows 1, and Time zone=5 selects nothing. Values also move on the way to a slider:
    // Sharpness=3 sits at 3 labelled "4", and Parking Accelerator=4 sits at 5. Memory Partition=0
    // hides the event ratio and labels it OFF. The model-3 row uses the other family's keys and
    // "\n" line ends.
    const Row rows[] = {
        { "model 0", 0,
            "Driving Mode FrameF=2\r\nDriving Mode Accelerator=1\r\nMIC Volume=0\r\nSharpness=3\r\nNight Bright=2\r\n"
            "Rear Mirror=1\r\nParking ResolutionF=0\r\nParking Accelerator=4\r\nParking Motion=2\r\nCUT OFF VOL=2\r\n"
            "ACC Time=0\r\nMemory Partition=1\r\nParkEventRatio=2\r\nGPS Speed Display=1\r\nSpeaker Volume=1\r\n"
            "Time zone=1\r\nScreen Saver Time=2\r\nPIP Mode=1\r\n",
            L"1", L"1", L"0",
            { { OptDlg::SLIDER_DRIVING_ACCELERATOR, "2 2" }, { OptDlg::SLIDER_MIC_VOLUME, "0 0" },
                { OptDlg::SLIDER_SHARPNESS, "3 4" }, { OptDlg::SLIDER_NIGHT_BRIGHT, "3 3" },
                { OptDlg::SLIDER_PARK_EVENT_RATIO, "2 60%" }, { OptDlg::SLIDER_SPEAKER_VOLUME, "1 1" },
                { OptDlg::SLIDER_PARKING_ACCELERATOR, "5 5" }, { OptDlg::SLIDER_PARKING_MOTION, "2 2" } },
            { 22051, 22086, 22203, 22200, 22205, 22209, 22074, 22029, 22032, 22047, 22053, 22065, 22068, 22087, 22089,
                22097 },
            1 },
        { "model 0 again, values out of range", 0,
            "Driving Mode FrameF=0\r\nDriving Mode Accelerator=9\r\nMIC Volume=1\r\nSharpness=7\r\nNight Bright=0\r\n"
            "Rear Mirror=5\r\nParking ResolutionF=1\r\nParking Accelerator=-3\r\nParking Motion=0\r\nCUT OFF VOL=0\r\n"
            "ACC Time=3\r\nMemory Partition=0\r\nParkEventRatio=1\r\nGPS Speed Display=0\r\nSpeaker Volume=0\r\n"
            "Time zone=5\r\nScreen Saver Time=0\r\nPIP Mode=0\r\n",
            L"5", L"3", L"7",
            { { OptDlg::SLIDER_DRIVING_ACCELERATOR, "0 0" }, { OptDlg::SLIDER_MIC_VOLUME, "1 1" },
                { OptDlg::SLIDER_SHARPNESS, "4 4" }, { OptDlg::SLIDER_NIGHT_BRIGHT, "1 1" },
                { OptDlg::SLIDER_PARK_EVENT_RATIO, "hidden 1 OFF" }, { OptDlg::SLIDER_SPEAKER_VOLUME, "0 0" },
                { OptDlg::SLIDER_PARKING_ACCELERATOR, "1 1" }, { OptDlg::SLIDER_PARKING_MOTION, "0 OFF" } },
            { 22019, 22085, 22202, 22201, 22204, 22207, 22037, 22029, 22033, 22045, 22046, 22052, 22063, 22067, 22088,
                22090, 22097 },
            -1 },
        { "model 3", 3, "mic_on=1\nspeak_on=1\ngsensor=2\nmotion=1\ncut_off=1\ntimezone=0\nlcd_off=1\n", L"0", L"2", L"1",
            { { OptDlg::SLIDER_DRIVING_ACCELERATOR, "2 2" }, { OptDlg::SLIDER_MIC_VOLUME, "1 1" },
                { OptDlg::SLIDER_PARK_EVENT_RATIO, "hidden 0 OFF" }, { OptDlg::SLIDER_SPEAKER_VOLUME, "1 1" },
                { OptDlg::SLIDER_PARKING_ACCELERATOR, "3 3" }, { OptDlg::SLIDER_PARKING_MOTION, "1 1" } },
            { 22085, 22203, 22201, 22206, 22208, 22038, 22028, 22046, 22052, 22063, 22067, 22088, 22090, 22100 }, 0 },
    };
    // Every option button of every model; buttons missing under the loaded model come back null
    // and are skipped when collecting checks.
    constexpr UINT kOptionButtons[] = { 22014, 22051, 22019, 22085, 22086, 22203, 22202, 22201, 22200, 22204, 22205,
        22206, 22207, 22208, 22209, 22037, 22038, 22074, 22028, 22029, 22032, 22033, 22039, 22044, 22045, 22048, 22046,
        22047, 22049, 22052, 22053, 22063, 22064, 22065, 22067, 22068, 22087, 22088, 22089, 22090, 22097, 22098, 22099,
        22100 };
    // The display values go back as they were: the other tests read them.
    constexpr const wchar_t* kConf = L"SOFTWARE\\Rovana\\conf";
    // The destructor restores the saved values when the test leaves, also after a failed ASSERT. A
    // value that was absent (nullopt) is deleted instead.
    struct Kept {
        std::vector<std::pair<const wchar_t*, std::optional<std::wstring>>> values;
        ~Kept()
        {
            HKEY key = nullptr;
            // The key is opened, or created, only to delete values that were absent; writes go
            // through the platform helper.
            RegCreateKeyEx(HKEY_CURRENT_USER, kConf, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr, &key, nullptr);
            for (const auto& [name, text] : values) {
                if (text)
                    platform::write_registry_text(kConf, name, *text);
                else if (key)
                    RegDeleteValue(key, name);
            }
            if (key)
                RegCloseKey(key);
        }
    } kept;
    // The three values are captured before any row overwrites them.
    for (const wchar_t* name : { L"UnitOfSpeed", L"NumberOfChannel", L"1ChannelDisplay" })
        kept.values.emplace_back(name, platform::read_registry_text(kConf, name));

    // -1 forces the first Open; a row for the model already open reloads that editor, so the
    // second model-0 row tests that no control keeps a value from the first.
    int model = -1;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        if (row.model != model)
            Open(row.model);
        model = row.model;
        // Model 3 reads the family-B file, which needs its check byte.
        const std::string bytes = row.model == 3 ? WithCheckByte(row.file) : std::string(row.file);
        // Model 3's file sits at the card root, the others' under Parameter.
        const fs::path config = MakeCard(row.model == 3 ? "config.txt" : "Parameter/config.txt", bytes);
        // The unit, channel and one-channel buttons are expected from these registry values, so
        // each row writes them before loading.
        for (const auto& [name, text] : { std::pair { L"UnitOfSpeed", row.unit }, std::pair { L"NumberOfChannel", row.channels },
                 std::pair { L"1ChannelDisplay", row.oneChannel } })
            ASSERT_TRUE(platform::write_registry_text(kConf, name, text));
        // LoadConfigFile returns 1 for a successful load.
        ASSERT_EQ(Catalogue().LoadConfigFile(platform::from_native(config).c_str()), 1);
        // LoadConfig copies the catalogue's values into the editor's settings and controls.
        Editor().LoadConfig(0);

        std::map<OptDlg::Slider, std::string> sliders;
        // Sliders are enumerated up to, not including, SLIDER_FORMAT_PROGRESS; a slider the model
        // lacks has no window and is left out of the map, so the map's keys must match the row's
        // exactly.
        for (int n = 0; n < OptDlg::SLIDER_FORMAT_PROGRESS; ++n) {
            const auto slider = static_cast<OptDlg::Slider>(n);
            CSliderCtrlEx& control = Editor().GetSlider(slider);
            if (!control.m_hWnd)
                continue;
            // Readout format: "hidden " when the slider's own style lacks WS_VISIBLE, then the
            // position and the label text.
            sliders[slider] = std::string(control.GetStyle() & WS_VISIBLE ? "" : "hidden ")
                + std::to_string(control.GetPos()) + " "
                + platform::to_utf8(::GetWindowText(Editor().GetSliderLabel(slider).m_hWnd));
        }
        EXPECT_EQ(sliders, row.sliders);
        std::set<UINT> checked;
        // Collects every option button that exists and is checked, so unexpected checks also fail
        // the comparison.
        for (UINT id : kOptionButtons)
            if (CButtonEx* button = Editor().GetButton(id); button && button->GetCheck())
                checked.insert(id);
        EXPECT_EQ(checked, row.checked);
        EXPECT_EQ(Editor().GetTimeZoneCombo().GetCurSel(), row.timeZone);
    }
}

TEST_F(OptDlgTest, ChoiceCommands)
{
    Open(0);
    // Cut-off and ACC time exclude each other: choosing one zeroes the other's setting.
    Click(22038); // a cut-off clears ACC time
    EXPECT_EQ(Editor().Settings().cutOffVoltage, 1);
    EXPECT_EQ(Editor().Settings().accTime, 0);
    Click(22045); // an ACC time clears the cut-off
    EXPECT_EQ(Editor().Settings().accTime, 3);
    EXPECT_EQ(Editor().Settings().cutOffVoltage, 0);
    // 22037 is the cut-off button left checked once an ACC time clears the cut-off.
    EXPECT_TRUE(Editor().GetButton(22037)->GetCheck());
    EXPECT_FALSE(Editor().GetButton(22038)->GetCheck());
    // Clicking a checked button leaves it checked.
    Click(22045);
    EXPECT_TRUE(Editor().GetButton(22045)->GetCheck());
    // Each click sets its own field; the four values are checked together below.
    Click(22053);
    Click(22065);
    Click(22068);
    Click(22029);
    EXPECT_EQ(Editor().Settings().gpsSpeedDisplay, 1);
    EXPECT_EQ(Editor().Settings().screenSaverTime, 2);
    EXPECT_EQ(Editor().Settings().pipMode, 1);
    EXPECT_EQ(Editor().Settings().rearMirror, 1);
    // The speed unit goes to the registry at once and the view is told.
    Click(22086);
    // The speed unit is written to the registry by the click itself, without a save.
    EXPECT_EQ(platform::read_registry_text(L"SOFTWARE\\Rovana\\conf", L"UnitOfSpeed").value_or(L""), L"1");
    EXPECT_EQ(View().calls.back(), "SetSpeedUnit(1)");
    // A partition button under model 3 says why not and keeps the value.
    Close();
    Open(3);
    // The value is set to 1 first, so a refusal that kept it is distinguishable from one that
    // reset it.
    Editor().Settings().memoryPartition = 1;
    platform::FakeUser user;
    user.expect_message_box().string_id(IDS_WEXA_NO_PARTITION_CHANGE).answer(IDOK);
    // The fake user stays installed to the end of the test.
    platform::ScopedFakeUser installed(user);
    Editor().SendMessage(WM_COMMAND, 22049);
    EXPECT_EQ(Editor().Settings().memoryPartition, 1);
}

TEST_F(OptDlgTest, ModelChangeAsksAndKeepsTheButtonsTrue)
{
    // With IDNO the model stays 1; with IDYES it becomes 2, the model of button 22099 (22097 + 2).
    for (int answer : { IDNO, IDYES }) {
        Open(1);
        platform::FakeUser user;
        user.expect_message_box().string_id(IDS_MODEL_CHANGE_RESTART).answer(answer);
        {
            platform::ScopedFakeUser installed(user);
            Editor().SendMessage(WM_COMMAND, 22099);
        }
        const int model = answer == IDYES ? 2 : 1;
        EXPECT_EQ(GetCameraModel(), model);
        // Either way the model buttons must show the model actually in force afterwards, with only
        // that one checked.
        for (int n = 0; n < 4; ++n)
            EXPECT_EQ(Editor().GetButton(22097 + n)->GetCheck(), n == model);
        Close();
    }
}

TEST_F(OptDlgTest, SaveWithACard)
{
    Open(0);
    // lcd_off is included to show a save keeps lines the editor does not edit.
    const fs::path config = MakeCard("Parameter/config.txt", "Rear Mirror=0\r\nlcd_off=1\r\n");
    Catalogue().LoadConfigFile(platform::from_native(config).c_str());
    Editor().LoadConfig(0);
    Click(22029);
    Click(22088);
    // Saving writes the edited values into the loaded file and leaves the rest.
    Editor().SendMessage(WM_COMMAND, 22007);
    EXPECT_NE(read_file(config).find("Rear Mirror=1\r\n"), std::string::npos);
    EXPECT_NE(read_file(config).find("lcd_off=1\r\n"), std::string::npos);
    // The expected unit is built from the editor's own setting, as the registry's speed unit is
    // shared with other tests.
    const std::string unit = "SetSpeedUnit(" + std::to_string(Editor().Settings().unitOfSpeed) + ")";
    // The view is told in this order: speed unit, one-channel display, channel count (2 after
    // clicking 22088), relayout, then stop and play.
    EXPECT_EQ(View().calls, (std::vector<std::string> { unit, "Set1ChannelDisplay(0)",
                                "SetNumberOfChannel(2)", "Relayout", "Stop(0, 0)", "Play" }));
    EXPECT_FALSE(Editor().IsWindowVisible());
    // The clock file is written beside the saved configuration.
    EXPECT_TRUE(fs::exists(config.parent_path() / "RTC_time.ini"));
}

TEST_F(OptDlgTest, SaveWithoutACard)
{
    struct Case {
        const char* name;
        bool prepared;
        UINT last;
    };
    // One run where the card is never chosen and one where the view's prepare hook supplies it.
    // Each run expects the not-set message first, then the named last message.
    for (const Case c : { Case { "cancelled", false, IDS_REMOVABLE_PATH_CANCELED }, Case { "prepared", true, IDS_REMOVABLE_PATH_SET } }) {
        SCOPED_TRACE(c.name);
        Open(0);
        const fs::path config = Folder() / "card" / "Parameter" / "config.txt";
        if (c.prepared)
            View().prepare = [&] {
                fs::create_directories(config.parent_path());
                write_file(config, "");
                Catalogue().SetPath(platform::from_native(config).c_str());
            };
        // The prepared card must receive 0 for this field and other keys such as "Bit rate", not
        // the 1 shown in the editor.
        Editor().Settings().rearMirror = 1; // shown before; the card gets the package's value
        platform::FakeUser user;
        user.expect_message_box().string_id(IDS_REMOVABLE_PATH_NOT_SET).answer(IDOK);
        user.expect_message_box().string_id(c.last).answer(IDOK);
        {
            platform::ScopedFakeUser installed(user);
            Editor().SendMessage(WM_COMMAND, 22007);
        }
        // With no card path, the save first asks the view to open a directory, then to open the
        // camera configuration.
        EXPECT_EQ(View().calls.front(), "OnOpenDirectory");
        EXPECT_EQ(View().calls.at(1), "OpenCameraConfig");
        // The channel count reaches the registry even when no card is chosen.
        EXPECT_EQ(platform::read_registry_text(L"SOFTWARE\\Rovana\\conf", L"NumberOfChannel").value_or(L""), L"2");
        EXPECT_FALSE(Editor().IsWindowVisible());
        if (c.prepared) {
            const std::string written = read_file(config);
            EXPECT_NE(written.find("Rear Mirror=0"), std::string::npos) << written;
            EXPECT_NE(written.find("Bit rate"), std::string::npos) << written;
        } else {
            EXPECT_FALSE(fs::exists(config));
        }
        Close();
    }
}

TEST_F(OptDlgTest, ExportThenSaveGoesToTheExportedFile)
{
    for (int model : { 0, 3 }) {
        SCOPED_TRACE(model);
        Open(model);
        // Model 3 uses the family-B file with its check byte; model 0 uses the text file under
        // Parameter.
        const fs::path card = MakeCard(model == 3 ? "config.txt" : "Parameter/config.txt",
            model == 3 ? WithCheckByte("mic_on=0\nlcd_off=1\n") : "MIC Volume=0\r\n");
        ASSERT_TRUE(Catalogue().TryLoadConfigFile(platform::from_native(card).c_str()));
        const fs::path folder = Folder() / ("backup" + std::to_string(model));
        fs::create_directories(folder);
        const fs::path exported = folder / "cam.txt";
        platform::FakeUser user;
        user.expect_save_file().answer_path(platform::from_native(exported));
        {
            platform::ScopedFakeUser installed(user);
            // 22009 exports through a save-file dialog answered with the path below.
            Editor().SendMessage(WM_COMMAND, 22009);
        }
        ASSERT_TRUE(fs::exists(exported));
        // After an export the catalogue points at the exported file.
        EXPECT_EQ(platform::to_utf8(Catalogue().GetFolderPath()), exported.string());
        // The export folder is kept with a trailing "/".
        EXPECT_EQ(Editor().Settings().exportFolder, platform::from_native(folder) + L"/");
        // The clock file is written beside the export only for models other than 3.
        EXPECT_EQ(fs::exists(folder / "RTC_time.ini"), model != 3);
        // The family-B image is whole, its check byte included.
        if (model == 3) {
            EXPECT_TRUE(HasCheckByte(read_file(exported)));
        }
        // Turning the microphone on after the export shows where the next save goes.
        Click(22201);
        // 22008 saves into the exported file, and the card's file keeps its old value.
        Editor().SendMessage(WM_COMMAND, 22008);
        EXPECT_NE(read_file(exported).find(model == 3 ? "mic_on=1" : "MIC Volume=1"), std::string::npos);
        EXPECT_EQ(read_file(card).find(model == 3 ? "mic_on=1" : "MIC Volume=1"), std::string::npos);
        Close();
    }
}

TEST_F(OptDlgTest, ImportsThatChangeNothing)
{
    Open(0);
    const fs::path card = MakeCard("Parameter/config.txt", "MIC Volume=1\r\n");
    ASSERT_TRUE(Catalogue().TryLoadConfigFile(platform::from_native(card).c_str()));
    Editor().LoadConfig(0);
    fs::create_directories(Folder() / "other");
    const fs::path empty = Folder() / "other" / "gone.txt"; // chosen, then gone
    platform::FakeUser user;
    // The first import is cancelled; the second names a file that does not exist, which must raise
    // the incorrect-config message.
    user.expect_open_file().cancel();
    user.expect_open_file().answer_files({ platform::from_native(empty) });
    user.expect_message_box().containing(L"Config file is incorrect").answer(IDOK);
    {
        platform::ScopedFakeUser installed(user);
        Editor().SendMessage(WM_COMMAND, 22092);
        Editor().SendMessage(WM_COMMAND, 22092);
    }
    // Neither import may move the catalogue, set an export folder or change loaded values.
    EXPECT_EQ(platform::to_utf8(Catalogue().GetFolderPath()), card.string());
    EXPECT_EQ(Editor().Settings().exportFolder, L"");
    EXPECT_EQ(Editor().Settings().micVolume, 1);
    // The next save's clock file lands beside the card's file, not in the failed import's folder.
    Editor().SendMessage(WM_COMMAND, 22008);
    EXPECT_TRUE(fs::exists(card.parent_path() / "RTC_time.ini"));
    EXPECT_FALSE(fs::exists(Folder() / "other" / "RTC_time.ini"));
}

TEST_F(OptDlgTest, DefaultsAndHide)
{
    Open(1);
    // Emptying the key list lets 22010 show it fills the catalogue with default records.
    Catalogue().SetKeyList({});
    Editor().SendMessage(WM_COMMAND, 22010);
    EXPECT_TRUE(Catalogue().HasConfigRecords());
    // 22011 and 22012 both hide the editor; it is shown again in between so the second can be
    // seen.
    Editor().SendMessage(WM_COMMAND, 22011);
    EXPECT_FALSE(Editor().IsWindowVisible());
    Editor().ShowWindow(SW_SHOW);
    Editor().SendMessage(WM_COMMAND, 22012);
    EXPECT_FALSE(Editor().IsWindowVisible());
}

TEST_F(OptDlgTest, ClockRequest)
{
    Open(0);
    // No configuration file: asked for the card, nothing written.
    {
        platform::FakeUser user;
        user.expect_message_box().string_id(IDS_REMOVABLE_PATH_NOT_SET).answer(IDOK);
        // The message box is the only visible result; the check below reads only the file written
        // after a card is set.
        platform::ScopedFakeUser installed(user);
        Editor().SendMessage(WM_COMMAND, 22073);
    }
    const fs::path config = MakeCard("Parameter/config.txt", "MIC Volume=1\r\n");
    // SetPath gives the catalogue a card path without loading the file.
    Catalogue().SetPath(platform::from_native(config).c_str());
    platform::FakeUser user;
    user.expect_message_box().text(L"Time has been completed").answer(IDOK);
    {
        platform::ScopedFakeUser installed(user);
        Editor().SendMessage(WM_COMMAND, 22073);
    }
    // The clock request writes set_date_time beside the config, in digits matching the '#'
    // positions of the pattern.
    const std::string clock = read_file(config.parent_path() / "set_date_time");
    EXPECT_TRUE(MatchesDigits(clock, std::string("#### ## ## ## ## ##"))) << clock;
}

TEST_F(OptDlgTest, TheClockLineRunsFromTheStart)
{
    Open(0);
    const std::wstring line = L"Local Time  -  ####-##-## ##:##:##";
    const std::wstring clock = L"#### ## ## ## ## ##";
    // Filled when the editor opens, then every second.
    for (int tick = 0; tick < 2; ++tick) {
        // The clock line must match right after opening, and again after each clock interval.
        EXPECT_TRUE(MatchesDigits(::GetWindowText(Editor().GetDlgItem(OptDlg::IDC_CLOCK)->m_hWnd), line));
        EXPECT_TRUE(MatchesDigits(Editor().Settings().clockText, clock));
        // Clearing clockText before advancing proves the tick fills it again rather than it
        // keeping the old text.
        Editor().Settings().clockText.clear();
        Session().advance(OptDlg::kClockMs);
    }
    // The clock line gives the focus back to the editor.
    Editor().GetDlgItem(OptDlg::IDC_CLOCK)->SetFocus();
    // The focus change is handled while the session runs until idle.
    Session().run_until_idle();
    EXPECT_EQ(::GetFocus(), Editor().m_hWnd);
}

TEST_F(OptDlgTest, AFailedExportChangesNothing)
{
    Open(3);
    const fs::path card = MakeCard("config.txt", WithCheckByte("mic_on=0\n"));
    ASSERT_TRUE(Catalogue().TryLoadConfigFile(platform::from_native(card).c_str()));
    // The chosen folder does not exist, so the export must fail.
    const fs::path nowhere = Folder() / "missing" / "cam.txt";
    platform::FakeUser user;
    user.expect_save_file().answer_path(platform::from_native(nowhere));
    // The failure raises IDS_SD_FILE_MISSING, and the catalogue, export folder and target stay as
    // they were.
    user.expect_message_box().string_id(IDS_SD_FILE_MISSING).answer(IDOK);
    {
        platform::ScopedFakeUser installed(user);
        Editor().SendMessage(WM_COMMAND, 22009);
    }
    EXPECT_EQ(platform::to_utf8(Catalogue().GetFolderPath()), card.string());
    EXPECT_EQ(Editor().Settings().exportFolder, L"");
    EXPECT_FALSE(fs::exists(nowhere));
}

TEST_F(OptDlgTest, ScreenshotsOfThePages)
{
    Open(0);
    // Images go to the build's test output folder; the test checks only that each capture is
    // non-empty and saved.
    const fs::path out = fs::path(ROVANA_TOOLS_TEST_OUTPUT) / "settings-editor";
    fs::create_directories(out);
    for (int page = 1; page <= 5; ++page) {
        // Pages 1 to 4 come from 22001 plus the page (page 1 is 22002) and page 5 from 22006.
        Editor().SendMessage(WM_COMMAND, page == 5 ? 22006 : 22001 + page);
        Session().run_until_idle();
        const auto image = platform::headless::capture_window(Editor().m_hWnd);
        ASSERT_GT(image.width, 0);
        EXPECT_TRUE(platform::headless::save_png(image, out / ("page-" + std::to_string(page) + ".png")));
    }
}

} // namespace
