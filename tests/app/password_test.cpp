// The password and car number dialog, reached as the program would with a
// package whose password option is on (ResStorage's test hook): the start-up
// block, button 20000, the mode table, the stored forms and a failing store.
#include "app/CChildView.h"
#include "app/CMainFrame.h"
#include "app/PasswordDlg.h"
#include "platform/base/text.h"
#include "platform/system/files.h"
#include "platform/system/registry.h"
#include "skin/ResStorage.h"
#include "tests/app/app_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>

namespace fs = std::filesystem;
using namespace rovana::test;

namespace {

// Registry key under HKEY_CURRENT_USER that holds the dialog's four values; the tests read, write
// and clear them here.
constexpr const wchar_t* kKey = L"SOFTWARE\\Rovana\\conf";
// Cheap records for tests; the program uses PasswordDlg::kIterations.
constexpr uint32_t kTestIterations = 1000;

std::wstring Stored(const wchar_t* name) { return platform::read_registry_text(kKey, name).value_or(L"<none>"); }

// Deletes the four values so each test starts with neither a password nor a car number. If the key
// cannot be opened, nothing is deleted. A value that is already missing is ignored.
void ClearPasswordValues()
{
    HKEY key = nullptr;
    if (RegOpenKeyEx(HKEY_CURRENT_USER, kKey, 0, KEY_ALL_ACCESS, &key) != ERROR_SUCCESS)
        return;
    for (const wchar_t* name : { L"CAR_REG_NO", L"CAR_REG_NO_LENGTH", L"USER_PASSWORD", L"USER_PASSWORD_LENGTH" })
        RegDeleteValue(key, name);
    RegCloseKey(key);
}

// python3's hashlib over the stored record's salt and count, as hex.
std::string PythonHash(const std::string& password, const std::string& record)
{
    // The record splits on '$' into the algorithm name, the count, the salt in hex and the hash in
    // hex. Python takes field 2 as the salt bytes and field 1 as the iteration count, then prints
    // the PBKDF2-HMAC-SHA256 of the password's bytes as hex.
    const std::string command = "python3 -c \"import hashlib,sys; s=sys.argv[2].split('$'); "
                                "print(hashlib.pbkdf2_hmac('sha256', sys.argv[1].encode(), bytes.fromhex(s[2]), "
                                "int(s[1])).hex())\" '"
        + password + "' '" + record + "'";
    std::string out;
    // When popen fails, out stays empty, so the caller's comparison fails instead of the test
    // crashing.
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char line[256];
        while (fgets(line, sizeof line, pipe))
            out += line;
        pclose(pipe);
    }
    // Strips the newline that print adds, so the text matches the record's hex field exactly.
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r'))
        out.pop_back();
    return out;
}

class PasswordTest : public AppTest {
protected:
    // Clears the values before the fixture starts the program and turns the test hook on, so each
    // Start() reaches the password block. The destructor turns the hook off again for other
    // fixtures.
    PasswordTest()
    {
        ClearPasswordValues();
        ResStorage::SetPasswordCheckForTest(1);
    }
    ~PasswordTest() override { ResStorage::SetPasswordCheckForTest(0); }

    PasswordDlg& Dialog() { return View().GetPasswordDialog(); }
    void Type(int id, const std::wstring& text) { ::SetWindowText(::GetDlgItem(Dialog().m_hWnd, id), text.c_str()); }
    // Confirm defaults to empty. The car field is typed only when a value is given, so otherwise
    // it keeps what an earlier call left there.
    void Enter(const std::wstring& password, const std::wstring& confirm = {}, std::optional<std::wstring> car = {})
    {
        Type(PasswordDlg::IDC_PASSWORD_EDIT, password);
        Type(PasswordDlg::IDC_CONFIRM_EDIT, confirm);
        if (car)
            Type(PasswordDlg::IDC_CAR_NO_EDIT, *car);
    }
    // Sends the button id as WPARAM with a zero high word, as a click does. Running until idle
    // lets boxes, closing and re-enabling finish before the test checks anything.
    void Press(int button)
    {
        Dialog().SendMessage(WM_COMMAND, static_cast<WPARAM>(button));
        m_session.run_until_idle();
    }
    // Checks m_hWnd first: before creation, or after destruction, there is no window to ask.
    bool DialogShown() { return Dialog().m_hWnd && Dialog().IsWindowVisible(); }
    bool ViewEnabled() { return View().IsWindowEnabled() != FALSE; }
    bool FrameGone() { return !IsWindow(m_app->GetMainFrame()->m_hWnd); }
    // The start-up block's first set-up done: "secret" and the car number stored.
    void SetUpFirstPassword(const std::wstring& car = L"12가3456")
    {
        // Set before IDOK, so the record uses 1000 rounds and starts "pbkdf2-sha256$1000$".
        Dialog().SetIterations(kTestIterations);
        Enter(L"secret", L"secret", car);
        Press(IDOK);
    }
    bool ChildShown(int id) { return ::IsWindowVisible(::GetDlgItem(Dialog().m_hWnd, id)) != FALSE; }
};

TEST_F(PasswordTest, StartUpWithoutAPasswordAsksForTheFirstOne)
{
    ASSERT_TRUE(Start());
    const std::vector<std::string> log = UiSteps();
    // Finds the block's entry first, then looks for the wait window's creation only after it. This
    // shows that start-up went on past the block.
    const auto block = std::find(log.begin(), log.end(), "PasswordDlg(1)");
    ASSERT_NE(block, log.end());
    EXPECT_NE(std::find(block, log.end(), "RepairWaitDlg.Create(326)"), log.end()); // creation went on
    EXPECT_TRUE(DialogShown());
    EXPECT_FALSE(ViewEnabled());
    EXPECT_EQ(Dialog().GetMode(), 1);
    EXPECT_EQ(Dialog().GetWindowText(), L"Password/CarRegNo Settting");
    EXPECT_FALSE(ChildShown(PasswordDlg::IDC_LOST_NOTE));
    EXPECT_TRUE(ChildShown(PasswordDlg::IDC_CONFIRM_EDIT));
    EXPECT_EQ(::SendMessage(::GetDlgItem(Dialog().m_hWnd, PasswordDlg::IDC_PASSWORD_EDIT), EM_GETPASSWORDCHAR, 0, 0), L'*');
    // Centred over the view.
    CRect view, dialog;
    View().GetWindowRect(&view);
    Dialog().GetWindowRect(&dialog);
    // Centring, for example: a view 800 wide at left 100 and a dialog 300 wide give left = 100 +
    // 250 = 350.
    EXPECT_EQ(dialog.left, view.left + (view.Width() - dialog.Width()) / 2);
    EXPECT_EQ(dialog.top, view.top + (view.Height() - dialog.Height()) / 2);
}

TEST_F(PasswordTest, FirstSetUpStoresASaltedHashAndTheCarNumber)
{
    platform::write_registry_text(kKey, L"USER_PASSWORD_LENGTH", L"9");
    ASSERT_TRUE(Start());
    // An 8-character car number: 9 bytes with the terminator, each inverted, and a zero.
    SetUpFirstPassword(L"AB12CD34");
    EXPECT_FALSE(DialogShown());
    EXPECT_TRUE(ViewEnabled());

    const std::wstring record = Stored(L"USER_PASSWORD");
    EXPECT_TRUE(record.starts_with(L"pbkdf2-sha256$1000$")) << platform::to_utf8(record);
    EXPECT_EQ(record.find(L"secret"), std::wstring::npos);
    // Neither the plain password nor its per-character XOR 0xFF form may appear anywhere in the
    // record.
    std::wstring inverted;
    for (wchar_t c : std::wstring(L"secret"))
        inverted += static_cast<wchar_t>(c ^ 0xFF);
    EXPECT_EQ(record.find(inverted), std::wstring::npos);
    // The hash field must equal Python's independent derivation over the same salt and count.
    EXPECT_EQ(record.substr(record.rfind(L'$') + 1), platform::from_utf8(PythonHash("secret", platform::to_utf8(record))));
    EXPECT_EQ(Stored(L"USER_PASSWORD_LENGTH"), L"<none>");

    const std::wstring car = Stored(L"CAR_REG_NO");
    ASSERT_EQ(car.size(), 9u); // and the store's terminator: 10 units
    for (size_t i = 0; i < 8; ++i)
        EXPECT_EQ(car[i], static_cast<wchar_t>(std::wstring(L"AB12CD34")[i] ^ 0xFF));
    // The terminator 0, inverted, is stored as 0xFF.
    EXPECT_EQ(car[8], L'\xFF');
    EXPECT_EQ(Stored(L"CAR_REG_NO_LENGTH"), L"9");

    // Read back by a fresh dialog: the car number whole, the password usable.
    PasswordDlg again;
    again.LoadFromRegistry();
    EXPECT_EQ(again.GetStoredCarNumber(), L"AB12CD34");
    EXPECT_TRUE(again.HasStoredPassword());
    EXPECT_TRUE(PasswordDlg::PasswordMatches(record, L"secret"));
    EXPECT_FALSE(PasswordDlg::PasswordMatches(record, L"secreT"));
}

TEST_F(PasswordTest, CarNumbersRoundTripByteForByte)
{
    // Byte sizes with the terminator: "12가3456" is 9+1 = 10, "x" is 2, 170 × '가' is 510+1 = 511
    // (kept), and 171 × '가' is 513+1 = 514 (stored empty with length 0).
    for (const std::wstring& car : { std::wstring(L"12가3456"), std::wstring(L"x"), std::wstring(170, L'가'),
             std::wstring(171, L'가') }) {
        // Cleared on each pass so that the length value of an earlier number cannot satisfy this
        // pass's check.
        ClearPasswordValues();
        PasswordDlg dialog;
        dialog.SetIterations(kTestIterations);
        // A parentless window set straight to mode 1, without starting the program; IDOK saves at
        // once, with no message loop run.
        dialog.CreateDialogWindow(nullptr);
        dialog.SetMode(1);
        ::SetWindowText(::GetDlgItem(dialog.m_hWnd, PasswordDlg::IDC_PASSWORD_EDIT), L"pw");
        ::SetWindowText(::GetDlgItem(dialog.m_hWnd, PasswordDlg::IDC_CONFIRM_EDIT), L"pw");
        ::SetWindowText(::GetDlgItem(dialog.m_hWnd, PasswordDlg::IDC_CAR_NO_EDIT), car.c_str());
        dialog.SendMessage(WM_COMMAND, IDOK);
        PasswordDlg back;
        back.LoadFromRegistry();
        const size_t bytes = platform::to_utf8(car).size() + 1;
        // Over 511 bytes a number is stored empty, as it always was.
        EXPECT_EQ(back.GetStoredCarNumber(), bytes <= 512 ? car : L"") << bytes;
        EXPECT_EQ(Stored(L"CAR_REG_NO_LENGTH"), std::to_wstring(bytes <= 512 ? bytes : 0));
        dialog.DestroyWindow();
    }
}

TEST_F(PasswordTest, ModeTable)
{
    ASSERT_TRUE(Start());
    SetUpFirstPassword();
    // Rows run in order on one dialog. Rows with mode 0 depend on the state the row before left,
    // so "right before the fifth" must come before the mode-4 rows.
    const struct Case {
        const char* name;
        int mode;                 // shown by button 20000 (3) or kept from the row before
        std::wstring password, confirm;
        std::optional<std::wstring> car;
        int button;
        int box;                  // string id of the box shown, 0 none
        int modeAfter;            // 0: closed
        bool viewEnabled;
    } cases[] = {
        { "empty in mode 3", 3, L"", L"", {}, IDOK, 226, 3, false },
        { "wrong once", 3, L"wrong", L"", {}, IDOK, 222, 3, false },
        { "right before the fifth", 0, L"secret", L"", {}, IDOK, 0, 4, false },
        { "empty in mode 4", 0, L"", L"", {}, IDOK, 226, 4, false },
        { "confirmation differs", 0, L"new", L"other", L"car", IDOK, 224, 4, false },
        { "no car number: nothing written", 0, L"new", L"new", L"", IDOK, 225, 4, false },
        { "cancel in mode 4", 0, L"", L"", {}, IDCANCEL, 0, 0, true },
        { "cancel in mode 3", 3, L"", L"", {}, IDCANCEL, 0, 0, true },
    };
    // Taken once. Every row checks that the record is unchanged: no row here reaches a save.
    const std::wstring stored = Stored(L"USER_PASSWORD");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.mode == 3)
            View().OnSkinButton(20000);
        EXPECT_FALSE(ViewEnabled());
        Enter(c.password, c.confirm, c.car);
        // Queued before Press because the box opens during the command.
        if (c.box)
            m_user.expect_message_box().string_id(static_cast<UINT>(c.box)).answer(IDOK);
        Press(c.button);
        EXPECT_TRUE(m_user.verify()) << m_user.transcript_text();
        // A modeAfter of 0 means the dialog must be hidden; otherwise it must still show in that
        // mode.
        EXPECT_EQ(c.modeAfter == 0, !DialogShown());
        if (c.modeAfter) {
            EXPECT_EQ(Dialog().GetMode(), c.modeAfter);
        }
        EXPECT_EQ(ViewEnabled(), c.viewEnabled);
        EXPECT_EQ(Stored(L"USER_PASSWORD"), stored); // nothing here saves
        EXPECT_FALSE(FrameGone());
    }
    // The count starts again with every mode: four wrong, right, and mode 4.
    View().OnSkinButton(20000);
    for (int i = 0; i < 4; ++i) {
        Enter(L"wrong");
        m_user.expect_message_box().string_id(222).answer(IDOK);
        Press(IDOK);
    }
    // Four failures leave the program running; a fifth would end it, as the next test shows.
    EXPECT_EQ(Dialog().GetFailureCount(), 4);
    // The set-up without a car number kept its password, unsaved, as the one to check.
    Enter(L"new");
    Press(IDOK);
    EXPECT_EQ(Dialog().GetMode(), 4);
    // Reaching mode 4 resets the failure count to 0.
    EXPECT_EQ(Dialog().GetFailureCount(), 0);
    // A new password, saved: the old one no longer opens.
    Enter(L"newer", L"newer", L"car");
    Press(IDOK);
    EXPECT_TRUE(ViewEnabled());
    // Saved with confirmation and a car number, so the stored record now checks "newer" and
    // refuses "secret".
    EXPECT_TRUE(PasswordDlg::PasswordMatches(Stored(L"USER_PASSWORD"), L"newer"));
    EXPECT_FALSE(PasswordDlg::PasswordMatches(Stored(L"USER_PASSWORD"), L"secret"));
    EXPECT_TRUE(m_user.verify()) << m_user.transcript_text();
}

TEST_F(PasswordTest, FiveWrongPasswordsEndTheProgram)
{
    ASSERT_TRUE(Start());
    SetUpFirstPassword();
    View().OnSkinButton(20000);
    for (int i = 0; i < 4; ++i)
        m_user.expect_message_box().string_id(222).answer(IDOK);
    m_user.expect_message_box().string_id(223).answer(IDOK);
    for (int i = 0; i < 5; ++i) {
        // Checked before each attempt, so the frame can only vanish on the fifth wrong password.
        ASSERT_FALSE(FrameGone());
        Enter(L"wrong" + std::to_wstring(i));
        Press(IDOK);
    }
    EXPECT_TRUE(m_user.verify()) << m_user.transcript_text();
    EXPECT_TRUE(FrameGone());
}

TEST_F(PasswordTest, CancelOfTheFirstSetUpEndsTheProgram)
{
    ASSERT_TRUE(Start());
    // The first press right after start-up is Cancel in mode 1; the program ends without writing a
    // record.
    Press(IDCANCEL);
    EXPECT_TRUE(FrameGone());
    EXPECT_EQ(Stored(L"USER_PASSWORD"), L"<none>");
}

TEST_F(PasswordTest, StartUpWithAStoredPasswordChecksItFirst)
{
    // Written before Start so start-up finds a stored record and opens mode 3 rather than mode 1.
    const auto record = PasswordDlg::MakePasswordRecord(L"secret", kTestIterations);
    ASSERT_TRUE(record);
    platform::write_registry_text(kKey, L"USER_PASSWORD", *record);
    ASSERT_TRUE(Start());
    EXPECT_TRUE(DialogShown());
    EXPECT_EQ(Dialog().GetMode(), 3);
    EXPECT_FALSE(ViewEnabled());
    EXPECT_TRUE(ChildShown(PasswordDlg::IDC_LOST_NOTE));
    EXPECT_FALSE(ChildShown(PasswordDlg::IDC_CONFIRM_EDIT));
    const std::vector<std::string> log = UiSteps();
    EXPECT_NE(std::find(log.begin(), log.end(), "RepairWaitDlg.Create(326)"), log.end());
    // Typed as a user would.
    ::SetFocus(::GetDlgItem(Dialog().m_hWnd, PasswordDlg::IDC_PASSWORD_EDIT));
    platform::headless::type_text(L"secret");
    m_session.run_until_idle();
    Press(IDOK);
    EXPECT_EQ(Dialog().GetMode(), 4);
}

TEST_F(PasswordTest, PasswordsOfAnyLengthAndScript)
{
    // One byte, a key past the hash's block (hashed first), Hangul; each
    // against python's derivation over its UTF-8 bytes.
    const std::wstring passwords[] = { L"a", std::wstring(600, L'x'), L"비밀번호", std::wstring(200, L'가') };
    for (const std::wstring& password : passwords) {
        const auto record = PasswordDlg::MakePasswordRecord(password, kTestIterations);
        ASSERT_TRUE(record);
        EXPECT_EQ(record->substr(record->rfind(L'$') + 1),
            platform::from_utf8(PythonHash(platform::to_utf8(password), platform::to_utf8(*record))));
        // Cross-check: each record accepts only its own password among the four.
        for (const std::wstring& other : passwords)
            EXPECT_EQ(PasswordDlg::PasswordMatches(*record, other), other == password);
    }
    // A fresh salt each time: the same password never gives the same value.
    EXPECT_NE(PasswordDlg::MakePasswordRecord(L"a", kTestIterations), PasswordDlg::MakePasswordRecord(L"a", kTestIterations));
}

TEST_F(PasswordTest, HandEditedValuesCountAsNoPassword)
{
    // A 32-digit salt and a 64-digit hash, so that each value below is wrong in only one respect.
    const std::wstring salt(32, L'0'), hash(64, L'0');
    // A bare password, an inverted byte form, an out-of-range count, a zero count, a short hash,
    // another algorithm name, and a trailing '$'.
    for (const std::wstring& value : { std::wstring(L"secret"), std::wstring(L"\x8C\x9A\x9C\x8D\x9A\x8B\xFF"),
             L"pbkdf2-sha256$99999999999$" + salt + L"$" + hash, L"pbkdf2-sha256$0$" + salt + L"$" + hash,
             L"pbkdf2-sha256$1000$" + salt + L"$" + hash.substr(2), L"pbkdf2-sha1$1000$" + salt + L"$" + hash,
             L"pbkdf2-sha256$1000$" + salt + L"$" + hash + L"$" }) {
        platform::write_registry_text(kKey, L"USER_PASSWORD", value);
        PasswordDlg dialog;
        dialog.LoadFromRegistry();
        // Each value is refused both when loaded and when checked directly.
        EXPECT_FALSE(dialog.HasStoredPassword()) << platform::to_utf8(value);
        EXPECT_FALSE(PasswordDlg::PasswordMatches(value, L"secret"));
    }
}

TEST_F(PasswordTest, AnUnwritableStoreSaysSoAndTheDialogCloses)
{
    ASSERT_TRUE(Start());
    // The settings folder is renamed aside and a plain file is put in its place, so writing the
    // store fails while the dialog saves.
    const fs::path folder = platform::to_utf8(platform::config_folder());
    const fs::path aside = folder.string() + ".aside";
    fs::rename(folder, aside);
    write_file(folder, "a file where the settings folder belongs");
    m_user.expect_message_box().text(L"Err OnRegWriteString").answer(IDOK);
    SetUpFirstPassword();
    // Restores the settings folder for the tests that follow. The dialog still closed and the view
    // is enabled despite the failed write.
    fs::remove(folder);
    fs::rename(aside, folder);
    EXPECT_TRUE(m_user.verify()) << m_user.transcript_text();
    EXPECT_FALSE(DialogShown());
    EXPECT_TRUE(ViewEnabled());
}

} // namespace
