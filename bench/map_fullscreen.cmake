# bench_map_fullscreen: the map panel's update and tile loading on the UI thread (and the enlarged channel).
add_executable(bench_map_fullscreen ${CMAKE_CURRENT_LIST_DIR}/map_fullscreen.cpp ${CMAKE_CURRENT_LIST_DIR}/table.cpp)
target_link_libraries(bench_map_fullscreen PRIVATE app platform_testing)
target_include_directories(bench_map_fullscreen PRIVATE ${PROJECT_SOURCE_DIR})
