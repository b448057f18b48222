# bench_gdi: BitBlt and a full skinned repaint of a 1920x1080 surface against memcpy.
add_executable(bench_gdi ${CMAKE_CURRENT_LIST_DIR}/gdi_bench.cpp)
target_link_libraries(bench_gdi PRIVATE platform)
