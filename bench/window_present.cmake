# bench_window_present: a full repaint of a 1920x1080 window of 40 controls through the
# window layer against the same drawing into a memory DC, and (with DISPLAY) the CPU
# share of pushing 1920x1080 frames at 60 per second against copying the same bytes.
add_executable(bench_window_present ${CMAKE_CURRENT_LIST_DIR}/window_present_bench.cpp)
target_link_libraries(bench_window_present PRIVATE platform)
