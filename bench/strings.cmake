add_executable(bench_strings ${CMAKE_CURRENT_LIST_DIR}/strings.cpp)
target_link_libraries(bench_strings PRIVATE platform strings)
add_dependencies(bench_strings string_library)
target_compile_definitions(bench_strings PRIVATE ROVANA_STRING_LIBRARY="${ROVANA_STRING_LIBRARY}")
