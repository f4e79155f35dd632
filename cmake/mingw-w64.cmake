# Cross-building for 64-bit Windows with Debian's MinGW-w64 (the -posix compilers, whose C++ runtime
# has std::thread). Used for Qt's own build in scripts/windows.sh and for the `windows` preset; Qt is
# found through CMAKE_PREFIX_PATH (the preset passes the cache folder).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(VELOCARD_MINGW_TRIPLE x86_64-w64-mingw32)

set(CMAKE_C_COMPILER ${VELOCARD_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${VELOCARD_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${VELOCARD_MINGW_TRIPLE}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${VELOCARD_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The cross-built Qt: the folder named (the windows preset passes $VELOCARD_QT_PREFIX), else the one
# scripts/windows.sh built into its cache. Searched as a root of its own, with the build machine's
# Qt for the tools that run at build time (moc, rcc, uic); the programs built are run under Wine.
if(NOT VELOCARD_QT_PREFIX AND NOT VELOCARD_BUILDING_QT)
    set(cache "$ENV{VELOCARD_CACHE}")
    if(NOT cache)
        set(cache /var/cache/velocard)
    endif()
    file(GLOB built "${cache}/qt-6.4.2-*/.complete")
    if(built)
        list(GET built 0 complete)
        get_filename_component(VELOCARD_QT_PREFIX "${complete}" DIRECTORY)
    endif()
endif()
if(VELOCARD_QT_PREFIX)
    list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES VELOCARD_QT_PREFIX)
    list(APPEND CMAKE_FIND_ROOT_PATH ${VELOCARD_QT_PREFIX})
    list(APPEND CMAKE_PREFIX_PATH ${VELOCARD_QT_PREFIX})
    set(QT_HOST_PATH /usr CACHE PATH "The build machine's Qt, for its tools")
    set(QT_HOST_PATH_CMAKE_DIR /usr/lib/x86_64-linux-gnu/cmake CACHE PATH "Where the build machine's Qt keeps its CMake files")
    set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/wine-run.sh --qt=${VELOCARD_QT_PREFIX})
endif()
