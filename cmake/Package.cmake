# The Debian package: `cpack --preset default` after a build of the default preset.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME velocard)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Zeno Carvel")
set(CPACK_PACKAGE_CONTACT "${VELOCARD_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "editor for the car records of a racing game")
string(CONCAT CPACK_PACKAGE_DESCRIPTION
    "Velocard edits the per-car front-end data record a racing game shows in its\n"
    "menus: the car's identity code, class, police flag, serial number, four\n"
    "comparison ratings and forty texts, in seven language editions, in a\n"
    "standalone record file or inside the car's archive, where only the record's\n"
    "header is rewritten in place. A register of known car serials helps authors\n"
    "of new cars avoid collisions.\n"
    "The package holds the editor, velocard, and the command-line tool\n"
    "velocard-cli.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${VELOCARD_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE https://velocard.example.org/)
# The libraries the binaries link, as dpkg-shlibdeps finds them; the window system's plugin for
# Wayland desktops is the one thing no binary names.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS qt6-wayland)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

include(CPack)
