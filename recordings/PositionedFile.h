// Positioned reads from an open recording file: small windows read at an
// offset, never buffered ahead (a walk over a 1 GiB "mdat" must not read it).
#pragma once

#include "platform/system/cfile.h"

#include <cstddef>
#include <cstdint>
#include <vector>

class PositionedFile {
public:
    explicit PositionedFile(CFile& file);

    uint64_t Size() const { return m_size; }
    // Reads up to count bytes at offset into out; returns how many the file
    // held there. The rest of out (count bytes long) is zero-filled.
    size_t ReadAt(uint64_t offset, void* out, size_t count);
    // True when all count bytes were there.
    bool ReadExact(uint64_t offset, void* out, size_t count) { return ReadAt(offset, out, count) == count; }
    // The bytes [offset, offset + count) clamped to the file: the vector gets
    // only what the file holds, so no allocation is larger than the file.
    std::vector<uint8_t> ReadClamped(uint64_t offset, uint64_t count);

private:
    CFile& m_file;
    uint64_t m_size;
};
