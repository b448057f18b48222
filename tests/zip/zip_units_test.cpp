// Tables for the small pieces: memory files, error texts, DOS times, paths,
// code pages, name comparison, attributes, extraction paths and cancels.
#include "tests/zip/zip_fixtures.h"

#include "platform/base/text.h"
#include "platform/base/trace.h"
#include "zip/DeflateCompressor.h"
#include "zip/ZipCodePages.h"
#include "zip/ZipCrc32Cryptograph.h"
#include "zip/ZipDosTime.h"
#include "zip/ZipMemFile.h"
#include "zip/ZipPathComponent.h"
#include "zip/ZipPlatform.h"
#include "zip/ZipStringCompare.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using namespace ziptest;
using rovana::test::TempDir;

TEST(ZipMemFile, GrowsInStepsAndHandsItsBufferOver)
{
    CZipMemFile file(1024);
    EXPECT_TRUE(file.IsClosed());
    EXPECT_EQ(0u, file.GetLength());
    // The buffer grows in steps of 1024 bytes: 3000 needs three steps, giving 3072.
    file.SetLength(3000);
    EXPECT_EQ(3072u, file.GetBufferSize());
    EXPECT_EQ(3000u, file.GetLength());
    EXPECT_EQ(0u, file.GetPosition());
    std::string data = sample_bytes(3000, 1);
    file.Write(data.data(), 3000);
    EXPECT_EQ(3072u, file.GetBufferSize());
    // Shrinking to 100 pulls the position, which was 3000 after the write, back to the new end.
    file.SetLength(100);
    EXPECT_EQ(100u, file.GetPosition());
    EXPECT_EQ(CZipException::memError, error_of([&] { file.Seek(-1, CZipAbstractFile::begin); }));
    file.Seek(5000, CZipAbstractFile::begin);
    EXPECT_EQ(3072u, file.GetBufferSize()) << "a seek past the end reserves nothing";
    EXPECT_EQ(100u, file.GetLength());
    char buffer[200];
    file.Seek(50, CZipAbstractFile::begin);
    // From position 50 only 50 bytes remain before the length of 100. The next read, at the end,
    // returns 0.
    EXPECT_EQ(50u, file.Read(buffer, sizeof buffer));
    EXPECT_EQ(0u, file.Read(buffer, sizeof buffer));
    EXPECT_EQ(100u, file.SeekUnsigned(100, true));
    EXPECT_EQ(0u, file.SeekUnsigned(100, false));
    // Detach hands the buffer over and leaves the file closed and empty. Writing then throws
    // memError until Reset.
    char* detached = file.Detach();
    EXPECT_TRUE(file.IsClosed());
    EXPECT_EQ(0u, file.GetLength());
    EXPECT_EQ(0, std::memcmp(detached, data.data(), 100));
    std::free(detached);
    EXPECT_EQ(CZipException::memError, error_of([&] { file.Write("x", 1); }));
    file.Reset(1024);
    file.Write("x", 1);
    EXPECT_EQ(1u, file.GetLength());

    // A growth step of 0 gives a file that can never grow, so even a single byte fails to write.
    CZipMemFile fixed(0);
    EXPECT_EQ(CZipException::memError, error_of([&] { fixed.Write("x", 1); }));
}

// A reader that seeks to a forged offset must not make the file reserve
// gigabytes: only the position moves, and a write there grows the file.
TEST(ZipMemFile, ASeekPastTheEndMovesOnlyThePosition)
{
    CZipMemFile file(1024);
    file.Write("0123456789", 10);
    EXPECT_EQ(0xF0000000u, file.Seek(0xF0000000, CZipAbstractFile::begin));
    EXPECT_EQ(1024u, file.GetBufferSize());
    EXPECT_EQ(10u, file.GetLength());
    char byte = 0;
    EXPECT_EQ(0u, file.Read(&byte, 1));
    uint32_t room = 1;
    // Past the end, no in-place space is offered (null, with room 0), and Commit then throws
    // internalError.
    EXPECT_EQ(nullptr, file.GetWritableSpace(room));
    EXPECT_EQ(0u, room);
    EXPECT_EQ(CZipException::internalError, error_of([&] { file.Commit(1); }));

    // Writing at 2000 fills bytes 10 to 1999 with zeros. The length becomes 2001 and the buffer
    // rounds up to 2048.
    file.Seek(2000, CZipAbstractFile::begin);
    file.Write("x", 1);
    EXPECT_EQ(2001u, file.GetLength());
    EXPECT_EQ(2048u, file.GetBufferSize());
    EXPECT_EQ(std::string("0123456789") + std::string(1990, '\0') + "x", std::string(file.GetBuffer(), 2001));
    // The same through the in-place writing that extraction uses.
    file.Seek(2040, CZipAbstractFile::begin);
    char* space = file.GetWritableSpace(room);
    ASSERT_NE(nullptr, space);
    // At position 2040 in a 2048-byte buffer, 8 bytes of room remain.
    EXPECT_EQ(8u, room);
    *space = 'y';
    file.Commit(1);
    // Commit(1) at 2040 makes the length 2041. Bytes 2001 to 2039 stay zero.
    EXPECT_EQ(2041u, file.GetLength());
    EXPECT_EQ(std::string(39, '\0') + "y", std::string(file.GetBuffer() + 2001, 40));
}

TEST(ZipMemFile, AHugeClaimCostsNoMemoryAndExtractionRefusesIt)
{
    TempDir dir;
    FixtureEntry entry {.name = "big.bin", .data = sample_bytes(100, 2), .method = 8, .forgeSizes = true};
    entry.compressedSize = static_cast<uint32_t>(raw_deflate(entry.data).size());
    // The headers claim 0xF0000000 uncompressed bytes, while the deflate data holds only 100.
    entry.uncompressedSize = 0xF0000000;
    rovana::test::write_file(dir / "big.zip", make_archive({entry}).bytes);
    CZipArchive zip;
    ASSERT_TRUE(zip.Open(platform::from_utf8((dir / "big.zip").string()), CZipArchive::zipOpenReadOnly));
    CZipMemFile memory(1024);
    int sized = error_of([&] { memory.SetLength(zip[0]->m_uUncomprSize); });
    // Either outcome of sizing the memory file to the claimed length is accepted.
    EXPECT_TRUE(sized == 0 || sized == CZipException::memError);
    memory.SeekToBegin();
    // The gap between the claimed size and the real data ends extraction with badZipFile, and
    // Close still works afterwards.
    EXPECT_EQ(CZipException::badZipFile, error_of([&] { zip.ExtractFile(0, memory, true); }));
    EXPECT_NO_THROW(zip.Close());
}

TEST(ZipErrors, Descriptions)
{
    // errno is set before each exception is made, since some descriptions include the system error
    // text. The 218 message picks up EIO's text this way.
    errno = 0;
    EXPECT_EQ(L"An incorrect password set for the file being decrypted.", CZipException(213).GetErrorDescription());
    errno = 5;
    CZipException removing(218);
    EXPECT_EQ(L"Error while removing a file (Input/output error).", removing.GetErrorDescription());
    errno = 0;
    EXPECT_EQ(L"Unspecified error", CZipException(200).GetErrorDescription());
    EXPECT_EQ(L"Not enough memory.", CZipException(505).GetErrorDescription());
    errno = 2;
    CZipException unknown(9999);
    // An unknown code falls back to the errno text, here the ENOENT message.
    EXPECT_EQ(L"No such file or directory", unknown.GetErrorDescription());
    errno = 0;
    EXPECT_EQ(L"Permission denied.", CZipException(13).GetErrorDescription());
    // A file exception names its file, so a box says which one is missing.
    EXPECT_EQ(L"Cannot open the file /x/ResStorage.dat: No such file or directory.",
        CZipFileException(ENOENT, L"/x/ResStorage.dat", "open").GetErrorDescription());
    // With an empty file name, the description leaves out the name.
    EXPECT_EQ(L"Cannot read the file: Input/output error.", CZipFileException(EIO, L"", "read").GetErrorDescription());
    wchar_t buffer[10];
    ASSERT_TRUE(CZipException(201).GetErrorMessage(buffer, 10));
    // At most size-1 characters plus a NUL are copied: 9 characters of the 201 text fit in 10.
    EXPECT_EQ(L"Damaged o", std::wstring(buffer));
    // A null buffer or a size of 0 makes GetErrorMessage return false.
    EXPECT_FALSE(CZipException(201).GetErrorMessage(nullptr, 10));
    EXPECT_FALSE(CZipException(201).GetErrorMessage(buffer, 0));
}

TEST(ZipDosTime, Conversions)
{
    setenv("TZ", "UTC", 1);
    tzset();
    struct Row {
        uint16_t date, time;
        time_t expected;
    } rows[] = {
        {0x5A21, 0x6000, 1735732800},           // 2025-01-01 12:00:00
        {(0 << 9) | (1 << 5) | 1, 0, 315532800}, // 1980-01-01
        {(10 << 9) | (0 << 5) | 1, 0, 628473600},  // month 0: 1989-12-01
        {(10 << 9) | (1 << 5) | 0, 0, 631065600},  // day 0: 1989-12-31
        {(10 << 9) | (15 << 5) | 31, 0xFFFF, 670377600 + 31 * 3600 + 63 * 60 + 62}, // 1990-15-31 31:63:62 = 1991-04-01 08:04:02
    };
    // ToTime rolls out-of-range fields over into the next unit instead of rejecting them, as the
    // last rows show.
    for (const Row& row : rows)
        EXPECT_EQ(row.expected, ZipDosTime::ToTime(row.date, row.time)) << row.date;
    uint16_t date = 0, time = 0;
    ZipDosTime::FromTime(283996800, date, time); // 1979-01-01
    // A time before 1980 gives a year field of 0, the earliest that a DOS date can hold.
    EXPECT_EQ(0, date >> 9);
    ZipDosTime::FromTime(1735732800, date, time);
    // Converting the first row's time back gives the same date and time words.
    EXPECT_EQ(0x5A21, date);
    EXPECT_EQ(0x6000, time);
}

TEST(ZipPathComponent, Splits)
{
    struct Row {
        const wchar_t* path;
        const wchar_t *prefix, *drive, *folder, *title, *ext, *full;
    } rows[] = {
        {L"\\\\?\\UNC\\srv\\share\\x.txt", L"\\\\?\\UNC\\", L"", L"srv\\share", L"x", L"txt", L"\\\\?\\UNC\\srv\\share/x.txt"},
        {L"\\\\srv\\share\\x.txt", L"\\\\", L"", L"srv\\share", L"x", L"txt", L"\\\\srv\\share/x.txt"},
        {L"\\\\?\\usb\\x", L"", L"", L"?\\usb", L"x", L"", L"?\\usb/x"},
        {L"a.txt", L"", L"", L"", L"a", L"txt", L"./a.txt"},
        {L"a/b\\c.txt", L"", L"", L"a/b", L"c", L"txt", L"a/b/c.txt"},
        {L"/tmp/x/f.tar.gz", L"", L"", L"/tmp/x", L"f.tar", L"gz", L"/tmp/x/f.tar.gz"},
        {L"C:\\dir\\f", L"", L"C:", L"dir", L"f", L"", L"C:/dir/f"},
    };
    // Each path splits into prefix, drive, folder, title and extension. GetFullPath joins folder
    // and name with '/' and puts "./" before a bare name.
    for (const Row& row : rows) {
        CZipPathComponent path(row.path);
        std::string label = platform::to_utf8(row.path);
        EXPECT_EQ(row.prefix, path.GetPrefix()) << label;
        EXPECT_EQ(row.drive, path.GetDrive()) << label;
        EXPECT_EQ(row.folder, path.GetNoDrive()) << label;
        EXPECT_EQ(row.title, path.GetFileTitle()) << label;
        EXPECT_EQ(row.ext, path.GetFileExt()) << label;
        EXPECT_EQ(row.full, path.GetFullPath()) << label;
    }
    // A relative path gets no long-path prefix.
    EXPECT_EQ(L"a", CZipPathComponent::WithLongPathPrefix(L"a", true));
}

TEST(ZipCodePages, DecodeAndEncode)
{
    using namespace ZipCodePages;
    struct Row {
        std::string bytes;
        int codePage;
        std::wstring text;
    } rows[] = {
        {"plain", oem, L"plain"},
        {"\x81\xE1\x9C", oem, L"\u00fc\u00df\u00a3"},
        {"\x80\x81\xE9", ansi, L"\u20ac\ufffd\u00e9"},
        // A byte that is not UTF-8 keeps its value, so the name round-trips.
        {"\xC3\xA9\xFF", utf8, L"\u00e9\xDCFF"},
    };
    for (const Row& row : rows)
        EXPECT_EQ(row.text, Decode(row.bytes.data(), row.bytes.size(), row.codePage)) << row.bytes;
    // Characters the code page cannot hold become '?'.
    EXPECT_EQ("\x81?", Encode(L"\u00fc\u20ac", oem));
    EXPECT_EQ("\x80\xE9", Encode(L"\u20ac\u00e9", ansi));
    EXPECT_EQ("?", Encode(L"\u4e2d", ansi));
}

TEST(ZipStringCompare, FoldsIndependentlyOfTheLocale)
{
    using namespace ZipStringCompare;
    EXPECT_EQ(0, CompareInsensitive(L"CFG\\CFG.XML", L"cfg/cfg.xml"));
    EXPECT_EQ(0, CompareInsensitive(L"\u00c4RGER/\u0141\u00d3D\u0179", L"\u00e4rger\\\u0142\u00f3d\u017a"));
    EXPECT_EQ(0, CompareInsensitive(L"\u0421\u041a\u0418\u041d", L"\u0441\u043a\u0438\u043d"));
    EXPECT_NE(0, CompareSensitive(L"A", L"a"));
    // The case-sensitive compare still treats '/' and '\\' as equal; only case makes a difference.
    EXPECT_EQ(0, CompareSensitive(L"a/b", L"a\\b"));
    // Ordering also ignores case, so "a" sorts before "B".
    EXPECT_LT(CompareInsensitive(L"a", L"B"), 0);
}

TEST(ZipFileHeader, Attributes)
{
    struct Row {
        int system;
        uint32_t external;
        const wchar_t* name;
        uint32_t compressed;
        DWORD expected;
    } rows[] = {
        {3, 0x41ED0000, L"d", 0, 0x10},
        {3, 0x81A40000, L"f", 1, 0x20},
        {3, 0x81800000, L"f", 1, 0x22},
        {10, 0, L"d/", 1, 0x10},
        {10, 0, L"f", 1, 0x20},
        {0, 0, L"d/", 0, 0x10},
        {0, 0x21, L"f", 1, 0x21},
    };
    for (const Row& row : rows) {
        TempDir dir;
        // The host system goes in the high byte of "version made by", with 20 in the low byte.
        FixtureEntry entry {.name = platform::to_utf8(row.name), .data = "", .madeBy = row.system << 8 | 20,
                        .externalAttributes = row.external};
        rovana::test::write_file(dir / "a.zip", make_archive({entry}).bytes);
        CZipArchive zip;
        ASSERT_TRUE(zip.Open(platform::from_utf8((dir / "a.zip").string()), CZipArchive::zipOpenReadOnly));
        // The compressed size read from the archive is replaced with the row's value before the
        // attributes are asked for.
        zip[0]->m_uComprSize = row.compressed;
        EXPECT_EQ(row.expected, zip[0]->GetWindowsAttributes()) << row.system << " " << row.external;
        zip.Close();
    }
}

TEST(ZipArchive, MakeExtractionPath)
{
    CZipArchive zip;
    zip.SetRemoveDriveLetter(false);
    // Every one of these names is refused with an empty result, including a\\..\\b.
    for (const wchar_t* name : {L"../x", L"a/../../x", L"/x", L"\\\\srv\\x", L"C:\\x", L"\\\\?\\x", L"a\\..\\b", L".."})
        EXPECT_EQ(L"", zip.MakeExtractionPath(name, L"folder")) << platform::to_utf8(name);
    // The system ends a path at a NUL: "..\0/x.txt" under /dest would be /dest/..
    for (const CZipString& name : {CZipString(L"..\0/x.txt", 9), CZipString(L"a\0b", 3)})
        EXPECT_EQ(L"", zip.MakeExtractionPath(name, L"/dest")) << name.size();
    // "." steps are dropped, and a trailing separator on either the name or the folder does not
    // double the '/'.
    EXPECT_EQ(L"folder/a/b.txt", zip.MakeExtractionPath(L"a/./b.txt", L"folder"));
    EXPECT_EQ(L"folder/a/b.txt", zip.MakeExtractionPath(L"a\\b.txt\\", L"folder/"));
    // With false, the stored folders are dropped and only the file name is placed under the
    // folder.
    EXPECT_EQ(L"folder/b.txt", zip.MakeExtractionPath(L"a\\b.txt", L"folder", false));
    // Without the full path only the file name counts, whatever the name starts with.
    EXPECT_EQ(L"folder/x.txt", zip.MakeExtractionPath(L"\\\\server\\share\\x.txt", L"folder", false));
    EXPECT_EQ(L"folder/x.txt", zip.MakeExtractionPath(L"\\\\?\\C:\\x.txt", L"folder", false));
    // A new name is checked as the stored one is.
    EXPECT_EQ(L"", zip.MakeExtractionPath(L"a.txt", L"folder", true, L"../up.txt"));
    // An empty name gives the folder itself.
    EXPECT_EQ(L"folder", zip.MakeExtractionPath(L"", L"folder"));
    zip.SetRemoveDriveLetter(true);
    // With drive removal on, the drive-relative C:x\\y loses its drive, but C:\\x is still
    // refused.
    EXPECT_EQ(L"folder/x/y", zip.MakeExtractionPath(L"C:x\\y", L"folder"));
    EXPECT_EQ(L"", zip.MakeExtractionPath(L"C:\\x", L"folder"));
}

TEST(ZipArchive, CutPathPrefix)
{
    auto compare = ChooseStringCompare(false);
    CZipString path = L"C:\\Data\\a\\b.txt";
    // The prefix match ignores case, and the separator after the prefix goes with it.
    EXPECT_TRUE(CZipArchive::CutPathPrefix(L"c:\\data\\", path, compare));
    EXPECT_EQ(L"a\\b.txt", path);
    path = L"C:\\Database\\x";
    // "C:\\Data" is not a whole-component prefix of "C:\\Database", so the path is left as it is.
    EXPECT_FALSE(CZipArchive::CutPathPrefix(L"C:\\Data", path, compare));
    EXPECT_EQ(L"C:\\Database\\x", path);
}

namespace {
struct Canceller : CZipActionCallback {
    // Returns false on every progress report, so each action it watches is cancelled.
    bool OnProgress(uint64_t) override { return false; }
};
} // namespace

TEST(ZipArchive, CallbackCancelsWith206Or207)
{
    TempDir dir;
    std::string big = sample_bytes(100000, 3), small = "tiny";
    rovana::test::write_file(dir / "c.zip", make_archive({FixtureEntry {.name = "big", .data = big, .method = 8},
                                                       FixtureEntry {.name = "small", .data = small}})
                                                .bytes);
    CZipArchive zip;
    ASSERT_TRUE(zip.Open(platform::from_utf8((dir / "c.zip").string()), CZipArchive::zipOpenReadOnly));
    Canceller cancel;
    zip.RegisterCallback(&cancel);
    CZipMemFile memory;
    EXPECT_EQ(CZipException::abortedAction, error_of([&] { zip.ExtractFile(0, memory, true, 1024); }));
    // Cancelling the deflated entry partway gives abortedAction and leaves no entry open.
    EXPECT_EQ(CZipArchive::stateNone, zip.GetEntryState());
    CZipMemFile other;
    // The small entry, stored without compression, is cancelled with abortedSafely instead.
    EXPECT_EQ(CZipException::abortedSafely, error_of([&] { zip.ExtractFile(1, other, true, 1024); }));
    EXPECT_EQ(CZipException::abortedAction,
              error_of([&] { zip.ExtractFile(0, platform::from_utf8((dir / "out").string()), true, nullptr, 0, 1024); }));
    zip.RegisterCallback(nullptr);
    CZipMemFile last;
    // Once the callback is removed, the same archive extracts normally.
    EXPECT_TRUE(zip.ExtractFile(1, last));
    EXPECT_EQ(small, std::string(last.GetBuffer(), last.GetLength()));
    zip.Close();
}

TEST(ZipArchive, ReadsAStoredEntryInPieces)
{
    TempDir dir;
    std::string data = sample_bytes(100, 4);
    rovana::test::write_file(dir / "s.zip", make_archive({FixtureEntry {.name = "s", .data = data}}).bytes);
    CZipArchive zip;
    ASSERT_TRUE(zip.Open(platform::from_utf8((dir / "s.zip").string()), CZipArchive::zipOpenReadOnly));
    ASSERT_TRUE(zip.OpenFile(0));
    EXPECT_FALSE(zip.OpenFile(0));
    char buffer[64];
    // The 100-byte entry comes out as 64, then 36, then 0 at the end.
    EXPECT_EQ(64u, zip.ReadFile(buffer, 64));
    EXPECT_EQ(36u, zip.ReadFile(buffer, 64));
    EXPECT_EQ(0u, zip.ReadFile(buffer, 64));
    // CloseFile returns 1 after a full read and 0 when nothing is open. It returns -1 when the
    // entry is closed after only 10 of its 100 bytes.
    EXPECT_EQ(1, zip.CloseFile());
    EXPECT_EQ(0, zip.CloseFile());
    ASSERT_TRUE(zip.OpenFile(0));
    EXPECT_EQ(10u, zip.ReadFile(buffer, 10));
    EXPECT_EQ(-1, zip.CloseFile());
    EXPECT_EQ(nullptr, CZipCompressor::NewForMethod(12, nullptr));
    ZipArchiveLib::CDeflateCompressor compressor(nullptr);
    // -3 maps to 504, and an unmapped code such as 7 falls back to 200.
    EXPECT_EQ(504, compressor.ConvertInternalError(-3));
    EXPECT_EQ(200, compressor.ConvertInternalError(7));
    zip.Close();
}

TEST(ZipCrc32Cryptograph, EncodeThenDecode)
{
    std::string plain = sample_bytes(1000, 5, false), data = plain;
    CZipCrc32Cryptograph encoder, decoder;
    // Both sides are seeded with the same two-byte password, so decoding reverses the encoding.
    encoder.SeedKeys("pw", 2);
    decoder.SeedKeys("pw", 2);
    encoder.Encode(data.data(), static_cast<uint32_t>(data.size()));
    EXPECT_NE(plain, data);
    decoder.Decode(data.data(), static_cast<uint32_t>(data.size()));
    EXPECT_EQ(plain, data);
}

TEST(ZipArchive, RefusalsTraceAndFail)
{
    TempDir dir;
    rovana::test::write_file(dir / "a.zip", make_archive({FixtureEntry {.name = "a", .data = "x"}}).bytes);
    std::wstring path = platform::from_utf8((dir / "a.zip").string());
    CZipArchive zip;
    platform::TraceCapture trace;
    // A split set without a volume size cannot start: nothing is opened.
    EXPECT_EQ(CZipException::noVolumeSize,
              error_of([&] { zip.Open(path, CZipArchive::zipCreate | CZipArchive::zipModeSplit, 0); }));
    // GetFileInfo on a closed archive returns null and traces the reason.
    EXPECT_EQ(nullptr, zip.GetFileInfo(0));
    EXPECT_TRUE(trace.contains("Zip archive is closed."));
    ASSERT_TRUE(zip.Open(path, CZipArchive::zipOpenReadOnly));
    // A second Open on an open archive returns false rather than throwing.
    EXPECT_FALSE(zip.Open(path, CZipArchive::zipOpenReadOnly));
    EXPECT_TRUE(trace.contains("Zip archive already opened."));
    EXPECT_EQ(0u, zip.ReadFile(nullptr, 1));
    EXPECT_TRUE(trace.contains("Current file must be opened."));
    ASSERT_TRUE(zip.OpenFile(0));
    // The password cannot change while an entry is open.
    EXPECT_FALSE(zip.SetPassword(L"x"));
    EXPECT_TRUE(trace.contains("Zip library cannot change the password when a file is opened."));
    EXPECT_FALSE(zip.Close().empty());
    // A second Close returns an empty string and traces that the archive was already closed.
    EXPECT_EQ(L"", zip.Close());
    EXPECT_TRUE(trace.contains("Zip archive is already closed."));
}

// A thread keeps swapping the name between a plain file and a link to another
// file while read-only is written to it by name: the link's target never changes.
TEST(ZipPlatform, WriteFileAttributesNeverReachesThroughASwappedLink)
{
    TempDir dir;
    const fs::path victim = dir / "victim", target = dir / "target";
    rovana::test::write_file(victim, "v");
    ASSERT_EQ(0, chmod(victim.c_str(), 0644));
    std::atomic<bool> stop {false};
    // Keeps swapping target between a symlink to victim and a plain file, each put in place by
    // rename.
    std::thread swapper([&] {
        const fs::path link = dir / "t.link", file = dir / "t.file";
        while (!stop) {
            (void)!symlink(victim.c_str(), link.c_str());
            (void)!rename(link.c_str(), target.c_str());
            int fd = open(file.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
            if (fd >= 0)
                close(fd);
            (void)!rename(file.c_str(), target.c_str());
        }
    });
    const std::wstring path = platform::from_utf8(target.string());
    struct stat st {};
    // Stops after 20000 tries, or as soon as victim loses its owner write bit, which would mean a
    // write went through the link.
    for (int i = 0; i < 20000 && stat(victim.c_str(), &st) == 0 && (st.st_mode & S_IWUSR); ++i)
        ZipPlatform::WriteFileAttributes(path, 0x21);
    stop = true;
    swapper.join();
    ASSERT_EQ(0, stat(victim.c_str(), &st));
    EXPECT_EQ(0644u, st.st_mode & 07777);
    // A link left in place is refused outright.
    ASSERT_EQ(0, symlink(victim.c_str(), (dir / "link").c_str()));
    // A link at the path is refused, and its target is left alone.
    EXPECT_FALSE(ZipPlatform::WriteFileAttributes(platform::from_utf8((dir / "link").string()), 0x21));
    // A plain file is changed as asked.
    rovana::test::write_file(dir / "plain", "p");
    EXPECT_TRUE(ZipPlatform::WriteFileAttributes(platform::from_utf8((dir / "plain").string()), 0x21));
    ASSERT_EQ(0, stat((dir / "plain").c_str(), &st));
    // 0x21 clears the owner write bit of a plain file.
    EXPECT_EQ(0u, st.st_mode & S_IWUSR);
}

TEST(ZipPlatform, FileServices)
{
    TempDir dir;
    std::wstring folder = platform::from_utf8(dir.path().string());
    fs::path file = dir / "f.txt";
    rovana::test::write_file(file, "x");
    fs::create_symlink(dir / "nowhere", dir / "link");
    EXPECT_EQ(1, ZipPlatform::PathKind(platform::from_utf8(file.string())));
    // A dangling link counts as kind 1, like a file, so the link itself is not followed.
    EXPECT_EQ(1, ZipPlatform::PathKind(platform::from_utf8((dir / "link").string())));
    // A folder is -1 and a missing path is 0.
    EXPECT_EQ(-1, ZipPlatform::PathKind(folder));
    EXPECT_EQ(0, ZipPlatform::PathKind(folder + L"/missing"));
    EXPECT_TRUE(ZipPlatform::CreateFolderChain(L"/"));
    EXPECT_TRUE(ZipPlatform::CreateFolderChain(folder + L"/a/b/c/"));
    EXPECT_EQ(-1, ZipPlatform::PathKind(folder + L"/a/b/c"));

    std::wstring path = platform::from_utf8(file.string());
    EXPECT_TRUE(ZipPlatform::WriteFileAttributes(path, 0x21));
    DWORD attributes = 0;
    ASSERT_TRUE(ZipPlatform::ReadFileAttributes(path, attributes));
    EXPECT_EQ(0x21u, attributes);
    EXPECT_TRUE(ZipPlatform::WriteFileAttributes(path, 0x20 | 0x02 | 0x04));
    ASSERT_TRUE(ZipPlatform::ReadFileAttributes(path, attributes));
    // Of 0x20 | 0x02 | 0x04, only 0x20 survives the round trip.
    EXPECT_EQ(0x20u, attributes);

    time_t modification = 1000000000, creation = 5, access = 0;
    EXPECT_TRUE(ZipPlatform::WriteFileTimes(path, &modification, &creation, &access));
    time_t readBack = 0;
    EXPECT_TRUE(ZipPlatform::ReadFileTimes(path, &readBack, nullptr, nullptr));
    EXPECT_EQ(modification, readBack);
    time_t missing = 0;
    EXPECT_FALSE(ZipPlatform::ReadFileTimes(folder + L"/missing", &missing, nullptr, nullptr));
    // Even when the read fails, the time is filled with a nonzero value.
    EXPECT_GT(missing, 0);

    // The bool chooses how failure is reported: true throws the matching cause, false returns
    // false.
    EXPECT_EQ(CZipException::notRemoved, error_of([&] { ZipPlatform::DeletePath(folder + L"/missing", true); }));
    EXPECT_FALSE(ZipPlatform::DeletePath(folder + L"/missing", false));
    EXPECT_EQ(CZipException::notRenamed, error_of([&] { ZipPlatform::MovePath(folder + L"/missing", folder + L"/x", true); }));
    EXPECT_TRUE(ZipPlatform::MovePath(path, folder + L"/g.txt", false));
    EXPECT_TRUE(ZipPlatform::DeletePath(folder + L"/g.txt", true, CZipArchive::zipRecycleBin));

    std::wstring temp = ZipPlatform::MakeTempFileName(&folder, 0);
    ASSERT_FALSE(temp.empty());
    // Temporary names start with "ZAR", and the file is created with mode 0600.
    EXPECT_EQ(0u, CZipPathComponent(temp).GetFileName().find(L"ZAR"));
    struct stat st {};
    ASSERT_EQ(0, stat(platform::to_utf8(temp).c_str(), &st));
    EXPECT_EQ(0600u, st.st_mode & 07777);
    {
        // A file system without labels (never the one the tests run on: the
        // label would really change where it can).
        platform::TraceCapture trace;
        EXPECT_FALSE(ZipPlatform::SetDriveLabel(L"/proc", L"x"));
        EXPECT_TRUE(trace.contains("cannot be set"));
        EXPECT_FALSE(ZipPlatform::SetDriveLabel(folder + L"/missing", L"x"));
    }

    CZipAutoBuffer buffer;
    ZipPlatform::EncodeText(L"\u00fc\u00e9", buffer, false, ZipCodePages::ansi);
    // The text is encoded in ANSI first; ConvertAnsiOem with true turns those bytes into OEM
    // bytes.
    ZipPlatform::ConvertAnsiOem(buffer, true);
    EXPECT_EQ("\x81\x82", std::string(buffer.GetBuffer(), buffer.GetSize()));
    CZipString text;
    // Decoding zero bytes returns 0 and leaves an empty string.
    EXPECT_EQ(0, ZipPlatform::DecodeText("", 0, text, ZipCodePages::oem));
    EXPECT_EQ(L"", text);
}
