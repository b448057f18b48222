// The answerer of a run without a display: every message box is written to
// stderr as one line, "message box: TEXT", and answered as the user of an OK
// box would (IDOK); other questions are cancelled. Installed by the program's
// main only when the headless back end runs, so a person or a test reading
// stderr sees exactly what the program said.
#pragma once

#include "platform/system/user_interaction.h"

class ConsoleAnswerer final : public platform::UserInteraction {
public:
    int message_box(const platform::MessageBoxRequest& request) override;
    std::optional<std::vector<std::wstring>> open_file(const platform::OpenFileRequest&) override { return std::nullopt; }
    std::optional<std::wstring> save_file(const platform::SaveFileRequest&) override { return std::nullopt; }
    std::optional<std::wstring> choose_folder(const platform::FolderRequest&) override { return std::nullopt; }
    std::optional<platform::PrintAnswer> print_dialog(const platform::PrintRequest&) override { return std::nullopt; }
    UINT popup_menu(const platform::PopupMenuRequest&) override { return 0; }
};
