#include "zip/ZipMemFile.h"

#include "zip/ZipException.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <sys/mman.h>

namespace {
constexpr uint64_t kMaxSize = 0xFFFFFFFFu;
// From this size on the buffer asks for transparent huge pages: filling a
// fresh 64 MiB buffer otherwise costs 16384 page faults, more than inflating.
constexpr uint64_t kHugePageThreshold = 4u << 20;
constexpr uintptr_t kHugePage = 2u << 20;

void AdviseHugePages(char* buffer, uint64_t size)
{
    if (size < kHugePageThreshold)
        return;
    uintptr_t start = (reinterpret_cast<uintptr_t>(buffer) + kHugePage - 1) & ~(kHugePage - 1);
    uintptr_t end = (reinterpret_cast<uintptr_t>(buffer) + size) & ~(kHugePage - 1);
    if (end > start)
        madvise(reinterpret_cast<void*>(start), end - start, MADV_HUGEPAGE); // advice only: failure is harmless
}
} // namespace

CZipMemFile::CZipMemFile(uint32_t growStep) : m_nGrowBy(growStep) {}

CZipMemFile::~CZipMemFile() { Close(); }

void CZipMemFile::Reset(uint32_t growStep)
{
    Close();
    m_nGrowBy = growStep;
    m_bAutoDelete = true;
}

char* CZipMemFile::Detach()
{
    char* buffer = m_lpBuf;
    m_lpBuf = nullptr;
    m_nPos = m_nBufSize = m_nDataSize = 0;
    m_nGrowBy = 0;
    return buffer;
}

void CZipMemFile::Close()
{
    if (m_bAutoDelete)
        std::free(m_lpBuf);
    m_lpBuf = nullptr;
    m_nPos = m_nBufSize = m_nDataSize = 0;
    m_nGrowBy = 0;
}

void CZipMemFile::Grow(uint64_t wanted)
{
    if (wanted <= m_nBufSize)
        return;
    if (m_nGrowBy == 0 || wanted > kMaxSize)
        CZipException::Throw(CZipException::memError);
    uint64_t steps = (wanted - m_nBufSize + m_nGrowBy - 1) / m_nGrowBy;
    uint64_t size = m_nBufSize + steps * m_nGrowBy;
    if (size > kMaxSize)
        CZipException::Throw(CZipException::memError);
    // realloc keeps the old buffer on failure; malloc'ed memory is left
    // untouched so that a large claim is only address space.
    void* grown = std::realloc(m_lpBuf, static_cast<size_t>(size));
    if (!grown)
        CZipException::Throw(CZipException::memError);
    m_lpBuf = static_cast<char*>(grown);
    m_nBufSize = static_cast<uint32_t>(size);
    AdviseHugePages(m_lpBuf, size);
}

void CZipMemFile::SetLength(uint64_t length)
{
    if (length > kMaxSize)
        CZipException::Throw(CZipException::memError);
    if (m_nBufSize < length)
        Grow(length);
    else
        m_nPos = static_cast<uint32_t>(length);
    m_nDataSize = static_cast<uint32_t>(length);
}

uint64_t CZipMemFile::Seek(int64_t offset, int origin)
{
    int64_t target;
    switch (origin) {
    case begin:
        if (offset < 0)
            CZipException::Throw(CZipException::memError);
        target = offset;
        break;
    case current:
        if (offset < 0 && -offset > static_cast<int64_t>(m_nPos))
            CZipException::Throw(CZipException::memError);
        target = static_cast<int64_t>(m_nPos) + offset;
        break;
    case end:
        if (offset < 0 && -offset > static_cast<int64_t>(m_nDataSize))
            CZipException::Throw(CZipException::memError);
        target = static_cast<int64_t>(m_nDataSize) + offset;
        break;
    default:
        return m_nPos;
    }
    if (target < 0 || static_cast<uint64_t>(target) > kMaxSize)
        CZipException::Throw(CZipException::memError);
    // Past the end only the position moves: a reader that seeks to a forged
    // offset must not make us reserve gigabytes. A write there grows the buffer.
    m_nPos = static_cast<uint32_t>(target);
    return m_nPos;
}

uint32_t CZipMemFile::Read(void* buffer, uint32_t count)
{
    if (m_nPos >= m_nDataSize || count == 0)
        return 0;
    uint32_t n = std::min(count, m_nDataSize - m_nPos);
    std::memcpy(buffer, m_lpBuf + m_nPos, n);
    m_nPos += n;
    return n;
}

void CZipMemFile::Write(const void* buffer, uint32_t count)
{
    if (count == 0)
        return;
    uint64_t end = static_cast<uint64_t>(m_nPos) + count;
    Grow(end);
    FillGap();
    std::memcpy(m_lpBuf + m_nPos, buffer, count);
    m_nPos = static_cast<uint32_t>(end);
    if (m_nPos > m_nDataSize)
        m_nDataSize = m_nPos;
}

void CZipMemFile::FillGap()
{
    // Bytes between the old end and a position sought past it read as zeros,
    // as in a file on disk.
    if (m_nPos > m_nDataSize)
        std::memset(m_lpBuf + m_nDataSize, 0, m_nPos - m_nDataSize);
}

char* CZipMemFile::GetWritableSpace(uint32_t& room)
{
    room = m_lpBuf && m_nPos < m_nBufSize ? m_nBufSize - m_nPos : 0;
    if (room == 0)
        return nullptr;
    FillGap();
    return m_lpBuf + m_nPos;
}

void CZipMemFile::Commit(uint32_t count)
{
    if (m_nPos > m_nBufSize || count > m_nBufSize - m_nPos)
        CZipException::Throw(CZipException::internalError);
    m_nPos += count;
    if (m_nPos > m_nDataSize)
        m_nDataSize = m_nPos;
}
