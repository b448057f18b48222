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

// String ids of the list texts of the record types.
inline constexpr int IDS_TYPE_ALWAYS = 165;
inline constexpr int IDS_TYPE_EVENT = 166;
inline constexpr int IDS_TYPE_MANUAL = 167;
inline constexpr int IDS_TYPE_PARKING_EVENT = 203;
inline constexpr int IDS_TYPE_MOTION_EVENT = 209;
inline constexpr int IDS_TYPE_PARKING_INF = 228;
inline constexpr int IDS_TYPE_TIME_LAPSE = 246;
