// The text/uri-list a drag source hands over on X11.
#include "fuzz/fuzz_support.h"
#include "platform/base/text.h"
#include "platform/system/uri_list.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    for (const std::wstring& path : platform::parse_uri_list({ reinterpret_cast<const char*>(data), size })) {
        // A path goes to the system as bytes: it must have no NUL inside.
        if (platform::to_utf8(path).find('\0') != std::string::npos)
            fuzz::fail("a dropped path holds a NUL");
    }
    return 0;
}
