# bench_app_start: Rovana's start until its window is mapped, against mpv, and
# until its first paint, against app_start_floor; on an Xvfb of its own.
add_executable(app_start_floor ${CMAKE_CURRENT_LIST_DIR}/app_start_floor.cpp)
target_link_libraries(app_start_floor PRIVATE skin platform)
set_target_properties(app_start_floor PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/app)
# The same floor made to load every shared library Rovana loads (FFmpeg and
# its codecs' libraries, OpenCV, curl, CUPS...): what loading them costs.
add_executable(app_start_floor_linked ${CMAKE_CURRENT_LIST_DIR}/app_start_floor.cpp)
target_link_libraries(app_start_floor_linked PRIVATE skin platform app)
target_link_options(app_start_floor_linked PRIVATE LINKER:--no-as-needed)
set_target_properties(app_start_floor_linked PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/app)
add_executable(bench_app_start ${CMAKE_CURRENT_LIST_DIR}/app_start.cpp ${CMAKE_CURRENT_LIST_DIR}/playback_support.cpp
  ${CMAKE_CURRENT_LIST_DIR}/table.cpp ${CMAKE_CURRENT_LIST_DIR}/child_process.cpp)
target_compile_definitions(bench_app_start PRIVATE ROVANA_APP_FOLDER="${CMAKE_BINARY_DIR}/app"
  ROVANA_FLOOR_PROGRAM="${CMAKE_BINARY_DIR}/app/app_start_floor"
  ROVANA_LINKED_FLOOR_PROGRAM="${CMAKE_BINARY_DIR}/app/app_start_floor_linked"
  ROVANA_SAMPLE_CARD_TOOL="$<TARGET_FILE:rovana_sample_card>")
target_include_directories(bench_app_start PRIVATE ${PROJECT_SOURCE_DIR})
target_link_libraries(bench_app_start PRIVATE playback recordings PkgConfig::X11)
add_dependencies(bench_app_start Rovana app_start_floor app_start_floor_linked rovana_sample_card)
