rovana_test(NAME playback_audio_tests LABEL playback
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/audio_rules_test.cpp ${CMAKE_CURRENT_LIST_DIR}/audio_output_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/audio_input_test.cpp ${CMAKE_CURRENT_LIST_DIR}/audio_support.cpp
          ${CMAKE_CURRENT_LIST_DIR}/player_support.cpp ${CMAKE_CURRENT_LIST_DIR}/timing_support.cpp
          ${CMAKE_CURRENT_LIST_DIR}/stand_in_consumers.cpp
  LIBS playback recordings)
