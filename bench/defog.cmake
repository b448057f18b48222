# bench_defog: the defog filter on a 1080p frame against OpenCV's floor for its widest blurs.
add_executable(bench_defog ${CMAKE_CURRENT_LIST_DIR}/defog.cpp ${CMAKE_CURRENT_LIST_DIR}/table.cpp)
target_link_libraries(bench_defog PRIVATE tools)
target_include_directories(bench_defog PRIVATE ${PROJECT_SOURCE_DIR})
