# SPDX-License-Identifier: MIT
# Scenario files, package manifests and the simulated PC's state are JSON, read and written with
# one library, found once for the whole tree. A cross build looks for packages under the target's root only; the JSON
# library is header-only, so there the build machine's headers are used, copied on their own so
# that no other header of the build machine is ever seen by the cross compiler.
find_package(nlohmann_json 3 QUIET GLOBAL)
if(NOT nlohmann_json_FOUND AND NOT TARGET nlohmann_json::nlohmann_json)
  find_path(ZERDIX_NLOHMANN_JSON_DIR nlohmann/json.hpp PATHS /usr/include
            NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
  if(NOT ZERDIX_NLOHMANN_JSON_DIR)
    message(FATAL_ERROR "nlohmann/json.hpp not found: install nlohmann-json3-dev")
  endif()
  file(COPY ${ZERDIX_NLOHMANN_JSON_DIR}/nlohmann DESTINATION ${CMAKE_BINARY_DIR}/host-headers)
  add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED GLOBAL)
  target_include_directories(nlohmann_json::nlohmann_json SYSTEM INTERFACE
                             ${CMAKE_BINARY_DIR}/host-headers)
endif()
