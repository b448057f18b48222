// The index repair of family-B AVI recordings. The input is the damaged
// recording; the rebuilt copy must be a whole file whose sizes agree.
#include "fuzz/fuzz_support.h"
#include "platform/base/text.h"
#include "tools/RepairAviFile.h"

#include <fstream>
#include <iterator>

// Each run starts with no rebuilt file, so the check after a failure sees only what this run
// wrote.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::filesystem::path input = fuzz::write_input("recording.avi", { reinterpret_cast<const char*>(data), size });
    const std::filesystem::path output = fuzz::scratch() / "rebuilt.avi";
    // Removing the file left by the previous run keeps a stale file from looking like one a failed
    // rebuild left.
    std::filesystem::remove(output);
    int result = RepairAviFile(platform::from_utf8(input.string()), platform::from_utf8(output.string()));
    if (result < 0) {
        if (std::filesystem::exists(output))
            fuzz::fail("a failed rebuild left a file");
        return 0;
    }
    if (result != 0)
        fuzz::fail("result " + std::to_string(result));
    std::ifstream in(output, std::ios::binary);
    std::string bytes { std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>() };
    // The file must hold at least the 12-byte RIFF header and stay within the bound: a 100-byte
    // input allows at most 100 + 8 + 200 = 308 bytes.
    if (bytes.size() < 12 || bytes.size() > size + 8 + 2 * size)
        fuzz::fail("rebuilt size " + std::to_string(bytes.size()));
    std::uint32_t riff = 0;
    // Bytes 4 to 7 are read as a little-endian 32-bit value, taken from byte 7 down so that byte 4
    // ends up lowest.
    for (int i = 3; i >= 0; --i)
        riff = (riff << 8) | static_cast<std::uint8_t>(bytes[4 + static_cast<std::size_t>(i)]);
    // The RIFF size counts every byte after the tag and the size field, hence the file's size
    // minus 8.
    if (riff != bytes.size() - 8)
        fuzz::fail("RIFF size disagrees with the file");
    return 0;
}
