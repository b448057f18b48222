// The metadata one recording file carries: frame count, GPS sentences and
// records, G-sensor samples, car registration number and the "ENCY" payload.
// Family-A MP4/MOV files carry them in vendor boxes (ParseMp4), family-B AVI
// files in the index and its text chunks (ParseAvi). Of each kind a parse
// takes no more than a recording of the file's length holds
// (MovieSimpleParserLimits.h), whatever the file declares; of several vendor
// boxes of one kind it reads only the last, which replaces the others.
//
// A parser is used by one thread at a time. Pointers it hands out stay valid
// until its next parse or Clear(); it owns every block.
#pragma once

#include "platform/base/types.h"
#include "recordings/GpsRecord.h"
#include "recordings/SensorSample.h"

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

class PositionedFile;

class MovieSimpleParser {
public:
    MovieSimpleParser() = default;

    // Empties the GPS text, the sensor samples and the ENCY payload, so that
    // the next ParseMp4 reads again; frame count, GPS records and car number stay.
    void Clear();

    // Walks the boxes of an MP4/MOV file. Returns 1 without reading when a GPS
    // text, sensor samples or an ENCY payload is already held (even an empty
    // one); otherwise 0, also when the file cannot be opened (parser unchanged).
    int ParseMp4(std::wstring_view path);
    // Reads an AVI file's index and text chunks; result 0 in every case. No
    // usable index sets the frame count to 0 and keeps the other blocks.
    int ParseAvi(std::wstring_view path);

    // Top-level look-ups (the parser's fields are not used). Types are FourCC values.
    // Offset of the last byte of the first top-level box of the type; 0 when none.
    LONGLONG GetBoxEndOffset(std::wstring_view path, uint32_t type) const;
    // Start of the first top-level box of the type; when none, where the walk
    // stopped; 0 when the file cannot be opened.
    LONGLONG GetBoxOffset(std::wstring_view path, uint32_t type) const;
    // Copies length bytes from the payload of the first top-level "MD5J" box
    // (zeros for bytes the file lacks); the buffer is untouched without one.
    // Returns 0.
    int ReadMD5J(std::wstring_view path, void* buffer, int length) const;
    // True when a track that is not video has "mp4a" as its first sample
    // entry. Any thread.
    static bool HasMp4aAudio(std::wstring_view path);

    int GetFrameCount() const { return m_frameCount; }

    bool HasGpsText() const { return m_gpsText.has_value(); }
    const uint8_t* GetGpsText() const { return m_gpsText && !m_gpsText->empty() ? m_gpsText->data() : nullptr; }
    int GetGpsTextLength() const { return m_gpsText ? static_cast<int>(m_gpsText->size()) : 0; }

    int GetGpsRecordCount() const { return static_cast<int>(m_gpsRecords.size()); }
    const GpsRecord* GetGpsRecords() const { return m_gpsRecords.empty() ? nullptr : m_gpsRecords.data(); }

    bool HasSensorSamples() const { return m_sensors.has_value(); }
    const SensorSample* GetSensorSamples() const { return m_sensors && !m_sensors->empty() ? m_sensors->data() : nullptr; }
    // Bytes of the sensor block; the number of samples is this / 24.
    int GetSensorLength() const { return m_sensorLength; }
    int GetSensorSampleCount() const { return m_sensors ? static_cast<int>(m_sensors->size()) : 0; }

    // The "CARN" payload followed by a zero byte; null when none was read.
    const char* GetCarNumber() const { return m_carNumber ? m_carNumber->data() : nullptr; }
    int GetCarNumberLength() const { return m_carNumber ? static_cast<int>(m_carNumber->size()) - 1 : 0; }

    bool HasEncy() const { return m_ency.has_value(); }
    const uint8_t* GetEncy() const { return m_ency && !m_ency->empty() ? m_ency->data() : nullptr; }
    int GetEncyLength() const { return m_ency ? static_cast<int>(m_ency->size()) : 0; }

private:
    struct VendorBoxes;
    // Reads the vendor boxes a walk of the file met.
    void readVendorBoxes(PositionedFile& file, const VendorBoxes& met);
    void decodeGpsText(uint64_t maxRecords);

    int m_frameCount = 0;
    // An empty but present block still counts as read (a "GPSR" of size 8).
    std::optional<std::vector<uint8_t>> m_gpsText;
    std::vector<GpsRecord> m_gpsRecords;
    std::optional<std::vector<SensorSample>> m_sensors;
    int m_sensorLength = 0;
    std::optional<std::vector<char>> m_carNumber;
    std::optional<std::vector<uint8_t>> m_ency;
};
