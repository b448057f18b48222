/*
 * Supplies the base file interface's default open, which always fails, and seeking by an unsigned
 * offset.
 */
#include "zip/ZipAbstractFile.h"

#include <limits>

bool CZipAbstractFile::Open(const CZipString&, uint32_t, bool) { return false; }

uint64_t CZipAbstractFile::SeekUnsigned(uint64_t offset, bool forward)
{
    // An offset above the signed range is measured from the other end instead: length minus
    // offset, direction flipped.
    if (offset > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) {
        offset = GetLength() - offset;
        forward = !forward;
    }
    if (forward)
        return Seek(static_cast<int64_t>(offset), begin);
    return Seek(-static_cast<int64_t>(offset), end);
}
