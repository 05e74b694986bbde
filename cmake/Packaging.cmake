# What `cmake --install` lays out and what CPack packs: the executable, the
# resource directory the path commands report (lib/<product name>), the
# desktop entry, the icons under the entry's icon name, the AppStream
# metainfo, and the documents a Debian package carries. Install with the prefix /usr for the paths a desktop looks in.
include(GNUInstallDirs)

# The product name, which names the desktop entry, the icon, the WM_CLASS and
# the Wayland app id (the executable sets its program name to it).
set(BRELQ_PRODUCT_NAME "BRELQ")
# The package kind the installed executable reports (see scripts/bundle-marker.sh).
set(BRELQ_BUNDLE_CODE "DEB" CACHE STRING "Bundle marker code written into the installed executable")

install(TARGETS brelq-desktop RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(CODE "execute_process(
  COMMAND ${PROJECT_SOURCE_DIR}/scripts/bundle-marker.sh set
          \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/brelq-desktop\"
          ${BRELQ_BUNDLE_CODE}
  COMMAND_ERROR_IS_FATAL ANY)")
# The assets are compiled in; the directory is where a page's resources
# would live, and the path commands report it.
install(DIRECTORY DESTINATION lib/${BRELQ_PRODUCT_NAME})

install(FILES packaging/${BRELQ_PRODUCT_NAME}.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES packaging/${BRELQ_IDENTIFIER}.metainfo.xml
        DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
foreach(icon IN ITEMS "16x16.png;16x16" "24x24.png;24x24" "32x32.png;32x32" "48x48.png;48x48"
                      "64x64.png;64x64" "128x128.png;128x128" "128x128@2x.png;128x128@2"
                      "128x128@2x.png;256x256")
  list(GET icon 0 file)
  list(GET icon 1 size)
  install(FILES icons/${file} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}/apps
          RENAME ${BRELQ_PRODUCT_NAME}.png)
endforeach()
install(FILES icons/${BRELQ_PRODUCT_NAME}.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
install(FILES icons/${BRELQ_PRODUCT_NAME}-symbolic.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/symbolic/apps)

# The package's documents: the copyright file (machine-readable), the Debian
# changelog and the manual page, the last two compressed at install time from
# the texts in packaging/ (gzip -n: no name or time stamp, so two builds of the
# same tree give the same bytes), and lintian's overrides, each with its reason.
set(BRELQ_PACKAGE_NAME "brelq-desktop")
set(brelq_docdir ${CMAKE_INSTALL_DATADIR}/doc/${BRELQ_PACKAGE_NAME})
install(FILES packaging/copyright DESTINATION ${brelq_docdir})
foreach(doc IN ITEMS "changelog;changelog.Debian.gz" "brelq-desktop.1;brelq-desktop.1.gz")
  list(GET doc 0 source)
  list(GET doc 1 compressed)
  install(CODE "execute_process(
    COMMAND gzip -9n --stdout ${PROJECT_SOURCE_DIR}/packaging/${source}
    OUTPUT_FILE ${PROJECT_BINARY_DIR}/packaging/${compressed}
    COMMAND_ERROR_IS_FATAL ANY)")
endforeach()
file(MAKE_DIRECTORY ${PROJECT_BINARY_DIR}/packaging)
install(FILES ${PROJECT_BINARY_DIR}/packaging/changelog.Debian.gz DESTINATION ${brelq_docdir})
install(FILES ${PROJECT_BINARY_DIR}/packaging/brelq-desktop.1.gz
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES packaging/lintian-overrides DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides
        RENAME ${BRELQ_PACKAGE_NAME})

# cpack -G DEB in the build tree: brelq-desktop_1.0.0-1_amd64.deb, and, from a
# build with debug information (RelWithDebInfo, Debug), its detached debug
# symbols in brelq-desktop-dbgsym_1.0.0-1_amd64.ddeb. The Debian revision
# follows packaging/changelog.
set(CPACK_GENERATOR "DEB")
set(CPACK_PACKAGE_NAME "${BRELQ_PACKAGE_NAME}")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_VENDOR "${BRELQ_PRODUCT_NAME}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${BRELQ_PRODUCT_NAME} — your whole stack in one native app")
set(CPACK_PACKAGE_DESCRIPTION
    "BRELQ desktop runs the BRELQ service in a native window of its own. It keeps\n\
you signed in across restarts, follows the desktop's light or dark style and\n\
takes files dropped on the window.")
set(CPACK_PACKAGING_INSTALL_PREFIX "/usr")
set(CPACK_DEBIAN_FILE_NAME "DEB-DEFAULT")
file(STRINGS packaging/changelog brelq_changelog_head LIMIT_COUNT 1)
string(REGEX MATCH "^${BRELQ_PACKAGE_NAME} \\(${PROJECT_VERSION}-([0-9]+)\\)" brelq_changelog_match
             "${brelq_changelog_head}")
if(NOT brelq_changelog_match)
  message(FATAL_ERROR "packaging/changelog must start with an entry for ${PROJECT_VERSION}-N")
endif()
set(CPACK_DEBIAN_PACKAGE_RELEASE "${CMAKE_MATCH_1}")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${BRELQ_PRODUCT_NAME} <desktop@brelq.app>")
set(CPACK_DEBIAN_PACKAGE_SECTION "web")
set(CPACK_DEBIAN_PACKAGE_PRIORITY "optional")
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://brelq.app/")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Spell checking in the page's text fields finds its dictionaries through
# enchant; English unless the user installs another language's.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "hunspell-en-us | hunspell-dictionary")
if(CMAKE_BUILD_TYPE MATCHES "^(RelWithDebInfo|Debug)$")
  # CPack moves the debug information into the dbgsym package and strips the
  # executable itself; it needs the installed copy unstripped for that.
  set(CPACK_DEBIAN_DEBUGINFO_PACKAGE ON)
  set(CPACK_STRIP_FILES OFF)
  set(CPACK_POST_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/FixDbgsymPackage.cmake)
else()
  set(CPACK_STRIP_FILES ON)
endif()
include(CPack)
