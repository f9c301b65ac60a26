# What a Windows build adds: Windows headers without min/max macros, the
# version resource of each program, the Wine runner the tests and the
# build-time generators run through, and the DLLs a program needs beside it.
# _POSIX_THREAD_SAFE_FUNCTIONS: MinGW's localtime_r/gmtime_r, hidden under -std=c++20 otherwise.
add_compile_definitions(NOMINMAX _WIN32_WINNT=0x0A00 WINVER=0x0A00 _POSIX_THREAD_SAFE_FUNCTIONS)

# MinGW's own DLLs the programs and Qt load.
execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=libstdc++-6.dll
                OUTPUT_VARIABLE _libstdcxx OUTPUT_STRIP_TRAILING_WHITESPACE)
execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=libgcc_s_seh-1.dll
                OUTPUT_VARIABLE _libgcc OUTPUT_STRIP_TRAILING_WHITESPACE)
find_file(ORVANTA_WINPTHREAD_DLL libwinpthread-1.dll PATHS /usr/${ORVANTA_MINGW_TRIPLE}/lib NO_DEFAULT_PATH REQUIRED)
set(ORVANTA_MINGW_DLLS "${_libstdcxx}" "${_libgcc}" "${ORVANTA_WINPTHREAD_DLL}")
set(ORVANTA_WINDOWS_DLL_DIRS "")
foreach(d IN LISTS ORVANTA_MINGW_DLLS)
  get_filename_component(d "${d}" DIRECTORY)
  list(APPEND ORVANTA_WINDOWS_DLL_DIRS "${d}")
endforeach()
foreach(p IN LISTS ORVANTA_WINDOWS_PREFIXES)
  if(EXISTS "${p}/bin")
    list(APPEND ORVANTA_WINDOWS_DLL_DIRS "${p}/bin")
  endif()
endforeach()
list(REMOVE_DUPLICATES ORVANTA_WINDOWS_DLL_DIRS)

# Wine: its own prefix per build folder (made on first use), the DLL folders
# on its PATH. Every program run at build or test time goes through it.
find_program(ORVANTA_WINE wine REQUIRED)  # with wineboot and wineserver beside it
set(ORVANTA_WINEPREFIX "${CMAKE_BINARY_DIR}/wine-prefix" CACHE PATH "Wine prefix the tests run in")
list(TRANSFORM ORVANTA_WINDOWS_DLL_DIRS PREPEND "Z:" OUTPUT_VARIABLE _winepath)
list(JOIN _winepath ";" ORVANTA_WINEPATH)
string(REPLACE "/" "\\" ORVANTA_WINEPATH "${ORVANTA_WINEPATH}")
configure_file("${CMAKE_CURRENT_LIST_DIR}/wine-run.in" "${CMAKE_BINARY_DIR}/wine-run" @ONLY
               FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CMAKE_CROSSCOMPILING_EMULATOR "${CMAKE_BINARY_DIR}/wine-run")

# orvanta_version_resource(TARGET NAME DESCRIPTION): the executable's version
# resource, written from the project's version at configure time.
function(orvanta_version_resource target name description)
  set(ORVANTA_RC_NAME "${name}")
  set(ORVANTA_RC_DESCRIPTION "${description}")
  string(REPLACE "." "," ORVANTA_RC_VERSION_COMMAS "${ORVANTA_FILE_VERSION}")
  configure_file("${PROJECT_SOURCE_DIR}/cmake/version.rc.in" "${CMAKE_CURRENT_BINARY_DIR}/${target}_version.rc" @ONLY)
  target_sources(${target} PRIVATE "${CMAKE_CURRENT_BINARY_DIR}/${target}_version.rc")
endfunction()
