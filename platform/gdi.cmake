# The software GDI: bitmaps, device contexts, regions, drawing, text and image files.
target_sources(platform PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/bitmap.cpp
  ${CMAKE_CURRENT_LIST_DIR}/bmp_file.cpp
  ${CMAKE_CURRENT_LIST_DIR}/cdc.cpp
  ${CMAKE_CURRENT_LIST_DIR}/cgdiobject.cpp
  ${CMAKE_CURRENT_LIST_DIR}/color_hls.cpp
  ${CMAKE_CURRENT_LIST_DIR}/device_context.cpp
  ${CMAKE_CURRENT_LIST_DIR}/font_engine.cpp
  ${CMAKE_CURRENT_LIST_DIR}/gdi_bitmaps.cpp
  ${CMAKE_CURRENT_LIST_DIR}/gdi_dc.cpp
  ${CMAKE_CURRENT_LIST_DIR}/gdi_draw.cpp
  ${CMAKE_CURRENT_LIST_DIR}/gdi_fonts.cpp
  ${CMAKE_CURRENT_LIST_DIR}/gdi_handles.cpp
  ${CMAKE_CURRENT_LIST_DIR}/gdi_regions.cpp
  ${CMAKE_CURRENT_LIST_DIR}/gdi_text.cpp
  ${CMAKE_CURRENT_LIST_DIR}/gif_decoder.cpp
  ${CMAKE_CURRENT_LIST_DIR}/image_file.cpp
  ${CMAKE_CURRENT_LIST_DIR}/png_writer.cpp
  ${CMAKE_CURRENT_LIST_DIR}/region.cpp)
target_link_libraries(platform PUBLIC PkgConfig::FONTS PkgConfig::PNG)
