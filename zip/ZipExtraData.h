// One extra-field record of a header: id, optional size word, data bytes.
#pragma once

#include <cstdint>
#include <vector>

class CZipExtraData {
public:
    CZipExtraData() = default;
    explicit CZipExtraData(uint16_t headerId);

    // Parses one record from the bytes; false when it does not fit.
    bool Read(const uint8_t* bytes, uint32_t count);
    // Appends the record; returns its total size.
    uint32_t Write(std::vector<uint8_t>& destination) const;
    uint32_t GetTotalSize() const { return static_cast<uint32_t>(m_data.size()) + (m_bHasSize ? 4 : 2); }

    uint16_t GetHeaderID() const { return m_uHeaderID; }
    bool HasSize() const { return m_bHasSize; }
    std::vector<uint8_t> m_data;

    // Header ids written without a size word: a process-wide list the
    // application may fill (nothing in this program does).
    static std::vector<uint16_t> m_aNoSizeExtraHeadersID;

private:
    uint16_t m_uHeaderID = 0;
    bool m_bHasSize = true;
};
