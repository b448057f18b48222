# The renderer, its overlays and the software device under it.
rovana_test(NAME playback_renderer_tests LABEL playback
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/renderer_test.cpp ${CMAKE_CURRENT_LIST_DIR}/overlay_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/renderer_set_test.cpp ${CMAKE_CURRENT_LIST_DIR}/renderer_x11_test.cpp
  LIBS playback)

# The X11 check's picture: a frame and its text shown on a real display.
add_executable(renderer_x11_demo ${CMAKE_CURRENT_LIST_DIR}/renderer_x11_demo.cpp)
target_link_libraries(renderer_x11_demo PRIVATE playback_render)
add_dependencies(playback_renderer_tests renderer_x11_demo)
