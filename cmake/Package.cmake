# The Windows installer and portable zip: cmake/PackageWindows.cmake.
if(WIN32)
    include(${CMAKE_CURRENT_LIST_DIR}/PackageWindows.cmake)
    return()
endif()

# The Debian packages, made by scripts/package.sh (`cpack --preset default` after a build of the
# "package" preset): velocard-cli, which needs Qt Core alone, so a server or a script gets no GUI
# libraries; and velocard, the editor, which works without the command-line tool and recommends it.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME velocard)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "${VELOCARD_VENDOR}")
set(CPACK_PACKAGE_CONTACT "${VELOCARD_MAINTAINER}")
# Each package's summary is the first line of its own description; a common summary would be put
# in front of both.
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)

set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL cli)
if(VELOCARD_GUI)
    list(APPEND CPACK_COMPONENTS_ALL editor)
endif()
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SOURCE velocard)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${VELOCARD_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE https://velocard.example.org/)
# The libraries each program links, as dpkg-shlibdeps finds them.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

# CPack indents the lines and marks the empty one between paragraphs as Debian's format wants.
set(about
    "Velocard edits the per-car front-end data record a racing game shows in its\n"
    "menus: the car's identity code, class, police flag, serial number, four\n"
    "comparison ratings and forty texts, in seven language editions, in a\n"
    "standalone record file or inside the car's archive, where only the record's\n"
    "header is rewritten in place.\n")

set(CPACK_DEBIAN_CLI_PACKAGE_NAME velocard-cli)
set(CPACK_DEBIAN_CLI_PACKAGE_SECTION utils)
string(CONCAT CPACK_COMPONENT_CLI_DESCRIPTION
    "show, edit and check the car records of a racing game\n" ${about}
    "\n"
    "This package holds velocard-cli, which shows and sets the records from\n"
    "scripts, lists and checks whole folders of cars for serials and identities\n"
    "they share, brings a car's languages in step, renumbers colliding cars and\n"
    "keeps the editor's register of car serials. It needs no window system.")

set(CPACK_DEBIAN_EDITOR_PACKAGE_NAME velocard)
set(CPACK_DEBIAN_EDITOR_PACKAGE_SECTION editors)
# The window system's plugin for Wayland desktops is the one thing no binary names.
set(CPACK_DEBIAN_EDITOR_PACKAGE_RECOMMENDS "qt6-wayland, velocard-cli (= ${PROJECT_VERSION})")
string(CONCAT CPACK_COMPONENT_EDITOR_DESCRIPTION
    "editor for the car records of a racing game\n" ${about}
    "\n"
    "This package holds the editor, velocard, with its register of known car\n"
    "serials that helps authors of new cars avoid collisions, and its window\n"
    "that checks a whole folder of cars. The command-line tool is in the\n"
    "package velocard-cli.")

include(CPack)
