/*
 * Reads a CFile at absolute offsets, checked against the length taken at construction, and always
 * fills the caller's buffer: bytes past the end read as zeros, and the return value counts only
 * the bytes the file gave. Small reads are served from a window buffer, which is reloaded from the
 * file when a read falls outside it; larger reads go to the file directly.
 */
#include "recordings/PositionedFile.h"

#include <algorithm>
#include <cstring>
#include <limits>

PositionedFile::PositionedFile(CFile& file)
    : m_file(file)
    , m_size(file.GetLength())
{
}

size_t PositionedFile::readFile(uint64_t offset, void* out, size_t count)
{
    size_t got = 0;
    if (offset < m_size && offset <= uint64_t(std::numeric_limits<LONGLONG>::max())) {
        uint64_t want = std::min<uint64_t>(count, m_size - offset);
        if (m_file.Seek(static_cast<LONGLONG>(offset), CFile::begin) == static_cast<LONGLONG>(offset)) {
            while (got < want) {
                // CFile::Read takes a UINT count, so reads go in pieces of at most 1 GiB, and a
                // short piece ends the read.
                UINT chunk = static_cast<UINT>(std::min<uint64_t>(want - got, 1u << 30));
                UINT n = m_file.Read(static_cast<char*>(out) + got, chunk);
                got += n;
                if (n < chunk)
                    break;
            }
        }
    }
    if (got < count)
        std::memset(static_cast<char*>(out) + got, 0, count - got);
    return got;
}

size_t PositionedFile::ReadAt(uint64_t offset, void* out, size_t count)
{
    if (count == 0)
        return 0;
    if (count > kWindowBytes / 2 || offset >= m_size)
        return readFile(offset, out, count);
    // A window that reaches the end of the file holds all there is past its start.
    const bool inWindow = offset >= m_windowStart
        && (offset - m_windowStart + count <= m_windowBytes || m_windowStart + m_windowBytes == m_size);
    if (!inWindow) {
        m_windowStart = offset;
        m_windowBytes = readFile(offset, m_window, kWindowBytes);
    }
    // What the window holds of the bytes asked for: less only at the end of the file.
    const size_t at = size_t(offset - m_windowStart);
    // E.g. a window of 100 bytes that ends at the file's end and a read of 20 bytes 90 bytes in:
    // 10 are copied and 10 zeroed.
    const size_t got = std::min(count, m_windowBytes - at);
    std::memcpy(out, m_window + at, got);
    std::memset(static_cast<char*>(out) + got, 0, count - got);
    return got;
}

std::vector<uint8_t> PositionedFile::ReadClamped(uint64_t offset, uint64_t count)
{
    if (offset >= m_size)
        return {};
    std::vector<uint8_t> out(static_cast<size_t>(std::min(count, m_size - offset)));
    out.resize(ReadAt(offset, out.data(), out.size()));
    return out;
}
