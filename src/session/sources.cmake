list(APPEND QV_CORE_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/BaseLoader.cpp)
# The attempt's own files (grading, pages, protocol) are listed apart.
include(${CMAKE_CURRENT_LIST_DIR}/attempt.cmake)
# The session's windows.
include(${CMAKE_CURRENT_LIST_DIR}/gui.cmake)
