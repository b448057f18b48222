# bench_playback: two-channel 1080p playback through the real decode threads and
# presentation passes, headless in this process and on X11 through the host
# program's --bench mode, against ffplay and mpv.
add_executable(bench_playback ${CMAKE_CURRENT_LIST_DIR}/playback.cpp ${CMAKE_CURRENT_LIST_DIR}/playback_support.cpp
  ${CMAKE_CURRENT_LIST_DIR}/table.cpp
  ${CMAKE_CURRENT_LIST_DIR}/child_process.cpp ${CMAKE_CURRENT_LIST_DIR}/mpv_peer.cpp
  ${CMAKE_CURRENT_LIST_DIR}/video_windows.cpp
  ${PROJECT_SOURCE_DIR}/playback/demo/BenchLog.cpp)
target_compile_definitions(bench_playback PRIVATE ROVANA_FIXTURE_CACHE="${CMAKE_BINARY_DIR}/fixtures"
  ROVANA_DEMO_PROGRAM="$<TARGET_FILE:two_channel_demo>")
target_include_directories(bench_playback PRIVATE ${PROJECT_SOURCE_DIR})
target_link_libraries(bench_playback PRIVATE playback recordings)
add_dependencies(bench_playback two_channel_demo)
