# Cross build for 64-bit Windows with Debian's MinGW-w64 (posix threads), tests
# under Wine. ORVANTA_WINDOWS_PREFIXES: the libraries cross-built by
# scripts/build-windows (a ;-list of install prefixes).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(ORVANTA_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${ORVANTA_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${ORVANTA_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${ORVANTA_MINGW_TRIPLE}-windres)

# try_compile projects see the same prefixes.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES ORVANTA_WINDOWS_PREFIXES)

set(CMAKE_FIND_ROOT_PATH /usr/${ORVANTA_MINGW_TRIPLE} ${ORVANTA_WINDOWS_PREFIXES})
set(CMAKE_PREFIX_PATH ${ORVANTA_WINDOWS_PREFIXES})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# pkg-config sees only the cross-built libraries, never the host's.
set(_orvanta_pc "")
foreach(p IN LISTS ORVANTA_WINDOWS_PREFIXES)
  list(APPEND _orvanta_pc "${p}/lib/pkgconfig")
endforeach()
string(REPLACE ";" ":" _orvanta_pc "${_orvanta_pc}")
set(ENV{PKG_CONFIG_LIBDIR} "${_orvanta_pc}")
set(ENV{PKG_CONFIG_PATH} "")
set(ENV{PKG_CONFIG_SYSROOT_DIR} "")

# Qt's build tools (moc, rcc, uic) are the host's, of the same version.
set(QT_HOST_PATH /usr)
set(QT_HOST_PATH_CMAKE_DIR /usr/lib/x86_64-linux-gnu/cmake)

# Tests run under Wine through a wrapper that sets up its prefix and DLL path.
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/wine-run)
