// The drive picker lists removable drives from D: and preselects the last.
#include "platform/system/volumes.h"
#include "platform/testing/headless.h"
#include "tests/support/fake_volumes.h"
#include "tools/CSelectDriveDialog.h"

#include <gtest/gtest.h>

namespace {

using namespace rovana::test;

// Writes down what the picker shows, then presses its OK (which ends the
// modal run only when an entry is selected) and, failing that, cancels.
class WatchedPicker : public CSelectDriveDialog {
public:
    using CSelectDriveDialog::CSelectDriveDialog;
    std::vector<std::wstring> entries;
    int selected = -2;
    std::wstring caption;

    BOOL OnInitDialog() override
    {
        CSelectDriveDialog::OnInitDialog();
        for (int i = 0; i < m_list.GetCount(); ++i)
            entries.push_back(m_list.GetText(i));
        selected = m_list.GetCurSel();
        caption = GetWindowText();
        OnOK();
        if (GetSelectedDrive().empty())
            EndDialog(IDCANCEL);
        return TRUE;
    }
};

TEST(SelectDriveDialog, ListsTheRemovableDrivesAndPreselectsTheLast)
{
    platform::headless::Session session;
    FakeMachine fake;
    platform::VolumeTable table(fake.roots());
    platform::ScopedSystemVolumeTable scoped(table);
    // D: to G: at first; D: and F: then go, leaving E: and G:.
    fake.mount({ FakeMachine::root_line(), FakeMachine::sd_slot_line(), FakeMachine::sdb1_line(),
        FakeMachine::sdc1_line(), FakeMachine::sdd1_line() });
    table.rescan();
    fake.mount({ FakeMachine::root_line(), FakeMachine::sdb1_line(), FakeMachine::sdd1_line() });
    table.rescan();

    WatchedPicker picker(nullptr, L"Select drive.");
    EXPECT_EQ(picker.DoModal(), IDOK);
    EXPECT_EQ(picker.entries, (std::vector<std::wstring> { L"E: drive", L"G: drive" }));
    EXPECT_EQ(picker.selected, 1);
    EXPECT_EQ(picker.caption, L"Select drive.");
    EXPECT_EQ(picker.GetSelectedDrive(), L"G: drive");

    // No removable drive: OK without a selection does nothing.
    fake.mount({ FakeMachine::root_line() });
    table.rescan();
    WatchedPicker empty;
    EXPECT_EQ(empty.DoModal(), IDCANCEL);
    EXPECT_TRUE(empty.entries.empty());
    EXPECT_EQ(empty.selected, -1);
    EXPECT_EQ(empty.caption, L"Select drive");
    EXPECT_EQ(empty.GetSelectedDrive(), L"");
}

} // namespace
