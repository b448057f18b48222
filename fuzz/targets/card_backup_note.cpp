// The note of a card backup (tools/CardBackup.h), read at start from the
// user's state folder: whatever it holds, a note that parses names only the
// camera's files, and writing it again gives the same backup.
#include "fuzz/fuzz_support.h"
#include "tools/CardBackup.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const auto backup = tools::ParseBackupNote({ reinterpret_cast<const char*>(data), size });
    if (!backup)
        return 0;
    for (const auto& [relative, bytes] : backup->files) {
        if (relative.find(L"..") != std::wstring::npos || relative.starts_with(L"/"))
            fuzz::fail("a note names a file outside the card");
    }
    const auto again = tools::ParseBackupNote(tools::BackupNoteText(*backup));
    if (!again || again->device != backup->device || again->mountPoint != backup->mountPoint
        || again->usb != backup->usb || again->files != backup->files)
        fuzz::fail("a note written again reads differently");
    return 0;
}
