// Zip archives opened for writing with the journal a change cut short left
// beside them, which the open replays before it reads the directory. The
// input: an option byte (bit 0: seal the journal again over what it says, so
// that forged fields pass its CRC and its binding to the archive and meet the
// checks behind them), the archive's length (4 bytes, little-endian), the
// archive, then the journal.
//
// Properties: replaying never makes the archive longer, and leaves nothing at
// the journal's name (replayed, removed or set aside).
#include "fuzz/fuzz_support.h"
#include "fuzz/zip_exercise.h"
#include "platform/base/text.h"
#include "zip/ZipFile.h"
#include "zip/ZipJournal.h"

#include <algorithm>
#include <filesystem>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    namespace fs = std::filesystem;
    fuzz::Input input(data, size);
    const bool reseal = (input.take_byte() & 1) != 0;
    std::size_t archiveLength = 0;
    for (int shift = 0; shift < 32; shift += 8)
        archiveLength |= static_cast<std::size_t>(input.take_byte()) << shift;
    const std::string_view rest = input.rest();
    archiveLength = std::min(archiveLength, rest.size());
    const fs::path archive = fuzz::write_input("journaled.zip", rest.substr(0, archiveLength));
    const fs::path journal = fuzz::write_input("journaled.zip-journal", rest.substr(archiveLength));
    // The same bytes as a way back's journal a kill left before it took the
    // journal's place: removed only when they prove to be one.
    const fs::path next = fuzz::write_input("journaled.zip-journal.next", rest.substr(archiveLength));
    const CZipString archivePath = platform::from_utf8(archive.string());
    if (reseal) {
        try {
            CZipJournal::Reseal(archivePath);
        } catch (const CZipBaseException&) {
        }
    }
    bool replayed = false;
    try {
        CZipFile file(archivePath, CZipFile::modeReadWrite);
        CZipJournal::Replay(file, file.GetFilePath());
        replayed = true;
    } catch (const CZipBaseException&) {
    }
    std::error_code error;
    if (replayed && fs::file_size(archive, error) > archiveLength)
        fuzz::fail("replaying a journal made the archive longer");
    if (replayed && fs::exists(fs::symlink_status(journal, error)))
        fuzz::fail("a journal outlived the replay that read it");
    fuzz::open_exercise_close(
        [&](CZipArchive& zip) { return zip.Open(archivePath, CZipArchive::zipOpen, 0); });
    fs::remove(journal, error);
    fs::remove(next, error);
    for (int n = 1; n <= 100; ++n) {
        const fs::path aside = platform::to_utf8(CZipJournal::NotAppliedPathFor(archivePath)) +
                               (n == 1 ? std::string() : "-" + std::to_string(n));
        if (!fs::remove(aside, error))
            break;
    }
    return 0;
}
