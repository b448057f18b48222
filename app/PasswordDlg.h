// PasswordDlg: the password and car number dialog (template 325), modeless
// over a disabled main view. Mode 1 sets the first password, mode 3 checks
// the stored one (five wrong ones end the program), mode 4 sets a new one.
// The password is kept only as "pbkdf2-sha256$<iterations>$<salt hex>$<hash hex>"
// (PBKDF2-HMAC-SHA256, a random 16-byte salt) in "USER_PASSWORD"; any other
// stored form counts as no password. The car number is stored as the
// program always stored it: its UTF-8 bytes with their terminator, each
// inverted (XOR 0xFF), one byte a character of the REG_SZ text, and the byte
// count in "CAR_REG_NO_LENGTH". UI thread only.
#pragma once

#include "platform/window/cdialog.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

class PasswordDlg : public CDialog {
public:
    static constexpr UINT IDD = 325;
    static constexpr int IDC_PASSWORD_EDIT = 1000;
    static constexpr int IDC_PASSWORD_LABEL = 1001;
    static constexpr int IDC_CONFIRM_EDIT = 1002;
    static constexpr int IDC_CAR_NO_EDIT = 1003;
    static constexpr int IDC_CONFIRM_LABEL = 1004;
    static constexpr int IDC_CAR_NO_LABEL = 1005;
    static constexpr int IDC_LOST_NOTE = 1008;
    // What a new password costs to check: about a third of a second here,
    // and as much for every guess an attacker with the stored value makes.
    static constexpr uint32_t kIterations = 600000;
    // A stored count outside 1..kMaxIterations is not ours: it counts as no
    // password rather than freezing the program.
    static constexpr uint32_t kMaxIterations = 10000000;
    static constexpr int kTryLimit = 5;

    explicit PasswordDlg(CWnd* pParent = nullptr);

    // The view enabled again when the dialog is done.
    void SetView(CWnd* view) { m_pView = view; }
    void SetLanguageId(LANGID language) { m_langId = language; }
    // Registers template 325 when needed and creates the hidden window.
    BOOL CreateDialogWindow(CWnd* parent);
    BOOL OnInitDialog() override;
    void SetMode(int mode);
    // 1; reads "CAR_REG_NO_LENGTH", "USER_PASSWORD_LENGTH", "USER_PASSWORD",
    // "CAR_REG_NO". An unreadable key leaves the stored values as they were.
    int LoadFromRegistry();
    // 1, or 0 after "Err OnRegWriteString" when the key or a value cannot be
    // written (values written before stay). Removes "USER_PASSWORD_LENGTH".
    int SaveToRegistry();
    void RequestAppExit();

    int GetMode() const { return m_mode; }
    int GetFailureCount() const { return m_failures; }
    bool HasStoredPassword() const { return !m_passwordRecord.empty(); }
    const std::wstring& GetStoredCarNumber() const { return m_carNumber; }
    // Tests make cheaper records; the program keeps kIterations.
    void SetIterations(uint32_t iterations) { m_iterations = iterations; }

    // The stored form of a password, or nullopt when no random salt could be had.
    static std::optional<std::wstring> MakePasswordRecord(std::wstring_view password, uint32_t iterations);
    // Whether `record` is a well-formed stored form and `password` derives its hash.
    static bool PasswordMatches(std::wstring_view record, std::wstring_view password);
    static bool IsPasswordRecord(std::wstring_view record);

protected:
    void OnOK() override;
    void OnCancel() override;

private:
    std::wstring ItemText(int id) const;
    void SetItemText(int id, const std::wstring& text);
    void ShowItem(int id, bool show);
    void Box(UINT textId);

    CWnd* m_pView = nullptr;
    // The stored form of the password (empty: none) and the car number.
    std::wstring m_passwordRecord;
    std::wstring m_carNumber;
    int m_failures = 0;
    int m_mode = 1;
    LANGID m_langId = 0;
    uint32_t m_iterations = kIterations;
};
