# The software Direct3D 9 device (conversion and scaling through libswscale)
# and the present seam through which it shows pictures in windows.
target_sources(platform PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/d3d9_compose.cpp
  ${CMAKE_CURRENT_LIST_DIR}/d3d9_device.cpp
  ${CMAKE_CURRENT_LIST_DIR}/d3d9_resources.cpp
  ${CMAKE_CURRENT_LIST_DIR}/d3dx9.cpp
  ${CMAKE_CURRENT_LIST_DIR}/video_present.cpp)
target_link_libraries(platform PUBLIC PkgConfig::FFMPEG)
