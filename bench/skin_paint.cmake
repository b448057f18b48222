# bench_skin_paint: a full repaint of a skinned panel against one BitBlt per
# window, and the value graph's paint time against its number of values.
add_executable(bench_skin_paint ${CMAKE_CURRENT_LIST_DIR}/skin_paint.cpp)
target_link_libraries(bench_skin_paint PRIVATE skin program_resources platform_testing)
add_dependencies(bench_skin_paint resource_package string_library)
target_compile_definitions(bench_skin_paint PRIVATE
  ROVANA_RESOURCE_PACKAGE="${ROVANA_RESOURCE_PACKAGE}"
  ROVANA_STRING_LIBRARY="${ROVANA_STRING_LIBRARY}")
# The smoke run (smallest fixtures, one repetition) keeps the program working in CI.
if(ROVANA_BUILD_TESTS)
  add_test(NAME bench_skin_paint_smoke COMMAND bench_skin_paint)
  set_tests_properties(bench_skin_paint_smoke PROPERTIES LABELS skin ENVIRONMENT ROVANA_BENCH_SMOKE=1)
endif()
