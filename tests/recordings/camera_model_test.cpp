/*
 * Exercises the camera-model index that the recordings code keeps between calls: setting and
 * reading it, picking the default, model names, mapping a file-name suffix to a recording type,
 * and the three name rules (unmarked channel, ClassifyRecordingName and the channel-tag filter)
 * applied to real files in a temporary folder. The fixture saves the index before each test and
 * restores it afterwards, so no test leaves another a changed model. The model chooser is run
 * modally on a headless display by a subclass that notes what the dialog showed and then queues
 * scripted clicks and key presses.
 */
#include "recordings/CSelectModelDialog.h"
#include "recordings/CameraModel.h"
#include "recordings/DataDirStruct.h"
#include "platform/testing/headless.h"
#include "platform/window/standard_controls.h"
#include "tests/support/fixtures.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/base/text.h"

namespace {

using rovana::test::TempDir;

// Restores the process-wide index after each test.
class CameraModelTest : public ::testing::Test {
protected:
    // Every test changes the index, so its value is saved here and restored in TearDown.
    void SetUp() override { m_saved = GetCameraModel(); }
    void TearDown() override { SetCameraModel(m_saved); }
    int m_saved = 0;
};

TEST_F(CameraModelTest, IndexOperations)
{
    // An index outside the named models, such as 7, is still stored and read back.
    SetCameraModel(7);
    EXPECT_EQ(GetCameraModel(), 7);
    EXPECT_FALSE(IsNonWexaModel());
    // -1 and 2 count as non-Wexa; 7 and 3 do not.
    SetCameraModel(-1);
    EXPECT_TRUE(IsNonWexaModel());
    // SelectDefaultCameraModel both returns 3 and stores it.
    EXPECT_EQ(SelectDefaultCameraModel(), 3);
    EXPECT_EQ(GetCameraModel(), 3);
    EXPECT_FALSE(IsNonWexaModel());
    SetCameraModel(2);
    EXPECT_TRUE(IsNonWexaModel());
}

TEST_F(CameraModelTest, ModelNames)
{
    const wchar_t* expected[] = { L"Quenda", L"Pelto", L"Pelto2", L"Wexa/Wexa2" };
    for (int i = 0; i < CAMERA_MODEL_COUNT; ++i)
        EXPECT_STREQ(CameraModelName(i), expected[i]);
    EXPECT_STREQ(CameraModelName(-1), L"???");
    EXPECT_STREQ(CameraModelName(4), L"???");
}

// Models 0 to 2 take word suffixes, matched case-sensitively, where "normal" counts but "nor" and
// "Norm" do not; models 3 and 7 take single capital letters, so "NN", "n" and "pinf" give 0.
TEST_F(CameraModelTest, RecordTypeFromSuffix)
{
    struct Case {
        int model;
        const char* word;
        int type;
    } cases[] = {
        { 0, "norm", REC_TYPE_ALWAYS }, { 0, "normal", REC_TYPE_ALWAYS }, { 0, "Norm", 0 },
        { 1, "moti", REC_TYPE_MOTION_EVENT }, { 1, "event", REC_TYPE_EVENT }, { 2, "park", REC_TYPE_PARKING_EVENT },
        { 2, "manual", REC_TYPE_MANUAL }, { 0, "pinf", REC_TYPE_PARKING_ALWAYS }, { 0, "nor", 0 },
        { 0, "L", 0 }, { 0, "", 0 },
        { 3, "N", REC_TYPE_ALWAYS }, { 3, "T", REC_TYPE_ALWAYS }, { 3, "E", REC_TYPE_EVENT },
        { 3, "M", REC_TYPE_MANUAL }, { 3, "P", REC_TYPE_MOTION_EVENT }, { 3, "S", REC_TYPE_PARKING_EVENT },
        { 3, "L", REC_TYPE_TIME_LAPSE }, { 3, "NN", 0 }, { 3, "n", 0 }, { 3, "pinf", 0 }, { 3, "", 0 },
        { 7, "L", REC_TYPE_TIME_LAPSE },
    };
    // The index is set before each lookup because RecordTypeFromSuffix reads the current model.
    for (const auto& c : cases) {
        SetCameraModel(c.model);
        EXPECT_EQ(DataDirStruct::RecordTypeFromSuffix(c.word), c.type) << "model " << c.model << " word " << c.word;
    }
}

// One table for the three name rules. Files named here exist in a temp
// folder (missing ones are marked); "dir" puts the file inside a folder whose
// own name carries a tag, which must not count.
TEST_F(CameraModelTest, NameRules)
{
    // One row gives a model, a file and every rule's expected answer for it.
    struct Case {
        int model;
        const char* dir;  // folder under the temp folder ("" for none)
        const char* name;
        bool exists;
        // True where the name carries no front or rear channel tag.
        bool unmarked;
        int mode1;        // ClassifyRecordingName(.., 1)
        int mode2;        // ClassifyRecordingName(.., 2)
        int mode5;
        // Whether MatchChannelTagFilter accepts the filters "D", "T" and "Q".
        bool filterD, filterT, filterQ;
    } cases[] = {
        // family B
        { 3, "", "20240101_120000_F_N.avi", true, false, 1, 0, 1, false, false, false },
        { 3, "", "20240101_120000_R_N.avi", true, false, 0, 1, 0, false, false, false },
        { 3, "", "20240101_120000_N.avi", true, true, 3, 0, 3, false, false, false },
        { 3, "", "20240101_120000_D_N.avi", true, true, 3, 1, 3, true, false, false },
        { 3, "", "20240101_120000_T_N.avi", true, true, 3, 2, 3, true, true, false },
        { 3, "", "20240101_120000_Q_N.avi", true, true, 3, 3, 3, true, true, true },
        { 3, "", "20240101_120000_D_Q_N.avi", true, true, 3, 3, 3, true, true, true },
        { 3, "", "20240101_120000_F_Q_N.avi", true, false, 1, 0, 1, false, false, false },
        { 3, "", "missing_D_N.avi", false, true, 0, 0, 0, false, false, false },
        { 3, "", "missing_F_N.avi", false, false, 0, 0, 0, false, false, false },
        // a tag in a folder name marks nothing
        { 3, "Drive_F_copy", "20240101_120000_D_N.avi", true, true, 3, 1, 3, true, false, false },
        { 3, "Drive_R_copy", "20240101_120000_N.avi", true, true, 3, 0, 3, false, false, false },
        { 3, "Event_Q_", "20240101_120000_T_N.avi", true, true, 3, 2, 3, true, true, false },
        // family A: never unmarked
        { 0, "", "20240101_120000_F_norm.mp4", true, false, 1, 0, 1, false, false, false },
        { 1, "", "20240101_120000_R_even.mp4", true, false, 0, 1, 0, false, false, false },
        { 2, "", "20240101_120000_D_norm.mp4", true, false, 0, 0, 0, false, false, false },
        { 0, "Drive_F_", "20240101_120000_norm.mp4", true, false, 0, 0, 0, false, false, false },
    };
    TempDir tmp;
    for (const auto& c : cases) {
        SetCameraModel(c.model);
        auto dir = tmp.path();
        // An empty dir puts the file straight into the temporary folder.
        if (*c.dir) {
            dir /= c.dir;
            std::filesystem::create_directories(dir);
        }
        auto path = dir / c.name;
        // Files marked missing are never written: those rows show every mode giving 0, while the
        // unmarked answer still comes from the name.
        if (c.exists)
            rovana::test::write_file(path, "x");
        std::wstring wide = platform::from_utf8(path.string());
        SCOPED_TRACE(path.string());
        // The wide and narrow overloads must agree on each name.
        EXPECT_EQ(IsUnmarkedChannelName(wide), c.unmarked);
        EXPECT_EQ(IsUnmarkedChannelName(path.string()), c.unmarked);
        EXPECT_EQ(ClassifyRecordingName(wide, 1), c.mode1);
        EXPECT_EQ(ClassifyRecordingName(wide, 2), c.mode2);
        EXPECT_EQ(ClassifyRecordingName(wide, 5), c.mode5);
        EXPECT_EQ(MatchChannelTagFilter(wide, L"D"), c.filterD);
        EXPECT_EQ(MatchChannelTagFilter(wide, L"T"), c.filterT);
        EXPECT_EQ(MatchChannelTagFilter(wide, L"Q"), c.filterQ);
        // Tags match case-sensitively: a lower-case "d" matches no name.
        EXPECT_FALSE(MatchChannelTagFilter(wide, L"d"));
    }
}

TEST_F(CameraModelTest, NamesWithoutFolders)
{
    // Backslash separates folders too, so the "_F_" in folder b_F_ does not mark x.avi.
    SetCameraModel(3);
    EXPECT_TRUE(IsUnmarkedChannelName(L"x_D_.avi"));
    EXPECT_FALSE(IsUnmarkedChannelName(L"a\\b_F_\\x_R_.avi"));
    EXPECT_TRUE(IsUnmarkedChannelName(L"a\\b_F_\\x.avi"));
    // A path ending in a separator has no file name.
    EXPECT_EQ(RecordingFileName(std::wstring_view(L"/a/b/")), L"");
    EXPECT_EQ(RecordingFileName(std::string_view("c.avi")), "c.avi");
}

// The chooser run modally on a headless display: the user's clicks and keys
// are queued once it is up, and what it showed is noted before they come.
class ScriptedChooser : public CSelectModelDialog {
public:
    // What the user does: a radio button's id to click, IDOK for a click on
    // OK, IDCANCEL for Esc.
    std::vector<int> script;
    std::wstring caption;
    int modelAtStart = -1;
    std::vector<std::wstring> texts;
    std::vector<int> checked; // the radio buttons checked, when it opened and when it closed
    std::vector<int> checkedAtEnd;

    // The base's OnInitDialog runs first, so the buttons and their checks are in place before
    // anything is read. The scripted input is only queued here and reaches the dialog once its
    // modal loop runs.
    BOOL OnInitDialog() override
    {
        const BOOL result = CSelectModelDialog::OnInitDialog();
        caption = GetWindowText();
        modelAtStart = GetCameraModel();
        for (int id : { IDC_MODEL_QUENDA, IDC_MODEL_PELTO, IDC_MODEL_PELTO2, IDC_MODEL_WEXA, IDOK })
            texts.push_back(::GetWindowText(::GetDlgItem(m_hWnd, id)));
        checked = Checked();
        for (int step : script) {
            if (step == IDCANCEL) {
                platform::headless::key_press(VK_ESCAPE);
                continue;
            }
            // A click lands in the middle of the button's screen rectangle.
            RECT r;
            ::GetWindowRect(::GetDlgItem(m_hWnd, step), &r);
            platform::headless::click(POINT { (r.left + r.right) / 2, (r.top + r.bottom) / 2 });
        }
        return result;
    }

protected:
    // The checked buttons are read before the base closes the dialog and its controls go away.
    void OnOK() override
    {
        checkedAtEnd = Checked();
        CSelectModelDialog::OnOK();
    }
    void OnCancel() override
    {
        checkedAtEnd = Checked();
        CSelectModelDialog::OnCancel();
    }

private:
    // Lists, in the four buttons' order, those whose BM_GETCHECK state is BST_CHECKED.
    std::vector<int> Checked() const
    {
        std::vector<int> ids;
        for (int id : { IDC_MODEL_QUENDA, IDC_MODEL_PELTO, IDC_MODEL_PELTO2, IDC_MODEL_WEXA })
            if (::SendMessage(::GetDlgItem(m_hWnd, id), BM_GETCHECK, 0, 0) == BST_CHECKED)
                ids.push_back(id);
        return ids;
    }
};

// Each case starts from model 3, yet the dialog opens with the first model checked and stored; the
// model it ends with stays set even when the dialog is cancelled.
TEST_F(CameraModelTest, SelectModelDialog)
{
    platform::headless::Session session;
    const struct {
        const char* what;
        std::vector<int> script;
        INT_PTR answer;
        int model;
        std::vector<int> checkedAtEnd;
    } cases[] = {
        { "OK at once: the first model", { IDOK }, IDOK, 0, { 20030 } },
        { "Pelto2, then OK", { 20032, IDOK }, IDOK, 2, { 20032 } },
        { "Wexa, then Pelto: one button checked", { 20033, 20031, IDOK }, IDOK, 1, { 20031 } },
        { "a click sets the model even when cancelled", { 20033, IDCANCEL }, IDCANCEL, 3, { 20033 } },
        { "Esc at once", { IDCANCEL }, IDCANCEL, 0, { 20030 } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SetCameraModel(3);
        ScriptedChooser chooser;
        chooser.script = c.script;
        // DoModal returns IDOK or IDCANCEL according to how the script ends the dialog.
        EXPECT_EQ(chooser.DoModal(), c.answer);
        EXPECT_EQ(chooser.caption, L"Select model");
        EXPECT_EQ(chooser.texts, (std::vector<std::wstring> { L"Quenda", L"Pelto", L"Pelto2", L"Wexa / Wexa2", L"OK" }));
        EXPECT_EQ(chooser.modelAtStart, 0);
        EXPECT_EQ(chooser.checked, std::vector<int> { 20030 });
        EXPECT_EQ(chooser.checkedAtEnd, c.checkedAtEnd);
        EXPECT_EQ(GetCameraModel(), c.model);
        // "#32770" is the system's standard dialog class; no window of it may remain once DoModal
        // has returned.
        EXPECT_EQ(::FindWindow(L"#32770", nullptr), nullptr) << "the dialog is gone";
    }
}

} // namespace
