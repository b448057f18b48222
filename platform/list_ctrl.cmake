target_sources(platform PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/header_control.cpp
  ${CMAKE_CURRENT_LIST_DIR}/list_ctrl.cpp
  ${CMAKE_CURRENT_LIST_DIR}/list_view_control.cpp
  ${CMAKE_CURRENT_LIST_DIR}/list_view_table.cpp)
