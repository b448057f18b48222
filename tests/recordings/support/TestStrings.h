// The catalogue's texts for tests: English (under every language) and the
// Korean time-lapse name; string 246 only under 1042 and 1033, as in the
// real tables.
#pragma once

#include "recordings/TextLookup.h"

#include <map>
#include <string>

namespace rovana::test {

class TestStrings final : public recordings::TextLookup {
public:
    TestStrings() { recordings::SetTextLookup(this); }
    ~TestStrings() override { recordings::SetTextLookup(nullptr); }
    TestStrings(const TestStrings&) = delete;
    TestStrings& operator=(const TestStrings&) = delete;

    std::wstring Load(UINT id, LANGID language) const override
    {
        if (id == 246)
            return (language == 1042 || language == 1033) ? L"타임 랩스" : L"";
        static const std::map<UINT, std::wstring> english = {
            { 165, L"Always" },
            { 166, L"Event" },
            { 167, L"Manual" },
            { 170, L"This file is already added." },
            { 171, L"File name format is not correct." },
            { 178, L"Files are malformed or are missing." },
            { 203, L"Parking Event" },
            { 209, L"Motion Event" },
            { 228, L"Parking_INF" },
            { 241, L"SD card doesn't have file %s.\nNo file creation is permitted on SD card." },
            { 242, L"This file has checksum error.\nContinue reading?" },
        };
        auto it = english.find(id);
        return it == english.end() ? std::wstring() : it->second;
    }
};

} // namespace rovana::test
