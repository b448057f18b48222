# bench_renderer: WriteFrame + PresentNext with the on-screen text into 960x540
# and 1920x1080 windows against ffmpeg's own scaling of the same frames;
# WriteFrame against memcpy; memory of four renderers.
add_executable(bench_renderer ${CMAKE_CURRENT_LIST_DIR}/renderer.cpp)
target_link_libraries(bench_renderer PRIVATE platform_testing playback_render)
