// Methods 0 (stored) and 8 (raw deflate, through zlib).
#pragma once

#include "zip/BaseLibCompressor.h"

#include <zlib.h>

namespace ZipArchiveLib {

class CDeflateCompressor : public CBaseLibCompressor {
public:
    class COptions : public CBaseLibCompressor::COptions {
    public:
        int GetType() const override { return typeDeflate; }
        CZipCompressor::COptions* Clone() const override { return new COptions(*this); }
        // After the last byte the header promises, the stream must end.
        bool m_bCheckLastBlock = true;
    };

    explicit CDeflateCompressor(CZipStorage* storage);
    ~CDeflateCompressor() override;

    bool CanProcess(uint16_t method) override { return method == methodStore || method == methodDeflate; }
    // The deflate state and the buffer stay from entry to entry (reset, not rebuilt).
    void InitCompression(int level, CZipFileHeader* header, CZipCryptograph* cryptograph) override;
    void Compress(const void* buffer, uint32_t count) override;
    void FinishCompression(bool afterException) override;
    void InitDecompression(CZipFileHeader* header, CZipCryptograph* cryptograph) override;
    uint32_t Decompress(void* buffer, uint32_t count) override;
    void FinishDecompression(bool afterException) override;
    const CZipCompressor::COptions* GetOptions() const override { return &m_options; }
    int ConvertInternalError(int code) const override;

protected:
    void UpdateOptions(const CZipCompressor::COptions* options) override;
    bool IsResultAcceptable(int code) const override { return code == Z_OK || code == Z_NEED_DICT; }

private:
    uint32_t DecompressStored(void* buffer, uint32_t count);
    void EndDeflate();

    COptions m_options;
    z_stream m_stream {};
    bool m_inflating = false;
    // Deflate has its own stream and allocation list: an entry read between
    // two written ones (or a failed read) leaves it alone.
    z_stream m_deflateStream {};
    std::unordered_set<void*> m_deflateBlocks;
    bool m_deflating = false;
    int m_deflateLevel = 0;
};

} // namespace ZipArchiveLib
