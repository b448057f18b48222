# bench_open_card: the running program (headless) opening a card of 5,000
# recordings, from WM_OPEN_FOLDER to the playlist's first paint with rows,
# against the catalogue's scan alone and `find ROOT -type f` in the same run.
add_executable(bench_open_card ${CMAKE_CURRENT_LIST_DIR}/open_card.cpp ${CMAKE_CURRENT_LIST_DIR}/table.cpp
  ${PROJECT_SOURCE_DIR}/tests/app/FakePlayer.cpp)
target_include_directories(bench_open_card PRIVATE ${PROJECT_SOURCE_DIR})
target_link_libraries(bench_open_card PRIVATE app program_resources platform_testing)
add_dependencies(bench_open_card resource_package string_library rovana_sample_card)
target_compile_definitions(bench_open_card PRIVATE
  ROVANA_APP_DIR="${CMAKE_BINARY_DIR}/app"
  ROVANA_RESOURCE_PACKAGE="${ROVANA_RESOURCE_PACKAGE}"
  ROVANA_SAMPLE_CARD_TOOL="$<TARGET_FILE:rovana_sample_card>")
