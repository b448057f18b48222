# bench_zip: extraction, opening and finding against zlib's floor, unzip and python.
add_executable(bench_zip ${CMAKE_CURRENT_LIST_DIR}/zip_bench.cpp ${CMAKE_CURRENT_LIST_DIR}/zip_data.cpp)
target_link_libraries(bench_zip PRIVATE zip ZLIB::ZLIB)
