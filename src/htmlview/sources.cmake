# The page view: tokenizer, tree and pagination arithmetic in the core; layout, drawing, the
# widget and printing on Qt.
list(APPEND QV_CORE_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/HtmlTokenizer.cpp
  ${CMAKE_CURRENT_LIST_DIR}/HtmlTree.cpp
  ${CMAKE_CURRENT_LIST_DIR}/HtmlValues.cpp
  ${CMAKE_CURRENT_LIST_DIR}/PageBreaks.cpp)
list(APPEND QV_GUI_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/FlowBlock.cpp
  ${CMAKE_CURRENT_LIST_DIR}/GridTable.cpp
  ${CMAKE_CURRENT_LIST_DIR}/PageBuilder.cpp
  ${CMAKE_CURRENT_LIST_DIR}/PageLayout.cpp
  ${CMAKE_CURRENT_LIST_DIR}/PageObjects.cpp
  ${CMAKE_CURRENT_LIST_DIR}/PageStyle.cpp
  ${CMAKE_CURRENT_LIST_DIR}/THtmlView.cpp
  ${CMAKE_CURRENT_LIST_DIR}/THtmlViewPrint.cpp
  ${CMAKE_CURRENT_LIST_DIR}/TPageRecorder.cpp)
list(APPEND QV_GUI_EXTRA ${CMAKE_CURRENT_LIST_DIR}/targets.cmake)
