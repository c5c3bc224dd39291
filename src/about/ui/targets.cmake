# The logo, with its twice-as-large drawing that Qt picks for high-density screens.
qt_add_resources(quorvalen_gui "about" PREFIX "/about" BASE ${CMAKE_SOURCE_DIR}/resources/about
  FILES ${CMAKE_SOURCE_DIR}/resources/about/logo.png ${CMAKE_SOURCE_DIR}/resources/about/logo@2x.png)
