# orvanta_platform_sources(TARGET [POSIX_ONLY FILE...]): in a Windows build,
# each source of TARGET whose Windows counterpart sits beside it (name.cpp or
# name_posix.cpp -> name_windows.cpp) is replaced by it, and the POSIX_ONLY
# files are left out. Nothing changes elsewhere.
function(orvanta_platform_sources target)
  if(NOT WIN32)
    return()
  endif()
  cmake_parse_arguments(P "" "" "POSIX_ONLY" ${ARGN})
  get_target_property(sources ${target} SOURCES)
  set(chosen "")
  foreach(f IN LISTS sources)
    string(REGEX REPLACE "(_posix)?\\.cpp$" "_windows.cpp" w "${f}")
    if(NOT w STREQUAL f AND EXISTS "${CMAKE_CURRENT_SOURCE_DIR}/${w}")
      list(APPEND chosen "${w}")
    elseif(NOT f IN_LIST P_POSIX_ONLY)
      list(APPEND chosen "${f}")
    endif()
  endforeach()
  set_property(TARGET ${target} PROPERTY SOURCES ${chosen})
endfunction()
