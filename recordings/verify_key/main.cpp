// rovana-verify-key: sets, shows or clears the key that checks recording
// signatures (recordings/RecordVerify.h), in the settings store of the user
// who runs it.
//
//     rovana-verify-key set N D   the modulus and private exponent, decimal
//     rovana-verify-key show      prints the modulus, or "no key"
//     rovana-verify-key clear     removes the key
//     rovana-verify-key --help    this usage
//
// Exit code 0 on success, 1 when the key cannot be stored, 2 for a usage
// error or a key refused (the word or the value named).
#include "recordings/RecordVerify.h"

#include "platform/system/registry.h"
#include "platform/base/text.h"

#include <cstdio>
#include <string>

namespace {

constexpr const char* kUsage = "usage: rovana-verify-key set N D | show | clear\n";
constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;

int Usage()
{
    std::fputs(kUsage, stderr);
    return kExitUsage;
}

bool RemoveValue(const wchar_t* name)
{
    HKEY key;
    if (RegOpenKeyEx(HKEY_CURRENT_USER, recordings::kVerifyKeyRegistryKey, 0, KEY_ALL_ACCESS, &key) != ERROR_SUCCESS)
        return true;
    LSTATUS status = RegDeleteValue(key, name);
    RegCloseKey(key);
    return status == ERROR_SUCCESS || status == ERROR_FILE_NOT_FOUND;
}

} // namespace

int main(int argc, char** argv)
{
    std::string command = argc > 1 ? argv[1] : "";
    if ((command == "-h" || command == "--help") && argc == 2) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    if (command == "set" && argc == 4) {
        std::wstring n = platform::from_utf8(argv[2]);
        std::wstring d = platform::from_utf8(argv[3]);
        // D = 1 and N = 2 are always taken: each check below weighs one value alone.
        if (!recordings::ParseVerificationKey(n, L"1")) {
            std::fprintf(stderr, "rovana-verify-key: N takes a decimal number from 2 to 4294967295, not \"%s\"\n", argv[2]);
            return Usage();
        }
        if (!recordings::ParseVerificationKey(L"2", d)) {
            std::fprintf(stderr, "rovana-verify-key: D takes a decimal number from 1 to 4294967295, not \"%s\"\n", argv[3]);
            return Usage();
        }
        if (!platform::write_registry_text(recordings::kVerifyKeyRegistryKey, recordings::kVerifyKeyModulusName, n)
            || !platform::write_registry_text(recordings::kVerifyKeyRegistryKey, recordings::kVerifyKeyExponentName, d)) {
            std::fputs("rovana-verify-key: the settings cannot be written\n", stderr);
            return kExitFailure;
        }
        return 0;
    }
    if (command == "show" && argc == 2) {
        std::optional<Rsa64> key = recordings::LoadVerificationKey();
        if (key)
            std::printf("n = %lld\n", static_cast<long long>(key->n()));
        else
            std::puts("no key");
        return 0;
    }
    if (command == "clear" && argc == 2) {
        bool ok = RemoveValue(recordings::kVerifyKeyModulusName) && RemoveValue(recordings::kVerifyKeyExponentName);
        if (!ok)
            std::fputs("rovana-verify-key: the settings cannot be written\n", stderr);
        return ok ? 0 : kExitFailure;
    }
    if (command.starts_with("-"))
        std::fprintf(stderr, "rovana-verify-key: unknown option %s\n", command.c_str());
    else if (command != "set" && command != "show" && command != "clear" && !command.empty())
        std::fprintf(stderr, "rovana-verify-key: unknown command %s\n", command.c_str());
    else if (!command.empty())
        std::fprintf(stderr, "rovana-verify-key: %s takes %s\n", command.c_str(), command == "set" ? "N and D" : "nothing more");
    return Usage();
}
