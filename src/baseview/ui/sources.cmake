# The base viewer and converter.
list(APPEND QV_GUI_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/QwView.cpp)
