// The repair converter's reading of a broken MP4/MOV: the walk to its mdat,
// the box walk of a reference's index for composition offsets, and the
// scan for video samples with their parameter sets and slice headers.
// The input is one option byte (bit 0: HEVC; bits 1-2: the NAL length size
// when the record gives none), a 16-bit big-endian length and that many bytes
// of avcC/hvcC record, then the file.
#include "fuzz/fuzz_support.h"
#include "tools/converter/SampleScanner.h"

#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzz::Input input(data, size);
    const std::uint8_t options = input.take_byte();
    const bool hevc = options & 1;
    const std::size_t recordSize = std::size_t(input.take_byte()) << 8 | input.take_byte();
    const std::string_view rest = input.rest();
    const std::string_view record = rest.substr(0, recordSize);
    const std::string_view file = rest.substr(record.size());
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(file.data());

    static constexpr int kLengthSizes[] = { 4, 1, 2, 4 };
    int nalLengthSize = kLengthSizes[(options >> 1) & 3];
    converter::ParameterSets sets;
    if (const auto config = converter::ParseDecoderConfiguration(
            hevc, reinterpret_cast<const std::uint8_t*>(record.data()), record.size())) {
        sets = config->sets;
        nalLengthSize = config->nalLengthSize;
    }
    if (nalLengthSize != 1 && nalLengthSize != 2 && nalLengthSize != 4)
        fuzz::fail("NAL length size " + std::to_string(nalLengthSize));

    converter::VideoHasCompositionOffsets(bytes, file.size());
    const auto mdat = converter::FindMdat(bytes, file.size());
    if (!mdat)
        return 0;
    const auto [begin, end] = *mdat;
    if (begin > end || end > file.size())
        fuzz::fail("the mdat lies outside the file");
    converter::SampleScanner scan(hevc, nalLengthSize, sets, bytes, end, 1 << 20);
    // Doubt settled both ways, the same way for the same sample.
    scan.decodes = [](const std::string& parameterSets, const std::uint8_t*, std::size_t sampleSize) {
        return (parameterSets.size() + sampleSize) % 3 == 0;
    };
    std::size_t pos = begin;
    while (pos < end) {
        const converter::Sample sample = scan.Checked(pos);
        if (!sample.size) {
            ++pos;
            continue;
        }
        if (sample.size > end - pos || sample.size <= std::size_t(nalLengthSize))
            fuzz::fail("a sample of " + std::to_string(sample.size) + " bytes at " + std::to_string(pos));
        scan.Accept(pos, sample);
        pos += sample.size;
    }
    return 0;
}
