/*
 * Steps through the boxes of an MP4/MOV file one header at a time. Next reads the 8-byte header,
 * and the 64-bit size when the 32-bit field is 1, and keeps the box in m_previous. The move past
 * that box waits for the following Next, so Offset() gives the current box's start and Stop() in
 * between leaves it there. Once m_ended is set, by advance, finish or Stop, every later Next
 * returns false.
 */
#include "recordings/Mp4BoxWalker.h"

#include "platform/base/byte_reader.h"
#include "platform/base/trace.h"
#include "recordings/FourCC.h"
#include "recordings/MovieSimpleParserLimits.h"

#include <algorithm>
#include <array>

using platform::ByteReader;

namespace {

// Only sets Mp4Box::known; a type outside the list is still passed over by its size like any other
// box.
constexpr std::array<uint32_t, 38> kKnownTypes = {
    FourCC("free"), FourCC("junk"), FourCC("mdat"), FourCC("moov"), FourCC("pnot"), FourCC("wide"),
    FourCC("PICT"), FourCC("uuid"), FourCC("udta"), FourCC("TIME"), FourCC("ENCY"), FourCC("GPSI"),
    FourCC("GPSR"), FourCC("SENS"), FourCC("mvhd"), FourCC("iods"), FourCC("trak"), FourCC("tkhd"),
    FourCC("mdia"), FourCC("mdhd"), FourCC("hdlr"), FourCC("minf"), FourCC("vmhd"), FourCC("dinf"),
    FourCC("smhd"), FourCC("stbl"), FourCC("stsd"), FourCC("stts"), FourCC("stsz"), FourCC("stsc"),
    FourCC("stco"), FourCC("stss"), FourCC("ftyp"), FourCC("udat"), FourCC("edts"), FourCC("FWVR"),
    FourCC("CARN"), FourCC("MD5J"),
};

constexpr std::array<uint32_t, 7> kContainers = {
    FourCC("moov"), FourCC("trak"), FourCC("mdia"), FourCC("minf"), FourCC("stbl"), FourCC("udta"), FourCC("udat"),
};

// The short and the 64-bit box header.
constexpr size_t kHeaderSize = 8;
constexpr size_t kLargeHeaderSize = 16;

} // namespace

Mp4BoxWalker::Mp4BoxWalker(PositionedFile& file, Scope scope)
    : m_file(file)
    , m_scope(scope)
    , m_maxBoxes(MaxBoxesFor(0))
{
}

bool Mp4BoxWalker::IsKnownType(uint32_t type, Scope scope)
{
    // The top-level look-ups do not treat "edts" as known, which leaves 37 types.
    if (scope == Scope::TopLevel && type == FourCC("edts"))
        return false;
    return std::find(kKnownTypes.begin(), kKnownTypes.end(), type) != kKnownTypes.end();
}

bool Mp4BoxWalker::IsContainer(uint32_t type)
{
    return std::find(kContainers.begin(), kContainers.end(), type) != kContainers.end();
}

bool Mp4BoxWalker::finish()
{
    m_ended = true;
    return false;
}

void Mp4BoxWalker::advance()
{
    const Mp4Box& box = m_previous;
    // A size below 8 cannot be passed over: the offset moves by that size (not at all for 0) and
    // the walk ends.
    if (box.size < kHeaderSize) {
        m_offset += box.size;
        m_ended = true;
        return;
    }
    if (box.container) {
        m_offset = box.start + kHeaderSize;
        return;
    }
    if (box.size > UINT64_MAX - box.start) {
        m_ended = true;
        return;
    }
    // E.g. a box at 100 of size 40 moves the offset to 140; in a file of 130 bytes the walk then
    // ends with Offset() at 140.
    m_offset = box.start + box.size;
    // A 64-bit size too small for its own header, or a box that claims more
    // than the file holds, leaves nothing trustworthy after it.
    if ((box.large && box.size < kLargeHeaderSize) || m_offset > m_file.Size())
        m_ended = true;
}

bool Mp4BoxWalker::Next(Mp4Box& box)
{
    // The move past the previous box is made here rather than when it was returned, so a Stop()
    // after a box keeps Offset() at its start.
    if (m_hasPrevious && !m_ended)
        advance();
    m_hasPrevious = false;
    if (m_ended || m_offset >= m_file.Size())
        return finish();
    if (m_visited >= m_maxBoxes) {
        platform::tracef("the walk ends after %llu boxes, at %llu\n", static_cast<unsigned long long>(m_visited),
            static_cast<unsigned long long>(m_offset));
        return finish();
    }

    uint8_t header[kLargeHeaderSize];
    if (!m_file.ReadExact(m_offset, header, kHeaderSize))
        return finish();
    ByteReader reader(header, kHeaderSize);
    uint32_t size32 = reader.get32be();
    box = Mp4Box {};
    box.start = m_offset;
    box.type = reader.get32be();
    box.known = IsKnownType(box.type, m_scope);
    box.container = m_scope == Scope::Tree && IsContainer(box.type);
    box.size = size32;
    // "ftyp" is always taken by its 32-bit size.
    if (size32 == 1 && box.type != FourCC("ftyp")) {
        if (!m_file.ReadExact(m_offset + kHeaderSize, header + kHeaderSize, 8))
            return finish();
        ByteReader large(header + kHeaderSize, 8);
        box.size = large.get64be();
        box.large = true;
    }
    m_previous = box;
    m_hasPrevious = true;
    ++m_visited;
    return true;
}

bool Mp4BoxWalker::ReadField(const Mp4Box& box, uint64_t offset, void* out, size_t count)
{
    // An offset that would wrap past 2^64 reads nothing.
    if (offset > UINT64_MAX - box.start)
        return false;
    return m_file.ReadExact(box.start + offset, out, count);
}
