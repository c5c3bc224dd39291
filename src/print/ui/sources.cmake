# The protocol window and the print preview windows.
list(APPEND QV_GUI_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/GenProtocol.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Gopage.cpp
  ${CMAKE_CURRENT_LIST_DIR}/PreviewArt.cpp
  ${CMAKE_CURRENT_LIST_DIR}/PreviewForm.cpp
  ${CMAKE_CURRENT_LIST_DIR}/PrintStatusForm.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ProtocolTableModel.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ResultsTableModel.cpp
  ${CMAKE_CURRENT_LIST_DIR}/StationProtocolModel.cpp)
