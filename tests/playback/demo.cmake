rovana_test(NAME playback_demo_tests LABEL playback SERIAL
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/two_channel_demo_test.cpp
  LIBS platform)
target_compile_definitions(playback_demo_tests PRIVATE TWO_CHANNEL_DEMO="$<TARGET_FILE:two_channel_demo>")
add_dependencies(playback_demo_tests two_channel_demo)
rovana_test(NAME playback_demo_view_tests LABEL playback
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/demo_view_test.cpp ${PROJECT_SOURCE_DIR}/playback/demo/DemoView.cpp
  LIBS playback recordings)
