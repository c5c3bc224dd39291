# The test session's windows: the main window, the registration dialog and the question list.
list(APPEND QV_GUI_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/mainfrm.cpp
  ${CMAKE_CURRENT_LIST_DIR}/mainfrm_session.cpp
  ${CMAKE_CURRENT_LIST_DIR}/mainfrm_journal.cpp
  ${CMAKE_CURRENT_LIST_DIR}/mainfrm_station.cpp
  ${CMAKE_CURRENT_LIST_DIR}/RegUser.cpp
  ${CMAKE_CURRENT_LIST_DIR}/qwlist.cpp)
