# The Debian package: `cpack -G DEB` in the build folder writes
# quillary_<version>_amd64.deb. dpkg-shlibdeps (package dpkg-dev) derives the
# Qt 6 and C++ runtime packages from the executable; the plug-ins and fonts the
# program loads at run time are listed by hand, since no linker sees them.

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME quillary)
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_VENDOR "${QUILLARY_COPYRIGHT_HOLDER}")
set(CPACK_PACKAGE_CONTACT "${QUILLARY_COPYRIGHT_HOLDER} <packages@quillary.app>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
set(CPACK_PACKAGE_DESCRIPTION
    "Quillary imports hundreds of images and shows them as a zoomable wrapping grid of thumbnail cards. Reorder them, tag them with colours, write notes, and export the sequence under running names or as contact sheets. Every change can be undone.")
set(CPACK_RESOURCE_FILE_LICENSE "${PROJECT_SOURCE_DIR}/LICENSE")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "${PROJECT_HOMEPAGE_URL}")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The WebP decoder plug-in (X11, JPEG and GIF come with libqt6gui6), the fonts
# of the theme's symbols (Droid Sans Fallback holds the full-width "＋" of
# Import) and the About dialog's Arial, and xdg-open for opening images and
# folders with the desktop's default programs.
set(CPACK_DEBIAN_PACKAGE_DEPENDS
    "qt6-image-formats-plugins, fonts-dejavu-core, fonts-droid-fallback, fonts-liberation, fonts-noto-color-emoji, xdg-utils")
# Native windows on a Wayland desktop; without it Qt uses XWayland.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "qt6-wayland")

include(CPack)
