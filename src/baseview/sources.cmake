# The base viewer's core: the editor text of a base file and the saving of bases.
list(APPEND QV_CORE_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/BaseFile.cpp
  ${CMAKE_CURRENT_LIST_DIR}/BaseText.cpp)
