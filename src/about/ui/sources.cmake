# The about window. Its version is the build's (the CMake project version).
list(APPEND QV_GUI_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/AboutFrm.cpp)
set_source_files_properties(${CMAKE_CURRENT_LIST_DIR}/AboutFrm.cpp PROPERTIES
  COMPILE_DEFINITIONS "QV_VERSION=\"${PROJECT_VERSION}\"")
list(APPEND QV_GUI_EXTRA ${CMAKE_CURRENT_LIST_DIR}/targets.cmake)
