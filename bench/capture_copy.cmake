# bench_capture_copy: the capture menu's work (two pictures saved as files
# against cv::imwrite, one page printed to the "PDF file" printer), the copy of
# a recording's two files against cp with the window's longest stall
# meanwhile, and one password check against python3's hashlib.
find_package(GTest REQUIRED)
add_executable(bench_capture_copy ${CMAKE_CURRENT_LIST_DIR}/capture_copy.cpp
  ${CMAKE_CURRENT_LIST_DIR}/capture_copy_files.cpp ${CMAKE_CURRENT_LIST_DIR}/table.cpp
  ${PROJECT_SOURCE_DIR}/tests/support/fixtures.cpp)
target_compile_definitions(bench_capture_copy PRIVATE ROVANA_FIXTURE_CACHE="${CMAKE_BINARY_DIR}/fixtures")
target_include_directories(bench_capture_copy PRIVATE ${PROJECT_SOURCE_DIR})
target_link_libraries(bench_capture_copy PRIVATE app platform_testing GTest::gtest Rovana::OpenCVCodecs)
