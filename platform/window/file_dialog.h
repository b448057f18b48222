// The open-file and folder dialogs of the on-screen answerer (screen_user.h):
// a modal dialog of the platform's own controls. A path edit (the folder
// shown, or a path typed: Enter or OK goes there, or takes a typed file),
// the list (".." to go up, then folders, then files, each group by name,
// dot files hidden; a double click enters a folder; Ctrl-click and
// Shift-click select several files), the filter drop-down, OK and Cancel.
// The folder dialog lists folders only and answers the path in its edit,
// refusing one that is no folder. The save dialog adds a name edit.
//
// The list is virtual: it keeps the folder's entries in one array and paints
// only the rows in view, so a folder of 100,000 entries opens and scrolls
// without a stall. A folder that cannot be read (gone, unreadable) lists as
// ".." and one line saying why.
//
// Names are the file system's bytes in wide text (platform::from_utf8): a name
// that is not UTF-8 shows U+FFFD for its bad bytes and is answered with its
// own bytes. Private to platform/. User-interface thread only.
#pragma once

#include "platform/system/user_interaction.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// Control ids of the dialog (the values Win32's own file dialog gives them).
constexpr int FILE_DIALOG_PATH_EDIT = 1152;
constexpr int FILE_DIALOG_LIST = 1120;
constexpr int FILE_DIALOG_FILTER = 1136;
constexpr int FILE_DIALOG_MESSAGE = 1091;
constexpr int FILE_DIALOG_NAME_EDIT = 1148; // the save dialog's file name

struct FileDialogRequest {
    HWND owner = nullptr;
    std::wstring title;
    std::wstring initial_folder; // empty: the user's home
    std::vector<FileFilter> filters; // none: every file
    bool folders_only = false;
    bool multi_select = false;
    // The save dialog: a name edit beside the list; OK answers the listed
    // folder joined with the typed name (or a path typed there), with
    // `default_extension` (no dot) added to a name without one. A
    // `file_name` with '*' or '?' is a pattern for the list instead.
    bool save = false;
    std::wstring file_name;
    std::wstring default_extension;
};

// The chosen paths (the folder dialog's one folder), in list order; nullopt when cancelled.
std::optional<std::vector<std::wstring>> show_file_dialog(const FileDialogRequest& request);

// One entry of a folder, named as from_utf8 gives its bytes.
struct FolderEntry {
    std::wstring name;
    bool folder = false;
};

struct FolderListing {
    std::vector<FolderEntry> entries; // folders first, then files, each by name
    std::wstring error;               // why the folder could not be read; empty when it was
};

// The folder's entries, dot files left out; links are what they point at.
FolderListing list_folder(const std::wstring& folder, bool folders_only);

// Whether `name` matches one of `patterns` ("*.avi;*.mp4"; '*' and '?'),
// ASCII letters compared without case. Empty patterns match every name.
bool matches_patterns(std::wstring_view name, std::wstring_view patterns);

} // namespace platform
