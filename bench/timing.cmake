# bench_timing: two-channel 1080p playback through the real decode threads and
# presentation passes (headless, no renderer), against two ffplay processes.
add_executable(bench_timing ${CMAKE_CURRENT_LIST_DIR}/timing.cpp)
target_compile_definitions(bench_timing PRIVATE ROVANA_FIXTURE_CACHE="${CMAKE_BINARY_DIR}/fixtures")
target_include_directories(bench_timing PRIVATE ${PROJECT_SOURCE_DIR})
target_link_libraries(bench_timing PRIVATE playback recordings)
