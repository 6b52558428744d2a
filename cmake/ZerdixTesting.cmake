# SPDX-License-Identifier: MIT
# GoogleTest: Debian's package for native builds; its source (also from libgtest-dev) built with the
# cross compiler for Windows.
if(CMAKE_CROSSCOMPILING)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
  add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
  if(NOT TARGET GTest::gtest_main)
    add_library(GTest::gtest_main ALIAS gtest_main)
    add_library(GTest::gmock ALIAS gmock)
  endif()
else()
  find_package(GTest REQUIRED)
endif()

# GoogleTest's header and the standard headers most tests use, precompiled once and shared by every
# test executable (ZERDIX_TEST_PCH=OFF compiles each test from its headers, as a check that every
# test includes what it uses).
option(ZERDIX_TEST_PCH "Share one precompiled header among the tests" ON)
if(ZERDIX_TEST_PCH)
  add_library(zerdix_test_pch OBJECT ${PROJECT_SOURCE_DIR}/tests/support/Pch.cpp)
  target_include_directories(zerdix_test_pch PRIVATE ${PROJECT_SOURCE_DIR})
  target_link_libraries(zerdix_test_pch PRIVATE
    GTest::gtest_main GTest::gmock zerdix_warnings)
  # The JSON library stays out: its precompiled form is so large that loading it costs the tests
  # that do not use it more than parsing it saves the few that do.
  target_precompile_headers(zerdix_test_pch PRIVATE
    <gtest/gtest.h> <algorithm> <array> <chrono> <cstdint> <filesystem> <fstream> <functional>
    <map> <memory> <optional> <set> <sstream> <string> <string_view> <vector>)
  # With any header precompiled, GCC 12 at -O2 inlines std::string's operator+ differently and
  # reports copies past the end of a short string there (std::string(n, c) + "text") that cannot
  # happen, the way it reports overlapping copies at -O3 (GCC bug 105329). Those three checks are
  # off for the tests on GCC 12 only; the tests run under AddressSanitizer as well.
  set(zerdix_test_pch_options "")
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
    set(zerdix_test_pch_options -Wno-array-bounds -Wno-stringop-overflow -Wno-stringop-overread)
  endif()
  target_compile_options(zerdix_test_pch PRIVATE ${zerdix_test_pch_options})
endif()

# Only the program's worker and the console's reader start threads, so a test that links neither
# the application nor a front end runs on one thread, and a thread checker has nothing to find in
# it. ZERDIX_TEST_THREADED_ONLY=ON (the ThreadSanitizer preset) builds only the tests that may run
# threads; the others stay listed in CTest, disabled.
option(ZERDIX_TEST_THREADED_ONLY "Build and run only the tests that may run more than one thread" OFF)
set(zerdix_threaded_libraries zerdix_app zerdix_console zerdix_win32ui)

# zerdix_test(NAME [THREADS] LABEL label SOURCES ... DEPS ...): one test executable, one CTest entry
# labelled by area so that `ctest -L area` runs one area. A test that may run threads is labelled
# `threads` as well: one that links a threaded library, or says THREADS (it runs the program).
function(zerdix_test name)
  cmake_parse_arguments(ARG "THREADS" "LABEL" "SOURCES;DEPS" ${ARGN})
  set(labels ${ARG_LABEL})
  if(ARG_THREADS)
    list(APPEND labels threads)
  endif()
  foreach(library IN LISTS zerdix_threaded_libraries)
    if(library IN_LIST ARG_DEPS AND NOT "threads" IN_LIST labels)
      list(APPEND labels threads)
      break()
    endif()
  endforeach()
  set(skipped OFF)
  if(ZERDIX_TEST_THREADED_ONLY AND NOT "threads" IN_LIST labels)
    set(skipped ON)
  endif()
  add_executable(${name} ${ARG_SOURCES})
  if(skipped)
    set_target_properties(${name} PROPERTIES EXCLUDE_FROM_ALL ON)
  endif()
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} GTest::gtest_main GTest::gmock zerdix_warnings)
  if(ZERDIX_TEST_PCH)
    target_precompile_headers(${name} REUSE_FROM zerdix_test_pch)
    target_compile_options(${name} PRIVATE ${zerdix_test_pch_options})
  endif()
  add_test(NAME ${name} COMMAND ${name})
  set_tests_properties(${name} PROPERTIES LABELS "${labels}" TIMEOUT 300 DISABLED ${skipped})
endfunction()
