# Installation in the usual layout and the Debian package. The program tells an installed copy by
# this layout (bin/ with ../share/quorvalen/ beside it) and then keeps its files in the user's
# folders.
include(GNUInstallDirs)

install(TARGETS qvbase RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
if(TARGET quorvalen)
  install(TARGETS quorvalen RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  install(FILES ${CMAKE_SOURCE_DIR}/resources/quorvalen.desktop
          DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
  install(FILES ${CMAKE_SOURCE_DIR}/resources/quorvalen.png
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/64x64/apps)
endif()
install(FILES ${CMAKE_SOURCE_DIR}/examples/demo.ask DESTINATION ${CMAKE_INSTALL_DATADIR}/quorvalen)
# The results database's set-up, run by the teacher or the server's administrator from here.
install(PROGRAMS ${CMAKE_SOURCE_DIR}/scripts/setup-results-db.sh
        DESTINATION ${CMAKE_INSTALL_DATADIR}/quorvalen)
install(DIRECTORY ${CMAKE_SOURCE_DIR}/db/migrations/
        DESTINATION ${CMAKE_INSTALL_DATADIR}/quorvalen/migrations FILES_MATCHING PATTERN "*.sql")

# Manual pages and the changelog are compressed as Debian wants them: gzip -9n, no name or time.
set(QV_PACKED)
foreach(source man/quorvalen.1 man/qvbase.1 man/quorvalen-station.8 man/quorvalen-stationctl.8
               packaging/changelog)
  get_filename_component(name ${source} NAME)
  set(packed ${CMAKE_BINARY_DIR}/packed/${name}.gz)
  add_custom_command(OUTPUT ${packed}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/packed
    COMMAND gzip -9n -c ${CMAKE_SOURCE_DIR}/${source} > ${packed}
    DEPENDS ${CMAKE_SOURCE_DIR}/${source} VERBATIM)
  list(APPEND QV_PACKED ${packed})
endforeach()
add_custom_target(packed_docs ALL DEPENDS ${QV_PACKED})
install(FILES ${CMAKE_BINARY_DIR}/packed/quorvalen.1.gz ${CMAKE_BINARY_DIR}/packed/qvbase.1.gz
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${CMAKE_BINARY_DIR}/packed/changelog.gz ${CMAKE_SOURCE_DIR}/packaging/copyright
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/quorvalen)

# The station service (defined before this file is included), its systemd units, the maintainer
# scripts that make its account and folders, and the kiosk session that runs the station's window
# with the station's own window manager configuration.
if(TARGET quorvalen-station)
  install(TARGETS quorvalen-station quorvalen-stationctl RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  install(FILES ${CMAKE_SOURCE_DIR}/packaging/systemd/quorvalen-station.socket
                ${CMAKE_SOURCE_DIR}/packaging/systemd/quorvalen-station.service
          DESTINATION /lib/systemd/system)
  install(PROGRAMS ${CMAKE_SOURCE_DIR}/packaging/kiosk/kiosk-session
          DESTINATION ${CMAKE_INSTALL_LIBEXECDIR}/quorvalen)
  install(FILES ${CMAKE_SOURCE_DIR}/packaging/kiosk/quorvalen-kiosk.desktop
          DESTINATION ${CMAKE_INSTALL_DATADIR}/xsessions)
  install(FILES ${CMAKE_SOURCE_DIR}/examples/station/openbox-rc.xml DESTINATION /etc/quorvalen)
  install(FILES ${CMAKE_BINARY_DIR}/packed/quorvalen-station.8.gz
                ${CMAKE_BINARY_DIR}/packed/quorvalen-stationctl.8.gz
          DESTINATION ${CMAKE_INSTALL_MANDIR}/man8)
  set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${CMAKE_SOURCE_DIR}/packaging/debian/conffiles
                                         ${CMAKE_SOURCE_DIR}/packaging/debian/postinst
                                         ${CMAKE_SOURCE_DIR}/packaging/debian/prerm
                                         ${CMAKE_SOURCE_DIR}/packaging/debian/postrm)
  set(QV_STATION_DEPENDS ", adduser")
  set(QV_STATION_DESCRIPTION "
.
On an exam station the attempts, the bases, the settings and the
protocol belong to a system service (quorvalen-station) that the
examinee's account cannot read; the station's window is its client,
started in a kiosk session that the examinee cannot change.")
  # The kiosk session's window manager, its message window and the Cyrillic font it draws with,
  # and the check of the window manager's configuration.
  set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "openbox, x11-utils, xfonts-base, libxml2-utils")
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME quorvalen)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "Quorvalen developers <${QV_CONTACT_ADDRESS}>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "computer-based testing station for school labs")
# The extended description: CPack puts the summary first and indents every line below it.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "Quorvalen registers the examinee, draws questions at random from a
question base written by the teacher (plain, or enciphered with a
password), shows them one per page with a countdown, grades with partial
credit, converts the percentage into a mark and appends a row to an HTML
testing protocol that many stations can share.
.
An administrator can lock the station down for an exam: full screen, on
top, task switching blocked, settings behind a password. The package also
holds qvbase, a command-line tool to check, show, encode and decode bases.${QV_STATION_DESCRIPTION}")
set(CPACK_DEBIAN_PACKAGE_SECTION education)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "${PROJECT_HOMEPAGE_URL}")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# What the program loads at run time beyond the libraries it links: the X11 platform plugin, the
# fonts its pages name and the font that draws the characters they lack (mathematical signs and
# letters past U+FFFF in a base), Qt's Russian texts, the icon theme of the tool bar and menus.
set(CPACK_DEBIAN_PACKAGE_DEPENDS
    "qt6-qpa-plugins, fonts-liberation, fonts-dejavu-core, qt6-translations-l10n, tango-icon-theme${QV_STATION_DEPENDS}")
# The screen reader the station starts when its settings ask, with Russian speech; psql for the
# results database's set-up.
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "orca, speech-dispatcher-espeak-ng, postgresql-client")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
include(CPack)
