// The AVI header and "idx1" index of a family-B recording.
//
// One header record and one index slot exist per process; they hold the
// values of the file parsed last. User-interface thread only.
#pragma once

#include "platform/system/cfile.h"

#include <cstdint>
#include <optional>
#include <vector>

// One "idx1" entry as stored: the chunk's header lies at offMovie + offset.
struct AviIndexEntry {
    char ckid[4] = {};
    uint32_t flags = 0;
    int32_t offset = 0;
    uint32_t size = 0;
};
static_assert(sizeof(AviIndexEntry) == 16, "AviIndexEntry mirrors a 16-byte idx1 entry");

struct AviHeaderInfo {
    // The first 72 bytes of the file.
    char szRIFF[4] = {};
    uint32_t nRiff = 0;
    char szAVI[4] = {};
    char szLIST1[4] = {};
    int32_t nList1 = 0;     // size of the header list
    int32_t usPerFrame = 0; // microseconds per frame
    int32_t nTotalFrame = 0;
    int32_t nStream = 0;
    int32_t width = 0;
    int32_t height = 0;
    // The chunk after the header list ("movi") and the one after that.
    char szLIST2[4] = {};
    int32_t nList2 = 0;
    char idx1[4] = {};
    int32_t size16 = 0;
    int64_t offList = 0;  // start of the chunk after the header list, then after "movi"
    int64_t offMovie = 0; // file offset of the "movi" type word; idx1 offsets count from here
};

// The most entries an index may have; more means a damaged file.
inline constexpr int32_t kMaxAviIndexEntries = 200000;

using AviIndex = std::vector<AviIndexEntry>;

// Fills the header and reads the index. nullopt when the file has no usable
// index; otherwise the entries the file actually holds (possibly none).
// Files of 2 GiB or more have none: idx1 offsets are signed 32-bit.
std::optional<AviIndex> ReadAviHeaderAndIndex(AviHeaderInfo& header, CFile& file);

// The process-wide header record and index slot of the last AVI parse.
AviHeaderInfo& AviHeaderRecord();
std::optional<AviIndex>& AviIndexSlot();
// Empties the slot; the application calls it at exit.
void FreeAviIndex();
