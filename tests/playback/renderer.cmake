# The renderer, its overlays and the software device under it.
rovana_test(NAME playback_renderer_tests LABEL playback
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/renderer_test.cpp ${CMAKE_CURRENT_LIST_DIR}/overlay_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/renderer_set_test.cpp
  LIBS playback)
