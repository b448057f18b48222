// The ids of the program's own texts (res/program/ProgramTexts.cpp), which
// the string library does not hold, and how a language picks one. Each text
// is stored twice: English under its id, Korean under id + kKoreanTextOffset.
// Messages are built by concatenation (a text, then paths or system errors
// on their own lines), never as a translated format. Any thread once the
// program's resources are installed.
#pragma once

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

// Captures and printing.
inline constexpr UINT IDS_IMAGE_NOT_SAVED = 1106; // then "\n" path [ "\n" the system's reason ]
inline constexpr UINT IDS_PRINT_FAILED = 1107;    // then "\n" the printer's name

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
