# SPDX-License-Identifier: MIT
# What both Windows cross-builds share, for the processor named in zerdix_mingw_processor (i686 or
# x86_64): Debian's mingw-w64 compilers, fully static programs, Wine to run them, and no path of the
# build machine in the programs.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR ${zerdix_mingw_processor})
set(CMAKE_C_COMPILER /usr/bin/${zerdix_mingw_processor}-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER /usr/bin/${zerdix_mingw_processor}-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER /usr/bin/${zerdix_mingw_processor}-w64-mingw32-windres)
set(CMAKE_FIND_ROOT_PATH /usr/${zerdix_mingw_processor}-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
set(CMAKE_CROSSCOMPILING_EMULATOR /usr/bin/wine)
# Reproducible programs: no path of the build machine in them. The source and build folders are
# mapped away; the shared compiler cache hands the compiler relative paths, so the copied JSON
# headers (whose assertions name their files) are mapped at the depths the build folders have.
set(_zerdix_prefix_maps "-ffile-prefix-map=${CMAKE_SOURCE_DIR}/= -ffile-prefix-map=${CMAKE_BINARY_DIR}/=")
foreach(_zerdix_up "../" "../../" "../../../")
  string(APPEND _zerdix_prefix_maps " -ffile-prefix-map=${_zerdix_up}host-headers/=")
endforeach()
# Without the cache the compiler sees absolute paths; the last matching map wins, so the copied
# headers' own folder comes after the build folder's.
string(APPEND _zerdix_prefix_maps " -ffile-prefix-map=${CMAKE_BINARY_DIR}/host-headers/=")
set(CMAKE_C_FLAGS_INIT "${_zerdix_prefix_maps}")
set(CMAKE_CXX_FLAGS_INIT "${_zerdix_prefix_maps}")
