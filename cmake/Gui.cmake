find_package(Qt6 6.4 REQUIRED COMPONENTS Core Gui Widgets PrintSupport Network)
set(CMAKE_AUTOMOC ON)
set(CMAKE_AUTORCC ON)

# The platform layer, then each subsystem's windows.
foreach(dir platform htmlview/ui cipher/ui settings/ui session/ui print/ui baseview/ui about/ui)
  include(${CMAKE_SOURCE_DIR}/src/${dir}/sources.cmake)
endforeach()

add_library(quorvalen_gui STATIC ${QV_GUI_SOURCES})
target_link_libraries(quorvalen_gui PUBLIC quorvalen_core Qt6::Widgets Qt6::PrintSupport
                                           Qt6::Network)
# The images the pages need are stored in the program and written out while a page loads.
qt_add_resources(quorvalen_gui "images" PREFIX "/images" BASE ${CMAKE_SOURCE_DIR}/resources
  FILES ${CMAKE_SOURCE_DIR}/resources/gray2.jpg ${CMAKE_SOURCE_DIR}/resources/333.gif
        ${CMAKE_SOURCE_DIR}/resources/space.gif
        ${CMAKE_SOURCE_DIR}/resources/quorvalen.png)
# Our copies of the tool bar's and menus' pictures, for stations without the icon theme.
file(GLOB QV_ICON_FILES ${CMAKE_SOURCE_DIR}/resources/icons/*.png)
qt_add_resources(quorvalen_gui "icons" PREFIX "/icons" BASE ${CMAKE_SOURCE_DIR}/resources/icons
  FILES ${QV_ICON_FILES})
foreach(extra IN LISTS QV_GUI_EXTRA)
  include(${extra})
endforeach()

add_executable(quorvalen src/app/main.cpp)
target_link_libraries(quorvalen PRIVATE quorvalen_gui)
