# The page view on Qt: layout, drawing, the widget and printing.
list(APPEND QV_GUI_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/FlowBlock.cpp
  ${CMAKE_CURRENT_LIST_DIR}/GlyphAdvances.cpp
  ${CMAKE_CURRENT_LIST_DIR}/GlyphBlit.cpp
  ${CMAKE_CURRENT_LIST_DIR}/GridTable.cpp
  ${CMAKE_CURRENT_LIST_DIR}/PageAccessible.cpp
  ${CMAKE_CURRENT_LIST_DIR}/PageBuilder.cpp
  ${CMAKE_CURRENT_LIST_DIR}/PageLayout.cpp
  ${CMAKE_CURRENT_LIST_DIR}/PageObjects.cpp
  ${CMAKE_CURRENT_LIST_DIR}/PageStyle.cpp
  ${CMAKE_CURRENT_LIST_DIR}/THtmlView.cpp
  ${CMAKE_CURRENT_LIST_DIR}/THtmlViewPrint.cpp
  ${CMAKE_CURRENT_LIST_DIR}/TPageRecorder.cpp)
list(APPEND QV_GUI_EXTRA ${CMAKE_CURRENT_LIST_DIR}/targets.cmake)
