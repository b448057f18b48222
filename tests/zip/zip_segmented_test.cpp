// Split sets (zip -s), binary splits (split -b) and spanned sets read like
// the archive they were cut from.
#include "tests/zip/zip_fixtures.h"

#include "tests/support/fake_volumes.h"

#include "platform/base/text.h"
#include "zip/ZipMemFile.h"
#include "zip/ZipPathComponent.h"
#include "zip/ZipPlatform.h"
#include "platform/base/text.h"

#include <gtest/gtest.h>

#include <map>

using namespace ziptest;
using rovana::test::TempDir;

namespace {

// The four entries every test writes and expects back. The three large ones are sized so that a 64
// KiB volume limit yields several pieces, which later tests assert as at least three, while
// "four.txt" stays a few bytes long.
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
    // Each index from 0 to GetCount()-1 is extracted. A failed extraction is recorded as a test
    // failure but the loop goes on, so the name still gets whatever bytes the memory file holds.
    for (uint16_t i = 0; i < zip.GetCount(); ++i) {
        CZipMemFile memory;
        EXPECT_TRUE(zip.ExtractFile(i, memory));
        std::string name = platform::to_utf8(zip[i]->GetFileName(false));
        // An empty entry can leave GetBuffer() null, so an empty literal is used instead. With
        // length 0 that gives an empty string, and the constructor never reads through a null
        // pointer.
        result[name] = std::string(memory.GetBuffer() ? memory.GetBuffer() : "", memory.GetLength());
    }
    return result;
}

// Checks that the archive matches kFiles in count and byte for byte by name. The count is an
// ASSERT, so a missing or extra entry stops here; otherwise got[name] would insert an empty value
// for a missing name.
void expect_all(CZipArchive& zip)
{
    auto got = contents(zip);
    ASSERT_EQ(kFiles.size(), got.size());
    for (const auto& [name, bytes] : kFiles)
        EXPECT_EQ(bytes, got[name]) << name;
}

// Builds three forms of the same kFiles in a fresh temp dir: a zip -s 64k split set under split/,
// one whole.zip, and whole.zip cut by split into 64 KiB pieces under bin/. Each test makes its own
// Sets, so no test depends on another's files.
struct Sets {
    TempDir dir;
    Sets()
    {
        write_tree(dir / "src", kFiles);
        std::vector<std::string> names;
        for (const auto& f : kFiles)
            names.push_back(f.first);
        // Appends the member names after the caller's options and runs zip inside src with
        // relative names. Every zip call therefore archives the same files in the same order,
        // without a folder part.
        const auto zip = [&](std::vector<std::string> argv) {
            argv.insert(argv.end(), names.begin(), names.end());
            return run_in(dir / "src", argv);
        };
        fs::create_directories(dir / "split");
        // zip -s 64k writes numbered volumes x.z01, x.z02, … and ends with x.zip, which holds the
        // central directory.
        EXPECT_EQ(0, zip({"zip", "-q", "-s", "64k", (dir / "split" / "x.zip").string()}));
        EXPECT_EQ(0, zip({"zip", "-q", (dir / "whole.zip").string()}));
        fs::create_directories(dir / "bin");
        // The output prefix ends in a dot and suffixes have three digits starting at 1, so the
        // pieces are x.zip.001, x.zip.002 and so on.
        EXPECT_EQ(0, rovana::test::run_program({"split", "-b", "64k", "--numeric-suffixes=1", "-a", "3",
                                                (dir / "whole.zip").string(), (dir / "bin" / "x.zip.").string()}));
    }
    fs::path split() const { return dir / "split" / "x.zip"; }
    // Returns the greatest path in bin by path comparison. With fixed-width suffixes that is the
    // highest number, e.g. x.zip.005 over x.zip.004. An empty folder yields an empty path.
    fs::path lastPiece() const
    {
        fs::path last;
        for (const auto& entry : fs::directory_iterator(dir / "bin"))
            if (last.empty() || entry.path() > last)
                last = entry.path();
        return last;
    }
};

// Answers each disk request of a spanned read by pointing m_szExternalFile at the matching volume
// file in folder.
struct Disks : CZipVolumeCallback {
    fs::path folder;
    // Number of numbered volumes (x.z01 … x.zNN). A request for volume last+1 means the final
    // piece, x.zip.
    uint16_t last = 0;
    int calls = 0;
    bool Callback(uint64_t) override
    {
        ++calls;
        // Volume numbers are 1-based here. With last = 4, a request for 5 gets x.zip and a request
        // for 2 gets x.z02.
        m_szExternalFile = W(m_uVolumeNeeded == last + 1 ? folder / "x.zip"
                                                         : folder / platform::format("x.z%02u", m_uVolumeNeeded));
        return true;
    }
};

} // namespace

TEST(ZipSegmented, SplitSetReadsLikeTheWholeArchive)
{
    Sets sets;
    // Proves the set really has more than one piece; a set without x.z01 would say nothing about
    // reading splits.
    ASSERT_TRUE(fs::exists(sets.dir / "split" / "x.z01"));
    CZipArchive zip;
    // The set is opened by the name of its last volume, x.zip, which is where the central
    // directory is.
    ASSERT_TRUE(zip.Open(W(sets.split()), CZipArchive::zipOpenReadOnly));
    EXPECT_TRUE(zip.GetStorage().IsSplit());
    expect_all(zip);
    // Close returns the path of the archive, compared here in canonical form.
    EXPECT_EQ(W(fs::canonical(sets.split())), zip.Close());
}

TEST(ZipSegmented, BinarySplitReadsLikeTheWholeArchive)
{
    Sets sets;
    fs::path last = sets.lastPiece();
    // If the archive had been cut into a single piece, the last piece would be .001. The check
    // rules that out, so the open below really starts from a later piece.
    ASSERT_NE(".001", last.extension());
    CZipArchive zip;
    ASSERT_TRUE(zip.Open(W(last), CZipArchive::zipOpenReadOnly | CZipArchive::zipModeBinSplit));
    EXPECT_TRUE(zip.GetStorage().IsBinarySplit());
    expect_all(zip);
    zip.Close();

    // A lone .001 piece holding a whole archive, with no y.zip.002 beside it. In bin-split mode it
    // must open as an ordinary, unsegmented archive.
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
    // x.z01 alone holds no end record, so opening it directly fails with cdirNotFound.
    EXPECT_EQ(CZipException::cdirNotFound, error_of([&] { zip.Open(W(sets.dir / "split" / "x.z01"), 3); }));
    // Only x.z01 goes away. Open from x.zip still succeeds, and only reading the first entry
    // touches the missing piece.
    fs::rename(sets.dir / "split" / "x.z01", sets.dir / "split" / "gone");
    // The directory lives on the last volume; the first entry needs x.z01.
    ASSERT_TRUE(zip.Open(W(sets.split()), CZipArchive::zipOpenReadOnly));
    try {
        CZipMemFile memory;
        zip.ExtractFile(0, memory);
        ADD_FAILURE() << "extracted without the first volume";
    } catch (const CZipException& e) {
        EXPECT_EQ(CZipException::notFound, e.GetCause());
        // Only the file-name part is compared, so the temp folder in front of the volume name does
        // not matter.
        EXPECT_EQ(L"x.z01", CZipPathComponent(e.GetFileName()).GetFileName());
    }
    // After the failed read, Close must neither throw nor leave the archive open.
    EXPECT_NO_THROW(zip.Close());
    EXPECT_TRUE(zip.IsClosed());
}

TEST(ZipSegmented, SpannedSetAsksForEachDisk)
{
    Sets sets;
    // Every path now counts as removable, so the same split-named set is read as a spanned set,
    // which needs a callback.
    ZipPlatform::SetRemovableDriveQuery([](const CZipString&) { return true; });
    CZipArchive zip;
    EXPECT_EQ(CZipException::noCallback, error_of([&] { zip.Open(W(sets.split()), CZipArchive::zipOpenReadOnly); }));
    Disks disks;
    disks.folder = sets.dir / "split";
    // Counts every file in the folder other than x.zip, i.e. the numbered volumes, so Disks knows
    // which number is the final piece.
    for (const auto& entry : fs::directory_iterator(disks.folder))
        if (entry.path().extension() != ".zip")
            ++disks.last;
    zip.SetVolumeCallback(&disks);
    ASSERT_TRUE(zip.Open(W(sets.split()), CZipArchive::zipOpenReadOnly));
    EXPECT_TRUE(zip.GetStorage().IsSpanned());
    expect_all(zip);
    // Only "at least one disk request" is checked; the exact count depends on how many volumes the
    // entries cross.
    EXPECT_GT(disks.calls, 0);
    zip.Close();
    // The drive query is global state. Resetting it keeps later tests from seeing every drive as
    // removable.
    ZipPlatform::SetRemovableDriveQuery(nullptr);
}

// --- Writing segmented sets ---------------------------------------------------------

namespace {

// Joins a split set into one archive: volumes in order, every offset moved
// by where its volume now starts, every disk number 0 (what `zip -s 0`
// should do; it has made corrupt joins of valid sets).
const char kRebase[] = R"(
import struct, sys
volumes, out = sys.argv[1:-1], sys.argv[-1]
data = [open(v, 'rb').read() for v in volumes]
starts = [sum(len(d) for d in data[:i]) for i in range(len(data))]
whole = bytearray(b''.join(data))
end = whole.rfind(b'PK\x05\x06')
disk, cd_disk, _, total, size, offset, clen = struct.unpack('<HHHHIIH', whole[end + 4:end + 22])
position = starts[cd_disk] + offset
struct.pack_into('<HHHHII', whole, end + 4, 0, 0, total, total, size, position)
for _ in range(total):
    assert whole[position:position + 4] == b'PK\x01\x02'
    n, m, k, volume = struct.unpack('<HHHH', whole[position + 28:position + 36])
    local, = struct.unpack('<I', whole[position + 42:position + 46])
    struct.pack_into('<H', whole, position + 34, 0)
    struct.pack_into('<I', whole, position + 42, starts[volume] + local)
    position += 46 + n + m + k
open(out, 'wb').write(whole)
)";

// The set's volumes in order: x.z01, x.z02, ..., then x.zip.
std::vector<fs::path> volumes_of(const fs::path& last)
{
    // Probes x.z01, x.z02, … until one is missing, then appends last. A set with no numbered
    // volume yields just {last}, and a gap ends the list early: z01 and z03 give {z01, last}.
    std::vector<fs::path> out;
    for (unsigned n = 1;; ++n) {
        fs::path volume = last;
        volume.replace_extension(platform::format("z%02u", n));
        if (!fs::exists(volume))
            break;
        out.push_back(volume);
    }
    out.push_back(last);
    return out;
}

// Owns the temp dir of one written set. archive holds the path of the last volume, which write_set
// fills in.
struct Written {
    TempDir dir;
    fs::path archive;
};

// Our writer's set of kFiles in volumes of volumeSize bytes.
void write_set(Written& w, int mode, uint64_t volumeSize, const char* name = "x.zip", CZipVolumeCallback* callback = nullptr)
{
    // Expects a fresh Written: it writes src and out under w.dir and sets w.archive before
    // opening.
    write_tree(w.dir / "src", kFiles);
    fs::create_directories(w.dir / "out");
    w.archive = w.dir / "out" / name;
    CZipArchive zip;
    if (callback)
        zip.SetVolumeCallback(callback);
    ASSERT_TRUE(zip.Open(W(w.archive), CZipArchive::zipCreate | mode, volumeSize));
    // An ASSERT inside this void helper returns only from the helper. The caller goes on and then
    // fails on the volumes it cannot find.
    for (const auto& f : kFiles)
        ASSERT_TRUE(zip.AddEntry(W(w.dir / "src" / f.first), platform::from_utf8(f.first), 6));
    zip.Close();
}

void expect_tools_agree(const fs::path& archive, const fs::path& tree)
{
    // judge reads the archive with unzip and with Python against the source tree. Both must accept
    // it and report one method-and-flags record per kFiles entry.
    ToolView view = judge(archive, tree);
    EXPECT_TRUE(view.unzipOk);
    EXPECT_TRUE(view.pythonOk);
    EXPECT_EQ(kFiles.size(), view.methodAndFlags.size());
}

} // namespace

TEST(ZipSegmentedWrite, SplitSetIsNamedInOrderAndReadsBackEverywhere)
{
    Written w;
    write_set(w, CZipArchive::zipModeSplit, 64 * 1024);
    const std::vector<fs::path> volumes = volumes_of(w.archive);
    // At least three volumes means the set has a middle volume as well as a first and a last.
    ASSERT_GE(volumes.size(), 3u);
    // The loop stops at i + 1 < size, so it checks every volume except the last one, x.zip.
    for (size_t i = 0; i + 1 < volumes.size(); ++i)
        EXPECT_LE(fs::file_size(volumes[i]), 64u * 1024) << volumes[i];
    // A split set starts with the spanning signature PK\x07\x08 rather than a local header.
    EXPECT_EQ("PK\x07\x08", rovana::test::read_file(volumes[0]).substr(0, 4));
    {
        CZipArchive zip;
        ASSERT_TRUE(zip.Open(W(w.archive), CZipArchive::zipOpenReadOnly));
        EXPECT_TRUE(zip.GetStorage().IsSplit());
        expect_all(zip);
        zip.Close();
    }
    rovana::test::write_file(w.dir / "rebase.py", kRebase);
    // Argument order matches the script: all volumes in set order first, then the output path
    // last.
    std::vector<std::string> argv = {"python3", (w.dir / "rebase.py").string()};
    for (const auto& v : volumes)
        argv.push_back(v.string());
    argv.push_back((w.dir / "joined.zip").string());
    ASSERT_EQ(0, rovana::test::run_program(argv));
    // Outside tools read the joined archive, which checks the offsets and disk numbers the writer
    // put in each volume.
    expect_tools_agree(w.dir / "joined.zip", w.dir / "src");
}

TEST(ZipSegmentedWrite, BinarySplitJoinedByCatIsAPlainArchive)
{
    Written w;
    write_set(w, CZipArchive::zipModeBinSplit, 64 * 1024);
    std::vector<std::string> pieces;
    // Collects x.zip.001, x.zip.002, … and stops at the first missing number.
    for (unsigned n = 1; fs::exists(platform::format("%s.%03u", w.archive.c_str(), n)); ++n)
        pieces.push_back(platform::format("%s.%03u", w.archive.c_str(), n));
    ASSERT_GE(pieces.size(), 3u);
    // A binary split gives every piece a suffix, the last one included, so no file keeps the bare
    // name x.zip.
    EXPECT_FALSE(fs::exists(w.archive));
    std::string joined;
    for (const auto& piece : pieces) {
        EXPECT_LE(fs::file_size(piece), 64u * 1024);
        // Concatenating the pieces in order is all the joining a binary split needs.
        joined += rovana::test::read_file(piece);
    }
    rovana::test::write_file(w.dir / "joined.zip", joined);
    expect_tools_agree(w.dir / "joined.zip", w.dir / "src");
    CZipArchive zip;
    // As with the tool-made pieces, the set is opened from its last piece in bin-split mode.
    ASSERT_TRUE(zip.Open(W(fs::path(pieces.back())), CZipArchive::zipOpenReadOnly | CZipArchive::zipModeBinSplit));
    expect_all(zip);
    zip.Close();
}

// A set that never left its first volume is an ordinary archive: no
// leading signature, no descriptors, and both headers of each entry agree.
TEST(ZipSegmentedWrite, ASetOnItsFirstVolumeBecomesAPlainArchive)
{
    // Both modes use a 10 MiB limit, far above the roughly 310 KB that kFiles holds before
    // compression, so neither set needs a second volume.
    for (int mode : {int(CZipArchive::zipModeSplit), int(CZipArchive::zipModeBinSplit)}) {
        SCOPED_TRACE(mode);
        Written w;
        write_set(w, mode, 10 * 1024 * 1024);
        // A split set that stays on one volume keeps the final name x.zip, while a binary split
        // keeps its suffix, x.zip.001.
        const fs::path plain = mode == CZipArchive::zipModeSplit ? w.archive : fs::path(w.archive.string() + ".001");
        ASSERT_TRUE(fs::exists(plain));
        EXPECT_FALSE(fs::exists(w.dir / "out" / "x.z01"));
        const std::string bytes = rovana::test::read_file(plain);
        EXPECT_EQ("PK\x03\x04", bytes.substr(0, 4));
        const rovana::test::ZipLayout layout = rovana::test::zip_layout(bytes);
        ASSERT_EQ(kFiles.size(), layout.entries.size());
        for (const auto& entry : layout.entries) {
            // Bit 3 of the general-purpose flags sits at byte 6 of a local header and byte 8 of a
            // central header. When set, it says the sizes and CRC follow in a data descriptor.
            EXPECT_EQ(0, bytes[entry.local + 6] & 0x8) << entry.name;
            EXPECT_EQ(0, bytes[entry.central + 8] & 0x8) << entry.name;
        }
        expect_tools_agree(plain, w.dir / "src");
        CZipArchive zip;
        ASSERT_TRUE(zip.Open(W(plain), CZipArchive::zipOpenReadOnly));
        EXPECT_FALSE(zip.GetStorage().IsSegmented());
        expect_all(zip);
        zip.Close();
    }
}

TEST(ZipSegmentedWrite, AHeaderLargerThanAVolumeGoesWholeIntoALargerOne)
{
    TempDir dir;
    const std::string name = std::string(270, 'n') + ".txt";
    rovana::test::write_file(dir / "data.txt", "payload");
    const fs::path archive = dir / "x.zip";
    {
        CZipArchive zip;
        // Volumes of 100 bytes are smaller than the local header, so the header cannot fit any
        // volume of the given limit.
        ASSERT_TRUE(zip.Open(W(archive), CZipArchive::zipCreate | CZipArchive::zipModeSplit, 100));
        ASSERT_TRUE(zip.AddEntry(W(dir / "data.txt"), platform::from_utf8(name), 0));
        zip.Close();
    }
    // The 304-byte local header filled the second volume alone.
    EXPECT_EQ(4u, fs::file_size(dir / "x.z01"));
    // 30 fixed bytes plus the 274-byte name. The header was not split across the first volume's
    // remaining 96 bytes; it went whole into the next volume, with nothing else beside it.
    EXPECT_EQ(30u + name.size(), fs::file_size(dir / "x.z02"));
    CZipArchive zip;
    ASSERT_TRUE(zip.Open(W(archive), CZipArchive::zipOpenReadOnly));
    CZipMemFile memory;
    // The entry still extracts, although its header and data lie in different volumes.
    ASSERT_TRUE(zip.ExtractFile(0, memory));
    EXPECT_EQ("payload", std::string(memory.GetBuffer(), memory.GetLength()));
    zip.Close();
}

// Outside binary splits a central header lies within one volume; one that
// runs on into the next is damage.
TEST(ZipSegmentedWrite, ACentralHeaderRunningIntoTheNextVolumeIs201)
{
    Written w;
    write_set(w, CZipArchive::zipModeSplit, 64 * 1024);
    std::vector<fs::path> volumes = volumes_of(w.archive);
    const std::string last = rovana::test::read_file(w.archive);
    // The first central header signature found in the last volume's bytes. The check below
    // confirms it by matching the library's own directory offset.
    const size_t directory = last.find("PK\x01\x02");
    ASSERT_NE(std::string::npos, directory);
    {
        CZipArchive zip;
        ASSERT_TRUE(zip.Open(W(w.archive), CZipArchive::zipOpenReadOnly));
        // The directory offset is relative to the start of its volume, so it equals the position
        // found in x.zip's bytes.
        ASSERT_EQ(directory, zip.GetCentralDir().GetInfo().m_uOffset);
        zip.Close();
    }
    // The last volume is cut 10 bytes into the first central header; its
    // tail becomes a new last volume whose end record counts one more disk.
    const size_t cut = directory + 10;
    fs::path numbered = w.archive;
    // The cut piece takes the next free number. With volumes {x.z01 … x.z04, x.zip} (size 5), it
    // becomes x.z05.
    numbered.replace_extension(platform::format("z%02u", unsigned(volumes.size())));
    rovana::test::write_file(numbered, last.substr(0, cut));
    std::string tail = last.substr(cut);
    const size_t end = tail.rfind("PK\x05\x06");
    ASSERT_NE(std::string::npos, end);
    const uint16_t disks = static_cast<uint16_t>(volumes.size());
    // Bytes 4–5 of the end record hold this disk's number, little-endian. Setting it to
    // volumes.size() (5 in the example) counts the added volume.
    tail[end + 4] = static_cast<char>(disks & 0xFF);
    tail[end + 5] = static_cast<char>(disks >> 8);
    rovana::test::write_file(w.archive, tail);
    CZipArchive zip;
    // Open throws badZipFile and leaves nothing open.
    EXPECT_EQ(CZipException::badZipFile, error_of([&] { zip.Open(W(w.archive), CZipArchive::zipOpenReadOnly); }));
    EXPECT_TRUE(zip.IsClosed());
}

namespace {

// Hands out a file per volume in its folder and notes the codes it was asked with.
struct VolumeFiles : CZipVolumeCallback {
    fs::path folder;
    // The m_iCode of every call, in order, so a test can check which kinds of request were made.
    std::vector<int> codes;
    bool Callback(uint64_t progress) override
    {
        // The code is recorded before any naming, so the call for the last volume is counted too.
        // A request for volume 1 names folder/disk1.ZIP.
        codes.push_back(m_iCode);
        // The last split volume keeps the name it is offered.
        if (progress != static_cast<uint64_t>(-1))
            m_szExternalFile = W(folder / platform::format("disk%u.ZIP", unsigned(m_uVolumeNeeded)));
        return true;
    }
};

} // namespace

TEST(ZipSegmentedWrite, SpannedSetsNeedACallbackAndARemovableDisk)
{
    TempDir dir;
    rovana::test::write_file(dir / "a.txt", sample_bytes(5000, 7));
    const CZipString path = W(dir / "x.zip");
    const int mode = CZipArchive::zipCreate | CZipArchive::zipModeSpan;
    {
        CZipArchive zip;
        // With the drive query answering no, Open refuses a spanned create with nonRemovable even
        // though a callback is set.
        ZipPlatform::SetRemovableDriveQuery([](const CZipString&) { return false; });
        VolumeFiles disks;
        zip.SetVolumeCallback(&disks);
        EXPECT_EQ(CZipException::nonRemovable, error_of([&] { zip.Open(path, mode); }));
    }
    ZipPlatform::SetRemovableDriveQuery([](const CZipString&) { return true; });
    {
        CZipArchive zip;
        // The drive is removable now, but no callback is set, so Open fails with noCallback.
        EXPECT_EQ(CZipException::noCallback, error_of([&] { zip.Open(path, mode); }));
    }
    // Declared outside the scope below, so the recorded codes are still there after the archive is
    // destroyed.
    VolumeFiles disks;
    disks.folder = dir.path();
    {
        CZipArchive zip;
        zip.SetVolumeCallback(&disks);
        ASSERT_TRUE(zip.Open(path, mode));
        ASSERT_TRUE(zip.AddEntry(W(dir / "a.txt"), CZipString(L"a.txt")));
        zip.Close();
    }
    // Resets the global drive query before any check that could stop the test.
    ZipPlatform::SetRemovableDriveQuery(nullptr);
    // Asked once for the first disk; never about a volume label.
    EXPECT_EQ(std::vector<int>({CZipVolumeCallback::scVolumeNeededForWrite}), disks.codes);
    CZipArchive zip;
    // The one-disk spanned set went to disk1.ZIP, the name the callback gave for volume 1, and it
    // reads back as an ordinary archive.
    ASSERT_TRUE(zip.Open(W(dir / "disk1.ZIP"), CZipArchive::zipOpenReadOnly));
    EXPECT_FALSE(zip.GetStorage().IsSegmented());
    CZipMemFile memory;
    ASSERT_TRUE(zip.ExtractFile(0, memory));
    EXPECT_EQ(sample_bytes(5000, 7), std::string(memory.GetBuffer(), memory.GetLength()));
    zip.Close();
}

// The first volume was named "x.ZIP" by the callback; the finished
// one-volume set still takes its final name "x.zip" (names compare byte
// for byte, as the file system does).
TEST(ZipSegmentedWrite, TheLastVolumeTakesItsFinalNameByteForByte)
{
    TempDir dir;
    rovana::test::write_file(dir / "a.txt", "abc");
    // Names every volume x.ZIP, except on the call with progress all ones, which keeps the name
    // offered. Only the case differs from x.zip.
    struct Upper : CZipVolumeCallback {
        fs::path folder;
        bool Callback(uint64_t progress) override
        {
            if (progress != static_cast<uint64_t>(-1))
                m_szExternalFile = W(folder / "x.ZIP");
            return true;
        }
    } upper;
    upper.folder = dir.path();
    CZipArchive zip;
    zip.SetVolumeCallback(&upper);
    // With a 1 MiB limit, the three-byte file never leaves the first volume.
    ASSERT_TRUE(zip.Open(W(dir / "x.zip"), CZipArchive::zipCreate | CZipArchive::zipModeSplit, 1 << 20));
    ASSERT_TRUE(zip.AddEntry(W(dir / "a.txt"), CZipString(L"a.txt")));
    zip.Close();
    EXPECT_TRUE(fs::exists(dir / "x.zip"));
    // On a case-sensitive file system both names could exist side by side; only x.zip may remain.
    EXPECT_FALSE(fs::exists(dir / "x.ZIP"));
}

// Spanned sets go on card volumes: what the volume table lists (a USB reader,
// an SD slot), not a fixed disk.
TEST(ZipSegmentedWrite, RemovableMeansACardVolumeOfTheVolumeTable)
{
    rovana::test::FakeMachine machine;
    // The fake machine lists a root file system, a card-reader partition, an SD slot and an eMMC
    // device. The scoped table makes ZipPlatform consult it instead of the real one while this
    // test runs.
    machine.mount({rovana::test::FakeMachine::root_line(), rovana::test::FakeMachine::sdc1_line(),
                   rovana::test::FakeMachine::sd_slot_line(), rovana::test::FakeMachine::emmc_line()});
    platform::VolumeTable table(machine.roots());
    platform::ScopedSystemVolumeTable scoped(table);
    EXPECT_TRUE(ZipPlatform::IsOnRemovableDrive(L"/media/user/CAM2/x.zip"));
    EXPECT_TRUE(ZipPlatform::IsOnRemovableDrive(L"/media/user/SLOT/DCIM/x.zip"));
    // /home lies on the root file system, which is a fixed disk.
    EXPECT_FALSE(ZipPlatform::IsOnRemovableDrive(L"/home/user/x.zip"));
    // CAM2x shares the text of a mount point but is not inside it, so matching must go by whole
    // path components.
    EXPECT_FALSE(ZipPlatform::IsOnRemovableDrive(L"/media/user/CAM2x/x.zip"));
}
