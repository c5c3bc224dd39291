# The page view's core: tokenizer, tree, attribute values, pagination arithmetic and the text of
# the pages the program generates.
list(APPEND QV_CORE_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/HtmlTokenizer.cpp
  ${CMAKE_CURRENT_LIST_DIR}/HtmlTree.cpp
  ${CMAKE_CURRENT_LIST_DIR}/HtmlValues.cpp
  ${CMAKE_CURRENT_LIST_DIR}/PageBreaks.cpp
  ${CMAKE_CURRENT_LIST_DIR}/PageOutline.cpp
  ${CMAKE_CURRENT_LIST_DIR}/PageText.cpp)
