# The cipher's windows: the base password dialog.
list(APPEND QV_GUI_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/BasePas.cpp)
