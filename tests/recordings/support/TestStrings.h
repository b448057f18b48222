// The catalogue's texts for tests: a string library of their own
// (test_strings.tsv, built beside the test program) installed as the program's
// string library for the object's lifetime. English under the languages 0,
// 1033, 1042 and 2057; string 246 only under 1042 and 1033, as in the real tables.
#pragma once

#include "platform/system/resource_strings.h"

#include <gtest/gtest.h>

namespace rovana::test {

class TestStrings {
public:
    TestStrings() : m_previous(g_hResStrings), m_module(LoadLibraryAsDataFile(ROVANA_TEST_STRINGS))
    {
        EXPECT_NE(m_module, nullptr) << "the test string library " << ROVANA_TEST_STRINGS;
        g_hResStrings = m_module;
    }
    ~TestStrings()
    {
        g_hResStrings = m_previous;
        FreeLibrary(m_module);
    }
    TestStrings(const TestStrings&) = delete;
    TestStrings& operator=(const TestStrings&) = delete;

private:
    HMODULE m_previous;
    HMODULE m_module;
};

} // namespace rovana::test
