#include "fuzz/zip_exercise.h"

#include "fuzz/fuzz_support.h"
#include "platform/base/text.h"
#include "zip/DeflateCompressor.h"
#include "zip/ZipBaseException.h"
#include "zip/ZipFile.h"
#include "zip/ZipFileHeader.h"
#include "zip/ZipMemFile.h"

#include <algorithm>
#include <string>

namespace fuzz {

namespace {

namespace fs = std::filesystem;

// Entries worked through per archive: a forged directory can repeat one
// entry's data 65,535 times, and the first few already reach every path.
constexpr std::uint16_t kMaxEntries = 16;
// Larger claims are skipped as the resource store refuses them: deflate lets
// a few KiB claim megabytes, and each would be inflated six times.
constexpr std::uint64_t kMaxEntrySize = 1u << 20;
constexpr std::uint32_t kReadChunk = 4096;
// Small enough that a cancelled extraction stops with data still to come.
constexpr std::uint32_t kSmallChunk = 64;

// The library's exceptions end a step; a read that failed leaves its entry
// open, and the owner closes it as after an exception.
template <typename Step> void guarded(CZipArchive& zip, Step&& step)
{
    try {
        step();
    } catch (const CZipBaseException&) {
        if (zip.GetEntryState() == CZipArchive::stateReading)
            zip.CloseFile(nullptr, true);
    }
}

// An extraction path goes to the system as a C string: it must hold no NUL
// (the system would see another path than the one checked), and must name
// the folder itself (an entry with an empty name) or something inside it,
// with no ".." on the way.
void check_inside(const CZipString& path, const fs::path& folder)
{
    if (path.empty())
        return;
    const std::string bytes = platform::to_utf8(path);
    if (bytes.find('\0') != std::string::npos)
        fail("an extraction path holds a NUL; the system sees " + std::string(bytes.c_str()));
    const std::string root = folder.string();
    if (bytes == root)
        return;
    if (bytes.compare(0, root.size() + 1, root + "/") != 0)
        fail("an extraction path leaves the output folder: " + bytes);
    for (std::size_t start = root.size() + 1; start <= bytes.size();) {
        const std::size_t end = std::min(bytes.find('/', start), bytes.size());
        if (bytes.compare(start, end - start, "..") == 0)
            fail("an extraction path climbs out of the output folder: " + bytes);
        start = end + 1;
    }
}

// Cancels an extraction at its second progress report, as the user's Cancel does.
class CancellingCallback final : public CZipActionCallback {
public:
    void Begin(const wchar_t* nameInArchive, const wchar_t* externalPath) override
    {
        CZipActionCallback::Begin(nameInArchive, externalPath);
        m_reports = 0;
    }
    bool OnProgress(std::uint64_t) override { return ++m_reports < 2; }

private:
    int m_reports = 0;
};

void read_by_hand(CZipArchive& zip, std::uint16_t index)
{
    if (!zip.OpenFile(index))
        return;
    char buffer[kReadChunk];
    while (zip.ReadFile(buffer, sizeof buffer) > 0) {
    }
    zip.CloseFile();
}

void extract_entry(CZipArchive& zip, std::uint16_t index, const fs::path& out)
{
    const CZipFileHeader* header = zip.GetFileInfo(index);
    if (!header)
        return;
    const CZipString name = header->GetFileName(false);
    zip.FindFile(name, CZipArchive::ffDefault, false);
    zip.FindFile(name, CZipArchive::ffCaseSens, false);
    zip.FindFile(name, CZipArchive::ffNoCaseSens, true);
    header->GetComment();
    if (header->m_uUncomprSize > kMaxEntrySize)
        return;

    const CZipString folder = platform::from_utf8(out.string());
    check_inside(zip.MakeExtractionPath(name, folder, false), out);
    const CZipString target = zip.MakeExtractionPath(name, folder, true);
    check_inside(target, out);
    if (!target.empty()) {
        guarded(zip, [&] { zip.ExtractFile(index, target); });
        guarded(zip, [&] {
            zip.ExtractFile(index, target, true, nullptr, CZipArchive::zipClearReadOnly, kReadChunk);
        });
    }
    guarded(zip, [&] {
        CZipMemFile sized;
        sized.SetLength(header->m_uUncomprSize);
        sized.SeekToBegin();
        zip.ExtractFileToStream(index, sized, true, 65536);
    });
    guarded(zip, [&] {
        CZipMemFile growing;
        zip.ExtractFileToStream(index, growing, false, kReadChunk);
    });
    guarded(zip, [&] {
        CZipFile stream;
        if (stream.Open(platform::from_utf8((out / "stream").string()),
                CZipFile::modeReadWrite | CZipFile::modeCreate, false))
            zip.ExtractFileToStream(index, stream, true, kReadChunk);
    });
    guarded(zip, [&] { read_by_hand(zip, index); });

    // Once more with progress reports, each cancelled part way.
    CancellingCallback cancel;
    zip.RegisterCallback(&cancel);
    guarded(zip, [&] {
        CZipMemFile growing;
        zip.ExtractFileToStream(index, growing, false, kSmallChunk);
    });
    if (!target.empty())
        guarded(zip, [&] { zip.ExtractFile(index, target, true, nullptr, CZipArchive::zipOverwriteNone, kSmallChunk); });
    zip.RegisterCallback(nullptr);
}

} // namespace

void use_small_buffers(CZipArchive& zip)
{
    zip.SetBufferSizes(1024, 1024, 1024);
    ZipArchiveLib::CDeflateCompressor::COptions options;
    options.m_iBufferSize = 1024;
    zip.SetCompressionOptions(&options);
}

void exercise_archive(CZipArchive& zip)
{
    const fs::path out = scratch() / "out";
    reset_folder(out);
    zip.SetPassword(kZipPassword);
    zip.GetGlobalComment();
    const std::uint16_t count = std::min<std::uint16_t>(zip.GetCount(), kMaxEntries);
    for (std::uint16_t i = 0; i < count; ++i)
        extract_entry(zip, i, out);
    zip.FindFile(L"cfg\\cfg.xml");
}

void close_archive(CZipArchive& zip)
{
    try {
        zip.Close();
    } catch (const CZipBaseException&) {
        zip.Close(CZipArchive::afAfterException);
    }
}

void open_exercise_close(const std::function<bool(CZipArchive&)>& open)
{
    CZipArchive zip;
    use_small_buffers(zip);
    try {
        if (!open(zip))
            return;
    } catch (const CZipBaseException&) {
        return;
    }
    exercise_archive(zip);
    close_archive(zip);
}

} // namespace fuzz
