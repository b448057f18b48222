// MP4/MOV metadata: the box walk with the vendor boxes, and the top-level
// look-ups. The input is the recording file.
#include "fuzz/fuzz_support.h"
#include "platform/base/text.h"
#include "recordings/FourCC.h"
#include "recordings/MovieSimpleParser.h"
#include "recordings/MovieSimpleParserLimits.h"

#include <cstring>

namespace {

// Reads every byte and sample the parser hands out, as the views do, so that
// a count that does not match its block shows up as a bad read.
unsigned touch(const MovieSimpleParser& parser)
{
    // The single limit from MaxFramesFor(0) caps frames, GPS records and sensor samples alike,
    // while the car number has its own byte cap.
    const int most = static_cast<int>(MaxFramesFor(0));
    if (parser.GetFrameCount() > most || parser.GetGpsRecordCount() > most || parser.GetSensorSampleCount() > most
        || parser.GetCarNumberLength() > static_cast<int>(kMaxCarNumberBytes))
        fuzz::fail("more than the longest recording holds");
    unsigned sum = static_cast<unsigned>(parser.GetFrameCount());
    if (const std::uint8_t* text = parser.GetGpsText())
        for (int i = 0; i < parser.GetGpsTextLength(); ++i)
            sum += text[i];
    if (const GpsRecord* records = parser.GetGpsRecords())
        for (int i = 0; i < parser.GetGpsRecordCount(); ++i)
            sum += static_cast<unsigned>(records[i].status) + static_cast<unsigned>(records[i].latitude != 0);
    if (const SensorSample* samples = parser.GetSensorSamples()) {
        // The block must hold each counted sample: n samples need at least n *
        // sizeof(SensorSample) bytes.
        if (parser.GetSensorLength() < parser.GetSensorSampleCount() * static_cast<int>(sizeof(SensorSample)))
            fuzz::fail("the sensor length is shorter than its samples");
        for (int i = 0; i < parser.GetSensorSampleCount(); ++i)
            sum += static_cast<unsigned>(samples[i].x != 0) + samples[i].reserved[11];
    }
    if (const char* number = parser.GetCarNumber()) {
        // Reading the byte at the car number's length requires length + 1 bytes with a terminator
        // there, so the strlen below stays inside the block.
        if (number[parser.GetCarNumberLength()] != '\0')
            fuzz::fail("the car number is not terminated");
        sum += static_cast<unsigned>(std::strlen(number));
    }
    if (const std::uint8_t* ency = parser.GetEncy())
        for (int i = 0; i < parser.GetEncyLength(); ++i)
            sum += ency[i];
    // The sum only forces every read to happen and is stored into a volatile sink.
    return sum;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::wstring path
        = platform::from_utf8(fuzz::write_input("recording.mp4", { reinterpret_cast<const char*>(data), size }).string());
    MovieSimpleParser parser;
    parser.ParseMp4(path);
    volatile unsigned sink = touch(parser);
    // A second parse without Clear, then one after Clear, exercises reuse of the parser's state,
    // and touch checks the counts again after the last parse.
    parser.ParseMp4(path);
    parser.Clear();
    parser.ParseMp4(path);
    sink = sink + touch(parser);

    // These look-ups take the path rather than the parsed state, so each reads the file on its own
    // terms.
    parser.GetBoxEndOffset(path, FourCC("mdat"));
    parser.GetBoxEndOffset(path, FourCC("MD5J"));
    parser.GetBoxOffset(path, FourCC("moov"));
    std::uint8_t md5[16] = {};
    // The buffer is passed together with its size of 16 bytes.
    parser.ReadMD5J(path, md5, sizeof md5);
    MovieSimpleParser::HasMp4aAudio(path);
    (void)sink;
    return 0;
}
