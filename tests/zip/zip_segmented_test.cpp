// Split sets (zip -s), binary splits (split -b) and spanned sets read like
// the archive they were cut from.
#include "tests/zip/zip_fixtures.h"

#include "platform/base/text.h"
#include "zip/ZipMemFile.h"
#include "zip/ZipPathComponent.h"
#include "zip/ZipPlatform.h"

#include <gtest/gtest.h>

#include <map>

using namespace ziptest;
using rovana::test::TempDir;

namespace {

const std::vector<std::pair<std::string, std::string>> kFiles = {
    {"one.bin", sample_bytes(90000, 61, false)},
    {"two.txt", sample_bytes(150000, 62)},
    {"three.bin", sample_bytes(70000, 63, false)},
    {"four.txt", "four"},
};


// Everything the open archive holds, by name with '/'.
std::map<std::string, std::string> contents(CZipArchive& zip)
{
    std::map<std::string, std::string> result;
    for (uint16_t i = 0; i < zip.GetCount(); ++i) {
        CZipMemFile memory;
        EXPECT_TRUE(zip.ExtractFile(i, memory));
        std::string name = platform::to_utf8(zip[i]->GetFileName(false));
        result[name] = std::string(memory.GetBuffer() ? memory.GetBuffer() : "", memory.GetLength());
    }
    return result;
}

void expect_all(CZipArchive& zip)
{
    auto got = contents(zip);
    ASSERT_EQ(kFiles.size(), got.size());
    for (const auto& [name, bytes] : kFiles)
        EXPECT_EQ(bytes, got[name]) << name;
}

struct Sets {
    TempDir dir;
    Sets()
    {
        write_tree(dir / "src", kFiles);
        std::vector<std::string> names;
        for (const auto& f : kFiles)
            names.push_back(f.first);
        const auto zip = [&](std::vector<std::string> argv) {
            argv.insert(argv.end(), names.begin(), names.end());
            return run_in(dir / "src", argv);
        };
        fs::create_directories(dir / "split");
        EXPECT_EQ(0, zip({"zip", "-q", "-s", "64k", (dir / "split" / "x.zip").string()}));
        EXPECT_EQ(0, zip({"zip", "-q", (dir / "whole.zip").string()}));
        fs::create_directories(dir / "bin");
        EXPECT_EQ(0, rovana::test::run_program({"split", "-b", "64k", "--numeric-suffixes=1", "-a", "3",
                                                (dir / "whole.zip").string(), (dir / "bin" / "x.zip.").string()}));
    }
    fs::path split() const { return dir / "split" / "x.zip"; }
    fs::path lastPiece() const
    {
        fs::path last;
        for (const auto& entry : fs::directory_iterator(dir / "bin"))
            if (last.empty() || entry.path() > last)
                last = entry.path();
        return last;
    }
};

struct Disks : CZipVolumeCallback {
    fs::path folder;
    uint16_t last = 0;
    int calls = 0;
    bool Callback(uint64_t) override
    {
        ++calls;
        m_szExternalFile = W(m_uVolumeNeeded == last + 1 ? folder / "x.zip"
                                                         : folder / platform::format("x.z%02u", m_uVolumeNeeded));
        return true;
    }
};

} // namespace

TEST(ZipSegmented, SplitSetReadsLikeTheWholeArchive)
{
    Sets sets;
    ASSERT_TRUE(fs::exists(sets.dir / "split" / "x.z01"));
    CZipArchive zip;
    ASSERT_TRUE(zip.Open(W(sets.split()), CZipArchive::zipOpenReadOnly));
    EXPECT_TRUE(zip.GetStorage().IsSplit());
    expect_all(zip);
    EXPECT_EQ(W(fs::canonical(sets.split())), zip.Close());
}

TEST(ZipSegmented, BinarySplitReadsLikeTheWholeArchive)
{
    Sets sets;
    fs::path last = sets.lastPiece();
    ASSERT_NE(".001", last.extension());
    CZipArchive zip;
    ASSERT_TRUE(zip.Open(W(last), CZipArchive::zipOpenReadOnly | CZipArchive::zipModeBinSplit));
    EXPECT_TRUE(zip.GetStorage().IsBinarySplit());
    expect_all(zip);
    zip.Close();

    fs::copy_file(sets.dir / "whole.zip", sets.dir / "y.zip.001");
    ASSERT_TRUE(zip.Open(W(sets.dir / "y.zip.001"), CZipArchive::zipOpenReadOnly | CZipArchive::zipModeBinSplit));
    EXPECT_FALSE(zip.GetStorage().IsSegmented());
    expect_all(zip);
    zip.Close();
}

TEST(ZipSegmented, MissingOrWrongVolumes)
{
    Sets sets;
    CZipArchive zip;
    EXPECT_EQ(CZipException::cdirNotFound, error_of([&] { zip.Open(W(sets.dir / "split" / "x.z01"), 3); }));
    fs::rename(sets.dir / "split" / "x.z01", sets.dir / "split" / "gone");
    // The directory lives on the last volume; the first entry needs x.z01.
    ASSERT_TRUE(zip.Open(W(sets.split()), CZipArchive::zipOpenReadOnly));
    try {
        CZipMemFile memory;
        zip.ExtractFile(0, memory);
        ADD_FAILURE() << "extracted without the first volume";
    } catch (const CZipException& e) {
        EXPECT_EQ(CZipException::notFound, e.GetCause());
        EXPECT_EQ(L"x.z01", CZipPathComponent(e.GetFileName()).GetFileName());
    }
    EXPECT_NO_THROW(zip.Close());
    EXPECT_TRUE(zip.IsClosed());
}

TEST(ZipSegmented, SpannedSetAsksForEachDisk)
{
    Sets sets;
    ZipPlatform::SetRemovableDriveQuery([](const CZipString&) { return true; });
    CZipArchive zip;
    EXPECT_EQ(CZipException::noCallback, error_of([&] { zip.Open(W(sets.split()), CZipArchive::zipOpenReadOnly); }));
    Disks disks;
    disks.folder = sets.dir / "split";
    for (const auto& entry : fs::directory_iterator(disks.folder))
        if (entry.path().extension() != ".zip")
            ++disks.last;
    zip.SetVolumeCallback(&disks);
    ASSERT_TRUE(zip.Open(W(sets.split()), CZipArchive::zipOpenReadOnly));
    EXPECT_TRUE(zip.GetStorage().IsSpanned());
    expect_all(zip);
    EXPECT_GT(disks.calls, 0);
    zip.Close();
    ZipPlatform::SetRemovableDriveQuery(nullptr);
}
