// The resource store's sequence on a package made by Debian's zip.
#include "tests/zip/zip_fixtures.h"

#include "platform/base/text.h"
#include "platform/base/trace.h"
#include "zip/ZipDosTime.h"
#include "zip/ZipFileException.h"
#include "zip/ZipMemFile.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace ziptest;
using rovana::test::TempDir;

namespace {

// Builds ResStorage.dat with zip -r from three folders, so every entry name carries a folder part.
// files keeps the source bytes for comparing extractions.
struct Package {
    TempDir dir;
    fs::path archive;
    std::vector<std::pair<std::string, std::string>> files = {
        {"cfg/cfg.xml", "<cfg><skin name=\"default\"/></cfg>\n"},
        {"cfg/pidinfo.xml", sample_bytes(5000, 1)},
        {"skin/main.bmp", std::string("BM") + sample_bytes(70000, 2)},
        {"skin/button.bmp", std::string("BM") + sample_bytes(3000, 3, false)},
        {"default/def_config.txt", sample_bytes(2500, 4)},
    };
    Package()
    {
        write_tree(dir / "src", files);
        archive = dir / "ResStorage.dat";
        // zip -r runs inside src, so the stored names start at cfg/, skin/ and default/.
        EXPECT_EQ(0, run_in(dir / "src", {"zip", "-q", "-r", archive.string(), "cfg", "skin", "default"}));
    }
};


} // namespace

TEST(ZipStoreRoad, FindsOneEntryWhateverCaseAndSeparator)
{
    Package package;
    CZipArchive zip;
    ASSERT_TRUE(zip.Open(W(package.archive), CZipArchive::zipOpenReadOnly, 0));
    // On an open archive, SetPassword with an empty password returns true.
    EXPECT_TRUE(zip.SetPassword(L"", -1));
    uint16_t index = zip.FindFile(L"cfg\\cfg.xml", 0, false);
    ASSERT_NE(index, ZIP_FILE_INDEX_NOT_FOUND);
    // With false as the third argument, the lookup ignores both case and the choice of '/' or
    // '\\'. All three spellings find the same index.
    for (const wchar_t* name : {L"CFG/CFG.XML", L"cfg\\CFG.xml", L"cfg/cfg.xml"})
        EXPECT_EQ(index, zip.FindFile(name, 0, false)) << platform::to_utf8(name);
    EXPECT_EQ(ZIP_FILE_INDEX_NOT_FOUND, zip.FindFile(L"cfg\\missing.xml", 0, false));
    // zip stored the name with '/', but GetFileName(false) gives it back with '\\'.
    EXPECT_EQ(L"cfg\\cfg.xml", zip[index]->GetFileName(false));
    zip.Close(0, false);
    // After Close, FindFile reports not found instead of failing.
    EXPECT_EQ(ZIP_FILE_INDEX_NOT_FOUND, zip.FindFile(L"cfg\\cfg.xml", 0, false));
}

TEST(ZipStoreRoad, ExtractsIntoPresizedMemoryWithoutReallocation)
{
    Package package;
    CZipArchive zip;
    ASSERT_TRUE(zip.Open(W(package.archive), CZipArchive::zipOpenReadOnly, 0));
    zip.SetPassword(L"", -1);
    CZipMemFile memory(1024);
    for (const auto& [name, bytes] : package.files) {
        std::wstring wanted = platform::from_utf8(name);
        uint16_t index = zip.FindFile(wanted, 0, false);
        ASSERT_NE(index, ZIP_FILE_INDEX_NOT_FOUND) << name;
        // Needed because the Detach below leaves the file closed. Reset makes it writable again
        // with the same 1024 growth step.
        memory.Reset(1024);
        uint32_t size = zip[index]->m_uUncomprSize;
        memory.SetLength(size);
        // Sizing the file to the entry and seeking to 0 lets extraction write into the existing
        // buffer. The pointer comparison below proves no reallocation took place.
        memory.SeekToBegin();
        const char* before = memory.GetBuffer();
        ASSERT_TRUE(zip.ExtractFileToStream(index, memory, true, 65536)) << name;
        EXPECT_EQ(before, memory.GetBuffer()) << name;
        // After extraction the position is back at 0, and the length is exactly the entry's
        // uncompressed size.
        EXPECT_EQ(0u, memory.GetPosition());
        EXPECT_EQ(size, memory.GetLength());
        std::string expected;
        ASSERT_TRUE(unzip_p(package.archive, name, expected));
        // Detach hands the buffer over to the caller, who releases it with std::free.
        char* detached = memory.Detach();
        EXPECT_EQ(expected, std::string(detached, size)) << name;
        std::free(detached);
    }
    EXPECT_FALSE(zip.Close(0, false).empty());
}

TEST(ZipStoreRoad, ExtractsOntoTheEmptyTemporaryFileInPlace)
{
    // In UTC, the entry's DOS time and the file's mtime agree without any zone offset.
    setenv("TZ", "UTC", 1);
    tzset();
    Package package;
    CZipArchive zip;
    ASSERT_TRUE(zip.Open(W(package.archive), CZipArchive::zipOpenReadOnly, 0));
    zip.SetPassword(L"", -1);
    uint16_t index = zip.FindFile(L"default\\def_config.txt", 0, false);
    ASSERT_NE(index, ZIP_FILE_INDEX_NOT_FOUND);

    std::string temp = (package.dir / "vXXXXXX").string();
    // mkstemp leaves an empty file with mode 0600. Extraction must write into that same inode and
    // keep its mode.
    int fd = mkstemp(temp.data());
    ASSERT_GE(fd, 0);
    close(fd);
    struct stat before {};
    ASSERT_EQ(0, stat(temp.c_str(), &before));
    ASSERT_TRUE(zip.ExtractFile(index, platform::from_utf8(temp), 0, nullptr, 0, 65536));

    struct stat after {};
    ASSERT_EQ(0, stat(temp.c_str(), &after));
    EXPECT_EQ(before.st_ino, after.st_ino);
    EXPECT_EQ(0600u, after.st_mode & 07777);
    // The file's modification time is set from the time stored in the entry.
    EXPECT_EQ(zip[index]->GetTime(), after.st_mtime);
    std::string expected;
    ASSERT_TRUE(unzip_p(package.archive, "default/def_config.txt", expected));
    EXPECT_EQ(expected, rovana::test::read_file(temp));

    std::wstring path = zip.Close(0, false);
    EXPECT_EQ(W(fs::canonical(package.archive)), path);
    // A second Close returns an empty string because nothing is open.
    EXPECT_EQ(L"", zip.Close(0, false));
}

TEST(ZipStoreRoad, NeverFollowsOrReplacesALinkAtTheTarget)
{
    Package package;
    CZipArchive zip;
    ASSERT_TRUE(zip.Open(W(package.archive), CZipArchive::zipOpenReadOnly, 0));
    uint16_t index = zip.FindFile(L"cfg\\cfg.xml");
    fs::path victim = package.dir / "victim.txt";
    rovana::test::write_file(victim, "keep me");
    fs::path link = package.dir / "planted";
    fs::create_symlink(victim, link);
    // The target is a symlink. Extraction fails, the file it points to keeps its bytes, and the
    // link itself stays in place.
    EXPECT_EQ(-1, error_of([&] { zip.ExtractFile(index, W(link)); }));
    EXPECT_EQ("keep me", rovana::test::read_file(victim));
    EXPECT_TRUE(fs::is_symlink(link));
    // The archive stays usable: the entry was closed.
    fs::path fresh = package.dir / "sub" / "fresh.xml";
    // The folder sub does not exist yet; extraction creates it together with the file.
    EXPECT_TRUE(zip.ExtractFile(index, W(fresh)));
    EXPECT_EQ(package.files[0].second, rovana::test::read_file(fresh));
    struct stat st {};
    ASSERT_EQ(0, stat(fresh.c_str(), &st));
    // umask can only be read by setting it, so it is set to 0 and restored at once. A new file
    // gets 0666 minus the mask, e.g. 0644 under 022.
    mode_t mask = umask(0);
    umask(mask);
    EXPECT_EQ(0666u & ~mask, st.st_mode & 07777);
    zip.Close();
}

TEST(ZipStoreRoad, MissingOrNonZipFileThrowsAndLeavesTheArchiveClosed)
{
    TempDir dir;
    CZipArchive zip;
    EXPECT_EQ(-1, error_of([&] { zip.Open(W(dir / "none.dat"), CZipArchive::zipOpenReadOnly, 0); }));
    rovana::test::write_file(dir / "text.dat", std::string(100, 'x'));
    // 100 bytes of text hold no end record, so Open fails with cdirNotFound and stays closed.
    EXPECT_EQ(CZipException::cdirNotFound, error_of([&] { zip.Open(W(dir / "text.dat"), 3, 0); }));
    platform::TraceCapture trace;
    // On a closed archive, SetPassword still returns true but traces that it had no effect.
    EXPECT_TRUE(zip.SetPassword(L"", -1));
    EXPECT_TRUE(trace.contains("Setting the password for a closed archive has no effect."));
    EXPECT_EQ(L"", zip.Close(0, false));
}

TEST(ZipStoreRoad, ACrcMismatchLeavesAnArchiveItsOwnerCanStillClose)
{
    TempDir dir;
    // The stored CRC is forged, so it does not match the data "payload".
    FixtureEntry entry {.name = "cfg/cfg.xml", .data = "payload", .forgeCrc = true, .crc = 0x12345678};
    rovana::test::write_file(dir / "bad.zip", make_archive({entry}).bytes);
    std::wstring closedPath;
    {
        // Closes the archive from its destructor, the way an owner would after an error. Close
        // must work there without throwing and still report the archive's path.
        struct Store {
            CZipArchive zip;
            std::wstring* closed;
            ~Store() { *closed = zip.Close(0, false); }
        } store {{}, &closedPath};
        ASSERT_TRUE(store.zip.Open(W(dir / "bad.zip"), 3, 0));
        CZipMemFile memory;
        // Presized to 7 bytes, the length of "payload", as the store does before extracting.
        memory.SetLength(7);
        memory.SeekToBegin();
        EXPECT_EQ(CZipException::badCrc, error_of([&] { store.zip.ExtractFileToStream(0, memory, true, 65536); }));
        // After the CRC error the archive is still in the reading state, and the destructor's
        // Close has to cope with that.
        EXPECT_EQ(CZipArchive::stateReading, store.zip.GetEntryState());
    }
    EXPECT_EQ(W(fs::canonical(dir / "bad.zip")), closedPath);
}
