// The main of every test program. The program runs in a home of its own
// (PrivateHome: the settings store, the log's state folder, the cache and data
// folders, the runtime folder and the temp folder), so that no test ever
// touches a user's own files or leaves anything behind, and keeps SDL away
// from the display. A FakeUser whose script is broken fails the running test.
#include "platform/testing/fake_user.h"
#include "tests/support/private_home.h"

#include <gtest/gtest.h>

#include <cstdlib>

int main(int argc, char** argv)
{
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    const rovana::test::PrivateHome home("rovana-t");
    ::testing::InitGoogleTest(&argc, argv);
    platform::FakeUser::set_default_failure_handler([](const std::string& message) { ADD_FAILURE() << message; });
    return RUN_ALL_TESTS();
}
