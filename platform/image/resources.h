// The program's own resources, compiled into it: pictures by id and type
// (bitmaps, the GIF, the icon; later the string table and version), found,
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
