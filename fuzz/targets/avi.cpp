// Family-B AVI metadata: the header, the "idx1" index and the text chunks
// it points at. The input is the recording file.
#include "fuzz/fuzz_support.h"
#include "platform/base/text.h"
#include "recordings/AviIndex.h"
#include "recordings/MovieSimpleParser.h"
#include "recordings/MovieSimpleParserLimits.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::wstring path
        = platform::from_utf8(fuzz::write_input("recording.avi", { reinterpret_cast<const char*>(data), size }).string());
    MovieSimpleParser parser;
    parser.ParseAvi(path);
    if (parser.GetGpsRecordCount() > static_cast<int>(MaxFramesFor(0)))
        fuzz::fail("more records than the longest recording holds");
    // The views read every record the counts promise.
    unsigned sum = static_cast<unsigned>(parser.GetFrameCount());
    if (const SensorSample* samples = parser.GetSensorSamples())
        for (int i = 0; i < parser.GetSensorSampleCount(); ++i)
            sum += static_cast<unsigned>(samples[i].z != 0);
    if (const GpsRecord* records = parser.GetGpsRecords())
        for (int i = 0; i < parser.GetGpsRecordCount(); ++i)
            sum += static_cast<unsigned char>(records[i].status);
    if (const std::uint8_t* text = parser.GetGpsText())
        for (int i = 0; i < parser.GetGpsTextLength(); ++i)
            sum += text[i];
    volatile unsigned sink = sum;
    (void)sink;
    FreeAviIndex();
    return 0;
}
