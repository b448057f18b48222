// Record-type codes of a recording, kept in each catalogue record and used as
// the list filter. 0 means "not a known type word"; 1 and 2 are never type
// codes (the catalogue's file parser uses them as results of its own).
#pragma once

#include "platform/base/types.h"

#include <string_view>

enum RecordType : int {
    REC_TYPE_UNKNOWN = 0,
    REC_TYPE_ALWAYS = 3,
    REC_TYPE_EVENT = 4,
    REC_TYPE_PARKING_EVENT = 5,
    REC_TYPE_MOTION_EVENT = 6,
    REC_TYPE_MANUAL = 7,
    REC_TYPE_PARKING_ALWAYS = 8,
    REC_TYPE_ALL = 9, // list filter only: every record
    REC_TYPE_TIME_LAPSE = 10,
};

// The record type of a file name's type word, for the camera family in force:
// family A compares the first four characters ("normal" is "norm"), family B
// the whole word. REC_TYPE_UNKNOWN for an unknown word. Keeps no state.
int RecordTypeFromWord(std::string_view typeWord);

// The string-library text (an IDS_TYPE_* id) naming a record type in the
// list; 0 for a code without one.
UINT RecordTypeTextId(int type);
