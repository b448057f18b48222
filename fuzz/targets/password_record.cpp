// The stored password as the settings file holds it, perhaps edited by
// hand: a form other than the program's own counts as no password.
#include "app/PasswordDlg.h"
#include "fuzz/fuzz_support.h"
#include "platform/base/text.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::wstring record = platform::from_utf8({ reinterpret_cast<const char*>(data), size });
    if (PasswordDlg::IsPasswordRecord(record) && !record.starts_with(L"pbkdf2-sha256$"))
        fuzz::fail("a record of another scheme was taken for a password");
    return 0;
}
