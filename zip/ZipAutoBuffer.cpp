/*
 * Owns a heap byte buffer of a given size: allocation reuses it when the size is unchanged, copies
 * duplicate the bytes, and destruction frees them.
 */
#include "zip/ZipAutoBuffer.h"

#include "zip/ZipException.h"

#include <cstring>
#include <new>

CZipAutoBuffer::CZipAutoBuffer(uint32_t size, bool zero) { Allocate(size, zero); }

CZipAutoBuffer::CZipAutoBuffer(const CZipAutoBuffer& other) { *this = other; }

// The self check matters because Release would free the very bytes that are about to be copied.
CZipAutoBuffer& CZipAutoBuffer::operator=(const CZipAutoBuffer& other)
{
    if (this == &other)
        return *this;
    Release();
    if (other.m_iSize) {
        Allocate(other.m_iSize);
        std::memcpy(m_pBuffer, other.m_pBuffer, m_iSize);
    }
    return *this;
}

CZipAutoBuffer::~CZipAutoBuffer() { Release(); }

// The size is set only after new succeeds, so a failed allocation throws with the buffer already
// released and the size at 0.
char* CZipAutoBuffer::Allocate(uint32_t size, bool zero)
{
    if (size != m_iSize) {
        Release();
        if (size) {
            m_pBuffer = new (std::nothrow) char[size];
            if (!m_pBuffer)
                CZipException::Throw(CZipException::memError);
            m_iSize = size;
        }
    }
    if (zero && m_pBuffer)
        std::memset(m_pBuffer, 0, m_iSize);
    return m_pBuffer;
}

void CZipAutoBuffer::Release()
{
    delete[] m_pBuffer;
    m_pBuffer = nullptr;
    m_iSize = 0;
}
