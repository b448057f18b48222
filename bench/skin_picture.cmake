# bench_skin_picture: the CPU an animated picture costs (its thread and the
# paints) over 10 s against raw BitBlts of the frames it shows.
add_executable(bench_skin_picture ${CMAKE_CURRENT_LIST_DIR}/skin_picture.cpp ${CMAKE_CURRENT_LIST_DIR}/table.cpp)
target_link_libraries(bench_skin_picture PRIVATE skin program_resources platform_testing)
target_include_directories(bench_skin_picture PRIVATE ${PROJECT_SOURCE_DIR})
