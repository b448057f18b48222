# Windows, messages, the pump, timers, input, monitors and the display back ends.
target_sources(platform PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/back_buffer.cpp
  ${CMAKE_CURRENT_LIST_DIR}/cursor.cpp
  ${CMAKE_CURRENT_LIST_DIR}/headless.cpp
  ${CMAKE_CURRENT_LIST_DIR}/headless_backend.cpp
  ${CMAKE_CURRENT_LIST_DIR}/message_queue.cpp
  ${CMAKE_CURRENT_LIST_DIR}/monitor.cpp
  ${CMAKE_CURRENT_LIST_DIR}/pre_translate.cpp
  ${CMAKE_CURRENT_LIST_DIR}/pump.cpp
  ${CMAKE_CURRENT_LIST_DIR}/timer_list.cpp
  ${CMAKE_CURRENT_LIST_DIR}/window.cpp
  ${CMAKE_CURRENT_LIST_DIR}/window_region.cpp
  ${CMAKE_CURRENT_LIST_DIR}/window_system.cpp
  ${CMAKE_CURRENT_LIST_DIR}/x11_backend_stub.cpp)
