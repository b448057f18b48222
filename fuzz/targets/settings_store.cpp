// The settings file as the store finds it at start: the program's own file,
// but in the user's folder, where anything may have changed it. Whatever it
// holds, a value the store then writes is the value the next run reads.
#include "fuzz/fuzz_support.h"
#include "platform/system/files.h"
#include "platform/system/registry_store.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::wstring file
        = platform::from_native(fuzz::write_input("registry", { reinterpret_cast<const char*>(data), size }));
    const wchar_t* const key = L"SOFTWARE\\Rovana\\conf";
    platform::RegistryStore store(file);
    store.key_exists(key);
    store.get(key, L"LanguageID");
    const platform::RegistryValue value { 1, "2" };
    if (!store.create_key(key) || !store.set_values(key, { { L"UnitOfSpeed", value }, { L"", { 0, "" } } }))
        fuzz::fail("a value could not be written over the file");
    platform::RegistryStore next_run(file);
    if (next_run.get(key, L"UnitOfSpeed") != value || !next_run.get(key, L""))
        fuzz::fail("a value written is not read back");
    return 0;
}
