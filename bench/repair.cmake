# bench_repair: the AVI index rebuild on a ~100 MB camera-layout recording
# against ffmpeg's stream copy of the same file.
find_package(GTest REQUIRED)
add_executable(bench_repair ${CMAKE_CURRENT_LIST_DIR}/repair.cpp ${CMAKE_CURRENT_LIST_DIR}/table.cpp
  ${PROJECT_SOURCE_DIR}/tests/support/fixtures.cpp)
target_compile_definitions(bench_repair PRIVATE ROVANA_FIXTURE_CACHE="${CMAKE_BINARY_DIR}/fixtures")
target_link_libraries(bench_repair PRIVATE tools recording_writers GTest::gtest)
# The converter of the MP4/MOV repair, measured beside the index rebuild.
add_dependencies(bench_repair rovana_converter)
target_compile_definitions(bench_repair PRIVATE ROVANA_CONVERTER="$<TARGET_FILE:rovana_converter>")
