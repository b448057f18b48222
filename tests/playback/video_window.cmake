rovana_test(NAME playback_video_window_tests LABEL playback
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/movie_window_test.cpp
  LIBS playback)
