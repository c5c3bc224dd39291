# The X11 calls go through Qt's own connection, with libxcb's request functions.
find_package(PkgConfig REQUIRED)
pkg_check_modules(XCB REQUIRED IMPORTED_TARGET xcb)
target_link_libraries(quorvalen_gui PRIVATE PkgConfig::XCB)
