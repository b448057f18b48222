// The answerer of the program's questions on a real display: a message box is
// a modal window of its own (the text wrapped, the buttons of its MB_ type,
// Enter for the first button, Esc for Cancel, or OK when it is the only one)
// whose text is also written to standard error, where a log or a person at
// the terminal keeps it. The other questions (menus, file and folder
// choosers, printing) are answered as cancelled until the program has
// windows for them.
//
// The window system installs it as the default answerer when it chooses the
// X11 display; a scripted answerer installed by a test still comes first.
// User-interface thread only.
#pragma once

#include "platform/system/user_interaction.h"

namespace platform {

class DisplayUser final : public UserInteraction {
public:
    int message_box(const MessageBoxRequest& request) override;
    std::optional<std::vector<std::wstring>> open_file(const OpenFileRequest& request) override;
    std::optional<std::wstring> save_file(const SaveFileRequest& request) override;
    std::optional<std::wstring> choose_folder(const FolderRequest& request) override;
    std::optional<PrintAnswer> print_dialog(const PrintRequest& request) override;
    UINT popup_menu(const PopupMenuRequest& request) override;
};

// The one instance.
DisplayUser& display_user();

} // namespace platform
