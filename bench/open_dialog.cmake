# bench_open_dialog: the open-file dialog on a folder of 10,000 (and 100,000)
# files, from the call to its first paint, headless, against `ls` of the folder.
add_executable(bench_open_dialog ${CMAKE_CURRENT_LIST_DIR}/open_dialog.cpp ${CMAKE_CURRENT_LIST_DIR}/table.cpp)
target_include_directories(bench_open_dialog PRIVATE ${PROJECT_SOURCE_DIR})
target_link_libraries(bench_open_dialog PRIVATE platform platform_testing)
