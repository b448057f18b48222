// The recording catalogue of a card or folder.
#pragma once

#include "recordings/RecordType.h"

#include <string_view>

class DataDirStruct {
public:
    // The record type of a file name's type word, for the camera family in
    // force: family A compares the first four characters ("normal" is "norm"),
    // family B the whole word. 0 for an unknown word. Keeps no state.
    static int RecordTypeFromSuffix(std::string_view typeWord);
};
