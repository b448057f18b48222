/*
 * Reads and writes one extra-field record: a 16-bit id, a 16-bit size word unless the id is in
 * m_aNoSizeExtraHeadersID, then the data. GetTotalSize counts that head (4 or 2 bytes) plus the
 * data, so it matches both what Read consumes and what Write appends.
 */
#include "zip/ZipExtraData.h"

#include "platform/base/byte_writer.h"
#include "zip/ZipRecordReader.h"

#include <algorithm>

std::vector<uint16_t> CZipExtraData::m_aNoSizeExtraHeadersID;

namespace {
bool HasSizeField(uint16_t id)
{
    const auto& list = CZipExtraData::m_aNoSizeExtraHeadersID;
    return std::find(list.begin(), list.end(), id) == list.end();
}
} // namespace

CZipExtraData::CZipExtraData(uint16_t headerId) : m_uHeaderID(headerId), m_bHasSize(HasSizeField(headerId)) {}

bool CZipExtraData::Read(const uint8_t* bytes, uint32_t count)
{
    CZipRecordReader reader(bytes, count);
    m_uHeaderID = reader.Get16();
    m_bHasSize = HasSizeField(m_uHeaderID);
    // A record without a size word has no length of its own, so it takes every byte left in the
    // input.
    uint32_t size = m_bHasSize ? reader.Get16() : static_cast<uint32_t>(reader.Left());
    const uint8_t* data = reader.GetBytes(size);
    if (!reader.Ok() || (m_bHasSize && count < 4))
        return false;
    m_data.assign(data, data + size);
    return true;
}

uint32_t CZipExtraData::Write(std::vector<uint8_t>& destination) const
{
    uint8_t head[4];
    platform::store16le(head, m_uHeaderID);
    platform::store16le(head + 2, static_cast<uint16_t>(m_data.size()));
    destination.insert(destination.end(), head, head + (m_bHasSize ? 4 : 2));
    destination.insert(destination.end(), m_data.begin(), m_data.end());
    return GetTotalSize();
}
