# SPDX-License-Identifier: MIT
# The project's warnings on every compiler we build with; errors when ZERDIX_WERROR is on (the
# presets and CI), so a plain build with another compiler version still succeeds.
add_library(zerdix_warnings INTERFACE)
target_compile_options(zerdix_warnings INTERFACE
  -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor -Wold-style-cast -Wcast-align
  -Woverloaded-virtual -Wnull-dereference -Wimplicit-fallthrough)
# GCC 12 at -O3 reports overlapping copies inside std::string's operator+ ("x" + std::to_string(n))
# that cannot happen (GCC bug 105329); the check stays on for other compilers and levels.
string(TOUPPER "${CMAKE_BUILD_TYPE}" zerdix_build_type)
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_GREATER_EQUAL 12
   AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13
   AND "${CMAKE_CXX_FLAGS} ${CMAKE_CXX_FLAGS_${zerdix_build_type}}" MATCHES "-O3")
  target_compile_options(zerdix_warnings INTERFACE -Wno-restrict)
endif()
if(ZERDIX_WERROR)
  target_compile_options(zerdix_warnings INTERFACE -Werror)
endif()

# ccache, where installed, makes rebuilds after switching branches or build folders cheap. The tests'
# precompiled header is cached too when ccache may ignore the header's time stamps and defines.
find_program(ZERDIX_CCACHE ccache)
if(ZERDIX_CCACHE AND NOT CMAKE_CXX_COMPILER_LAUNCHER)
  set(CMAKE_CXX_COMPILER_LAUNCHER
      ${CMAKE_COMMAND} -E env CCACHE_SLOPPINESS=pch_defines,time_macros ${ZERDIX_CCACHE})
endif()

# True when building for Windows (cross-built with mingw-w64).
if(WIN32)
  set(ZERDIX_WINDOWS ON)
else()
  set(ZERDIX_WINDOWS OFF)
endif()

option(ZERDIX_UNITY "Compile each library's sources in batches of eight (unity build)" OFF)

# zerdix_library(NAME SOURCES ... DEPS ...): one subsystem library with the project's settings.
function(zerdix_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  if(ZERDIX_UNITY)
    set_target_properties(${name} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 8)
  endif()
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${ARG_DEPS} PRIVATE zerdix_warnings)
endfunction()
