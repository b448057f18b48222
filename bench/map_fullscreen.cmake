# bench_map_fullscreen: the map panel's update and tile loading on the UI
# thread, and the enlarged channel's enlarge and return, headless and (the
# program's tour timed) under Xvfb.
add_executable(bench_map_fullscreen ${CMAKE_CURRENT_LIST_DIR}/map_fullscreen.cpp
  ${CMAKE_CURRENT_LIST_DIR}/map_fullscreen_enlarge.cpp ${CMAKE_CURRENT_LIST_DIR}/table.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tour_timings.cpp ${CMAKE_CURRENT_LIST_DIR}/playback_support.cpp
  ${CMAKE_CURRENT_LIST_DIR}/child_process.cpp)
target_include_directories(bench_map_fullscreen PRIVATE ${PROJECT_SOURCE_DIR})
target_link_libraries(bench_map_fullscreen PRIVATE app program_resources platform_testing Rovana::OpenCVCodecs)
add_dependencies(bench_map_fullscreen resource_package string_library rovana_sample_card Rovana)
target_compile_definitions(bench_map_fullscreen PRIVATE
  ROVANA_APP_DIR="${CMAKE_BINARY_DIR}/app"
  ROVANA_RESOURCE_PACKAGE="${ROVANA_RESOURCE_PACKAGE}"
  ROVANA_STRING_LIBRARY="${ROVANA_STRING_LIBRARY}"
  ROVANA_SAMPLE_CARD_TOOL="$<TARGET_FILE:rovana_sample_card>")
