// Turns an entry's stored bytes into its data and back: reads them from the
// storage, decrypts and inflates them, keeping the CRC-32 of what it
// produced; or deflates data, encrypts it and writes it, keeping the CRC-32
// in the entry's header. One compressor is kept across entries.
#pragma once

#include "zip/ZipAutoBuffer.h"

#include <cstdint>
#include <map>
#include <memory>

class CZipCryptograph;
class CZipFileHeader;
class CZipStorage;

class CZipCompressor {
public:
    enum CompressionMethod { methodStore = 0, methodDeflate = 8 };
    enum OptionsType { typeDeflate = 1 };

    class COptions {
    public:
        virtual ~COptions() = default;
        virtual int GetType() const = 0;
        virtual COptions* Clone() const = 0;
        // Size of the compressed-data buffer in bytes.
        uint32_t m_iBufferSize = 131072;
    };

    // One owned copy of options per type.
    class COptionsMap {
    public:
        void Set(const COptions* options);
        COptions* Get(int type) const;
        void Remove(int type) { m_map.erase(type); }

    private:
        std::map<int, std::unique_ptr<COptions>> m_map;
    };

    static CZipCompressor* NewForMethod(uint16_t method, CZipStorage* storage);
    static bool IsCompressionSupported(uint16_t method) { return method == methodStore || method == methodDeflate; }

    explicit CZipCompressor(CZipStorage* storage) : m_pStorage(storage) {}
    virtual ~CZipCompressor() = default;
    CZipCompressor(const CZipCompressor&) = delete;
    CZipCompressor& operator=(const CZipCompressor&) = delete;

    virtual bool CanProcess(uint16_t method) = 0;
    // level -1 is the library's default (6).
    virtual void InitCompression(int level, CZipFileHeader* header, CZipCryptograph* cryptograph);
    virtual void Compress(const void* buffer, uint32_t count) = 0;
    // Afterwards the header holds the stored and uncompressed sizes.
    virtual void FinishCompression(bool afterException) = 0;
    virtual void InitDecompression(CZipFileHeader* header, CZipCryptograph* cryptograph);
    // Up to count bytes of data; 0 at the end of the entry.
    virtual uint32_t Decompress(void* buffer, uint32_t count) = 0;
    virtual void FinishDecompression(bool afterException) = 0;
    virtual const COptions* GetOptions() const { return nullptr; }
    virtual void UpdateOptions(const COptionsMap& optionsMap);
    // Library result to archive error code.
    virtual int ConvertInternalError(int code) const { return code; }

    uint32_t GetCrc() const { return m_uCrc32; }
    // Data taken for the entry being written.
    uint64_t GetTotalIn() const { return m_uTotalIn; }
    // Bytes of data not yet produced (64-bit: a forged header cannot wrap it).
    uint64_t GetUncompressedLeft() const { return m_uUncomprLeft; }
    void SetStorage(CZipStorage* storage) { m_pStorage = storage; }

protected:
    virtual void UpdateOptions(const COptions* options);
    void InitBuffer();
    [[noreturn]] void ThrowError(int code, bool convert);
    // Reads up to count stored bytes into the buffer and decrypts them.
    uint32_t FillBuffer(char* buffer, uint32_t count);
    // Encrypts (in place) and writes the count bytes waiting in the buffer.
    void FlushWriteBuffer();
    void UpdateEntryCrc(const void* data, uint32_t count);
    void UpdateCrc(const void* data, uint32_t count);

    CZipStorage* m_pStorage;
    CZipAutoBuffer m_pBuffer;
    CZipCryptograph* m_pCryptograph = nullptr;
    CZipFileHeader* m_pFile = nullptr;
    uint64_t m_uUncomprLeft = 0;
    // Reading: stored bytes still to read; writing: bytes waiting in the buffer.
    uint64_t m_uComprLeft = 0;
    // Writing: data taken and stored bytes produced for the entry.
    uint64_t m_uTotalIn = 0;
    uint64_t m_uTotalOut = 0;
    uint32_t m_uCrc32 = 0;
};
