# `cpack -G DEB` in a build folder makes ostrel-cx-decoder_VERSION_ARCH.deb:
# the window with its help folder, cxdecode, cxencode, the desktop entry and the icon,
# installed under /usr, with the library dependencies dpkg-shlibdeps finds.
set(CPACK_PACKAGE_NAME ostrel-cx-decoder)
set(CPACK_PACKAGE_VENDOR "${OSTREL_COMPANY_NAME}")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR}.${PROJECT_VERSION_PATCH}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Decoder for CX-encoded vinyl and LaserDisc audio captures")
set(CPACK_PACKAGE_DESCRIPTION
    "A software CX expander restores the level range of CX 20 vinyl discs and CX 15 LaserDisc
soundtracks captured as WAV files. The package holds the decoder window, cxdecode,
the command-line decoder for whole collections, and cxencode, which makes
CX-encoded test material to find the reference level with.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${OSTREL_COMPANY_NAME} <support@${OSTREL_HOMEPAGE_HOST}>")
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://${OSTREL_HOMEPAGE_HOST}/Compandors.htm")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Qt's libraries only recommend their platform plugins; the window cannot
# start without the X11 one.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins")
include(CPack)
