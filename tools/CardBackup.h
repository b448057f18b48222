// What a format keeps of a card until the camera's files are back on it: a
// folder "card-backup/<YYYYMMDD-hhmmss>" of the state folder (mode 0700)
// holding the files and a note that says which card they belong to and
// which files there are. The folder is made under a dotted name and takes its
// stamp only with its note inside, before the format starts; once the files
// are back it goes under a dotted name again before it is removed. So a
// folder with its note is a backup whose files are not back on the card (its
// format failed, or the program ended while formatting); one without is a
// backup the user declined to write back, kept where the box said; a dotted
// one is what a stopped program left while the card still held its files.
//
// The note is the program's own text file, but it lies in the user's folder
// and is read as outside input:
//     rovana-card-backup 1
//     device /dev/sdb1
//     mount /media/me/CARD
//     usb 058f:6387:SERIAL
//     file Parameter/config.txt 37
// Values are escaped as the settings file's are (platform::escape_word); a
// file line names one of the camera's files below the card's root and its size.
// User-interface thread.
#pragma once

#include "platform/system/volumes.h"

#include <ctime>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tools {

struct CardBackup {
    std::wstring folder;     // where it is kept
    std::wstring device;     // the card's volume when it was made, "/dev/sdb1"
    std::wstring mountPoint; // and where that was mounted
    std::string usb;         // "vendor:product:serial" in hex, "" off USB
    // Each file by its path below the card's root ("Parameter/config.txt") and its bytes.
    std::vector<std::pair<std::wstring, std::string>> files;
};

// The note's text, and the backup it describes (folder and file bytes left
// empty); nullopt for anything but a well-formed note naming camera files.
std::string BackupNoteText(const CardBackup& backup);
std::optional<CardBackup> ParseBackupNote(std::string_view text);

// A backup of `volume`'s files, taken from its mount point.
CardBackup BackupOf(const platform::Volume& volume);
// Whether `volume` is the card the backup was made of (its device and USB identity).
bool IsCardOf(const CardBackup& backup, const platform::Volume& volume);

// Writes the files and the note into a new folder under the state folder,
// each synced, then gives the folder its stamp; sets backup.folder. False
// (errno set) when any of it did not reach the disk; nothing of it is then left.
bool KeepCardBackup(CardBackup& backup, std::time_t now);
// Removes the dotted folders a program stopped while making or removing a
// backup left. Only at start: no other format runs then.
void RemoveCardBackupLeftovers();
// The backups whose note is still there, oldest first, with their files'
// bytes. A note that does not parse, or whose files are missing or of
// another size, is traced and skipped.
std::vector<CardBackup> UnfinishedCardBackups();
// The files are back (`removeFiles`: the folder goes), or the user declined
// them (the note goes, the files stay): the backup is not offered again.
void FinishCardBackup(const CardBackup& backup, bool removeFiles);

// Writes the backup's files onto the card mounted at `root`, making the
// folders they lie in; no link on the card is followed. False (errno set,
// `failed` naming the file) at the first that could not be written.
bool RestoreCardFiles(const std::wstring& root, const CardBackup& backup, std::wstring* failed);

} // namespace tools
