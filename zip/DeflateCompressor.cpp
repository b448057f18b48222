/*
 * Handles stored entries directly and raw deflate entries through zlib. Compression runs on
 * m_deflateStream, whose blocks are recorded in m_deflateBlocks. Decompression runs on m_stream,
 * whose blocks go to the base's allocation list, so the two directions never disturb each other.
 * For each entry the order is Init, then Compress or Decompress any number of times, then Finish.
 * Data passes through m_pBuffer, and m_uComprLeft counts its filled or unread bytes. Init resets a
 * live stream instead of rebuilding it.
 */
#include "zip/DeflateCompressor.h"

#include "zip/ZipException.h"
#include "zip/ZipFileHeader.h"
#include "zip/ZipStorage.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace ZipArchiveLib {

CDeflateCompressor::CDeflateCompressor(CZipStorage* storage) : CBaseLibCompressor(storage) {}

// The inflate state is ended only if it was initialized; EndDeflate checks its own flag.
CDeflateCompressor::~CDeflateCompressor()
{
    if (m_inflating)
        inflateEnd(&m_stream);
    EndDeflate();
}

void CDeflateCompressor::EndDeflate()
{
    if (m_deflating)
        deflateEnd(&m_deflateStream);
    m_deflating = false;
    m_deflateStream = z_stream {};
    // Any block still recorded here was not returned through MyFree by deflateEnd. Freeing it
    // empties the list for the next deflateInit2.
    for (void* block : m_deflateBlocks)
        std::free(block);
    m_deflateBlocks.clear();
}

void CDeflateCompressor::InitCompression(int level, CZipFileHeader* header, CZipCryptograph* cryptograph)
{
    CBaseLibCompressor::InitCompression(level, header, cryptograph);
    // A stored entry needs no zlib stream, so only the base setup is done.
    if (header->m_uMethod != methodDeflate)
        return;
    // A level such as 12 or -3 becomes Z_DEFAULT_COMPRESSION.
    if (level < 0 || level > 9)
        level = Z_DEFAULT_COMPRESSION;
    // deflateReset keeps the allocated state. deflateParams runs only when the level changes, for
    // example from 6 on the last entry to 9 on this one.
    if (m_deflating) {
        int result = deflateReset(&m_deflateStream);
        if (result == Z_OK && level != m_deflateLevel)
            result = deflateParams(&m_deflateStream, level, Z_DEFAULT_STRATEGY);
        if (result != Z_OK)
            ThrowError(result, true);
    } else {
        m_deflateStream = z_stream {};
        m_deflateStream.zalloc = &CBaseLibCompressor::MyAlloc;
        m_deflateStream.zfree = &CBaseLibCompressor::MyFree;
        // Blocks are recorded only when leak detection is on; with a null opaque, MyAlloc records
        // nothing.
        m_deflateStream.opaque = m_options.m_bDetectLibMemoryLeaks ? &m_deflateBlocks : nullptr;
        // The macro passes this zlib's own version and z_stream size.
        int result = deflateInit2(&m_deflateStream, level, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
        if (result != Z_OK)
            ThrowError(result, true);
        m_deflating = true;
    }
    m_deflateLevel = level;
    // avail_in is cleared so no input left over from a previous entry is fed, and output starts at
    // the head of an empty buffer.
    m_deflateStream.avail_in = 0;
    m_deflateStream.next_out = reinterpret_cast<Bytef*>(m_pBuffer.GetBuffer());
    m_deflateStream.avail_out = m_pBuffer.GetSize();
}

void CDeflateCompressor::Compress(const void* buffer, uint32_t count)
{
    // The CRC and the input total cover the uncompressed data on both paths.
    UpdateEntryCrc(buffer, count);
    m_uTotalIn += count;
    if (m_pFile->m_uMethod == methodStore) {
        m_uTotalOut += count;
        if (!m_pCryptograph) {
            m_pStorage->Write(buffer, count, false);
            return;
        }
        // The caller's data stays as it was: the cipher works on a copy.
        const auto* in = static_cast<const char*>(buffer);
        while (count > 0) {
            // Data is encrypted one buffer at a time. For example, 100000 bytes with a 65536-byte
            // buffer go out as 65536 bytes, then 34464. Before each flush, m_uComprLeft is set to
            // the filled length, as in the deflate loops.
            uint32_t n = std::min(count, m_pBuffer.GetSize());
            std::memcpy(m_pBuffer.GetBuffer(), in, n);
            m_uComprLeft = n;
            FlushWriteBuffer();
            in += n;
            count -= n;
        }
        return;
    }
    // zlib's next_in is a non-const pointer, but deflate only reads through it.
    m_deflateStream.next_in = static_cast<Bytef*>(const_cast<void*>(buffer));
    m_deflateStream.avail_in = count;
    while (m_deflateStream.avail_in > 0) {
        // A full output buffer is flushed and rewound before deflate is called again.
        if (m_deflateStream.avail_out == 0) {
            FlushWriteBuffer();
            m_deflateStream.next_out = reinterpret_cast<Bytef*>(m_pBuffer.GetBuffer());
            m_deflateStream.avail_out = m_pBuffer.GetSize();
        }
        int result = deflate(&m_deflateStream, Z_NO_FLUSH);
        if (result != Z_OK && result != Z_BUF_ERROR)
            ThrowError(result, true);
        // This is the filled length. For example, a 65536-byte buffer with avail_out 1000 holds
        // 64536 pending bytes.
        m_uComprLeft = m_pBuffer.GetSize() - m_deflateStream.avail_out;
    }
}

void CDeflateCompressor::FinishCompression(bool afterException)
{
    // Pending output is discarded and no sizes are written to the header.
    if (afterException) {
        // The stream may stand anywhere; it is rebuilt for the next entry.
        EndDeflate();
        m_uComprLeft = 0;
        m_pBuffer.Release();
        return;
    }
    if (m_pFile->m_uMethod == methodDeflate) {
        int result = Z_OK;
        // Z_FINISH is repeated, flushing whenever the buffer fills, until deflate reports
        // Z_STREAM_END.
        while (result == Z_OK || result == Z_BUF_ERROR) {
            if (m_deflateStream.avail_out == 0) {
                FlushWriteBuffer();
                m_deflateStream.next_out = reinterpret_cast<Bytef*>(m_pBuffer.GetBuffer());
                m_deflateStream.avail_out = m_pBuffer.GetSize();
            }
            result = deflate(&m_deflateStream, Z_FINISH);
            m_uComprLeft = m_pBuffer.GetSize() - m_deflateStream.avail_out;
            // Z_BUF_ERROR with room still left means no progress is possible. The loop breaks, and
            // the check below throws.
            if (result == Z_BUF_ERROR && m_deflateStream.avail_out != 0)
                break;
        }
        if (result != Z_STREAM_END)
            ThrowError(result, true);
        FlushWriteBuffer();
        // total_out counts every compressed byte since the last reset or init, so it is the size
        // of the whole entry.
        m_uTotalOut = m_deflateStream.total_out;
    }
    // The compressed size is added to the value the header already holds, while the uncompressed
    // size replaces it.
    m_pFile->m_uComprSize += static_cast<uint32_t>(m_uTotalOut);
    m_pFile->m_uUncomprSize = static_cast<uint32_t>(m_uTotalIn);
}

void CDeflateCompressor::UpdateOptions(const CZipCompressor::COptions* options)
{
    // Options of another type are ignored.
    if (const auto* deflate = dynamic_cast<const COptions*>(options)) {
        m_options.m_iBufferSize = deflate->m_iBufferSize;
        m_options.m_bDetectLibMemoryLeaks = deflate->m_bDetectLibMemoryLeaks;
        m_options.m_bCheckLastBlock = deflate->m_bCheckLastBlock;
    }
}

// Any code not listed maps to genericError.
int CDeflateCompressor::ConvertInternalError(int code) const
{
    switch (code) {
    case Z_STREAM_END: return CZipException::streamEnd;
    case Z_NEED_DICT: return CZipException::needDict;
    case Z_ERRNO: return CZipException::errNo;
    case Z_STREAM_ERROR: return CZipException::streamError;
    case Z_DATA_ERROR: return CZipException::dataError;
    case Z_MEM_ERROR: return CZipException::memError;
    case Z_BUF_ERROR: return CZipException::bufError;
    case Z_VERSION_ERROR: return CZipException::versionError;
    default: return CZipException::genericError;
    }
}

void CDeflateCompressor::InitDecompression(CZipFileHeader* header, CZipCryptograph* cryptograph)
{
    CBaseLibCompressor::InitDecompression(header, cryptograph);
    if (header->m_uMethod != methodDeflate)
        return;
    if (m_inflating) {
        // The inflate state of the previous entry is reused, not rebuilt.
        int result = inflateReset(&m_stream);
        if (result != Z_OK)
            ThrowError(result, true);
        m_stream.avail_in = 0;
        return;
    }
    m_stream = z_stream {};
    m_stream.zalloc = &CBaseLibCompressor::MyAlloc;
    m_stream.zfree = &CBaseLibCompressor::MyFree;
    // When leak detection is on, zlib's blocks land in the base's list, which EmptyPtrList frees.
    m_stream.opaque = m_options.m_bDetectLibMemoryLeaks ? AllocationList() : nullptr;
    // The macro passes this zlib's own version and z_stream size.
    int result = inflateInit2(&m_stream, -MAX_WBITS);
    if (result != Z_OK)
        ThrowError(result, true);
    m_inflating = true;
}

uint32_t CDeflateCompressor::DecompressStored(void* buffer, uint32_t count)
{
    // This is bounded by the stored bytes left. For example, count 4096 with 1000 left returns
    // 1000, and the next call returns 0.
    uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(count, m_uComprLeft));
    if (n == 0)
        return 0;
    FillBuffer(static_cast<char*>(buffer), n);
    UpdateCrc(buffer, n);
    m_uComprLeft -= n;
    // The clamp keeps the counter from wrapping below zero when the header promised fewer bytes.
    m_uUncomprLeft -= std::min<uint64_t>(n, m_uUncomprLeft);
    return n;
}

uint32_t CDeflateCompressor::Decompress(void* buffer, uint32_t count)
{
    if (m_bDecompressionDone)
        return 0;
    if (m_pFile->m_uMethod == methodStore)
        return DecompressStored(buffer, count);
    // A deflate entry without an inflate state throws instead of reading.
    if (!m_inflating)
        ThrowError(Z_STREAM_ERROR, true);

    auto* out = static_cast<Bytef*>(buffer);
    // Output is capped at the bytes the header promises. For example, count 4096 with 100 promised
    // bytes left gives room 100.
    uint32_t room = static_cast<uint32_t>(std::min<uint64_t>(count, m_uUncomprLeft));
    m_stream.next_out = out;
    m_stream.avail_out = room;
    // With no room left but compressed input remaining, the loop still feeds inflate, so an
    // end-of-stream marker after the last byte can be read.
    bool forced = room == 0 && m_uComprLeft > 0;
    uint32_t produced = 0;
    while (m_stream.avail_out > 0 || (forced && m_uComprLeft > 0)) {
        // The buffer is refilled only after zlib has consumed all earlier input.
        if (m_stream.avail_in == 0 && m_uComprLeft > 0) {
            uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(m_pBuffer.GetSize(), m_uComprLeft));
            FillBuffer(m_pBuffer.GetBuffer(), n);
            m_uComprLeft -= n;
            m_stream.next_in = reinterpret_cast<Bytef*>(m_pBuffer.GetBuffer());
            m_stream.avail_in = n;
        }
        // The output is measured by the total_out delta. The pass bytes lie at out + produced,
        // which is where the CRC reads them.
        uLong before = m_stream.total_out;
        int result = inflate(&m_stream, Z_SYNC_FLUSH);
        auto pass = static_cast<uint32_t>(m_stream.total_out - before);
        UpdateCrc(out + produced, pass);
        m_uUncomprLeft -= std::min<uint64_t>(pass, m_uUncomprLeft);
        produced += pass;
        // The done flag makes every later call return 0 at once.
        if (result == Z_STREAM_END) {
            m_bDecompressionDone = true;
            return produced;
        }
        // Z_OK and Z_NEED_DICT continue the loop; any other code, Z_BUF_ERROR included, throws.
        if (!IsResultAcceptable(result))
            ThrowError(result, true);
    }
    // For example, a request of 4096 bytes after every promised byte and all compressed input were
    // consumed produces 0, so this check runs once. The done flag then ends later calls.
    if (produced == 0 && count != 0 && m_options.m_bCheckLastBlock) {
        // Every promised byte was delivered: the stream must end here.
        if (inflate(&m_stream, Z_SYNC_FLUSH) != Z_STREAM_END)
            ThrowError(CZipException::badZipFile, false);
        m_bDecompressionDone = true;
    }
    return produced;
}

void CDeflateCompressor::FinishDecompression(bool afterException)
{
    // Normally the inflate state and the buffer stay for the next entry.
    // After an exception zlib is not called again: its blocks are freed
    // through the allocation list.
    if (afterException || !m_options.m_bDetectLibMemoryLeaks) {
        // Without an exception this branch runs only when leak detection is off, so inflateEnd is
        // what releases zlib's state.
        if (m_inflating && !afterException)
            inflateEnd(&m_stream);
        m_inflating = false;
        m_stream = z_stream {};
        EmptyPtrList();
        m_pBuffer.Release();
    }
}

} // namespace ZipArchiveLib
