/*
 * Checks FakeUser: expectations queued through expect_* builders are matched in order against
 * questions asked through MessageBox or platform::user() while a ScopedFakeUser has the fake
 * installed. Every question, matched or not, goes into a transcript together with its answer.
 * Mismatches and expectations still unused at uninstall are reported through a failure handler,
 * which CollectingUser redirects into a vector so tests can inspect the message text. After
 * uninstall the default user answers again, cancelling.
 */
#include "platform/testing/fake_user.h"

#include <gtest/gtest.h>

using platform::FakeUser;
using platform::QuestionKind;
using platform::ScopedFakeUser;

namespace {

// A FakeUser whose failures are collected instead of failing the test.
struct CollectingUser {
    FakeUser user;
    std::vector<std::string> failures;
    CollectingUser()
    {
        // The handler captures this, so a CollectingUser must stay where it was built for as long
        // as the fake can report.
        user.set_failure_handler([this](const std::string& m) { failures.push_back(m); });
    }
};

} // namespace

TEST(FakeUser, AnswersExpectedMessageBoxesInOrderAndRecordsThem)
{
    FakeUser user;
    user.expect_message_box().text(L"Err OnRegWriteString").answer(IDOK);
    user.expect_message_box().containing(L"delete").answer(IDYES);
    // On a Yes/No box, cancel() answers IDNO, as the call below shows; the match is by string id
    // 213, not by text.
    user.expect_message_box().string_id(213).cancel();
    {
        ScopedFakeUser installed(user);
        EXPECT_EQ(MessageBox(nullptr, L"Err OnRegWriteString", L"Rovana", MB_OK), IDOK);
        EXPECT_EQ(MessageBox(nullptr, L"Do you want to delete 3 files?", L"", MB_YESNO | MB_ICONQUESTION), IDYES);
        // Fields: owner, text, caption, type, string id.
        EXPECT_EQ(platform::user().message_box({ nullptr, L"This video files are not found", L"", MB_YESNO, 213 }), IDNO);
    }
    auto t = user.transcript();
    ASSERT_EQ(t.size(), 3u);
    EXPECT_EQ(t[0].text, L"Err OnRegWriteString");
    EXPECT_EQ(t[0].caption, L"Rovana");
    EXPECT_EQ(t[0].answer, L"IDOK");
    EXPECT_EQ(t[1].type, MB_YESNO | MB_ICONQUESTION);
    EXPECT_EQ(t[1].answer, L"IDYES");
    EXPECT_EQ(t[2].string_id, 213u);
    EXPECT_EQ(t[2].answer, L"IDNO");
    EXPECT_TRUE(t[2].expected);
    // Uninstalled: the default user cancels again.
    EXPECT_EQ(MessageBox(nullptr, L"after", L"", MB_OK), IDCANCEL);
}

TEST(FakeUser, UnexpectedQuestionFailsWithTheTranscript)
{
    CollectingUser c;
    c.user.expect_message_box().text(L"first").answer(IDOK);
    c.user.expect_message_box().text(L"second").answer(IDYES);
    ScopedFakeUser installed(c.user);
    EXPECT_EQ(MessageBox(nullptr, L"first", L"", MB_OK), IDOK);
    // The surprise gets IDNO and one failure listing what was expected next and the numbered
    // transcript.
    EXPECT_EQ(MessageBox(nullptr, L"surprise", L"", MB_YESNO), IDNO);
    ASSERT_EQ(c.failures.size(), 1u);
    const std::string& m = c.failures[0];
    EXPECT_NE(m.find("unexpected message box \"surprise\""), std::string::npos) << m;
    EXPECT_NE(m.find("expected message box \"second\""), std::string::npos) << m;
    EXPECT_NE(m.find("1. message box \"first\""), std::string::npos) << m;
    EXPECT_NE(m.find("2. message box \"surprise\""), std::string::npos) << m;
    EXPECT_NE(c.user.transcript_text().find("UNEXPECTED"), std::string::npos);
    // The unmatched expectation stays for the next question.
    EXPECT_EQ(MessageBox(nullptr, L"second", L"", MB_YESNO), IDYES);
}

TEST(FakeUser, UnusedExpectationsAreReportedAtUninstall)
{
    CollectingUser c;
    c.user.expect_folder().answer_path(L"/media/card");
    {
        ScopedFakeUser installed(c.user);
    }
    ASSERT_EQ(c.failures.size(), 1u);
    // The folder expectation was never asked for, so uninstall reports it.
    EXPECT_NE(c.failures[0].find("never asked, first: folder (any)"), std::string::npos) << c.failures[0];
}

TEST(FakeUser, AnswersEveryKindOfQuestion)
{
    FakeUser user;
    user.expect_open_file().text(L"Open").answer_files({ L"/card/a.mp4", L"/card/b.mp4" });
    user.expect_save_file().answer_path(L"/tmp/capture.jpg");
    user.expect_save_file().cancel();
    user.expect_folder().answer_path(L"/media/card");
    user.expect_print_dialog().answer_print({ L"", true });
    user.expect_popup_menu().containing(L"Delete").answer_menu(32771);
    user.expect_popup_menu().cancel();
    ScopedFakeUser installed(user);
    auto& u = platform::user();
    auto files = u.open_file({ nullptr, L"Open", L"/card", { { L"Video", L"*.mp4;*.avi" } }, true });
    ASSERT_TRUE(files);
    EXPECT_EQ(files->size(), 2u);
    EXPECT_EQ(u.save_file({ nullptr, L"Save", L"", L"x", {}, L"jpg" }), std::optional<std::wstring>(L"/tmp/capture.jpg"));
    // The second save expectation cancels, so the result is empty.
    EXPECT_EQ(u.save_file({}), std::nullopt);
    EXPECT_EQ(u.choose_folder({}), std::optional<std::wstring>(L"/media/card"));
    auto print = u.print_dialog({ nullptr, L"capture", {}, {} });
    ASSERT_TRUE(print);
    EXPECT_TRUE(print->landscape);
    platform::PopupMenuRequest menu;
    menu.items = { { 32770, L"Copy" }, { 0, L"" }, { 32771, L"Delete" } };
    EXPECT_EQ(u.popup_menu(menu), 32771u);
    EXPECT_EQ(u.popup_menu(menu), 0u);
    auto t = user.transcript();
    ASSERT_EQ(t.size(), 7u);
    EXPECT_EQ(t[0].kind, QuestionKind::open_file);
    // Several files are joined with '|' in the transcript.
    EXPECT_EQ(t[0].answer, L"/card/a.mp4|/card/b.mp4");
    // The separator item is left out of the recorded text.
    EXPECT_EQ(t[5].text, L"Copy|Delete");
    // A cancelled menu returns 0 and is recorded as "dismissed".
    EXPECT_EQ(t[6].answer, L"dismissed");
}
