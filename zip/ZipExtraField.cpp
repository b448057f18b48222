/*
 * Splits an extra field into CZipExtraData records and joins them back. Read walks the bytes
 * record by record, advancing by each record's total size. Write appends the records in the same
 * order, so GetByteSize equals the bytes Write adds. The Drop methods remove records by fixed id
 * lists through RemoveRecords.
 */
#include "zip/ZipExtraField.h"

bool CZipExtraField::Read(const uint8_t* bytes, uint32_t size)
{
    // Empty input returns before the clear, so any records already held are kept.
    if (size == 0)
        return true;
    m_records.clear();
    uint32_t offset = 0;
    while (offset < size) {
        CZipExtraData record;
        if (!record.Read(bytes + offset, size - offset))
            return false;
        uint32_t total = record.GetTotalSize();
        // A record whose head claims more bytes than remain is rejected here. Checking before
        // adding keeps offset from passing size, where size - offset would wrap on the next pass.
        if (total > size - offset)
            return false;
        offset += total;
        m_records.push_back(std::move(record));
    }
    return true;
}

void CZipExtraField::Write(std::vector<uint8_t>& destination) const
{
    for (const auto& record : m_records)
        record.Write(destination);
}

uint32_t CZipExtraField::GetByteSize() const
{
    uint32_t total = 0;
    for (const auto& record : m_records)
        total += record.GetTotalSize();
    return total;
}

CZipExtraData* CZipExtraField::FindRecord(uint16_t headerId, int* position)
{
    for (size_t i = 0; i < m_records.size(); ++i)
        if (m_records[i].GetHeaderID() == headerId) {
            if (position)
                *position = static_cast<int>(i);
            return &m_records[i];
        }
    return nullptr;
}

// The returned pointer points into the vector, so a later add or remove on this field can
// invalidate it.
CZipExtraData* CZipExtraField::AddRecord(uint16_t headerId, bool append)
{
    if (append) {
        m_records.emplace_back(headerId);
        return &m_records.back();
    }
    m_records.insert(m_records.begin(), CZipExtraData(headerId));
    return &m_records.front();
}

void CZipExtraField::RemoveRecords(uint16_t headerId)
{
    // Walking from the end means each erase shifts only records that were already checked.
    for (size_t i = m_records.size(); i-- > 0;)
        if (m_records[i].GetHeaderID() == headerId)
            m_records.erase(m_records.begin() + static_cast<long>(i));
}

void CZipExtraField::DropLibraryRecords()
{
    for (uint16_t id : {0x0001, 0x000A, 0x5A4C, 0x6375, 0x7075, 0x9901})
        RemoveRecords(id);
}

void CZipExtraField::DropLibraryLocalRecords()
{
    for (uint16_t id : {0x6375, 0x7075, 0x9901})
        RemoveRecords(id);
}
