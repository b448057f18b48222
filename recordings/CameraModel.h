// The process-wide camera model index and the file-name rules of the two
// camera families.
//
// Family A (Quenda, Pelto, Pelto2) records MP4/MOV files, family B
// (Wexa/Wexa2) AVI files. The index is set on the user-interface thread (at
// start-up, or just before the program closes); other threads, such as the
// player's read thread, only read it.
#pragma once

#include <string>
#include <string_view>

enum CameraModelIndex : int {
    CAMERA_MODEL_QUENDA = 0,
    CAMERA_MODEL_PELTO = 1,
    CAMERA_MODEL_PELTO2 = 2,
    CAMERA_MODEL_WEXA = 3,
};

// Number of entries of the model-name table.
inline constexpr int CAMERA_MODEL_COUNT = 4;

int GetCameraModel();
// Stores the value as given; no range check.
void SetCameraModel(int index);
// True for family A: an index below 3, negative ones included.
bool IsNonWexaModel();
// Sets the index to Wexa/Wexa2 and returns it (3).
int SelectDefaultCameraModel();

// The model name of an index ("Quenda", "Pelto", "Pelto2", "Wexa/Wexa2");
// "???" outside the table.
const wchar_t* CameraModelName(int index);

// True when the name carries the other family's extension (".mp4" or ".mov"
// for family B, ".avi" for family A, in any case): a recording of a camera
// whose files the current model does not read.
bool IsOtherFamilyRecordingName(std::wstring_view nameOrPath);

// The channel-tag tests look at the file name only, never at the folders
// above it: a folder called "2024_F_backup" must not mark the files in it.
// A path may use '/' or '\' between components.

// True in family B for a name with neither "_F_" nor "_R_" (the file carries
// its channels together); always false in family A.
bool IsUnmarkedChannelName(std::wstring_view nameOrPath);
bool IsUnmarkedChannelName(std::string_view nameOrPath);

// For an existing file: mode 1 asks whether it holds the front channel, mode 2
// whether it holds a rear or further channel (other modes count as 1).
// Returns 0 for a missing file; 1 for "_F_" (mode 1) or "_R_" (mode 2); for an
// unmarked name the level 1-3 of its highest "_D_"/"_T_"/"_Q_" tag (mode 2),
// or 3 (mode 1).
int ClassifyRecordingName(std::wstring_view nameOrPath, int mode);

// True when the file exists, its name is unmarked and it carries at least the
// level the filter asks for ("D" < "T" < "Q").
bool MatchChannelTagFilter(std::wstring_view nameOrPath, std::wstring_view filter);

// The last component of a path ('/' or '\' separated).
std::wstring_view RecordingFileName(std::wstring_view nameOrPath);
std::string_view RecordingFileName(std::string_view nameOrPath);
