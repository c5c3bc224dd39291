# The test session's core: the base model and loader, the draw, grading, pages, the journal and
# the rows that wait for the protocol; the station service that runs attempts apart from the
# examinee's window, and its client.
list(APPEND QV_CORE_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/AttemptClock.cpp
  ${CMAKE_CURRENT_LIST_DIR}/AttemptCommands.cpp
  ${CMAKE_CURRENT_LIST_DIR}/AttemptEngine.cpp
  ${CMAKE_CURRENT_LIST_DIR}/AttemptJournal.cpp
  ${CMAKE_CURRENT_LIST_DIR}/BaseLoader.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Grading.cpp
  ${CMAKE_CURRENT_LIST_DIR}/NotableBytes.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Pages.cpp
  ${CMAKE_CURRENT_LIST_DIR}/PendingRows.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ProtocolSave.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Random.cpp
  ${CMAKE_CURRENT_LIST_DIR}/StationChannel.cpp
  ${CMAKE_CURRENT_LIST_DIR}/StationClient.cpp
  ${CMAKE_CURRENT_LIST_DIR}/StationService.cpp
  ${CMAKE_CURRENT_LIST_DIR}/StationSocket.cpp
  ${CMAKE_CURRENT_LIST_DIR}/TestAssembly.cpp
  ${CMAKE_CURRENT_LIST_DIR}/WindowEvents.cpp)
