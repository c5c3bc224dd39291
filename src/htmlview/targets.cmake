# qvrender: a page to PNG or PDF through the page view, without a display.
add_executable(qvrender ${CMAKE_SOURCE_DIR}/tools/qvrender.cpp)
target_link_libraries(qvrender PRIVATE quorvalen_gui)

# The page view's benchmark needs the Qt library, which the benchmark folder does not link;
# the call runs once the whole tree is read, when that target exists.
function(qv_link_htmlview_bench)
  if(TARGET bench_htmlview)
    target_link_libraries(bench_htmlview PRIVATE quorvalen_gui)
  endif()
endfunction()
cmake_language(DEFER CALL qv_link_htmlview_bench)

# The window tests run qvrender.
function(qv_htmlview_test_needs_qvrender)
  if(TARGET gui_tests)
    add_dependencies(gui_tests qvrender)
  endif()
endfunction()
cmake_language(DEFER CALL qv_htmlview_test_needs_qvrender)
