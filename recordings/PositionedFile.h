// Positioned reads from an open recording file. Small reads (box and chunk
// headers, the few fields a walk looks at) come from a window of one page
// read where the first of them falls, so that a walk over many small boxes
// costs a read a page and not one a box; a jump past a large box reads the
// page at its end only (a walk over a 1 GiB "mdat" must not read it). Larger
// reads go to the file directly.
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
    // Reads from the file itself; see ReadAt.
    size_t readFile(uint64_t offset, void* out, size_t count);

    // A page: below it a read costs the same system call as the page.
    static constexpr size_t kWindowBytes = 4096;

    CFile& m_file;
    uint64_t m_size;
    uint8_t m_window[kWindowBytes];
    uint64_t m_windowStart = 0;
    size_t m_windowBytes = 0; // held in m_window; 0 until the first small read
};
