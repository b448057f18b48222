# Windows, messages, the pump, timers, input, monitors and the display back ends.
target_sources(platform PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/back_buffer.cpp
  ${CMAKE_CURRENT_LIST_DIR}/button_control.cpp
  ${CMAKE_CURRENT_LIST_DIR}/combo_box_control.cpp
  ${CMAKE_CURRENT_LIST_DIR}/control_support.cpp
  ${CMAKE_CURRENT_LIST_DIR}/controls.cpp
  ${CMAKE_CURRENT_LIST_DIR}/edit_control.cpp
  ${CMAKE_CURRENT_LIST_DIR}/list_box_control.cpp
  ${CMAKE_CURRENT_LIST_DIR}/list_model.cpp
  ${CMAKE_CURRENT_LIST_DIR}/scroll_info.cpp
  ${CMAKE_CURRENT_LIST_DIR}/static_control.cpp
  ${CMAKE_CURRENT_LIST_DIR}/cursor.cpp
  ${CMAKE_CURRENT_LIST_DIR}/headless.cpp
  ${CMAKE_CURRENT_LIST_DIR}/headless_backend.cpp
  ${CMAKE_CURRENT_LIST_DIR}/hooks.cpp
  ${CMAKE_CURRENT_LIST_DIR}/menu.cpp
  ${CMAKE_CURRENT_LIST_DIR}/message_queue.cpp
  ${CMAKE_CURRENT_LIST_DIR}/monitor.cpp
  ${CMAKE_CURRENT_LIST_DIR}/cdialog.cpp
  ${CMAKE_CURRENT_LIST_DIR}/control_math.cpp
  ${CMAKE_CURRENT_LIST_DIR}/cwnd.cpp
  ${CMAKE_CURRENT_LIST_DIR}/dialog_template.cpp
  ${CMAKE_CURRENT_LIST_DIR}/pump.cpp
  ${CMAKE_CURRENT_LIST_DIR}/rubber_band.cpp
  ${CMAKE_CURRENT_LIST_DIR}/timer_list.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tooltip.cpp
  ${CMAKE_CURRENT_LIST_DIR}/window.cpp
  ${CMAKE_CURRENT_LIST_DIR}/window_dc.cpp
  ${CMAKE_CURRENT_LIST_DIR}/window_region.cpp
  ${CMAKE_CURRENT_LIST_DIR}/window_system.cpp
  ${CMAKE_CURRENT_LIST_DIR}/x11_backend.cpp)
target_link_libraries(platform PRIVATE PkgConfig::X11)

# The demo of what the layer draws (scripts/run starts it while nothing bigger exists).
add_executable(platform_demo ${CMAKE_CURRENT_LIST_DIR}/demo/platform_demo.cpp)
target_link_libraries(platform_demo PRIVATE platform)
