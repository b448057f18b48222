# The Debian libraries the project links, as imported targets.
pkg_check_modules(FFMPEG REQUIRED IMPORTED_TARGET libavformat libavcodec libavutil libswscale libswresample)
pkg_check_modules(SDL REQUIRED IMPORTED_TARGET sdl)
pkg_check_modules(TINYXML REQUIRED IMPORTED_TARGET tinyxml)
# Debian's split OpenCV -dev packages ship neither a .pc file nor a CMake package.
find_path(OPENCV_INCLUDE_DIR opencv2/core.hpp PATH_SUFFIXES opencv4 REQUIRED)
add_library(rovana_opencv INTERFACE)
# SYSTEM: its headers do enum arithmetic that C++20 warns about, which -Werror would stop.
target_include_directories(rovana_opencv SYSTEM INTERFACE ${OPENCV_INCLUDE_DIR})
foreach(module core imgproc imgcodecs)
  find_library(OPENCV_${module}_LIBRARY opencv_${module} REQUIRED)
endforeach()
target_link_libraries(rovana_opencv INTERFACE ${OPENCV_core_LIBRARY} ${OPENCV_imgproc_LIBRARY})
add_library(Rovana::OpenCV ALIAS rovana_opencv)
# Picture files through OpenCV, for tests and benches only: imgcodecs brings
# some seventy libraries (GDAL, poppler, HDF5) the loader would map at every
# start of the program. The program writes and reads JPEG through libjpeg.
add_library(rovana_opencv_codecs INTERFACE)
target_link_libraries(rovana_opencv_codecs INTERFACE rovana_opencv ${OPENCV_imgcodecs_LIBRARY})
add_library(Rovana::OpenCVCodecs ALIAS rovana_opencv_codecs)
pkg_check_modules(X11 REQUIRED IMPORTED_TARGET x11 xext)
pkg_check_modules(XRANDR REQUIRED IMPORTED_TARGET xrandr)
# The desktop tests' probe types and clicks as a person does (XTest).
pkg_check_modules(XTST REQUIRED IMPORTED_TARGET xtst)
pkg_check_modules(FONTS REQUIRED IMPORTED_TARGET freetype2 fontconfig)
pkg_check_modules(PNG REQUIRED IMPORTED_TARGET libpng)
pkg_check_modules(JPEG REQUIRED IMPORTED_TARGET libjpeg)
find_package(ZLIB REQUIRED)
# The map's optional tile fetches.
pkg_check_modules(CURL REQUIRED IMPORTED_TARGET libcurl)
# Printing: pages as PDF through cairo, print servers through CUPS.
pkg_check_modules(CAIRO REQUIRED IMPORTED_TARGET cairo)
# The skin's button glyphs, drawn at build time (res/) from the Adwaita icon
# theme's symbolic icons through librsvg; the program links neither.
pkg_check_modules(RSVG REQUIRED IMPORTED_TARGET librsvg-2.0)
pkg_check_modules(ADWAITA REQUIRED adwaita-icon-theme)
pkg_get_variable(ADWAITA_PCFILEDIR adwaita-icon-theme pcfiledir)
get_filename_component(ROVANA_ICON_THEME ${ADWAITA_PCFILEDIR}/../icons/Adwaita REALPATH)
if(NOT EXISTS ${ROVANA_ICON_THEME}/scalable)
  message(FATAL_ERROR "adwaita-icon-theme: no symbolic icons under ${ROVANA_ICON_THEME}/scalable")
endif()
find_package(Cups REQUIRED)
