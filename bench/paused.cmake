# bench_paused: the running program's CPU with the long sample pair playing
# and paused, headless and under its own Xvfb, against two ffplay playing it.
add_executable(bench_paused ${CMAKE_CURRENT_LIST_DIR}/paused.cpp ${CMAKE_CURRENT_LIST_DIR}/playback_support.cpp
  ${CMAKE_CURRENT_LIST_DIR}/table.cpp ${CMAKE_CURRENT_LIST_DIR}/child_process.cpp ${CMAKE_CURRENT_LIST_DIR}/tour_timings.cpp)
target_include_directories(bench_paused PRIVATE ${PROJECT_SOURCE_DIR})
target_link_libraries(bench_paused PRIVATE platform)
add_dependencies(bench_paused resource_package string_library rovana_sample_card Rovana)
target_compile_definitions(bench_paused PRIVATE
  ROVANA_APP_DIR="${CMAKE_BINARY_DIR}/app"
  ROVANA_SAMPLE_CARD_TOOL="$<TARGET_FILE:rovana_sample_card>")
