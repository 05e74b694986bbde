# What `cmake --install` lays out and what CPack packs: the executable, the
# resource directory the path commands report (lib/<product name>), the
# desktop entry, the icons under the entry's icon name and the AppStream
# metainfo. Install with the prefix /usr for the paths a desktop looks in.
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
foreach(icon IN ITEMS "32x32.png;32x32" "128x128.png;128x128" "128x128@2x.png;128x128@2"
                      "128x128@2x.png;256x256")
  list(GET icon 0 file)
  list(GET icon 1 size)
  install(FILES icons/${file} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}/apps
          RENAME ${BRELQ_PRODUCT_NAME}.png)
endforeach()

# cpack -G DEB in the build tree: brelq-desktop_1.0.0_amd64.deb.
set(CPACK_GENERATOR "DEB")
set(CPACK_PACKAGE_NAME "brelq-desktop")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_VENDOR "${BRELQ_PRODUCT_NAME}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${BRELQ_PRODUCT_NAME} — your whole stack in one native app")
set(CPACK_PACKAGE_DESCRIPTION
    "The BRELQ service in a native window that keeps you signed in, follows the desktop's light or dark style and takes dropped files.")
set(CPACK_PACKAGING_INSTALL_PREFIX "/usr")
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME "DEB-DEFAULT")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${BRELQ_PRODUCT_NAME}")
set(CPACK_DEBIAN_PACKAGE_SECTION "web")
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://brelq.app/")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
include(CPack)
