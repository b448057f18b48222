# bench_skin_list: a full repaint of the skinned playlist (header, rows, both
# bars) against its floor of the visible cell texts drawn and the header and
# bar areas copied, and the same repaint at 100 against 100,000 rows.
add_executable(bench_skin_list ${CMAKE_CURRENT_LIST_DIR}/skin_list.cpp ${CMAKE_CURRENT_LIST_DIR}/table.cpp)
target_include_directories(bench_skin_list PRIVATE ${PROJECT_SOURCE_DIR})
target_link_libraries(bench_skin_list PRIVATE skin program_resources platform_testing)
add_dependencies(bench_skin_list resource_package string_library)
target_compile_definitions(bench_skin_list PRIVATE
  ROVANA_RESOURCE_PACKAGE="${ROVANA_RESOURCE_PACKAGE}"
  ROVANA_STRING_LIBRARY="${ROVANA_STRING_LIBRARY}")
