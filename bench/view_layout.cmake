# bench_view_layout: the main view's Relayout plus its full repaint at
# 1920x1080, and a border drag's release to the repaint, against one
# full-window BitBlt; headless.
add_executable(bench_view_layout ${CMAKE_CURRENT_LIST_DIR}/view_layout.cpp ${CMAKE_CURRENT_LIST_DIR}/table.cpp)
target_include_directories(bench_view_layout PRIVATE ${PROJECT_SOURCE_DIR})
target_link_libraries(bench_view_layout PRIVATE app program_resources platform_testing)
add_dependencies(bench_view_layout resource_package string_library)
target_compile_definitions(bench_view_layout PRIVATE
  ROVANA_RESOURCE_PACKAGE="${ROVANA_RESOURCE_PACKAGE}"
  ROVANA_STRING_LIBRARY="${ROVANA_STRING_LIBRARY}")
