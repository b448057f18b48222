// Operating-system services of the zip library, on Linux. Paths are wide
// text, converted to UTF-8 for the system. Every operation reports failure by
// its result; only DeletePath and MovePath throw, and only when asked.
#pragma once

#include "platform/base/types.h"
#include "zip/ZipAutoBuffer.h"
#include "zip/ZipString.h"

#include <chrono>
#include <ctime>
#include <functional>

namespace ZipPlatform {

// The archive's own conventions stay those of the system the archives come
// from: MS-DOS system code, names compared ignoring case, '\' in names.
inline int PlatformSystemCode() { return 0; }
inline bool PlatformCaseSensitive() { return false; }
inline DWORD DefaultFileAttributes() { return 0x20; }
inline DWORD DefaultFolderAttributes() { return 0x10; }
inline bool HasDirectoryBit(DWORD attributes) { return (attributes & 0x10) != 0; }

bool CreateFolderChain(const CZipString& path);
bool MakeDirectory(const CZipString& path);
// By lstat: -1 folder, 1 anything else (a symbolic link is a file, never
// followed), 0 when nothing is there.
int PathKind(const CZipString& path);
bool QueryFileSize(const CZipString& path, uint32_t& size);
// What a source to add is, following a link: 1 a regular file, -1 a folder,
// 2 anything else (a FIFO, a device, a socket), 0 nothing.
int SourceKind(const CZipString& path);
// Windows-style attributes: 0x10 folder else 0x20, plus read-only (0x01)
// when the owner may not write.
bool ReadFileAttributes(const CZipString& path, DWORD& attributes);
// Only read-only has a meaning (owner write cleared or set); other bits are
// ignored with success. Never follows a link, even one swapped in meanwhile:
// by path, the name is opened once (O_PATH, O_NOFOLLOW) and changed through
// that descriptor.
bool WriteFileAttributes(const CZipString& path, DWORD attributes);
bool WriteFileAttributes(int fd, DWORD attributes);
// Modification time; creation is the birth time when the file system keeps
// one, else the modification time. On failure every requested time that is
// 0 or less becomes now.
bool ReadFileTimes(const CZipString& path, time_t* modification, time_t* creation, time_t* access);
// Times of 0 or less are written as now; a null one is left as it is. The
// creation time cannot be set on Linux and counts as set.
bool WriteFileTimes(const CZipString& path, const time_t* modification, const time_t* creation, const time_t* access);
bool WriteFileTimes(int fd, const time_t* modification, const time_t* creation, const time_t* access);
// mode 1: clear read-only first; mode 4 (recycle bin) is a plain delete here.
bool DeletePath(const CZipString& path, bool throwOnError, int mode = 0);
bool MovePath(const CZipString& from, const CZipString& to, bool throwOnError);
bool EnterDirectory(const CZipString& path);
bool QueryCurrentDirectory(CZipString& path);
uint64_t GetDriveFreeBytes(const CZipString& path);
// A path on a card volume of the volume table (a USB reader, an SD slot).
bool IsOnRemovableDrive(const CZipString& path);
// Replaces the removable-drive test (tests inject a removable mount); an
// empty function restores the system's answer.
void SetRemovableDriveQuery(std::function<bool(const CZipString&)> query);
bool SetDriveLabel(const CZipString& path, const CZipString& label);
// Temporary archives are named "ZAR" + random letters + ".zip-temp", so that
// one a killed process left is known again; one older than a day goes at the
// next MakeTempFileName in its folder (no add takes a day).
inline constexpr const wchar_t* kTempPrefix = L"ZAR";
inline constexpr const wchar_t* kTempExtension = L".zip-temp";
inline constexpr std::chrono::hours kStaleTempAge {24};
// Creates an empty 0600 file (exclusively) in the folder, else the system's
// temporary folder (also when the folder lacks bytesNeeded free), else the
// current one, and returns its name; empty on failure.
CZipString MakeTempFileName(const CZipString* folder, uint64_t bytesNeeded);

// Converts bytes in place between Windows-1252 and CP437 (characters one
// side lacks become '?'); the buffer is unchanged when a step yields nothing.
void ConvertAnsiOem(CZipAutoBuffer& buffer, bool ansiToOem);
int EncodeText(const CZipString& text, CZipAutoBuffer& bytes, bool terminate, int codePage);
// count -1: up to the first zero byte.
int DecodeText(const char* bytes, int count, CZipString& text, int codePage);

// FILETIME (100 ns since 1601) and seconds since 1970.
uint64_t SecondsToFileTime(time_t seconds);
bool FileTimeToSeconds(uint64_t fileTime, time_t& seconds);

} // namespace ZipPlatform
