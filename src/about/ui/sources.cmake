# The about window. Its contact address and home page are the build's (the CMake project).
list(APPEND QV_GUI_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/AboutFrm.cpp)
set_source_files_properties(${CMAKE_CURRENT_LIST_DIR}/AboutFrm.cpp PROPERTIES
  COMPILE_DEFINITIONS "QV_CONTACT_ADDRESS=\"${QV_CONTACT_ADDRESS}\";QV_HOME_PAGE=\"${PROJECT_HOMEPAGE_URL}\"")
list(APPEND QV_GUI_EXTRA ${CMAKE_CURRENT_LIST_DIR}/targets.cmake)
