/*
 * Reads a card image or block device sector by sector to rebuild its FAT32 layout and check the
 * first FAT against a stored MD5 digest, and separately parses an AVI file's header and idx1
 * index. OpenCardDevice fills a CardDevice that ReadSectors, ReadCardLayout and CompareFatDigest
 * read through, and CloseCardDevice releases it; VerifyCardFatDigest runs that whole sequence.
 * ReadCardLayout must run before CompareFatDigest, because it produces the FAT offsets and digest
 * sector the comparison reads. Every structure is decoded field by field from little-endian bytes,
 * never by casting a buffer.
 */
#include "tools/RawCardReader.h"

#include "recordings/FourCC.h"

#include "platform/base/byte_reader.h"
#include "platform/base/trace.h"
#include "platform/system/user_interaction.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tools {

namespace {

constexpr size_t raw_sector_bytes = 512; // every raw read is one 512-byte record
// Sector count added to the partition start to find the sector holding the stored digest.
constexpr uint64_t digest_sector_offset = 13;
// The first 16-byte entry of the MBR partition table begins here; only that entry is read.
constexpr size_t partition_table_offset = 446;
// Bytes ReadAviIndexFile reads at offset 0: the RIFF, hdrl and avih headers up to the frame
// height.
constexpr size_t avi_header_bytes = 72;
constexpr size_t avi_index_entry_bytes = 16;

void trace_dashes() { platform::trace("---------------------------------------------\n"); }

// Copies the FAT32 BPB fields from their fixed offsets in a raw boot sector, decoding multi-byte
// values as little-endian; `s` must hold at least 71 bytes.
void decode_boot_sector(const uint8_t* s, Fat32BootSector* b)
{
    std::memcpy(b->BS_jmpBoot, s, 3);
    std::memcpy(b->BS_OEMName, s + 3, 8);
    b->BPB_BytesPerSec = platform::load16le(s + 11);
    b->BPB_SecPerClus = s[13];
    b->BPB_RsvdSecCnt = platform::load16le(s + 14);
    b->BPB_NumFATs = s[16];
    b->BPB_RootEntCnt = platform::load16le(s + 17);
    b->BPB_TotSec16 = platform::load16le(s + 19);
    b->BPB_Media = s[21];
    b->BPB_FATSz16 = platform::load16le(s + 22);
    b->BPB_SecPerTrk = platform::load16le(s + 24);
    b->BPB_NumHeads = platform::load16le(s + 26);
    b->BPB_HiddSec = platform::load32le(s + 28);
    b->BPB_TotSec32 = platform::load32le(s + 32);
    b->BPB_FATSz32 = platform::load32le(s + 36);
    b->BPB_ExtFlags = platform::load16le(s + 40);
    b->BPB_FSVer = platform::load16le(s + 42);
    b->BPB_RootClus = platform::load32le(s + 44);
    b->BPB_FSInfo = platform::load16le(s + 48);
    b->BPB_BkBootSec = platform::load16le(s + 50);
    b->BS_DrvNum = s[64];
    b->BS_BootSig = s[66];
    b->BS_VolID = platform::load32le(s + 67);
}

void trace_partition_entry(const PartitionEntry& e)
{
    platform::tracef("BootTable=0x%02x StartHead=%u StartCylSec=0x%04x Type=0x%02x EndHead=%u EndCylSec=0x%04x "
                     "LBA_Begin=%u size=%u\n",
        e.BootTable, e.StartHead, e.StartCylSec, e.Type, e.EndHead, e.EndCylSec, e.LBA_Begin, e.size);
}

void trace_boot_sector(const Fat32BootSector& b)
{
    platform::tracef("BS_jmpBoot=%02x %02x %02x BS_OEMName=%.8s BPB_BytesPerSec=%u BPB_SecPerClus=%u "
                     "BPB_RsvdSecCnt=%u BPB_NumFATs=%u BPB_RootEntCnt=%u BPB_TotSec16=%u BPB_Media=0x%02x\n",
        b.BS_jmpBoot[0], b.BS_jmpBoot[1], b.BS_jmpBoot[2], b.BS_OEMName, b.BPB_BytesPerSec, b.BPB_SecPerClus,
        b.BPB_RsvdSecCnt, b.BPB_NumFATs, b.BPB_RootEntCnt, b.BPB_TotSec16, b.BPB_Media);
    platform::tracef("BPB_FATSz16=%u BPB_SecPerTrk=%u BPB_NumHeads=%u BPB_HiddSec=%u BPB_TotSec32=%u "
                     "BPB_FATSz32=%u BPB_ExtFlags=%u BPB_FSVer=%u BPB_RootClus=%u BPB_FSInfo=%u BPB_BkBootSec=%u "
                     "BS_DrvNum=0x%02x BS_BootSig=0x%02x BS_VolID=0x%08x\n",
        b.BPB_FATSz16, b.BPB_SecPerTrk, b.BPB_NumHeads, b.BPB_HiddSec, b.BPB_TotSec32, b.BPB_FATSz32, b.BPB_ExtFlags,
        b.BPB_FSVer, b.BPB_RootClus, b.BPB_FSInfo, b.BPB_BkBootSec, b.BS_DrvNum, b.BS_BootSig, b.BS_VolID);
}

// Seeks to `offset` and succeeds only when exactly `size` bytes were read, so a short read at end
// of file counts as failure.
bool read_at(FILE* file, uint64_t offset, void* buffer, size_t size)
{
    return fseeko(file, static_cast<off_t>(offset), SEEK_SET) == 0 && std::fread(buffer, 1, size, file) == size;
}

} // namespace

// On success the caller owns device->fd until CloseCardDevice; on failure `device` is left
// untouched and no descriptor stays open.
bool OpenCardDevice(const std::string& path, CardDevice* device)
{
    // Read-only: the check never writes.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat st {};
    if (fd < 0 || ::fstat(fd, &st) != 0) {
        if (fd >= 0)
            ::close(fd);
        return false;
    }
    device->fd = fd;
    device->bytes_per_sector = 512;
    // Correct for regular files; for a block device fstat reports no length, so the ioctls below
    // replace it.
    device->size = static_cast<uint64_t>(st.st_size);
    if (S_ISBLK(st.st_mode)) {
        int sector = 0;
        uint64_t size = 0;
        if (::ioctl(fd, BLKSSZGET, &sector) == 0 && sector > 0)
            device->bytes_per_sector = static_cast<DWORD>(sector);
        if (::ioctl(fd, BLKGETSIZE64, &size) == 0)
            device->size = size;
    }
    return true;
}

// Resetting fd to -1 makes a second call a no-op.
void CloseCardDevice(CardDevice* device)
{
    if (device->fd >= 0)
        ::close(device->fd);
    device->fd = -1;
}

int ReadSectors(const CardDevice& device, uint64_t first_sector, size_t bytes, void* buffer)
{
    uint64_t sectors_on_device = device.size / device.bytes_per_sector;
    // The first test keeps first_sector × bytes_per_sector within size, so the subtraction cannot
    // wrap. Example: size 1024 and 512-byte sectors give 2 sectors; first_sector 2 leaves 0 bytes,
    // so any nonzero `bytes` is rejected.
    if (first_sector > sectors_on_device || bytes > device.size - first_sector * device.bytes_per_sector) {
        errno = EINVAL;
        // EINVAL is neither TRUE nor FALSE, so callers that test `!= TRUE` treat it as a failure
        // too.
        return EINVAL;
    }
    size_t done = 0;
    uint64_t offset = first_sector * device.bytes_per_sector;
    while (done < bytes) {
        // pread may return fewer bytes than asked, so the loop continues from the new offset until
        // everything is read.
        ssize_t n = ::pread(device.fd, static_cast<uint8_t*>(buffer) + done, bytes - done, static_cast<off_t>(offset + done));
        if (n < 0 && errno == EINTR)
            continue;
        // A zero return means end of file; with an error other than EINTR it makes the whole read
        // fail.
        if (n <= 0)
            return FALSE;
        done += static_cast<size_t>(n);
    }
    return TRUE;
}

// Fills all three outputs even when reads fail: zeroed buffers then decode to zero fields, which
// VerifyCardFatDigest detects through clusterSize 0.
void ReadCardLayout(const CardDevice& device, PartitionEntry* entry, Fat32BootSector* boot, CardLayout* layout,
    int adjust)
{
    uint8_t sector[raw_sector_bytes] = {};
    ReadSectors(device, 0, sizeof sector, sector);
    const uint8_t* e = sector + partition_table_offset;
    *entry = PartitionEntry {};
    entry->BootTable = e[0];
    entry->StartHead = e[1];
    entry->StartCylSec = platform::load16le(e + 2);
    entry->Type = e[4];
    entry->EndHead = e[5];
    entry->EndCylSec = platform::load16le(e + 6);
    entry->LBA_Begin = platform::load32le(e + 8);
    entry->size = platform::load32le(e + 12);
    trace_partition_entry(*entry);
    // 0x0B and 0x0C are the MBR type codes for FAT32 partitions.
    bool fat32 = entry->Type == 0x0B || entry->Type == 0x0C;
    // A partition starting beyond the device is no partition: sector 0 is the boot sector.
    uint8_t boot_sector[raw_sector_bytes] = {};
    // When the partition is not FAT32 or its start cannot be read (including the EINVAL case),
    // sector 0 is decoded as the boot sector and all offsets become relative to the device start.
    if (!fat32 || ReadSectors(device, entry->LBA_Begin, sizeof boot_sector, boot_sector) != TRUE) {
        std::memcpy(boot_sector, sector, sizeof sector);
        entry->LBA_Begin = 0;
    }
    *boot = Fat32BootSector {};
    decode_boot_sector(boot_sector, boot);
    trace_boot_sector(*boot);
    // With adjust 1 the reserved count is raised to at least SecPerClus × 28 + 13; for example 64
    // sectors per cluster gives 64 × 28 + 13 = 1805.
    if (adjust == 1 && boot->BPB_RsvdSecCnt < boot->BPB_SecPerClus * 28 + 13)
        boot->BPB_RsvdSecCnt = static_cast<WORD>(boot->BPB_SecPerClus * 28 + 13);

    *layout = CardLayout {};
    layout->pbrOffset = entry->LBA_Begin;
    std::memcpy(layout->oemName, boot->BS_OEMName, 8);
    layout->clusterSize = boot->BPB_SecPerClus;
    // Offsets are absolute sector numbers. Example: pbrOffset 8192, 32 reserved, FATSz32 3776 and
    // 2 FATs give fat1 8224, fat2 12000 and rootdirOffset 15776, the first sector after every FAT.
    layout->fat1Offset = boot->BPB_RsvdSecCnt + layout->pbrOffset;
    layout->fat2Offset = layout->fat1Offset + boot->BPB_FATSz32;
    layout->fatSiz = boot->BPB_FATSz32;
    layout->rootdirOffset = layout->fat1Offset + uint64_t { boot->BPB_NumFATs } * boot->BPB_FATSz32;
    // Dividing by 2048 turns 512-byte sectors into megabytes: 7,744,512 sectors give 3781.
    layout->diskSize = boot->BPB_TotSec32 / 2048;
    layout->digestSector = layout->pbrOffset + digest_sector_offset;
    trace_dashes();
    platform::tracef("pbrOffset : %d \n", static_cast<int>(layout->pbrOffset));
    platform::tracef("clusterSize : %d \n", static_cast<int>(layout->clusterSize));
    platform::tracef("fat1Offset : %d \n", static_cast<int>(layout->fat1Offset));
    platform::tracef("fat2Offset : %d \n", static_cast<int>(layout->fat2Offset));
    platform::tracef("fatSiz : %d \n", static_cast<int>(layout->fatSiz));
    platform::tracef("rootdirOffset = %d \n", static_cast<int>(layout->rootdirOffset));
    platform::tracef("diskSize = %d MBytes \n", static_cast<int>(layout->diskSize));
    trace_dashes();
}

BOOL CompareFatDigest(const CardDevice& device, const CardLayout& layout)
{
    // The whole FAT and the digest sector must lie on the device before anything is read.
    uint64_t sectors = device.size / device.bytes_per_sector;
    // The tests are ordered so that `sectors - fat1Offset` is only computed once fat1Offset ≤
    // sectors, so it cannot wrap.
    if (layout.fat1Offset > sectors || layout.fatSiz > sectors - layout.fat1Offset || layout.digestSector >= sectors)
        return FALSE;
    MD5_CTX context;
    MD5Init(&context);
    uint8_t sector[raw_sector_bytes];
    // Each of the fatSiz sectors contributes raw_sector_bytes to the hash, in order from
    // fat1Offset.
    for (uint64_t i = 0; i < layout.fatSiz; ++i) {
        if (ReadSectors(device, layout.fat1Offset + i, sizeof sector, sector) != TRUE)
            return FALSE;
        MD5Update(&context, sector, sizeof sector);
    }
    uint8_t digest[16];
    MD5Final(digest, &context);
    for (uint8_t byte : digest)
        std::printf("0x%02x, ", byte);
    std::printf("\n");
    if (ReadSectors(device, layout.digestSector, sizeof sector, sector) != TRUE)
        return FALSE;
    // Only the first 16 bytes of the digest sector are compared; the rest of that sector is
    // ignored.
    return std::memcmp(sector, digest, sizeof digest) == 0 ? TRUE : FALSE;
}

BOOL VerifyCardFatDigest(const std::string& device_path)
{
    CardDevice device;
    if (!OpenCardDevice(device_path, &device)) {
        MessageBox(nullptr, L"Can't CreateFileW() for drive.", L"", MB_OK);
        return FALSE;
    }
    PartitionEntry entry;
    Fat32BootSector boot;
    CardLayout layout;
    ReadCardLayout(device, &entry, &boot, &layout, 0);
    // clusterSize 0 means no usable boot sector was decoded, and the short circuit then skips
    // reading the FAT.
    BOOL result = layout.clusterSize != 0 && CompareFatDigest(device, layout) ? TRUE : FALSE;
    CloseCardDevice(&device);
    return result;
}

// Builds the whole dump as one string so that it is traced in a single call; `item` has room for
// eight hex digits, a space and the terminator.
void DumpMd5Context(const MD5_CTX* context)
{
    std::string text = "MD5_CTX_target :\n    state=";
    char item[16];
    for (uint32_t word : context->state) {
        std::snprintf(item, sizeof item, "%08lx ", static_cast<unsigned long>(word));
        text += item;
    }
    text += "\n    count=";
    for (uint32_t word : context->count) {
        std::snprintf(item, sizeof item, "%08lx ", static_cast<unsigned long>(word));
        text += item;
    }
    text += "\n    buffer=";
    for (uint8_t byte : context->buffer) {
        std::snprintf(item, sizeof item, "%02x ", byte);
        text += item;
    }
    text += "\n";
    platform::trace(text);
}

std::unique_ptr<AviIndexEntry[]> ReadAviIndexFile(AviIndexHeader* header, FILE* file)
{
    if (!header || !file)
        return nullptr;
    uint8_t h[avi_header_bytes];
    if (!read_at(file, 0, h, sizeof h))
        return nullptr;
    // The file length bounds every later offset, so lists or an index that run past the end are
    // caught before reading.
    if (fseeko(file, 0, SEEK_END) != 0)
        return nullptr;
    uint64_t file_size = static_cast<uint64_t>(ftello(file));
    AviIndexHeader& a = *header;
    a = AviIndexHeader {};
    std::memcpy(a.szRIFF, h, 4);
    a.nRiff = platform::load32le(h + 4);
    std::memcpy(a.szAVI, h + 8, 4);
    std::memcpy(a.szLIST1, h + 12, 4);
    a.nList1 = platform::load32le(h + 16);
    std::memcpy(a.szHdrl, h + 20, 4);
    std::memcpy(a.szAvih, h + 24, 4);
    a.nAvih = platform::load32le(h + 28);
    DWORD* fields[] = { &a.usPerFrame, &a.maxBytesPerSec, &a.padding, &a.flags, &a.nTotalFrame, &a.initialFrames,
        &a.nStream, &a.suggestedBufferSize, &a.width, &a.height };
    // The ten avih words follow one another from byte 32, in the order of `fields`, so entry i
    // sits at 32 + 4 × i.
    for (size_t i = 0; i < std::size(fields); ++i)
        *fields[i] = platform::load32le(h + 32 + 4 * i);
    platform::tracef("usPerFrame=%d nTotalFrame=%d nStream=%d width=%d height=%d\n", static_cast<int>(a.usPerFrame),
        static_cast<int>(a.nTotalFrame), static_cast<int>(a.nStream), static_cast<int>(a.width), static_cast<int>(a.height));
    // List sizes are signed on disk: negative ones, or lists past the file, end the read.
    if (static_cast<int32_t>(a.nList1) < 0)
        return nullptr;
    // The first list's size counts from byte 20, just after its size word, so the next chunk
    // header starts at 20 + nList1.
    uint64_t list2_at = 20 + uint64_t { a.nList1 };
    uint8_t chunk[8];
    if (list2_at + 8 > file_size || !read_at(file, list2_at, chunk, 8))
        return nullptr;
    std::memcpy(a.szLIST2, chunk, 4);
    a.nList2 = platform::load32le(chunk + 4);
    a.offMovie = list2_at + 8;
    if (static_cast<int32_t>(a.nList2) < 0)
        return nullptr;
    // nList2 counts from offMovie, the byte after its size word, so the idx1 chunk header lies at
    // offMovie + nList2.
    uint64_t index_at = a.offMovie + a.nList2;
    if (index_at + 8 > file_size || !read_at(file, index_at, chunk, 8))
        return nullptr;
    if (!IsFourCC(chunk, "idx1")) {
        platform::trace("\"idx1\" is not found!\n");
        return nullptr;
    }
    DWORD size = platform::load32le(chunk + 4);
    // No more entries than the bytes left in the file hold.
    uint64_t left = file_size - (index_at + 8);
    // Example: a declared size of 0x3000 with 0x2008 bytes left gives 0x2008 / 16 = 512 entries; a
    // trailing partial entry is dropped.
    uint64_t count = std::min<uint64_t>(size, left) / avi_index_entry_bytes;
    // At least one element is allocated, so a count of 0 still returns a non-null array with
    // indexCount 0.
    std::unique_ptr<AviIndexEntry[]> entries(new (std::nothrow) AviIndexEntry[count ? count : 1]);
    if (!entries)
        return nullptr;
    // No seek is needed: the read of the idx1 chunk header left the file positioned at the first
    // entry.
    for (uint64_t i = 0; i < count; ++i) {
        uint8_t raw[avi_index_entry_bytes];
        if (std::fread(raw, 1, sizeof raw, file) != sizeof raw)
            return nullptr;
        std::memcpy(entries[i].ckid, raw, 4);
        entries[i].flags = platform::load32le(raw + 4);
        entries[i].offset = platform::load32le(raw + 8);
        entries[i].size = platform::load32le(raw + 12);
    }
    // indexCount is set only after every entry has been read, so a failed read leaves it at 0.
    a.indexCount = count;
    platform::tracef("ReadAviHeaderAndIndex : szRIFF=%4.4s nRiff=0x%x szAVI=%4.4s szLIST1=%4.4s nList1=0x%x\n", a.szRIFF,
        a.nRiff, a.szAVI, a.szLIST1, a.nList1);
    // size / 16 is the entry count the file declares, which can exceed the count actually read.
    platform::tracef("    szLIST2=%4.4s nList2=0x%x idx1=%4.4s size16=0x%x offList=0x%x offMovie=0x%x\n", a.szLIST2,
        a.nList2, "idx1", size / 16, static_cast<unsigned>(list2_at), static_cast<unsigned>(a.offMovie));
    platform::tracef("    usPerFrame=%d nTotalFrame=%d nStream=%d width=%d height=%d indexcount=%d\n",
        static_cast<int>(a.usPerFrame), static_cast<int>(a.nTotalFrame), static_cast<int>(a.nStream),
        static_cast<int>(a.width), static_cast<int>(a.height), static_cast<int>(count));
    return entries;
}

} // namespace tools
