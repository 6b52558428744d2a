# SPDX-License-Identifier: MIT
# The Debian package built by CPack: `cpack -G DEB` in the build folder, after building zerdix,
# zerdix-pack and the manual page. It holds what `cmake --install` installs, under /usr.
# The package and `cmake --install` take the files already built; they build nothing themselves.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME zerdix)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "firmware updater for CD/DVD drives")
set(CPACK_PACKAGE_DESCRIPTION
    "zerdix finds the CD/DVD drives of a PC, matches them against the firmware package it carries\n and updates them; zerdix-pack builds such packages.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "Zerdix developers <zerdix@localhost>")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# The programs link the C and C++ runtimes only.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6, libstdc++6, libgcc-s1")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
