# The print preview's arithmetic.
list(APPEND QV_CORE_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/PreviewLayout.cpp)
