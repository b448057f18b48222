/*
 * Maps the type word from a recording's file name to a RecordType code, choosing the word table by
 * the camera family in force, and maps a code to the string id that names it in the list.
 */
#include "recordings/RecordType.h"

#include "recordings/CameraModel.h"
#include "strings/string_ids.h"

namespace {

// One table row: a type word and the RecordType code it maps to; each table is searched in order
// and the first match wins.
struct TypeWord {
    std::string_view word;
    int type;
};

// Family A: the first four characters of the word, in this order.
constexpr TypeWord kFamilyAWords[] = {
    { "norm", REC_TYPE_ALWAYS },
    { "moti", REC_TYPE_MOTION_EVENT },
    { "even", REC_TYPE_EVENT },
    { "park", REC_TYPE_PARKING_EVENT },
    { "manu", REC_TYPE_MANUAL },
    { "pinf", REC_TYPE_PARKING_ALWAYS },
};

// Family B: the whole word.
constexpr TypeWord kFamilyBWords[] = {
    { "N", REC_TYPE_ALWAYS },
    { "T", REC_TYPE_ALWAYS },
    { "E", REC_TYPE_EVENT },
    { "M", REC_TYPE_MANUAL },
    { "P", REC_TYPE_MOTION_EVENT },
    { "S", REC_TYPE_PARKING_EVENT },
    { "L", REC_TYPE_TIME_LAPSE },
};

} // namespace

int RecordTypeFromWord(std::string_view typeWord)
{
    if (IsNonWexaModel()) {
        for (const auto& entry : kFamilyAWords) {
            // substr(0, 4) of a shorter word is the whole word, so "nor" matches no entry, while
            // "normal" and "norm" both give REC_TYPE_ALWAYS.
            if (typeWord.substr(0, 4) == entry.word)
                return entry.type;
        }
        return REC_TYPE_UNKNOWN;
    }
    for (const auto& entry : kFamilyBWords) {
        // Family B needs an exact match: "N" gives REC_TYPE_ALWAYS, but "Nx" or "n" gives
        // REC_TYPE_UNKNOWN.
        if (typeWord == entry.word)
            return entry.type;
    }
    return REC_TYPE_UNKNOWN;
}

UINT RecordTypeTextId(int type)
{
    switch (type) {
    case REC_TYPE_ALWAYS: return IDS_TYPE_ALWAYS;
    case REC_TYPE_EVENT: return IDS_TYPE_EVENT;
    case REC_TYPE_PARKING_EVENT: return IDS_TYPE_PARKING_EVENT;
    case REC_TYPE_MOTION_EVENT: return IDS_TYPE_MOTION_EVENT;
    case REC_TYPE_MANUAL: return IDS_TYPE_MANUAL;
    case REC_TYPE_PARKING_ALWAYS: return IDS_TYPE_PARKING_INF;
    case REC_TYPE_TIME_LAPSE: return IDS_TYPE_TIME_LAPSE;
    // REC_TYPE_UNKNOWN, REC_TYPE_ALL and any other code have no text and give 0.
    default: return 0;
    }
}
