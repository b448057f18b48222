// The ids of the program's own texts, which the string library does not
// hold, and how a language picks one. They stand beside the string library's
// ids (strings/string_ids.h), below every layer that shows a text; the texts
// themselves are res/program/ProgramTexts.cpp, installed at start. Each text
// is stored twice: English under its id, Korean under id + kKoreanTextOffset.
// Messages are built by concatenation (a text, then paths or system errors
// on their own lines), never as a translated format. Any thread once the
// program's resources are installed.
#pragma once

#include "platform/base/last_error.h"
#include "platform/base/types.h"
#include "platform/image/resources.h"

#include <string>

inline constexpr UINT kKoreanTextOffset = 1000;

// The copy of the playing recording's files.
inline constexpr UINT IDS_COPY_QUESTION = 1101;  // English only: the Korean question is the library's own
inline constexpr UINT IDS_COPY_COMPLETED = 1102; // then "\n" front name [ "\n" rear name ]
inline constexpr UINT IDS_COPY_FAILED = 1103;    // then "\n" path "\n" the system's error text
inline constexpr UINT IDS_COPY_ONTO_ITSELF = 1104; // then "\n" path
inline constexpr UINT IDS_COPY_REPLACE = 1105;   // after the path: "\n" and the question

// Any file work: a folder the program needs that cannot be made; then "\n"
// the folder "\n" the system's reason.
inline constexpr UINT IDS_FOLDER_NOT_MADE = 1108;

// What failed in a repair of an MP4/MOV file, after the failure text and the
// file: then "\n" path "\n" the system's error text, except the converter's
// (then "\n" its last words, when it left any).
inline constexpr UINT IDS_REPAIR_NO_WORK_COPY = 1110;
inline constexpr UINT IDS_REPAIR_CONVERTER_FAILED = 1111;
inline constexpr UINT IDS_REPAIR_ORIGINAL_NOT_KEPT = 1112;
inline constexpr UINT IDS_REPAIR_NOT_WRITTEN = 1113;
// Why the rebuild of an AVI recording refused it, after the failure text and
// the file: alone.
inline constexpr UINT IDS_REPAIR_NOT_CAMERA_LAYOUT = 1114;
inline constexpr UINT IDS_REPAIR_NO_FRAME = 1115;

// Captures and printing.
inline constexpr UINT IDS_IMAGE_NOT_SAVED = 1106; // then "\n" path [ "\n" the system's reason ]
inline constexpr UINT IDS_PRINT_FAILED = 1107;    // then "\n" the printer's name

// The camera's files and the settings: a failure names the file and the
// system's reason, each on its own line after the text.
inline constexpr UINT IDS_FILE_NOT_READ = 1119;       // then "\n" path "\n" the system's error text
inline constexpr UINT IDS_FILE_NOT_SAVED = 1120;      // then "\n" path "\n" the system's error text
inline constexpr UINT IDS_FORMAT_NO_BACKUP = 1121;    // then "\n" path "\n" the system's error text
inline constexpr UINT IDS_CARD_FILES_NOT_BACK = 1122; // then "\n" path "\n" error, then IDS_CARD_FILES_KEPT
inline constexpr UINT IDS_CARD_FILES_KEPT = 1123;     // then "\n" the backup folder
inline constexpr UINT IDS_FORMAT_UNFINISHED = 1124;   // then "\n" the backup folder
inline constexpr UINT IDS_WRITE_BACK_QUESTION = 1125; // then "\n" the card's folder
inline constexpr UINT IDS_INSERT_THAT_CARD = 1126;    // alone, after IDS_FORMAT_UNFINISHED
inline constexpr UINT IDS_CARD_FILES_BACK = 1127;     // then "\n" the card's folder
inline constexpr UINT IDS_TEMP_FILE_FAILED = 1128;    // then "\n" folder "\n" the system's error text

// Why a camera file was not read or saved, in place of the system's text
// where that would mislead: after the failure text and the file, alone
// (IDS_FOLDER_IS_A_LINK then "\n" the folder).
inline constexpr UINT IDS_FILE_IS_A_LINK = 1160;
inline constexpr UINT IDS_FOLDER_IS_A_LINK = 1161;
inline constexpr UINT IDS_NOT_A_REGULAR_FILE = 1162;
// A card opened with folders that could not be read: then, for each,
// "\n" folder "\n" the system's error text.
inline constexpr UINT IDS_CARD_FOLDERS_NOT_READ = 1163;

// Opening a folder or a file that holds no recording the current model reads:
// the text for the folder or the file, then the one for the model's family,
// the model's name, IDS_READS_CAMERA_END, then " (" path " )".
inline constexpr UINT IDS_NO_RECORDING_READ_HERE = 1129;
inline constexpr UINT IDS_RECORDING_NOT_READ = 1130;
inline constexpr UINT IDS_READS_AVI = 1131;
inline constexpr UINT IDS_READS_MP4_MOV = 1132;
inline constexpr UINT IDS_READS_CAMERA_END = 1133;

// Playing: a seek past the end of a file cut short since it was opened; then "\n" the file.
inline constexpr UINT IDS_FILE_SHORTENED = 1164;

// The platform's dialog words: this id plus a platform::DialogText
// (platform/window/dialog_texts.h). Korean only: the English words are the platform's.
inline constexpr UINT IDS_DIALOG_TEXTS = 1140;

// Korean for the string library's two Korean tables (1042, and 1033, which
// holds Korean too), English for every other language; a missing Korean
// text falls back to the English one.
inline std::wstring LoadProgramText(UINT id, LANGID language)
{
    if (language == 1042 || language == 1033) {
        std::wstring korean = platform::load_program_string(id + kKoreanTextOffset);
        if (!korean.empty())
            return korean;
    }
    return platform::load_program_string(id);
}

// A failure as the user sees it: the text, then the path and the reason,
// each on its own line.
inline std::wstring LoadFailureText(UINT id, LANGID language, const std::wstring& path, const std::wstring& reason)
{
    return LoadProgramText(id, language) + L"\n" + path + L"\n" + reason;
}

// The same, with the system's reason for `error` (an errno value).
inline std::wstring LoadFailureText(UINT id, LANGID language, const std::wstring& path, int error)
{
    return LoadFailureText(id, language, path, platform::errno_text(error));
}
