# Dropped files: the text/uri-list that X11 drag sources hand over.
target_sources(platform PRIVATE ${CMAKE_CURRENT_LIST_DIR}/uri_list.cpp)
