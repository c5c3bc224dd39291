# The protocol window and the print preview windows.
list(APPEND QV_GUI_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/GenProtocol.cpp)
