rovana_test(NAME playback_timing_tests LABEL playback
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/refresh_pass_test.cpp ${CMAKE_CURRENT_LIST_DIR}/decode_playback_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/timing_support.cpp ${CMAKE_CURRENT_LIST_DIR}/player_support.cpp
          ${CMAKE_CURRENT_LIST_DIR}/stand_in_consumers.cpp
  LIBS playback recordings)
