// A flat walk over the boxes of an MP4/MOV file. A container is entered by
// moving to its start + 8 (its first child); every other box is passed over
// by its size. There is no recursion and every step moves at least 8 bytes
// on, so any bytes end the walk in at most file size / 8 steps, and no walk
// visits more boxes than a recording has (MaxBoxesFor): a file of a million
// tiny boxes ends at that bound as at its end.
#pragma once

#include "recordings/PositionedFile.h"

#include <cstdint>

struct Mp4Box {
    uint64_t start = 0;
    uint64_t size = 0;   // header included; the 64-bit size when large
    uint32_t type = 0;   // FourCC
    bool known = false;  // in the walk's list of types
    bool container = false; // entered rather than passed over
    bool large = false;  // size field 1 and a 64-bit size
};

class Mp4BoxWalker {
public:
    enum class Scope {
        Tree,     // enter the seven containers, know all 38 types
        TopLevel, // enter nothing, know the 37 types of the top-level look-ups
    };

    Mp4BoxWalker(PositionedFile& file, Scope scope);

    // Moves past the previous box and reads the next header. False when the
    // walk has ended: end of file, a short header, or a previous box whose
    // size (below 8, a 64-bit size below 16, an end past the file or past
    // 2^64) allows no next step.
    bool Next(Mp4Box& box);
    // Ends the walk now.
    void Stop() { m_ended = true; }
    // Ends the walk once it has visited this many boxes. A walk starts with
    // the longest recording's bound; a file that tells its length sets its own.
    void Limit(uint64_t maxBoxes) { m_maxBoxes = maxBoxes; }
    // The start of the current box; after the end, where the walk stopped
    // (past the last box passed).
    uint64_t Offset() const { return m_offset; }

    // Reads count bytes at offset from the current box's start.
    bool ReadField(const Mp4Box& box, uint64_t offset, void* out, size_t count);
    PositionedFile& File() { return m_file; }

    static bool IsKnownType(uint32_t type, Scope scope);
    static bool IsContainer(uint32_t type);

private:
    void advance();
    bool finish();

    PositionedFile& m_file;
    Scope m_scope;
    uint64_t m_offset = 0;
    Mp4Box m_previous;
    bool m_hasPrevious = false;
    bool m_ended = false;
    uint64_t m_visited = 0;
    uint64_t m_maxBoxes;
};
