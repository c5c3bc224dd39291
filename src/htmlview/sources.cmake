# The page view's core: tokenizer, tree, attribute values and pagination arithmetic.
list(APPEND QV_CORE_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/HtmlTokenizer.cpp
  ${CMAKE_CURRENT_LIST_DIR}/HtmlTree.cpp
  ${CMAKE_CURRENT_LIST_DIR}/HtmlValues.cpp
  ${CMAKE_CURRENT_LIST_DIR}/PageBreaks.cpp)
