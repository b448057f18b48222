// Start-up step of the main view: load the resource package into the store
// and tell the user when that is impossible.
#pragma once

#include "skin/LoadingTextSink.h"

class ResStorage;

// The package text shown when the package loads as FALSE.
constexpr const wchar_t* kResourceDamagedText = L"The resource file is damaged!! Please re-install the software.";

// Loads `packagePath` into `store`. When the load is FALSE it shows
// kResourceDamagedText in an OK box (or the store's own reason, when it had
// one: a temp folder it could not write); when the archive or file layer
// throws it shows one box with the exception's own text. The package's path
// follows on a line of its own unless the text names its file already (a
// file exception) or is the store's own reason. Either way `view` hears
// BeforeLoadFailureBox before the box, and it returns false.
bool LoadResourcePackage(ResStorage& store, const wchar_t* packagePath, LoadingTextSink& view);
