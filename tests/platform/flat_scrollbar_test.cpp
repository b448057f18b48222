/*
 * Checks that the flat scroll bar calls are stubs here: each reports success (TRUE or S_OK), even
 * with a null window.
 */
#include "platform/controls/flat_scrollbar.h"

#include <gtest/gtest.h>

namespace {

TEST(FlatScrollBar, CallsSucceedAndDoNothing)
{
    EXPECT_TRUE(InitializeFlatSB(nullptr));
    EXPECT_TRUE(FlatSB_SetScrollProp(nullptr, WSB_PROP_VSTYLE, FSB_FLAT_MODE, TRUE));
    EXPECT_TRUE(FlatSB_ShowScrollBar(nullptr, SB_BOTH, FALSE));
    EXPECT_EQ(UninitializeFlatSB(nullptr), S_OK);
}

} // namespace
