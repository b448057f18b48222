# bench_playback: two-channel 1080p playback through the real decode threads and
# presentation passes (headless, no renderer), against two ffplay processes.
add_executable(bench_playback ${CMAKE_CURRENT_LIST_DIR}/playback.cpp ${CMAKE_CURRENT_LIST_DIR}/playback_support.cpp)
target_compile_definitions(bench_playback PRIVATE ROVANA_FIXTURE_CACHE="${CMAKE_BINARY_DIR}/fixtures")
target_include_directories(bench_playback PRIVATE ${PROJECT_SOURCE_DIR})
target_link_libraries(bench_playback PRIVATE playback recordings)
