// The answerer of the program's questions on a screen, made of the platform's
// own windows, on either display (headless tests install it with set_user
// and drive it with queued input):
// - a message box is a modal dialog (the text wrapped, the buttons of its MB_
//   type, Enter for the first button, Esc for Cancel, or OK when it is the
//   only one); a box that cannot be shown is said on standard error instead,
//   one line "message box: TEXT" (as a run without a display says its
//   boxes), and answered as cancelled;
// - a popup menu is a topmost window at the asked point, moved inside that
//   monitor's work area (screen_menu.h);
// - the open-file and folder questions are a modal dialog listing the
//   folder (file_dialog.h); the answer is full native paths.
// - the save-file question is the same dialog with a name edit; a name
//   without an extension gets the asked default one;
// - the print question is a modal dialog listing the printers ("PDF file"
//   first, print.h), a landscape box (ticked), the file the "PDF file"
//   printer will write (shown while it is chosen), OK and Cancel; the
//   printer chosen last is selected the next time.
// The dialogs' own words are English or the program's (dialog_texts.h).
//
// The window system installs it as the default answerer when it chooses the
// X11 display; a scripted answerer installed by a test still comes first.
// User-interface thread only.
#pragma once

#include "platform/system/user_interaction.h"

namespace platform {

// Control ids of the print dialog (those of Win32's own print dialog).
constexpr int PRINT_DIALOG_PRINTERS = 1139;
constexpr int PRINT_DIALOG_LANDSCAPE = 1057;
constexpr int PRINT_DIALOG_FILE = 1088; // a static's id (stc1)

class ScreenUser final : public UserInteraction {
public:
    int message_box(const MessageBoxRequest& request) override;
    std::optional<std::vector<std::wstring>> open_file(const OpenFileRequest& request) override;
    std::optional<std::wstring> save_file(const SaveFileRequest& request) override;
    std::optional<std::wstring> choose_folder(const FolderRequest& request) override;
    std::optional<PrintAnswer> print_dialog(const PrintRequest& request) override;
    UINT popup_menu(const PopupMenuRequest& request) override;
};

// The one instance.
ScreenUser& screen_user();

} // namespace platform
