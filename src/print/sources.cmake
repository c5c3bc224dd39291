# The testing protocol's file (its rows, the append under a lock, reading it by blocks) and the print preview's
# arithmetic.
list(APPEND QV_CORE_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/PreviewLayout.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Protocol.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ProtocolIndex.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ProtocolLock.cpp)
