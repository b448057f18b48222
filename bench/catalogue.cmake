if(TARGET recordings)
  add_executable(bench_catalogue ${CMAKE_CURRENT_LIST_DIR}/catalogue.cpp)
  target_link_libraries(bench_catalogue PRIVATE recordings)
endif()
