# Windows of the settings: the settings dialog and the password dialog.
list(APPEND QV_GUI_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/PassDlg.cpp
  ${CMAKE_CURRENT_LIST_DIR}/setupunit.cpp)
