list(APPEND QV_GUI_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/AppSetup.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Choosers.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Clock.cpp
  ${CMAKE_CURRENT_LIST_DIR}/DialogFrame.cpp
  ${CMAKE_CURRENT_LIST_DIR}/FrontWatch.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Icons.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Locale.cpp
  ${CMAKE_CURRENT_LIST_DIR}/MessageBox.cpp
  ${CMAKE_CURRENT_LIST_DIR}/QtText.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ScreenReader.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ShellOpen.cpp
  ${CMAKE_CURRENT_LIST_DIR}/SingleInstance.cpp
  ${CMAKE_CURRENT_LIST_DIR}/TaskSwitch.cpp)
# The windowing system's own calls: X11 where Qt runs on it, nothing elsewhere.
if(UNIX AND NOT APPLE)
  list(APPEND QV_GUI_SOURCES ${CMAKE_CURRENT_LIST_DIR}/TaskSwitchX11.cpp
                             ${CMAKE_CURRENT_LIST_DIR}/DialogFrameX11.cpp
                             ${CMAKE_CURRENT_LIST_DIR}/FrontWatchX11.cpp)
  list(APPEND QV_GUI_EXTRA ${CMAKE_CURRENT_LIST_DIR}/targets.cmake)
else()
  list(APPEND QV_GUI_SOURCES ${CMAKE_CURRENT_LIST_DIR}/TaskSwitchNone.cpp
                             ${CMAKE_CURRENT_LIST_DIR}/DialogFrameNone.cpp
                             ${CMAKE_CURRENT_LIST_DIR}/FrontWatchNone.cpp)
endif()
