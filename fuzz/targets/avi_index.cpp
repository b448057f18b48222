// The raw card reader's AVI header and index reader. The input is the AVI file.
#include "fuzz/fuzz_support.h"
#include "tools/RawCardReader.h"

#include <cstdio>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string path
        = fuzz::write_input("recording.avi", { reinterpret_cast<const char*>(data), size }).string();
    FILE* file = std::fopen(path.c_str(), "rb");
    if (!file)
        fuzz::fail("the input file cannot be opened");
    tools::AviIndexHeader header;
    auto entries = tools::ReadAviIndexFile(&header, file);
    std::fclose(file);
    if (entries) {
        // No more entries than the file's bytes hold, and every one readable.
        if (header.indexCount * 16 > size)
            fuzz::fail("more index entries than the file holds");
        unsigned sum = 0;
        for (uint64_t i = 0; i < header.indexCount; ++i)
            sum += entries[i].size;
        volatile unsigned sink = sum;
        (void)sink;
    }
    return 0;
}
