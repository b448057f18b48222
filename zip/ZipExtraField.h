// The extra-field records of one header, kept byte for byte in file order.
#pragma once

#include "zip/ZipExtraData.h"

#include <cstddef>
#include <cstdint>
#include <vector>

class CZipExtraField {
public:
    // Parses `size` bytes; false when a record does not fit or 1-3 bytes trail.
    bool Read(const uint8_t* bytes, uint32_t size);
    void Write(std::vector<uint8_t>& destination) const;
    uint32_t GetByteSize() const;
    // The first record with the id, or null; `position` gets its index.
    CZipExtraData* FindRecord(uint16_t headerId, int* position = nullptr);
    CZipExtraData* AddRecord(uint16_t headerId, bool append = true);
    void RemoveRecords(uint16_t headerId);
    // The records this library writes itself (Zip64, NTFS times, ...).
    void DropLibraryRecords();
    void DropLibraryLocalRecords();

    size_t GetCount() const { return m_records.size(); }
    const CZipExtraData& GetAt(size_t i) const { return m_records[i]; }
    void Clear() { m_records.clear(); }

private:
    std::vector<CZipExtraData> m_records;
};
