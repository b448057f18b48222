/*
 * Implements the scripted user: the expect_* calls append Expectations to a first-in-first-out
 * script, and each UserInteraction override builds a TranscriptEntry and hands it to take(), which
 * pops the front step only when it matches the question's kind and its text or string id. A taken
 * step remembers its transcript index, so the answer text is written back to its own entry
 * afterwards. An unmatched question is recorded as an unexpected cancel and reported through the
 * failure handler. m_mutex guards the script, transcript and handler; the default handler lives
 * under its own mutex and is copied into each new FakeUser.
 */
#include "platform/testing/fake_user.h"

#include "platform/base/text.h"
#include "platform/base/trace.h"

#include <sstream>

namespace platform {

namespace {

// The handler set_default_failure_handler installs; a FakeUser copies it when constructed, so a
// later change does not reach users that already exist.
std::mutex g_default_handler_mutex;
FakeUser::FailureHandler g_default_handler;

// Gives the four standard buttons their names in the transcript; any other id is written as its
// number.
std::wstring button_name(int id)
{
    switch (id) {
    case IDOK:
        return L"IDOK";
    case IDCANCEL:
        return L"IDCANCEL";
    case IDYES:
        return L"IDYES";
    case IDNO:
        return L"IDNO";
    default:
        return std::to_wstring(id);
    }
}

TranscriptEntry entry_of(QuestionKind kind, std::wstring text)
{
    TranscriptEntry entry;
    entry.kind = kind;
    entry.text = std::move(text);
    return entry;
}

// The answer a cancelled message box gives, as the platform's default user does.
int cancel_button(UINT type) { return (type & MB_TYPEMASK) == MB_YESNO ? IDNO : IDCANCEL; }

// Joins with '|' and no leading separator: {"a", "b"} gives "a|b"; an empty list gives an empty
// string.
std::wstring join(const std::vector<std::wstring>& parts)
{
    std::wstring out;
    for (const auto& p : parts)
        out += (out.empty() ? L"" : L"|") + p;
    return out;
}

} // namespace

// A value outside the enum falls through the switch to "question".
const char* question_kind_name(QuestionKind kind)
{
    switch (kind) {
    case QuestionKind::message_box:
        return "message box";
    case QuestionKind::open_file:
        return "open file";
    case QuestionKind::save_file:
        return "save file";
    case QuestionKind::choose_folder:
        return "folder";
    case QuestionKind::print_dialog:
        return "print dialog";
    case QuestionKind::popup_menu:
        return "popup menu";
    }
    return "question";
}

// text(), containing() and string_id() all overwrite m_match, so whichever is called last decides
// how the step matches.
Expectation& Expectation::text(std::wstring exact)
{
    m_match = Match::exact;
    m_text = std::move(exact);
    return *this;
}

Expectation& Expectation::containing(std::wstring part)
{
    m_match = Match::substring;
    m_text = std::move(part);
    return *this;
}

Expectation& Expectation::string_id(UINT id)
{
    m_match = Match::string_id;
    m_string_id = id;
    return *this;
}

// Every answer_* call clears m_cancel, so an answer given after cancel() takes effect; cancel()
// called after an answer keeps the answer's values but wins over them.
Expectation& Expectation::answer(int id)
{
    m_cancel = false;
    m_button = id;
    return *this;
}

Expectation& Expectation::answer_files(std::vector<std::wstring> paths)
{
    m_cancel = false;
    m_paths = std::move(paths);
    return *this;
}

Expectation& Expectation::answer_path(std::wstring path)
{
    m_cancel = false;
    m_paths = { std::move(path) };
    return *this;
}

Expectation& Expectation::answer_print(PrintAnswer answer)
{
    m_cancel = false;
    m_print = std::move(answer);
    return *this;
}

Expectation& Expectation::answer_menu(UINT id)
{
    m_cancel = false;
    m_menu_id = id;
    return *this;
}

Expectation& Expectation::cancel()
{
    m_cancel = true;
    return *this;
}

// The kind must agree first; an exact or substring step then succeeds when any one of the texts
// matches, which for a popup menu means any item: containing(L"delete") matches an item "Delete
// file".
bool Expectation::matches(QuestionKind kind, const std::vector<std::wstring>& texts, UINT id) const
{
    if (kind != m_kind)
        return false;
    switch (m_match) {
    case Match::any:
        return true;
    case Match::string_id:
        return id == m_string_id;
    case Match::exact:
    case Match::substring:
        for (const auto& t : texts)
            if (m_match == Match::exact ? t == m_text : t.find(m_text) != std::wstring::npos)
                return true;
        return false;
    }
    return false;
}

std::string Expectation::describe() const
{
    std::string out = question_kind_name(m_kind);
    switch (m_match) {
    case Match::any:
        return out + " (any)";
    case Match::string_id:
        return out + " with string id " + std::to_string(m_string_id);
    case Match::exact:
        return out + " \"" + to_utf8(m_text) + "\"";
    case Match::substring:
        return out + " containing \"" + to_utf8(m_text) + "\"";
    }
    return out;
}

// Takes the default handler under its mutex because set_default_failure_handler may run on another
// thread.
FakeUser::FakeUser()
{
    std::lock_guard lock(g_default_handler_mutex);
    m_on_failure = g_default_handler;
}

FakeUser::~FakeUser() = default;

// std::deque keeps references to its existing elements valid across push_back, so the reference
// returned for chaining stays usable while further steps are added.
Expectation& FakeUser::add(QuestionKind kind)
{
    std::lock_guard lock(m_mutex);
    m_script.push_back(Expectation(kind));
    return m_script.back();
}

Expectation& FakeUser::expect_message_box() { return add(QuestionKind::message_box); }
Expectation& FakeUser::expect_open_file() { return add(QuestionKind::open_file); }
Expectation& FakeUser::expect_save_file() { return add(QuestionKind::save_file); }
Expectation& FakeUser::expect_folder() { return add(QuestionKind::choose_folder); }
Expectation& FakeUser::expect_print_dialog() { return add(QuestionKind::print_dialog); }
Expectation& FakeUser::expect_popup_menu() { return add(QuestionKind::popup_menu); }

// An empty handler restores whatever the default is now; m_mutex is taken before the default
// handler's mutex.
void FakeUser::set_failure_handler(FailureHandler handler)
{
    std::lock_guard lock(m_mutex);
    if (handler) {
        m_on_failure = std::move(handler);
        return;
    }
    std::lock_guard default_lock(g_default_handler_mutex);
    m_on_failure = g_default_handler;
}

void FakeUser::set_default_failure_handler(FailureHandler handler)
{
    std::lock_guard lock(g_default_handler_mutex);
    g_default_handler = std::move(handler);
}

std::vector<TranscriptEntry> FakeUser::transcript() const
{
    std::lock_guard lock(m_mutex);
    return m_transcript;
}

std::string FakeUser::transcript_text() const
{
    std::lock_guard lock(m_mutex);
    return transcript_text_locked();
}

// The caller must hold m_mutex. A line reads, for example, 1. message box "Sure?" caption "App"
// type 0x4 -> IDYES; an unexpected question shows "-> UNEXPECTED, cancel".
std::string FakeUser::transcript_text_locked() const
{
    std::ostringstream out;
    int n = 1;
    for (const auto& e : m_transcript) {
        out << n++ << ". " << question_kind_name(e.kind) << " \"" << to_utf8(e.text) << '"';
        if (!e.caption.empty())
            out << " caption \"" << to_utf8(e.caption) << '"';
        if (e.kind == QuestionKind::message_box)
            out << format(" type 0x%X", e.type);
        if (e.string_id)
            out << " id " << e.string_id;
        out << (e.expected ? " -> " : " -> UNEXPECTED, ") << to_utf8(e.answer) << '\n';
    }
    if (m_transcript.empty())
        out << "(no question asked)\n";
    return out.str();
}

size_t FakeUser::expectations_left() const
{
    std::lock_guard lock(m_mutex);
    return m_script.size();
}

// The message is built and the script cleared under the lock, but the handler runs from fail()
// after the lock is released, so a handler may call back into this user without deadlocking the
// non-recursive mutex. Since the script is cleared, a second verify() returns true.
bool FakeUser::verify()
{
    std::string message;
    {
        std::lock_guard lock(m_mutex);
        if (m_script.empty())
            return true;
        message = "FakeUser: " + std::to_string(m_script.size()) + " expected question(s) never asked, first: "
            + m_script.front().describe() + "\nQuestions asked:\n" + transcript_text_locked();
        m_script.clear();
    }
    fail(message);
    return false;
}

// The handler is copied under the lock and called without it; the message is traced whether or not
// a handler is set.
void FakeUser::fail(const std::string& message)
{
    FailureHandler handler;
    {
        std::lock_guard lock(m_mutex);
        handler = m_on_failure;
    }
    trace(std::string_view(message));
    if (handler)
        handler(message);
}

// Only the front step is compared, and a mismatch leaves it in place, so a later question can
// still match it. The index saved in the step is the transcript size just before the push, that
// is, the position of the new entry.
std::optional<Expectation> FakeUser::take(TranscriptEntry entry, const std::vector<std::wstring>& texts)
{
    std::string message;
    {
        std::lock_guard lock(m_mutex);
        if (!m_script.empty() && m_script.front().matches(entry.kind, texts, entry.string_id)) {
            Expectation next = std::move(m_script.front());
            m_script.pop_front();
            next.m_transcript_index = m_transcript.size();
            entry.expected = true;
            m_transcript.push_back(std::move(entry));
            return next;
        }
        entry.expected = false;
        entry.answer = L"cancel";
        m_transcript.push_back(entry);
        message = "FakeUser: unexpected " + std::string(question_kind_name(entry.kind)) + " \"" + to_utf8(entry.text)
            + "\"" + (entry.string_id ? " (string id " + std::to_string(entry.string_id) + ")" : std::string())
            + "; the script expected "
            + (m_script.empty() ? std::string("no more questions") : m_script.front().describe())
            + "\nQuestions asked:\n" + transcript_text_locked();
    }
    fail(message);
    return std::nullopt;
}

// at() throws when the index does not name an entry of the transcript.
void FakeUser::record_answer(const Expectation& step, std::wstring answer)
{
    std::lock_guard lock(m_mutex);
    m_transcript.at(step.m_transcript_index).answer = std::move(answer);
}

// An unmatched question, or a cancelled step, answers with IDNO for an MB_YESNO box and IDCANCEL
// otherwise; the transcript gets the button's name.
int FakeUser::message_box(const MessageBoxRequest& request)
{
    TranscriptEntry entry = entry_of(QuestionKind::message_box, request.text);
    entry.caption = request.caption;
    entry.type = request.type;
    entry.string_id = request.string_id;
    auto step = take(entry, { request.text });
    if (!step)
        return cancel_button(request.type);
    int button = step->m_cancel ? cancel_button(request.type) : step->m_button;
    record_answer(*step, button_name(button));
    return button;
}

// A taken step with answer_files({}) returns an empty list rather than nullopt; the transcript
// records the paths joined, as "a|b".
std::optional<std::vector<std::wstring>> FakeUser::open_file(const OpenFileRequest& request)
{
    auto step = take(entry_of(QuestionKind::open_file, request.title), { request.title });
    if (!step || step->m_cancel) {
        if (step)
            record_answer(*step, L"cancel");
        return std::nullopt;
    }
    record_answer(*step, join(step->m_paths));
    return step->m_paths;
}

// A step given no path is answered as a cancel, and of several paths only the first is returned.
std::optional<std::wstring> FakeUser::path_question(QuestionKind kind, const std::wstring& title)
{
    auto step = take(entry_of(kind, title), { title });
    if (!step || step->m_cancel || step->m_paths.empty()) {
        if (step)
            record_answer(*step, L"cancel");
        return std::nullopt;
    }
    record_answer(*step, step->m_paths.front());
    return step->m_paths.front();
}

std::optional<std::wstring> FakeUser::save_file(const SaveFileRequest& request)
{
    return path_question(QuestionKind::save_file, request.title);
}

std::optional<std::wstring> FakeUser::choose_folder(const FolderRequest& request)
{
    return path_question(QuestionKind::choose_folder, request.title);
}

std::optional<PrintAnswer> FakeUser::print_dialog(const PrintRequest& request)
{
    auto step = take(entry_of(QuestionKind::print_dialog, request.job_name), { request.job_name });
    if (!step || step->m_cancel) {
        if (step)
            record_answer(*step, L"cancel");
        return std::nullopt;
    }
    // An empty printer name is shown in the transcript as the default printer.
    record_answer(*step, L"print to " + (step->m_print.printer.empty() ? std::wstring(L"the default printer") : step->m_print.printer));
    return step->m_print;
}

// Items whose id is 0 are left out of both matching and the transcript text; a dismissed menu
// returns 0, and so does a step given no answer_menu().
UINT FakeUser::popup_menu(const PopupMenuRequest& request)
{
    std::vector<std::wstring> texts;
    for (const auto& item : request.items)
        if (item.id != 0)
            texts.push_back(item.text);
    auto step = take(entry_of(QuestionKind::popup_menu, join(texts)), texts);
    if (!step || step->m_cancel) {
        if (step)
            record_answer(*step, L"dismissed");
        return 0;
    }
    record_answer(*step, std::to_wstring(step->m_menu_id));
    return step->m_menu_id;
}

// The previously installed answerer is saved before set_user replaces it; the destructor restores
// it before verify(), so a failure handler runs with the previous user back in place.
ScopedFakeUser::ScopedFakeUser(FakeUser& user)
    : m_user(user)
    , m_previous(platform::installed_user())
{
    set_user(&m_user);
}

ScopedFakeUser::~ScopedFakeUser()
{
    set_user(m_previous);
    m_user.verify();
}

} // namespace platform
