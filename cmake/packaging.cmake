# SPDX-License-Identifier: GPL-3.0-or-later
# `cpack -G DEB` in a build folder makes ostrel-cx-decoder_VERSION-REVISION_ARCH.deb:
# the window with its help page, cxdecode, cxencode, their manual pages and
# bash completion, the desktop entry, icons and AppStream metainfo, the
# copyright file and changelog, installed under /usr, with the library
# dependencies dpkg-shlibdeps finds.
set(CPACK_PACKAGE_NAME ostrel-cx-decoder)
set(CPACK_PACKAGE_VENDOR "${OSTREL_COMPANY_NAME}")
set(CPACK_PACKAGE_VERSION "${OSTREL_RELEASE_VERSION}")
# The package's own revision of the release: its changelog is changelog.Debian.gz.
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "decoder for CX-encoded vinyl and LaserDisc audio captures")
# Lines of at most 80 characters (lintian counts them as the control file
# shows them, with a leading space).
set(CPACK_PACKAGE_DESCRIPTION
    "A software CX expander restores the level range of stereo captures of
CX 20 vinyl discs and CX 15 LaserDisc soundtracks. The package holds the
decoder window; cxdecode, the command-line decoder for whole collections,
which reads WAV, RF64, W64, FLAC, AIFF and headerless captures and finds the
reference level from a clean recording of the same programme; and cxencode,
which makes CX-encoded test material.")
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
