// The main of every test program. It points the settings store, the state
// folder (the log), the cache and data folders (repair work and copies) and
// the temp folder at a private folder so that no test ever touches a user's
// own files, and keeps SDL away from the display. A FakeUser whose script is
// broken fails the running test.
#include "platform/testing/fake_user.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

int main(int argc, char** argv)
{
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    std::string home = (std::filesystem::temp_directory_path() / "rovana-test-home-XXXXXX").string();
    if (mkdtemp(home.data())) {
        setenv("ROVANA_CONFIG_HOME", home.c_str(), 0);
        setenv("XDG_STATE_HOME", (home + "/state").c_str(), 1);
        setenv("XDG_CACHE_HOME", (home + "/cache").c_str(), 1);
        setenv("XDG_DATA_HOME", (home + "/data").c_str(), 1);
    }
    ::testing::InitGoogleTest(&argc, argv);
    platform::FakeUser::set_default_failure_handler([](const std::string& message) { ADD_FAILURE() << message; });
    int rc = RUN_ALL_TESTS();
    std::error_code ec;
    std::filesystem::remove_all(home, ec);
    return rc;
}
