# bench_player_core: open-to-ready of a channel against ffprobe on the same
# file, the user-interface thread's time in player_open and player_close (full
# queues, and a hung read), and the peak queue bytes, on the 1080p30 60 s pair.
find_package(GTest REQUIRED)
add_executable(bench_player_core
  ${CMAKE_CURRENT_LIST_DIR}/player_core.cpp
  ${PROJECT_SOURCE_DIR}/tests/playback/stand_in_consumers.cpp
  ${CMAKE_CURRENT_LIST_DIR}/video_windows.cpp
  ${PROJECT_SOURCE_DIR}/tests/support/fixtures.cpp)
target_compile_definitions(bench_player_core PRIVATE ROVANA_FIXTURE_CACHE="${CMAKE_BINARY_DIR}/fixtures")
target_link_libraries(bench_player_core PRIVATE playback recordings GTest::gtest)
