// Steps run from inside whatever message loop is running: a modal box, a
// dialog or a popup menu that a test cannot return from until it is answered.
// Each step runs on a later idle turn of that loop (its windows painted),
// since only then does the virtual clock reach the stepping timer. Steps
// left when the object goes are dropped. UI thread; one object at a time.
//
//     rovana::test::LoopSteps steps({ [&] { headless::key_press(VK_DOWN); },
//                                     [&] { headless::key_press(VK_RETURN); } });
//     EXPECT_EQ(TrackPopupMenu(menu, TPM_RETURNCMD, ...), 2u);
#pragma once

#include "platform/base/types.h"

#include <functional>
#include <vector>

namespace rovana::test {

class LoopSteps {
public:
    explicit LoopSteps(std::vector<std::function<void()>> steps);
    ~LoopSteps();
    LoopSteps(const LoopSteps&) = delete;
    LoopSteps& operator=(const LoopSteps&) = delete;

private:
    HWND m_hwnd = nullptr;
};

} // namespace rovana::test
