# SPDX-FileCopyrightText: 2026 Ombrevale
# SPDX-License-Identifier: GPL-3.0-or-later

# What a user's system gets: the program, its icon in every size, the menu entry, the AppStream
# metadata and the manual page, laid out by GNUInstallDirs. The translations are compiled into the
# program. The Debian package (debian/) and the Flatpak (packaging/flatpak/) install these same files.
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
