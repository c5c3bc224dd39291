# Exchange with other systems: question banks in (GIFT, Aiken), the protocol out to a spreadsheet.
list(APPEND QV_CORE_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/AikenReader.cpp
  ${CMAKE_CURRENT_LIST_DIR}/BankImport.cpp
  ${CMAKE_CURRENT_LIST_DIR}/BankText.cpp
  ${CMAKE_CURRENT_LIST_DIR}/GiftReader.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ProtocolCsv.cpp)
