# The Windows installer (NSIS) and the portable zip, made by `cpack --preset windows` after a
# build of the windows preset, and checked under Wine by scripts/windows-package.sh. Both hold the
# one folder cmake/Windows.cmake installs: the two programs, the DLLs they load and the licence.
set(CPACK_GENERATOR NSIS ZIP)
set(CPACK_PACKAGE_NAME Velocard)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "${VELOCARD_VENDOR}")
set(CPACK_PACKAGE_CONTACT "${VELOCARD_MAINTAINER}")
set(CPACK_STRIP_FILES ON)
# The NSIS lines below are passed on as they are written.
set(CPACK_VERBATIM_VARIABLES ON)
# One installer for both programs: no page of components, and a silent install gets both.
set(CPACK_MONOLITHIC_INSTALL ON)
set(CPACK_PACKAGE_INSTALL_DIRECTORY Velocard)
set(CPACK_PACKAGE_INSTALL_REGISTRY_KEY Velocard)
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
# The licence asks for no consent; it is installed beside the programs.
set(CPACK_NSIS_IGNORE_LICENSE_PAGE ON)

set(CPACK_NSIS_PACKAGE_NAME Velocard)
set(CPACK_NSIS_DISPLAY_NAME Velocard)
set(CPACK_NSIS_COMPRESSOR "/SOLID lzma")
set(CPACK_NSIS_MANIFEST_DPI_AWARE ON)
set(CPACK_NSIS_MUI_ICON ${VELOCARD_WINDOWS_DIR}/velocard.ico)
set(CPACK_NSIS_MUI_UNIICON ${VELOCARD_WINDOWS_DIR}/velocard.ico)
set(CPACK_NSIS_INSTALLED_ICON_NAME velocard.exe)
set(CPACK_NSIS_URL_INFO_ABOUT https://velocard.example.org/)
set(CPACK_NSIS_CONTACT "${VELOCARD_MAINTAINER}")
set(CPACK_NSIS_UNINSTALL_NAME Uninstall)
# The Start menu entry.
set(CPACK_NSIS_EXECUTABLES_DIRECTORY .)
set(CPACK_PACKAGE_EXECUTABLES velocard Velocard)

# The file types: car archives and the record files of the seven language editions.
set(VELOCARD_NSIS_ASSOCIATE "    !insertmacro VelocardAssociate viv Velocard.Archive")
set(VELOCARD_NSIS_DISSOCIATE "    !insertmacro VelocardDissociate viv Velocard.Archive")
foreach(language eng ger fre swe ita spa bri)
    string(APPEND VELOCARD_NSIS_ASSOCIATE "\n    !insertmacro VelocardAssociate ${language} Velocard.Record")
    string(APPEND VELOCARD_NSIS_DISSOCIATE "\n    !insertmacro VelocardDissociate ${language} Velocard.Record")
endforeach()
configure_file(${CMAKE_CURRENT_LIST_DIR}/installer.nsh.in ${VELOCARD_WINDOWS_DIR}/installer.nsh @ONLY)
# A 64-bit installer for the 64-bit programs, with Unicode file names (NSIS' default is a
# 32-bit one, in the system's code page).
set(CPACK_NSIS_DEFINES "Target amd64-unicode\n!include \"${VELOCARD_WINDOWS_DIR}/installer.nsh\"")
# An older Velocard is removed first, wherever it is, with no question: CPack's own way asks, and
# leaves its uninstaller and folder behind.
set(CPACK_NSIS_EXTRA_PREINSTALL_COMMANDS "!insertmacro VelocardRemovePrevious")
set(CPACK_NSIS_EXTRA_INSTALL_COMMANDS "!insertmacro VelocardInstall")
set(CPACK_NSIS_EXTRA_UNINSTALL_COMMANDS "!insertmacro VelocardUninstall")

include(CPack)
