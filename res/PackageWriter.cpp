/*
 * Feeds the entries, in the caller's order, into an in-memory archive of the zip library and
 * returns its bytes. Each header carries the options' DOS time and date and the archive attribute
 * (0x20), so no build-time stamp gets in.
 */
#include "res/PackageWriter.h"

#include "platform/base/text.h"
#include "zip/ZipArchive.h"
#include "zip/ZipMemFile.h"

#include <algorithm>

namespace res {

std::string pack_package(const std::vector<ZipEntry>& entries, const ZipOptions& options)
{
    constexpr uint32_t kPiece = 65536;
    CZipMemFile memory;
    CZipArchive zip;
    try {
        zip.Open(memory, CZipArchive::zipCreate);
        for (const ZipEntry& entry : entries) {
            // A template with a time: nothing of the moment of the build goes in.
            CZipFileHeader header;
            header.SetFileName(platform::from_utf8(entry.name));
            header.m_uModTime = options.dos_time;
            header.m_uModDate = options.dos_date;
            header.SetWindowsAttributes(0x20);
            // Level 6 deflates the entry; level 0 stores it uncompressed.
            zip.BeginNewEntry(header, entry.deflate ? 6 : 0);
            // Data goes in 64 KiB pieces, so each length passed fits the uint32_t count.
            for (size_t at = 0; at < entry.data.size(); at += kPiece)
                zip.WriteEntryData(entry.data.data() + at,
                                   static_cast<uint32_t>(std::min<size_t>(kPiece, entry.data.size() - at)));
            zip.FinishNewEntry();
        }
        zip.Close();
    } catch (...) {
        // Closes the half-written archive before passing the exception on.
        zip.Close(CZipArchive::afAfterException);
        throw;
    }
    return std::string(memory.GetBuffer() ? memory.GetBuffer() : "", memory.GetLength());
}

} // namespace res
