# bench_capture_copy: the capture menu's work: two pictures saved as files
# against cv::imwrite, one page printed to the "PDF file" printer.
add_executable(bench_capture_copy ${CMAKE_CURRENT_LIST_DIR}/capture_copy.cpp ${CMAKE_CURRENT_LIST_DIR}/table.cpp)
target_include_directories(bench_capture_copy PRIVATE ${PROJECT_SOURCE_DIR})
target_link_libraries(bench_capture_copy PRIVATE platform platform_testing)
