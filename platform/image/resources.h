// The program's own resources, compiled into it: pictures by id and type
// (bitmaps, the GIF, the icon, the program's few texts and its version), found,
// loaded and locked as Win32 does. The table is data in the program; the
// program installs it once at start-up (before any window loads a picture),
// and every lookup reads it. A resource's bytes live as long as the program.
// An unknown module, id or type gives null, never a crash.
//
// Threads: install on the UI thread before other threads start; lookups from any thread.
#pragma once

#include "platform/base/types.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

// Handles of found and loaded resources.
struct HRSRC__;
using HRSRC = HRSRC__*;
struct HGLOBAL__;
using HGLOBAL = HGLOBAL__*;

// A resource name or type given by number travels as a pointer below 0x10000.
inline const wchar_t* MAKEINTRESOURCE(UINT id) { return reinterpret_cast<const wchar_t*>(static_cast<std::uintptr_t>(id)); }
inline bool IS_INTRESOURCE(const wchar_t* name) { return reinterpret_cast<std::uintptr_t>(name) < 0x10000; }

inline const wchar_t* const RT_CURSOR = MAKEINTRESOURCE(1);
inline const wchar_t* const RT_BITMAP = MAKEINTRESOURCE(2);
inline const wchar_t* const RT_ICON = MAKEINTRESOURCE(3);
inline const wchar_t* const RT_STRING = MAKEINTRESOURCE(6);
inline const wchar_t* const RT_GROUP_ICON = MAKEINTRESOURCE(14);
inline const wchar_t* const RT_VERSION = MAKEINTRESOURCE(16);

// LoadImage types and flags.
constexpr UINT IMAGE_BITMAP = 0;
constexpr UINT IMAGE_ICON = 1;
constexpr UINT IMAGE_CURSOR = 2;
constexpr UINT LR_DEFAULTCOLOR = 0x0000;
constexpr UINT LR_CREATEDIBSECTION = 0x2000;

// One resource of the table. `type` is a RT_* value or a name ("GIF").
struct ResourceEntry {
    UINT id = 0;
    const wchar_t* type = nullptr;
    const unsigned char* data = nullptr;
    std::size_t size = 0;
};

namespace platform {
// Installs the program's table (the caller keeps it alive for the whole run;
// a later call replaces it). The handle of AfxGetResourceHandle finds it.
void install_resources(const ResourceEntry* entries, std::size_t count);
} // namespace platform

// The module of the program's own resources; never null.
HINSTANCE AfxGetResourceHandle();
HINSTANCE AfxGetInstanceHandle();

// `module` null or AfxGetResourceHandle(): the program's table; any other: none.
HRSRC FindResource(HMODULE module, const wchar_t* name, const wchar_t* type);
HGLOBAL LoadResource(HMODULE module, HRSRC resource);
DWORD SizeofResource(HMODULE module, HRSRC resource);
// The bytes; valid for the whole run (nothing to unlock or free).
const void* LockResource(HGLOBAL loaded);

// IMAGE_BITMAP only: the bitmap resource decoded into a new DIB section the
// caller deletes; width and height 0 mean the natural size (other sizes are
// not scaled: null). Null for anything missing, damaged or of another type.
void* LoadImage(HINSTANCE instance, const wchar_t* name, UINT type, int width, int height, UINT flags);
HBITMAP LoadBitmap(HINSTANCE instance, const wchar_t* name);

// The program's own texts (the title, the OLE failure text): RT_STRING entries
// of the table, each the UTF-8 bytes of one text under its id. Empty when the
// table has none; user texts come from the string library, not from here.
namespace platform {
std::wstring load_program_string(UINT id);
} // namespace platform

// Version resources: RT_VERSION id 1 of the table, a tree of nodes laid out as
// VS_VERSIONINFO is (length, value length, type, key, value, children, each
// 4-byte aligned), except that its characters are this platform's 4-byte
// wchar_t, so a text value is handed out as a wchar_t pointer.
struct VS_FIXEDFILEINFO {
    DWORD dwSignature = 0xFEEF04BD;
    DWORD dwStrucVersion = 0x00010000;
    DWORD dwFileVersionMS = 0;
    DWORD dwFileVersionLS = 0;
    DWORD dwProductVersionMS = 0;
    DWORD dwProductVersionLS = 0;
    DWORD dwFileFlagsMask = 0x3F;
    DWORD dwFileFlags = 0;
    DWORD dwFileOS = 0x40004; // VOS_NT_WINDOWS32
    DWORD dwFileType = 1;     // VFT_APP
    DWORD dwFileSubtype = 0;
    DWORD dwFileDateMS = 0;
    DWORD dwFileDateLS = 0;
};

namespace platform {
// What a version resource holds; build_version_resource lays it out.
struct VersionDescription {
    VS_FIXEDFILEINFO fixed;
    // (language, code page) pairs of "\VarFileInfo\Translation".
    std::vector<std::pair<WORD, WORD>> translations;
    // One string table per block key ("041204B0"): (name, value) pairs.
    std::vector<std::pair<std::wstring, std::vector<std::pair<std::wstring, std::wstring>>>> string_tables;
};
std::vector<unsigned char> build_version_resource(const VersionDescription& description);
} // namespace platform

// The running program (a null or empty name, or the program's own path) has
// the table's version resource; any other file has none (0 / FALSE).
DWORD GetFileVersionInfoSize(const wchar_t* fileName, DWORD* handle);
BOOL GetFileVersionInfo(const wchar_t* fileName, DWORD handle, DWORD length, void* data);
// "\\" gives the VS_FIXEDFILEINFO, "\\VarFileInfo\\Translation" the pairs,
// "\\StringFileInfo\\041204B0\\FileVersion" a text (length in characters
// with its terminator). Keys compare without regard to case. FALSE when the
// path names no node or the block is malformed.
BOOL VerQueryValue(const void* block, const wchar_t* subBlock, void** buffer, UINT* length);
