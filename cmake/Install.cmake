# SPDX-FileCopyrightText: 2026 Ombrevale
# SPDX-License-Identifier: GPL-3.0-or-later

# What a user's system gets: the program, its icon in every size, the menu entry and the AppStream
# metadata, laid out by GNUInstallDirs. The translations are compiled into the program.
include(GNUInstallDirs)

set(CORKWREN_APP_ID org.ombrevale.CorkWren)

install(TARGETS corkwren RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

foreach(size 16 22 24 32 48 64 128 256)
    install(FILES ${PROJECT_SOURCE_DIR}/resources/icons/corkwren-${size}.png
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps RENAME ${CORKWREN_APP_ID}.png)
endforeach()
install(FILES ${PROJECT_SOURCE_DIR}/resources/icons/corkwren.svg
    DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps RENAME ${CORKWREN_APP_ID}.svg)

install(FILES ${PROJECT_SOURCE_DIR}/resources/desktop/${CORKWREN_APP_ID}.desktop
    DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
configure_file(${PROJECT_SOURCE_DIR}/resources/desktop/${CORKWREN_APP_ID}.metainfo.xml.in
    ${PROJECT_BINARY_DIR}/${CORKWREN_APP_ID}.metainfo.xml @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/${CORKWREN_APP_ID}.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(FILES ${PROJECT_SOURCE_DIR}/LICENSE ${PROJECT_SOURCE_DIR}/docs/FORMAT.md
    DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/corkwren)
configure_file(${PROJECT_SOURCE_DIR}/docs/corkwren.1.in ${PROJECT_BINARY_DIR}/corkwren.1 @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/corkwren.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

# A Debian package: cpack -G DEB in the build folder. The automatic scan finds the libraries the program
# links; Qt's SQLite driver and libsecret (which QtKeychain opens) are loaded at run time and named here.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME corkwren)
set(CPACK_PACKAGE_VENDOR Ombrevale)
set(CPACK_PACKAGE_CONTACT "Ombrevale <corkwren@ombrevale.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Sticky notes on the desktop, kept in sync between devices")
string(CONCAT CPACK_PACKAGE_DESCRIPTION
    "Small coloured notes on the desktop layer, saved as you type, optionally synchronised through a shared "
    "folder or WebDAV with end-to-end encryption.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE https://ombrevale.org/corkwren/)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libqt6sql6-sqlite, libsecret-1-0")
# The keyring keeps the sync secrets, Qt's translations its standard buttons; without them it still runs.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "gnome-keyring, qt6-translations-l10n")
include(CPack)
