/*
 * Shared base for compressors. Options are kept per type as owned clones, and a supported-method
 * check picks the compressor class. Each entry starts with InitCompression or InitDecompression,
 * which allocate the buffer and reset the counters. Reads go through FillBuffer, which decrypts;
 * writes collect in the buffer until FlushWriteBuffer encrypts and writes them.
 */
#include "zip/ZipCompressor.h"

#include "zip/DeflateCompressor.h"
#include "zip/ZipCryptograph.h"
#include "zip/ZipException.h"
#include "zip/ZipFileHeader.h"
#include "zip/ZipStorage.h"

#include <zlib.h>

void CZipCompressor::COptionsMap::Set(const COptions* options)
{
    // A null pointer is ignored, and setting the same type again replaces and frees the earlier
    // clone.
    if (options)
        m_map[options->GetType()].reset(options->Clone());
}

CZipCompressor::COptions* CZipCompressor::COptionsMap::Get(int type) const
{
    auto it = m_map.find(type);
    return it == m_map.end() ? nullptr : it->second.get();
}

CZipCompressor* CZipCompressor::NewForMethod(uint16_t method, CZipStorage* storage)
{
    if (!IsCompressionSupported(method))
        return nullptr;
    // Both supported methods, store and deflate, get the same compressor class; any other method
    // gives null.
    return new ZipArchiveLib::CDeflateCompressor(storage);
}

void CZipCompressor::UpdateOptions(const COptionsMap& optionsMap)
{
    if (const COptions* own = GetOptions())
        if (const COptions* options = optionsMap.Get(own->GetType()))
            UpdateOptions(options);
}

void CZipCompressor::UpdateOptions(const COptions*) {}

void CZipCompressor::InitBuffer()
{
    const COptions* options = GetOptions();
    // With no options, or with a buffer size of 0, the buffer is 131072 bytes.
    uint32_t size = options && options->m_iBufferSize ? options->m_iBufferSize : 131072;
    m_pBuffer.Allocate(size);
}

void CZipCompressor::InitDecompression(CZipFileHeader* header, CZipCryptograph* cryptograph)
{
    InitBuffer();
    m_pFile = header;
    m_pCryptograph = cryptograph;
    m_uComprLeft = header->GetDataSize();
    m_uUncomprLeft = header->m_uUncomprSize;
    m_uCrc32 = 0;
}

void CZipCompressor::InitCompression(int, CZipFileHeader* header, CZipCryptograph* cryptograph)
{
    InitBuffer();
    m_pFile = header;
    m_pCryptograph = cryptograph;
    m_uComprLeft = 0;
    m_uTotalIn = 0;
    m_uTotalOut = 0;
}

void CZipCompressor::FlushWriteBuffer()
{
    if (m_uComprLeft == 0)
        return;
    auto count = static_cast<uint32_t>(m_uComprLeft);
    // The count is cleared before the write, so if the write throws, a later flush cannot encrypt
    // the same bytes a second time.
    m_uComprLeft = 0;
    if (m_pCryptograph)
        m_pCryptograph->Encode(m_pBuffer.GetBuffer(), count);
    m_pStorage->Write(m_pBuffer.GetBuffer(), count, false);
}

void CZipCompressor::UpdateEntryCrc(const void* data, uint32_t count)
{
    m_pFile->m_uCrc32 = static_cast<uint32_t>(crc32(m_pFile->m_uCrc32, static_cast<const Bytef*>(data), count));
}

void CZipCompressor::ThrowError(int code, bool convert)
{
    if (convert)
        code = ConvertInternalError(code);
    // The archive name is attached only while the storage is open.
    CZipException::Throw(code, m_pStorage && !m_pStorage->IsClosed() ? m_pStorage->GetArchiveName() : CZipString());
}

uint32_t CZipCompressor::FillBuffer(char* buffer, uint32_t count)
{
    uint32_t n = m_pStorage->Read(buffer, count, false);
    if (m_pCryptograph)
        m_pCryptograph->Decode(buffer, n);
    return n;
}

void CZipCompressor::UpdateCrc(const void* data, uint32_t count)
{
    m_uCrc32 = static_cast<uint32_t>(crc32(m_uCrc32, static_cast<const Bytef*>(data), count));
}
