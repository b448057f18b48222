# bench_skin_paint: a full repaint of a skinned panel against one BitBlt per
# window, and the value graph's paint time against its number of values.
add_executable(bench_skin_paint ${CMAKE_CURRENT_LIST_DIR}/skin_paint.cpp)
target_link_libraries(bench_skin_paint PRIVATE skin program_resources platform_testing)
add_dependencies(bench_skin_paint resource_package string_library)
target_compile_definitions(bench_skin_paint PRIVATE
  ROVANA_RESOURCE_PACKAGE="${ROVANA_RESOURCE_PACKAGE}"
  ROVANA_STRING_LIBRARY="${ROVANA_STRING_LIBRARY}")
