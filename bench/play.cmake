# bench_play: the running program (headless, real player) from a double-click
# on the playlist to both channels' first pictures, against the player's own
# open and mpv; and the pump's longest busy stretch over a minute of use,
# against the host program's; the same two figures from Rovana's own tour
# timed under Xvfb.
add_executable(bench_play ${CMAKE_CURRENT_LIST_DIR}/play.cpp ${CMAKE_CURRENT_LIST_DIR}/playback_support.cpp
  ${CMAKE_CURRENT_LIST_DIR}/table.cpp ${CMAKE_CURRENT_LIST_DIR}/child_process.cpp ${CMAKE_CURRENT_LIST_DIR}/mpv_peer.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tour_timings.cpp ${PROJECT_SOURCE_DIR}/playback/demo/BenchLog.cpp)
target_include_directories(bench_play PRIVATE ${PROJECT_SOURCE_DIR})
target_link_libraries(bench_play PRIVATE app program_resources platform_testing)
add_dependencies(bench_play resource_package string_library rovana_sample_card two_channel_demo Rovana)
target_compile_definitions(bench_play PRIVATE
  ROVANA_APP_DIR="${CMAKE_BINARY_DIR}/app"
  ROVANA_RESOURCE_PACKAGE="${ROVANA_RESOURCE_PACKAGE}"
  ROVANA_SAMPLE_CARD_TOOL="$<TARGET_FILE:rovana_sample_card>"
  ROVANA_FIXTURE_CACHE="${CMAKE_BINARY_DIR}/fixtures"
  ROVANA_DEMO_PROGRAM="$<TARGET_FILE:two_channel_demo>")
