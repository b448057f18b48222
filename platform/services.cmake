# The system services of the platform layer: threads, the registry, files,
# volumes, the single-instance lock and the scripted user of tests.
target_sources(platform PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/fake_user.cpp
  ${CMAKE_CURRENT_LIST_DIR}/files.cpp
  ${CMAKE_CURRENT_LIST_DIR}/last_error.cpp
  ${CMAKE_CURRENT_LIST_DIR}/profile.cpp
  ${CMAKE_CURRENT_LIST_DIR}/registry.cpp
  ${CMAKE_CURRENT_LIST_DIR}/registry_store.cpp
  ${CMAKE_CURRENT_LIST_DIR}/threads.cpp)
