#include "platform/system/user_interaction.h"

#include "platform/base/trace.h"

#include <atomic>

namespace platform {

namespace {

class CancellingUser final : public UserInteraction {
public:
    int message_box(const MessageBoxRequest& r) override
    {
        trace(L"message box (no answerer): " + r.text);
        return (r.type & MB_TYPEMASK) == MB_YESNO ? IDNO : IDCANCEL;
    }
    std::optional<std::vector<std::wstring>> open_file(const OpenFileRequest&) override { return std::nullopt; }
    std::optional<std::wstring> save_file(const SaveFileRequest&) override { return std::nullopt; }
    std::optional<std::wstring> choose_folder(const FolderRequest&) override { return std::nullopt; }
    std::optional<PrintAnswer> print_dialog(const PrintRequest&) override { return std::nullopt; }
    UINT popup_menu(const PopupMenuRequest&) override { return 0; }
};

CancellingUser g_cancelling_user;
std::atomic<UserInteraction*> g_user { &g_cancelling_user };

} // namespace

UserInteraction& user() { return *g_user.load(); }

void set_user(UserInteraction* answerer) { g_user.store(answerer ? answerer : &g_cancelling_user); }

} // namespace platform

int MessageBox(HWND owner, const std::wstring& text, const std::wstring& caption, UINT type)
{
    return platform::user().message_box({ owner, text, caption, type, 0 });
}
