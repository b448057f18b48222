// A file in a growable malloc'ed buffer. Everything is 32-bit: at most
// 4 GiB - 1 bytes. Memory is never touched before it is written (no zero
// fill), so sizing the file to a header's claim costs address space only.
#pragma once

#include "zip/ZipAbstractFile.h"

class CZipMemFile : public CZipAbstractFile {
public:
    // growStep: the buffer grows in multiples of it; 0 forbids growth.
    explicit CZipMemFile(uint32_t growStep = 1024);
    ~CZipMemFile() override;
    CZipMemFile(const CZipMemFile&) = delete;
    CZipMemFile& operator=(const CZipMemFile&) = delete;

    void Reset(uint32_t growStep = 1024);
    // Hands the buffer over: the caller frees it with free(). The object is
    // then empty and cannot grow until Reset.
    char* Detach();

    void Close() override;
    void Flush() override {}
    uint64_t GetPosition() const override { return m_nPos; }
    // Past the end only the position moves; a write there grows the file,
    // and the bytes skipped read as zeros.
    uint64_t Seek(int64_t offset, int origin) override;
    uint64_t GetLength() const override { return m_nDataSize; }
    void SetLength(uint64_t length) override;
    CZipString GetFilePath() const override { return CZipString(); }
    bool HasFilePath() const override { return false; }
    uint32_t Read(void* buffer, uint32_t count) override;
    void Write(const void* buffer, uint32_t count) override;
    bool IsClosed() const override { return m_lpBuf == nullptr; }

    uint32_t GetBufferSize() const { return m_nBufSize; }
    const char* GetBuffer() const { return m_lpBuf; }

    // Writing in place: room at the position without growing (0 when none),
    // then Commit of the bytes placed there. Lets extraction inflate
    // straight into a buffer sized in advance.
    char* GetWritableSpace(uint32_t& room);
    void Commit(uint32_t count);

private:
    void Grow(uint64_t wanted);
    // Zeros the bytes from the data's end up to a position beyond it (the
    // buffer already holds them).
    void FillGap();

    uint32_t m_nGrowBy;
    uint32_t m_nPos = 0;
    uint32_t m_nBufSize = 0;
    uint32_t m_nDataSize = 0;
    char* m_lpBuf = nullptr;
    bool m_bAutoDelete = true;
};
