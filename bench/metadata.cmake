# bench_metadata: ParseMp4 on a 1 GiB recording and ParseAvi on a 200,000-entry
# index against ffprobe on the same files. Fixtures come from the recording writers.
find_package(GTest REQUIRED)
add_executable(bench_metadata
  ${CMAKE_CURRENT_LIST_DIR}/metadata.cpp
  ${PROJECT_SOURCE_DIR}/tests/support/fixtures.cpp
  ${PROJECT_SOURCE_DIR}/tests/recordings/support/Mp4Builder.cpp)
target_compile_definitions(bench_metadata PRIVATE ROVANA_FIXTURE_CACHE="${CMAKE_BINARY_DIR}/fixtures")
target_link_libraries(bench_metadata PRIVATE recordings recording_writers GTest::gtest)
