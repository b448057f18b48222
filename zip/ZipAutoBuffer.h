// An owned byte buffer (deep copies). Allocation failure throws 505.
#pragma once

#include <cstdint>

class CZipAutoBuffer {
public:
    CZipAutoBuffer() = default;
    explicit CZipAutoBuffer(uint32_t size, bool zero = false);
    CZipAutoBuffer(const CZipAutoBuffer& other);
    CZipAutoBuffer& operator=(const CZipAutoBuffer& other);
    virtual ~CZipAutoBuffer();

    // Keeps the buffer when the size is unchanged; size 0 releases it.
    char* Allocate(uint32_t size, bool zero = false);
    void Release();

    char* GetBuffer() const { return m_pBuffer; }
    uint32_t GetSize() const { return m_iSize; }
    bool IsAllocated() const { return m_pBuffer != nullptr; }
    operator char*() const { return m_pBuffer; }

private:
    char* m_pBuffer = nullptr;
    uint32_t m_iSize = 0;
};
