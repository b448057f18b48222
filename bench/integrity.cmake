# bench_integrity: the recording signature check on a 1 GiB recording against
# md5sum of the same file, and its RSA step against python's pow.
find_package(GTest REQUIRED)
add_executable(bench_integrity
  ${CMAKE_CURRENT_LIST_DIR}/integrity.cpp
  ${CMAKE_CURRENT_LIST_DIR}/table.cpp
  ${PROJECT_SOURCE_DIR}/tests/support/fixtures.cpp
  ${PROJECT_SOURCE_DIR}/tests/recordings/support/Mp4Builder.cpp)
target_compile_definitions(bench_integrity PRIVATE ROVANA_FIXTURE_CACHE="${CMAKE_BINARY_DIR}/fixtures")
target_include_directories(bench_integrity PRIVATE ${PROJECT_SOURCE_DIR})
target_link_libraries(bench_integrity PRIVATE recordings GTest::gtest)
