// The settings editor inside the program: the view's side of it (what the
// editor asks of the view), driven through the editor's save.
#include "platform/base/text.h"
#include "platform/system/files.h"
#include "recordings/CameraModel.h"
#include "strings/string_ids.h"
#include "tests/app/app_fixture.h"
#include "tools/OptDlg.h"

#include <gtest/gtest.h>

using namespace rovana::test;
namespace fs = std::filesystem;

namespace {

class SettingsTest : public AppTest { };

TEST_F(SettingsTest, SaveWithoutACardPreparesOneAndWritesThePackageDefaults)
{
    ASSERT_TRUE(Start());
    SetCameraModel(CAMERA_MODEL_QUENDA); // the start pins the model; family A has the "Parameter" folder
    auto& editor = static_cast<OptDlg&>(View().GetPanel("OptDlg"));
    TempDir root;
    m_user.expect_message_box().string_id(IDS_REMOVABLE_PATH_NOT_SET).answer(IDOK);
    m_user.expect_folder().answer_path(platform::from_native(root.path()));
    m_user.expect_message_box().string_id(IDS_REMOVABLE_PATH_SET).answer(IDOK);
    editor.SendMessage(WM_COMMAND, 22007);
    m_session.run_until_idle();
    EXPECT_EQ(m_user.expectations_left(), 0u) << m_user.transcript_text();
    const std::string written = read_file(root / "Parameter" / "config.txt");
    EXPECT_NE(written.find("Rear Mirror"), std::string::npos) << written;
    EXPECT_FALSE(editor.IsWindowVisible());
    SetCameraModel(CAMERA_MODEL_WEXA);
}

} // namespace
