/*
 * Supplies allocation callbacks whose opaque argument, when set, is an unordered_set recording
 * each live block. EmptyPtrList can then free whatever the library still holds when its stream is
 * abandoned.
 */
#include "zip/BaseLibCompressor.h"

#include <cstdlib>
#include <limits>
#include <new>

namespace ZipArchiveLib {

void CBaseLibCompressor::InitDecompression(CZipFileHeader* header, CZipCryptograph* cryptograph)
{
    CZipCompressor::InitDecompression(header, cryptograph);
    m_bDecompressionDone = false;
}

void* CBaseLibCompressor::MyAlloc(void* opaque, unsigned items, unsigned size)
{
    // A product that would wrap size_t is refused with null, just like a failed malloc.
    if (size != 0 && items > std::numeric_limits<size_t>::max() / size)
        return nullptr;
    void* block = std::malloc(static_cast<size_t>(items) * size);
    if (block && opaque) {
        try {
            static_cast<std::unordered_set<void*>*>(opaque)->insert(block);
        } catch (const std::bad_alloc&) {
            std::free(block);
            return nullptr;
        }
    }
    return block;
}

void CBaseLibCompressor::MyFree(void* opaque, void* address)
{
    // The address is erased before it is freed, so EmptyPtrList never frees it a second time.
    if (opaque)
        static_cast<std::unordered_set<void*>*>(opaque)->erase(address);
    std::free(address);
}

void CBaseLibCompressor::EmptyPtrList()
{
    for (void* block : m_list)
        std::free(block);
    m_list.clear();
}

} // namespace ZipArchiveLib
