// Reading a card's raw sectors: whether its first FAT matches the MD5 digest
// the camera keeps in a reserved sector, and an AVI header and index reader.
// Nothing in the program calls them. Every read stays inside the device;
// sizes read from the card never size an allocation by themselves.
// User-interface thread (the layout is traced).
#pragma once

#include "platform/base/types.h"
#include "recordings/Md5.h"

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

namespace tools {

// An opened card: read-only descriptor, its length and the bytes per sector
// its sector numbers are counted in.
struct CardDevice {
    int fd = -1;
    uint64_t size = 0;
    DWORD bytes_per_sector = 512;
};

struct PartitionEntry {
    BYTE BootTable = 0, StartHead = 0;
    WORD StartCylSec = 0;
    BYTE Type = 0, EndHead = 0;
    WORD EndCylSec = 0;
    DWORD LBA_Begin = 0, size = 0;
};

struct Fat32BootSector {
    BYTE BS_jmpBoot[3] = {};
    char BS_OEMName[8] = {};
    WORD BPB_BytesPerSec = 0;
    BYTE BPB_SecPerClus = 0;
    WORD BPB_RsvdSecCnt = 0;
    BYTE BPB_NumFATs = 0;
    WORD BPB_RootEntCnt = 0, BPB_TotSec16 = 0;
    BYTE BPB_Media = 0;
    WORD BPB_FATSz16 = 0, BPB_SecPerTrk = 0, BPB_NumHeads = 0;
    DWORD BPB_HiddSec = 0, BPB_TotSec32 = 0, BPB_FATSz32 = 0;
    WORD BPB_ExtFlags = 0, BPB_FSVer = 0;
    DWORD BPB_RootClus = 0;
    WORD BPB_FSInfo = 0, BPB_BkBootSec = 0;
    BYTE BS_DrvNum = 0, BS_BootSig = 0;
    DWORD BS_VolID = 0;
};

struct CardLayout {
    uint64_t pbrOffset = 0;
    char oemName[9] = {};
    DWORD clusterSize = 0;
    uint64_t fat1Offset = 0, fat2Offset = 0;
    DWORD fatSiz = 0;
    uint64_t rootdirOffset = 0;
    DWORD diskSize = 0; // megabytes
    uint64_t digestSector = 0;
};

// Opens the card read-only; false when it cannot be opened. Block devices
// give their sector size, files 512.
bool OpenCardDevice(const std::string& path, CardDevice* device);
void CloseCardDevice(CardDevice* device);

// TRUE when the card's FAT 1 matches its stored digest.
BOOL VerifyCardFatDigest(const std::string& device_path);
// Reads `bytes` at first_sector × bytes per sector: TRUE when all were read,
// FALSE on a short or failed read, EINVAL (nothing read) when they would
// reach past the end of the device.
int ReadSectors(const CardDevice& device, uint64_t first_sector, size_t bytes, void* buffer);
void ReadCardLayout(const CardDevice& device, PartitionEntry* entry, Fat32BootSector* boot, CardLayout* layout,
    int adjust);
BOOL CompareFatDigest(const CardDevice& device, const CardLayout& layout);
void DumpMd5Context(const MD5_CTX* context);

// The first 72 bytes of an AVI file.
struct AviIndexHeader {
    char szRIFF[4] = {};
    DWORD nRiff = 0;
    char szAVI[4] = {};
    char szLIST1[4] = {};
    DWORD nList1 = 0;
    char szHdrl[4] = {};
    char szAvih[4] = {};
    DWORD nAvih = 0;
    DWORD usPerFrame = 0, maxBytesPerSec = 0, padding = 0, flags = 0, nTotalFrame = 0, initialFrames = 0,
          nStream = 0, suggestedBufferSize = 0, width = 0, height = 0;
    // Filled by ReadAviIndexFile after the header.
    char szLIST2[4] = {};
    DWORD nList2 = 0;
    uint64_t offMovie = 0;
    uint64_t indexCount = 0;
};
struct AviIndexEntry {
    char ckid[4];
    DWORD flags, offset, size;
};
// The idx1 entries of an open AVI file, or null ("idx1" missing, sizes that
// are negative, wrap or reach past the file).
std::unique_ptr<AviIndexEntry[]> ReadAviIndexFile(AviIndexHeader* header, FILE* file);

} // namespace tools
