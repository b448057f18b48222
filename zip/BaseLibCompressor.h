// Memory bookkeeping for a compression library: every block the library
// takes is recorded, so finishing after an exception frees what the library
// could not release itself.
#pragma once

#include "zip/ZipCompressor.h"

#include <unordered_set>

namespace ZipArchiveLib {

class CBaseLibCompressor : public CZipCompressor {
public:
    class COptions : public CZipCompressor::COptions {
    public:
        bool m_bDetectLibMemoryLeaks = true;
    };

    explicit CBaseLibCompressor(CZipStorage* storage) : CZipCompressor(storage) {}
    ~CBaseLibCompressor() override { EmptyPtrList(); }

    void InitDecompression(CZipFileHeader* header, CZipCryptograph* cryptograph) override;
    void InitCompression(int level, CZipFileHeader* header, CZipCryptograph* cryptograph) override
    {
        CZipCompressor::InitCompression(level, header, cryptograph);
    }

protected:
    // zlib's allocator: malloc with items x size checked; null means
    // Z_MEM_ERROR (505). Nothing is thrown through zlib's C frames.
    static void* MyAlloc(void* opaque, unsigned items, unsigned size);
    static void MyFree(void* opaque, void* address);
    virtual bool IsResultAcceptable(int code) const = 0;
    void EmptyPtrList();
    std::unordered_set<void*>* AllocationList() { return &m_list; }

    bool m_bDecompressionDone = false;

private:
    std::unordered_set<void*> m_list;
};

} // namespace ZipArchiveLib
