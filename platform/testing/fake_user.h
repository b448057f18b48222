// A scripted user for headless runs and tests. Each question the program asks
// (message box, file and folder dialogs, print dialog, popup menu) must match
// the next expectation of the script, in order; it is answered from that
// expectation and recorded in the transcript. A question the script does not
// expect is answered as a cancel, and the failure handler gets a message with
// the whole transcript. Tests install a handler that fails the running test
// (the test main does so for every FakeUser).
//
//     platform::FakeUser user;
//     user.expect_message_box().text(L"Err OnRegWriteString").answer(IDOK);
//     user.expect_message_box().string_id(213).answer(IDOK);
//     user.expect_message_box().containing(L"delete").answer(IDYES);
//     user.expect_open_file().answer_files({ L"/card/a.mp4" });
//     user.expect_save_file().cancel();
//     platform::ScopedFakeUser installed(user); // checks at the end that all were asked
#pragma once

#include "platform/system/user_interaction.h"

#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

enum class QuestionKind { message_box, open_file, save_file, choose_folder, print_dialog, popup_menu };

// "message box", "open file"... for transcripts.
const char* question_kind_name(QuestionKind kind);

class FakeUser;

// One step of the script. Without text(), containing() or string_id() it
// matches any question of its kind. For dialogs the text is the title; for a
// popup menu, any item's text.
class Expectation {
public:
    Expectation& text(std::wstring exact);
    Expectation& containing(std::wstring part);
    Expectation& string_id(UINT id);
    // Message box answer: IDOK, IDCANCEL, IDYES or IDNO.
    Expectation& answer(int id);
    Expectation& answer_files(std::vector<std::wstring> paths);
    // Save-file and folder answers.
    Expectation& answer_path(std::wstring path);
    Expectation& answer_print(PrintAnswer answer);
    Expectation& answer_menu(UINT id);
    // Cancels the dialog (IDCANCEL for a message box, 0 for a menu).
    Expectation& cancel();

private:
    friend class FakeUser;
    enum class Match { any, exact, substring, string_id };
    explicit Expectation(QuestionKind kind)
        : m_kind(kind)
    {
    }
    bool matches(QuestionKind kind, const std::vector<std::wstring>& texts, UINT id) const;
    std::string describe() const;

    QuestionKind m_kind;
    Match m_match = Match::any;
    std::wstring m_text;
    UINT m_string_id = 0;
    bool m_cancel = false;
    int m_button = IDOK;
    std::vector<std::wstring> m_paths;
    PrintAnswer m_print;
    UINT m_menu_id = 0;
    size_t m_transcript_index = 0; // set when a question took this step
};

// One question as it was asked and answered.
struct TranscriptEntry {
    QuestionKind kind = QuestionKind::message_box;
    std::wstring text;    // message text or dialog title; item texts for a menu, '|'-separated
    std::wstring caption; // message box caption
    UINT type = 0;        // message box type
    UINT string_id = 0;
    bool expected = false;
    std::wstring answer; // as text: "IDYES", a path, "cancel"...
};

class FakeUser final : public UserInteraction {
public:
    using FailureHandler = std::function<void(const std::string& message)>;

    FakeUser();
    ~FakeUser() override;
    FakeUser(const FakeUser&) = delete;
    FakeUser& operator=(const FakeUser&) = delete;

    Expectation& expect_message_box();
    Expectation& expect_open_file();
    Expectation& expect_save_file();
    Expectation& expect_folder();
    Expectation& expect_print_dialog();
    Expectation& expect_popup_menu();

    // Replaces the handler for this user (empty: the default handler).
    void set_failure_handler(FailureHandler handler);
    // The handler every FakeUser starts with; the test main installs one that
    // fails the running test. Without one, failures are traced.
    static void set_default_failure_handler(FailureHandler handler);

    std::vector<TranscriptEntry> transcript() const;
    // Every question, one a line, for failure messages and for tests to read.
    std::string transcript_text() const;
    size_t expectations_left() const;
    // Reports the expectations never asked through the failure handler;
    // true when every one was used.
    bool verify();

    int message_box(const MessageBoxRequest& request) override;
    std::optional<std::vector<std::wstring>> open_file(const OpenFileRequest& request) override;
    std::optional<std::wstring> save_file(const SaveFileRequest& request) override;
    std::optional<std::wstring> choose_folder(const FolderRequest& request) override;
    std::optional<PrintAnswer> print_dialog(const PrintRequest& request) override;
    UINT popup_menu(const PopupMenuRequest& request) override;

private:
    Expectation& add(QuestionKind kind);
    // Takes the next expectation when it matches and records the question;
    // returns nullopt (after reporting) when it does not.
    std::optional<Expectation> take(TranscriptEntry entry, const std::vector<std::wstring>& texts);
    // Questions may come from several threads: each answer goes to its own entry.
    void record_answer(const Expectation& step, std::wstring answer);
    // A save-file or folder question, answered with one path.
    std::optional<std::wstring> path_question(QuestionKind kind, const std::wstring& title);
    void fail(const std::string& message);
    std::string transcript_text_locked() const;

    mutable std::mutex m_mutex;
    std::deque<Expectation> m_script;
    std::vector<TranscriptEntry> m_transcript;
    FailureHandler m_on_failure;
};

// Installs a FakeUser for the life of the object and restores the previous
// answerer afterwards; on destruction it verifies that the script was used up.
class ScopedFakeUser {
public:
    explicit ScopedFakeUser(FakeUser& user);
    ~ScopedFakeUser();
    ScopedFakeUser(const ScopedFakeUser&) = delete;
    ScopedFakeUser& operator=(const ScopedFakeUser&) = delete;

private:
    FakeUser& m_user;
    UserInteraction* m_previous;
};

} // namespace platform
