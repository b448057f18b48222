# bench_zip_write: adding to a new archive against zip and zlib's floor.
add_executable(bench_zip_write ${CMAKE_CURRENT_LIST_DIR}/zip_write.cpp ${CMAKE_CURRENT_LIST_DIR}/zip_data.cpp
  ${CMAKE_CURRENT_LIST_DIR}/table.cpp ${PROJECT_SOURCE_DIR}/tests/support/zip_patch.cpp)
target_link_libraries(bench_zip_write PRIVATE zip ZLIB::ZLIB)
