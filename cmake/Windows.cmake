# The Windows build's own parts: the programs' resources (icons, version, manifest), made by
# velocard_windows_resources(), and the folder they are installed in, which holds beside them the
# Qt DLLs and plugins they load and the MinGW-w64 runtime. cmake/Package.cmake makes the installer
# and the portable zip of it.
enable_language(RC)

# The programs sit at the top of their folder, with the DLLs beside them, as Windows finds DLLs.
# (Qt's project setup has already put GNUInstallDirs' "bin" into the cache.)
set(CMAKE_INSTALL_BINDIR .)

find_program(VELOCARD_RSVG_CONVERT rsvg-convert REQUIRED)
find_program(VELOCARD_ICOTOOL icotool REQUIRED)

set(VELOCARD_WINDOWS_DIR ${PROJECT_BINARY_DIR}/windows)
set(VELOCARD_ICO_SIZES 16 20 24 32 40 48 64 256)

# An .ico of every size Explorer and the task bar draw, from an SVG of data/icons; the largest
# kept as PNG, as Windows reads it since Vista.
function(velocard_windows_icon name svg)
    set(pngs)
    set(args)
    foreach(size IN LISTS VELOCARD_ICO_SIZES)
        set(png ${VELOCARD_WINDOWS_DIR}/icons/${name}-${size}.png)
        add_custom_command(OUTPUT ${png}
            COMMAND ${CMAKE_COMMAND} -E make_directory ${VELOCARD_WINDOWS_DIR}/icons
            COMMAND ${VELOCARD_RSVG_CONVERT} --width=${size} --height=${size} --output=${png} ${svg}
            DEPENDS ${svg} VERBATIM)
        list(APPEND pngs ${png})
        if(size EQUAL 256)
            list(APPEND args --raw=${png})
        else()
            list(APPEND args ${png})
        endif()
    endforeach()
    set(ico ${VELOCARD_WINDOWS_DIR}/${name}.ico)
    add_custom_command(OUTPUT ${ico} COMMAND ${VELOCARD_ICOTOOL} --create --output=${ico} ${args}
                       DEPENDS ${pngs} VERBATIM)
    set_property(GLOBAL APPEND PROPERTY VELOCARD_WINDOWS_ICONS ${ico})
endfunction()

velocard_windows_icon(velocard ${PROJECT_SOURCE_DIR}/data/icons/org.example.velocard.svg)
velocard_windows_icon(record ${PROJECT_SOURCE_DIR}/data/icons/application-x-velocard-record.svg)
velocard_windows_icon(archive ${PROJECT_SOURCE_DIR}/data/icons/application-x-viv-archive.svg)
get_property(icons GLOBAL PROPERTY VELOCARD_WINDOWS_ICONS)
add_custom_target(velocard_windows_icons DEPENDS ${icons})

# The version resource's numbers: "0.03" is 0,3,0,0 (no leading zero, which the resource compiler
# would read as octal).
set(VELOCARD_VERSION_NUMBERS)
foreach(part MAJOR MINOR PATCH TWEAK)
    set(number "${PROJECT_VERSION_${part}}")
    if(number STREQUAL "")
        set(number 0)
    endif()
    string(REGEX REPLACE "^0+([0-9])" "\\1" number "${number}")
    list(APPEND VELOCARD_VERSION_NUMBERS ${number})
endforeach()
list(JOIN VELOCARD_VERSION_NUMBERS "," VELOCARD_VERSION_NUMBERS)
file(STRINGS ${PROJECT_SOURCE_DIR}/LICENSE VELOCARD_COPYRIGHT REGEX "^Copyright " LIMIT_COUNT 1)

# Gives a program its icon, its version resource and the manifest. The editor also carries the
# icons of its two file types (resources 2 and 3), which the installer's associations name.
function(velocard_windows_resources target description)
    set(VELOCARD_RC_ICON ${VELOCARD_WINDOWS_DIR}/velocard.ico)
    set(VELOCARD_RC_FILE_ICONS "")
    set(depends ${VELOCARD_RC_ICON} ${PROJECT_SOURCE_DIR}/cmake/velocard.manifest)
    if(ARGN STREQUAL "FILE_TYPE_ICONS")
        set(VELOCARD_RC_FILE_ICONS "2 ICON \"${VELOCARD_WINDOWS_DIR}/record.ico\"\n3 ICON \"${VELOCARD_WINDOWS_DIR}/archive.ico\"")
        list(APPEND depends ${VELOCARD_WINDOWS_DIR}/record.ico ${VELOCARD_WINDOWS_DIR}/archive.ico)
    endif()
    set(VELOCARD_RC_DESCRIPTION "${description}")
    set(VELOCARD_RC_NAME ${target})
    set(VELOCARD_RC_MANIFEST ${PROJECT_SOURCE_DIR}/cmake/velocard.manifest)
    set(rc ${VELOCARD_WINDOWS_DIR}/${target}.rc)
    configure_file(${PROJECT_SOURCE_DIR}/cmake/velocard.rc.in ${rc} @ONLY)
    set_source_files_properties(${rc} PROPERTIES OBJECT_DEPENDS "${depends}")
    target_sources(${target} PRIVATE ${rc})
    add_dependencies(${target} velocard_windows_icons)
endfunction()

# The folder's DLLs: those the programs import (x86_64-w64-mingw32-objdump -p lists them; the
# package check under Wine proves the list whole and nothing in it unused), the windows platform
# plugin and the native style. The editor reads only PNG pictures, which Qt Gui decodes itself:
# no image format plugin.
set(VELOCARD_MINGW_RUNTIME)
set(runtime)
if(MINGW)
    set(runtime libstdc++-6.dll libgcc_s_seh-1.dll libwinpthread-1.dll)
endif()
foreach(dll IN LISTS runtime)
    execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${dll} OUTPUT_VARIABLE path
                    OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
    if(NOT IS_ABSOLUTE "${path}" OR NOT EXISTS "${path}")
        message(FATAL_ERROR "The MinGW-w64 runtime's ${dll} is not found")
    endif()
    list(APPEND VELOCARD_MINGW_RUNTIME ${path})
endforeach()
# Installs DLLs into a folder of the install; an install that strips (CPack's, `cmake --install
# --strip`) strips them too, as it does the programs: their debugging symbols are most of their size.
function(velocard_install_dlls destination component)
    install(FILES ${ARGN} DESTINATION ${destination} COMPONENT ${component})
    if(NOT CMAKE_STRIP)
        return()
    endif()
    foreach(dll IN LISTS ARGN)
        string(REGEX REPLACE "^\\$<TARGET_FILE:(.*)>$" "$<TARGET_FILE_NAME:\\1>" name "${dll}")
        if(name STREQUAL dll)
            get_filename_component(name "${dll}" NAME)
        endif()
        install(CODE "if(CMAKE_INSTALL_DO_STRIP)
            execute_process(COMMAND \"${CMAKE_STRIP}\" --strip-unneeded
                            \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${destination}/${name}\"
                            COMMAND_ERROR_IS_FATAL ANY)
        endif()" COMPONENT ${component})
    endforeach()
endfunction()

velocard_install_dlls(. cli ${VELOCARD_MINGW_RUNTIME} $<TARGET_FILE:Qt6::Core>)
install(FILES ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION . RENAME LICENSE.txt COMPONENT cli)
if(VELOCARD_GUI)
    velocard_install_dlls(. editor $<TARGET_FILE:Qt6::Gui> $<TARGET_FILE:Qt6::Widgets>)
    velocard_install_dlls(platforms editor $<TARGET_FILE:Qt6::QWindowsIntegrationPlugin>)
    velocard_install_dlls(styles editor $<TARGET_FILE:Qt6::QWindowsVistaStylePlugin>)
endif()
