// The raw card reader on cards this formatter made, and the AVI index reader on damaged files.
#include "platform/base/trace.h"
#include "platform/system/volumes.h"
#include "tests/tools/card_image.h"
#include "tools/Fat32Format.h"
#include "tools/ImageCardMachine.h"
#include "tools/RawCardReader.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace {

using namespace rovana::test;
using namespace tools;
namespace fs = std::filesystem;

// 1 << 20 = 1048576 bytes. The MBR card's volume starts one MiB in, at sector 2048, which is the
// pbrOffset its expected layout prints.
constexpr uint64_t MiB = 1 << 20;

// Formats partition `partition` of the image as drive D, with 0 for a card without a table. An
// empty string back means success.
void format(const fs::path& image, int partition)
{
    ImageCardMachine machine(image.string(), partition);
    // The volume table and the unmount hook, which reports 0 for any name, stay installed only
    // while these scoped objects live, so the format call must come before the function returns.
    platform::VolumeTable table(machine.roots());
    platform::ScopedSystemVolumeTable scoped(table);
    FormatHooks hooks;
    hooks.unmount = [](const std::string&) { return 0; };
    ScopedFormatHooks scoped_hooks(hooks);
    ASSERT_EQ(FormatFat32Volume(nullptr, L'D', 1, nullptr), L"");
}

// Turns pairs of hex digits into bytes and stops after 16, so md5sum's line (32 digits, then the
// file name) gives just the raw digest. An odd trailing digit is ignored. For example, "0aff"
// gives bytes 0x0A and 0xFF.
std::string bytes_of_hex(const std::string& hex)
{
    std::string bytes;
    for (size_t i = 0; i + 1 < hex.size() && bytes.size() < 16; i += 2)
        bytes += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    return bytes;
}

// Plants md5sum's digest of FAT 1 in sector 13 of the volume.
void plant_digest(const TempDir& dir, const fs::path& image, uint64_t volume_offset)
{
    std::string boot = read_bytes(image, volume_offset, 512);
    // The 16-bit reserved sector count at byte 14 puts FAT 1 that many sectors into the volume.
    // Here that is 32 sectors for both cards, so byte 16384 of the whole card and byte 1048576 +
    // 16384 on the MBR card.
    uint64_t fat_at = volume_offset + le16(boot, 14) * 512ull;
    fs::path fat = dir / "fat1.bin";
    // Hashes exactly the FAT's sectors: the 32-bit size at byte 36 times 512. On the whole card
    // that is 630 sectors, or 322560 bytes.
    write_file(fat, read_bytes(image, fat_at, le32(boot, 36) * 512ull));
    std::string sum;
    ASSERT_EQ(platform::run_program({ "md5sum", fat.string() }, &sum), 0);
    write_bytes(image, volume_offset + 13 * 512, bytes_of_hex(sum));
}

// For each card, checks that a correct digest passes, a one-byte FAT change fails, and restoring
// the byte passes again. It then checks that a zeroed byte 13 of the volume fails.
TEST(RawCardReader, ChecksTheFatDigest)
{
    if (!have_program("md5sum") || !have_program("sfdisk"))
        GTEST_SKIP() << "md5sum or sfdisk missing";
    // The expected layouts chain up. On the whole card FAT 2 starts at 32 + 630 = 662 and the root
    // at 662 + 630 = 1292. On the MBR card they are 2048 + 32 = 2080, 2080 + 615 = 2695 and 2695 +
    // 615 = 3310, and it reports 39 MB because the partition starts 1 MiB in.
    struct {
        const char* name;
        CardTable table;
        uint64_t offset;
        const char* layout;
    } cards[] = {
        { "whole", CardTable::none, 0,
            "pbrOffset : 0 \nclusterSize : 1 \nfat1Offset : 32 \nfat2Offset : 662 \nfatSiz : 630 \n"
            "rootdirOffset = 1292 \ndiskSize = 40 MBytes \n" },
        { "mbr", CardTable::mbr, MiB,
            "pbrOffset : 2048 \nclusterSize : 1 \nfat1Offset : 2080 \nfat2Offset : 2695 \nfatSiz : 615 \n"
            "rootdirOffset = 3310 \ndiskSize = 39 MBytes \n" },
    };
    for (const auto& card : cards) {
        SCOPED_TRACE(card.name);
        TempDir dir;
        fs::path image = make_card_image(dir, "card.img", 40 * MiB, card.table);
        format(image, card.table == CardTable::none ? 0 : 1);
        plant_digest(dir, image, card.offset);
        {
            platform::TraceCapture trace;
            EXPECT_TRUE(VerifyCardFatDigest(image.string()));
            std::string dashes(45, '-');
            // The layout must follow a line of 45 dashes in the trace, with its mixed ':' and '='
            // separators and trailing spaces exactly as written here.
            EXPECT_TRUE(trace.contains(dashes + "\n" + card.layout)) << trace.text();
        }
        // One byte of FAT 1 changed.
        uint64_t fat_byte = card.offset + 32 * 512 + 100;
        write_bytes(image, fat_byte, "\x01");
        EXPECT_FALSE(VerifyCardFatDigest(image.string()));
        // Writing 0 back restores the digest only because this FAT byte was 0 after formatting,
        // which the next check relies on.
        write_bytes(image, fat_byte, std::string(1, '\0'));
        EXPECT_TRUE(VerifyCardFatDigest(image.string()));
        // No sectors per cluster: never compared.
        write_bytes(image, card.offset + 13, std::string(1, '\0'));
        EXPECT_FALSE(VerifyCardFatDigest(image.string()));
    }
    // A path that cannot be opened reads as a failed check.
    EXPECT_FALSE(VerifyCardFatDigest("/nonexistent/card"));
}

// Each case damages a copy of a formatted card without a table. It then expects the digest check
// to fail, the layout reader to fall back to no partition, and sector reads at or beyond the end
// to give EINVAL.
TEST(RawCardReader, NeverReadsPastTheDevice)
{
    TempDir dir;
    fs::path image = make_card_image(dir, "card.img", 40 * MiB);
    format(image, 0);
    // In "huge FAT", 0xFFFFFFF0 sectors is about 2 TiB of FAT on a 40 MiB image. "FAT past the
    // end" keeps 100 sectors while FAT 1 spans sectors 32 to 661. "partition past the end" starts
    // a partition at sector 0xFFFFFF00.
    struct {
        const char* name;
        uint32_t fat_size; // BPB_FATSz32
        uint64_t cut_to;   // the image cut short
        uint8_t type;      // partition type at 450
        uint32_t lba;      // LBA_Begin
    } cases[] = {
        { "huge FAT", 0xFFFFFFF0u, 0, 0, 0 },
        { "FAT past the end", 630, 100 * 512, 0, 0 },
        { "partition past the end", 630, 0, 0x0C, 0xFFFFFF00u },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::path copy = dir / "copy.img";
        fs::copy_file(image, copy, fs::copy_options::overwrite_existing);
        std::string field(4, '\0');
        for (int i = 0; i < 4; ++i)
            field[static_cast<size_t>(i)] = static_cast<char>(c.fat_size >> (8 * i));
        // The FAT size goes little-endian into byte 36 of sector 0, which on a card without a
        // table is the volume's boot sector.
        write_bytes(copy, 36, field);
        if (c.type) {
            std::string entry(16, '\0');
            entry[4] = static_cast<char>(c.type);
            for (int i = 0; i < 4; ++i)
                entry[static_cast<size_t>(8 + i)] = static_cast<char>(c.lba >> (8 * i));
            // Byte 446 is the first 16-byte partition entry, so the type lands at 446 + 4 = 450
            // and the start sector at 454.
            write_bytes(copy, 446, entry);
        }
        // A cut_to of 0 keeps the full 40 MiB.
        if (c.cut_to)
            fs::resize_file(copy, c.cut_to);
        EXPECT_FALSE(VerifyCardFatDigest(copy.string()));
        CardDevice device;
        ASSERT_TRUE(OpenCardDevice(copy.string(), &device));
        PartitionEntry entry;
        Fat32BootSector boot;
        CardLayout layout;
        ReadCardLayout(device, &entry, &boot, &layout, 0);
        EXPECT_EQ(layout.pbrOffset, 0u); // a partition beyond the device counts as none
        uint8_t buffer[512];
        // device.size / 512 is the first sector past the end: 81920 on a 40 MiB card.
        EXPECT_EQ(ReadSectors(device, device.size / 512, 512, buffer), EINVAL);
        // Sector 2^55 lies at byte 2^55 * 512 = 2^64, which does not fit in 64 bits. It too must
        // give EINVAL.
        EXPECT_EQ(ReadSectors(device, (uint64_t { 1 } << 55), 512, buffer), EINVAL);
        CloseCardDevice(&device);
    }
}

// After 3 bytes no 64-byte block has been hashed, so the state words are still MD5's initial
// values. The count holds 3 * 8 = 24 = 0x18 bits, and the buffer holds 61 62 63 followed by 61
// zero bytes. The dump must be the first thing in the trace.
TEST(RawCardReader, Md5ContextDump)
{
    MD5_CTX context;
    MD5Init(&context);
    MD5Update(&context, "abc", 3);
    platform::TraceCapture trace;
    DumpMd5Context(&context);
    std::string buffer = "    buffer=61 62 63 ";
    for (int i = 3; i < 64; ++i)
        buffer += "00 ";
    EXPECT_EQ(trace.text().find("MD5_CTX_target :\n    state=67452301 efcdab89 98badcfe 10325476 \n"
                                "    count=00000018 00000000 \n" + buffer + "\n"),
        0u) << trace.text();
}

// Little-endian, so 0x12345678 gives bytes 78 56 34 12.
std::string le32_bytes(uint32_t v)
{
    std::string b(4, '\0');
    for (int i = 0; i < 4; ++i)
        b[static_cast<size_t>(i)] = static_cast<char>(v >> (8 * i));
    return b;
}

// RIFF header with a 72-byte main part, a list of nList1 after it, a movi list and an index chunk.
std::string avi_bytes(uint32_t list1, uint32_t list2, const std::string& index_tag, uint32_t index_size, int entries)
{
    std::string a = "RIFF" + le32_bytes(0) + "AVI " + "LIST" + le32_bytes(list1) + "hdrl" + "avih" + le32_bytes(56);
    // The trace echoes 33333 per frame, 300 frames, 2 streams and 1920 by 1080 from these words.
    uint32_t main[10] = { 33333, 0, 0, 0x10, 300, 0, 2, 0, 1920, 1080 };
    for (uint32_t v : main)
        a += le32_bytes(v);
    // 20 + 68 = 88, so the main part is zero-padded up to the second LIST.
    a.resize(20 + 68, '\0'); // the rest of a 68-byte list 1 (hdrl and avih)
    a += "LIST" + le32_bytes(list2) + "movi";
    // "movi" plus these 4 bytes make up the 8 bytes that a list 2 size of 8 covers.
    a.resize(a.size() + 4, 'x');
    a += index_tag + le32_bytes(index_size);
    for (int i = 0; i < entries; ++i)
        a += "00dc" + le32_bytes(0x10) + le32_bytes(4 + 16u * static_cast<uint32_t>(i)) + le32_bytes(8);
    return a;
}

// The count comes from the entries the file holds: a declared size of 32 gives 2, and 0x7FFFFFF0
// with 3 entries present gives 3. No index results from list sizes that are negative as signed
// 32-bit values, a list 2 past the end, a file cut at 71 bytes inside the main header, or an empty
// file.
TEST(RawCardReader, AviIndexOfDamagedFiles)
{
    struct {
        const char* name;
        std::string bytes;
        bool found;
        uint64_t count;
    } cases[] = {
        { "two entries", avi_bytes(68, 8, "idx1", 32, 2), true, 2 },
        { "index size past the end", avi_bytes(68, 8, "idx1", 0x7FFFFFF0, 3), true, 3 },
        { "no idx1", avi_bytes(68, 8, "JUNK", 32, 2), false, 0 },
        { "negative list 1", avi_bytes(0xFFFFFFF0u, 8, "idx1", 32, 2), false, 0 },
        { "negative list 2", avi_bytes(68, 0x80000000u, "idx1", 32, 2), false, 0 },
        { "list 2 past the end", avi_bytes(68, 0x7FFFFFFF, "idx1", 32, 2), false, 0 },
        { "shorter than its header", avi_bytes(68, 8, "idx1", 32, 2).substr(0, 71), false, 0 },
        { "empty", "", false, 0 },
    };
    TempDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::path file = dir / "rec.avi";
        write_file(file, c.bytes);
        FILE* f = std::fopen(file.c_str(), "rb");
        ASSERT_TRUE(f);
        AviIndexHeader header;
        platform::TraceCapture trace;
        auto entries = ReadAviIndexFile(&header, f);
        std::fclose(f);
        EXPECT_EQ(entries != nullptr, c.found);
        if (!c.found)
            continue;
        EXPECT_EQ(header.indexCount, c.count);
        // Every found case has a second entry, at offset 4 + 16 * 1 = 20.
        EXPECT_EQ(entries[1].offset, 20u);
        EXPECT_EQ(header.width, 1920u);
        EXPECT_TRUE(trace.contains("    usPerFrame=33333 nTotalFrame=300 nStream=2 width=1920 height=1080 indexcount="
            + std::to_string(c.count) + "\n")) << trace.text();
    }
    // A separate file and a fresh trace capture show the message for a missing "idx1" on its own.
    platform::TraceCapture trace;
    TempDir other;
    write_file(other / "junk.avi", avi_bytes(68, 8, "JUNK", 32, 2));
    FILE* f = std::fopen((other / "junk.avi").c_str(), "rb");
    AviIndexHeader header;
    EXPECT_FALSE(ReadAviIndexFile(&header, f));
    std::fclose(f);
    EXPECT_TRUE(trace.contains("\"idx1\" is not found!\n"));
}

} // namespace
