/*
 * Routes every question through one gate object, which runs an optional first step and then
 * forwards to whichever answerer an atomic pointer holds. Two pointers are kept, the default
 * answerer and the installed one, and both start at a built-in answerer that traces each question
 * and cancels it. set_user replaces the installed one and falls back to the default.
 * set_default_user also moves the installed one, but only when it still was the old default.
 */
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
        // MB_YESNO has no Cancel button, so its answer is IDNO; MB_YESNOCANCEL masks to 3, not 4,
        // and gets IDCANCEL.
        return (r.type & MB_TYPEMASK) == MB_YESNO ? IDNO : IDCANCEL;
    }
    std::optional<std::vector<std::wstring>> open_file(const OpenFileRequest&) override { return std::nullopt; }
    std::optional<std::wstring> save_file(const SaveFileRequest&) override { return std::nullopt; }
    std::optional<std::wstring> choose_folder(const FolderRequest&) override { return std::nullopt; }
    std::optional<PrintAnswer> print_dialog(const PrintRequest&) override { return std::nullopt; }
    UINT popup_menu(const PopupMenuRequest&) override { return 0; }
};

CancellingUser g_cancelling_user;
std::atomic<UserInteraction*> g_default_user { &g_cancelling_user };
std::atomic<UserInteraction*> g_user { &g_cancelling_user };
std::atomic<void (*)()> g_before_question { nullptr };

void before_question()
{
    if (auto step = g_before_question.load())
        step();
}

// Forwards each question to the installed answerer after the common first step.
class QuestionGate final : public UserInteraction {
public:
    int message_box(const MessageBoxRequest& r) override
    {
        before_question();
        // The answerer is loaded on each call, so a set_user from another thread counts from the
        // next question.
        return g_user.load()->message_box(r);
    }
    std::optional<std::vector<std::wstring>> open_file(const OpenFileRequest& r) override
    {
        before_question();
        return g_user.load()->open_file(r);
    }
    std::optional<std::wstring> save_file(const SaveFileRequest& r) override
    {
        before_question();
        return g_user.load()->save_file(r);
    }
    std::optional<std::wstring> choose_folder(const FolderRequest& r) override
    {
        before_question();
        return g_user.load()->choose_folder(r);
    }
    std::optional<PrintAnswer> print_dialog(const PrintRequest& r) override
    {
        before_question();
        return g_user.load()->print_dialog(r);
    }
    UINT popup_menu(const PopupMenuRequest& r) override
    {
        before_question();
        return g_user.load()->popup_menu(r);
    }
};

QuestionGate g_gate;

} // namespace

UserInteraction& user() { return g_gate; }

UserInteraction* installed_user() { return g_user.load(); }

void set_user(UserInteraction* answerer)
{
    // The gate is never the answerer: that would ask itself forever.
    g_user.store(answerer && answerer != &g_gate ? answerer : g_default_user.load());
}

void set_default_user(UserInteraction* answerer)
{
    // As in set_user, the gate is refused; nullptr falls back to the built-in cancelling answerer.
    UserInteraction* fallback = answerer && answerer != &g_gate ? answerer : &g_cancelling_user;
    UserInteraction* previous = g_default_user.exchange(fallback);
    // Only a default in force gives way; an installed answerer stays.
    g_user.compare_exchange_strong(previous, fallback);
}

void set_before_question(void (*step)()) { g_before_question.store(step); }

} // namespace platform

int MessageBox(HWND owner, const std::wstring& text, const std::wstring& caption, UINT type)
{
    // string_id is 0: this entry has only the text.
    return platform::user().message_box({ owner, text, caption, type, 0 });
}
