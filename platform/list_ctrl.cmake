target_sources(platform PRIVATE ${CMAKE_CURRENT_LIST_DIR}/list_ctrl.cpp)
