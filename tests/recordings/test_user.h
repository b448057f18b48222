// A permissive answerer of message boxes that keeps a transcript.
#pragma once

#include "platform/user_interaction.h"
#include "tests/recordings/support/ModelScope.h"
#include "tests/recordings/support/TestStrings.h"

#include <deque>
#include <string>
#include <utility>
#include <vector>

namespace rovana::test {

// Stands in for the person at the screen while it exists: construction installs it through
// platform::set_user and destruction installs nullptr in its place. Each message box is recorded
// in boxes, in the order asked, and answered from the front of answers, or by the default once the
// queue is empty. Every file, folder, print and popup request answers nothing. texts() then gives
// the recorded boxes' texts in that same order.
class ScriptedUser final : public platform::UserInteraction {
public:
    ScriptedUser() { platform::set_user(this); }
    ~ScriptedUser() override { platform::set_user(nullptr); }
    // Not copyable, since a copy's destructor would also clear the installed user.
    ScriptedUser(const ScriptedUser&) = delete;
    ScriptedUser& operator=(const ScriptedUser&) = delete;

    // Answers given in order; when none is left OK, or No for a yes/no box.
    std::deque<int> answers;
    std::vector<platform::MessageBoxRequest> boxes;

    int message_box(const platform::MessageBoxRequest& request) override
    {
        boxes.push_back(request);
        if (!answers.empty()) {
            int answer = answers.front();
            answers.pop_front();
            return answer;
        }
        // Masking keeps only the button set, so MB_YESNO | MB_ICONQUESTION still counts as yes/no
        // and gets IDNO.
        return (request.type & MB_TYPEMASK) == MB_YESNO ? IDNO : IDOK;
    }
    std::optional<std::vector<std::wstring>> open_file(const platform::OpenFileRequest&) override { return std::nullopt; }
    std::optional<std::wstring> save_file(const platform::SaveFileRequest&) override { return std::nullopt; }
    std::optional<std::wstring> choose_folder(const platform::FolderRequest&) override { return std::nullopt; }
    std::optional<platform::PrintAnswer> print_dialog(const platform::PrintRequest&) override { return std::nullopt; }
    UINT popup_menu(const platform::PopupMenuRequest&) override { return 0; }

    std::vector<std::wstring> texts() const
    {
        std::vector<std::wstring> out;
        for (const auto& b : boxes)
            out.push_back(b.text);
        return out;
    }
};

} // namespace rovana::test
