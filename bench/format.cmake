# bench_format: formatting a fresh sparse 64 GB card image against mkfs.fat.
add_executable(bench_format ${CMAKE_CURRENT_LIST_DIR}/format.cpp ${CMAKE_CURRENT_LIST_DIR}/table.cpp)
target_link_libraries(bench_format PRIVATE tools)
