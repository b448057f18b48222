add_executable(bench_resource_package ${CMAKE_CURRENT_LIST_DIR}/resource_package.cpp)
target_link_libraries(bench_resource_package PRIVATE skin ZLIB::ZLIB)
add_dependencies(bench_resource_package resource_package string_library)
target_compile_definitions(bench_resource_package PRIVATE
  ROVANA_RESOURCE_PACKAGE="${ROVANA_RESOURCE_PACKAGE}"
  ROVANA_STRING_LIBRARY="${ROVANA_STRING_LIBRARY}")
