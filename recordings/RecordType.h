// Record-type codes of a recording, kept in each catalogue record and used as
// the list filter. 0 means "not a known type word"; 1 and 2 are never type
// codes (the catalogue's file parser uses them as results of its own).
#pragma once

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

// The list texts of the record types are the IDS_TYPE_* texts of the string library.
#include "strings/string_ids.h"
