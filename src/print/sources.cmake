# The testing protocol's file (its rows, the append under a lock, reading it by blocks), the print
# preview's arithmetic, and the results database with the attempts that wait for it.
list(APPEND QV_CORE_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/AttemptResult.cpp
  ${CMAKE_CURRENT_LIST_DIR}/PreviewLayout.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Protocol.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ProtocolIndex.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ProtocolLock.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ProtocolPages.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ResultsDatabase.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ResultsQueue.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ResultsReader.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ResultsReadingThread.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ResultsUploader.cpp)
