# qvrender: a page to PNG or PDF through the page view, without a display.
add_executable(qvrender ${CMAKE_SOURCE_DIR}/tools/qvrender.cpp)
target_link_libraries(qvrender PRIVATE quorvalen_gui)
