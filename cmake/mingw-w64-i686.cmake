# SPDX-License-Identifier: MIT
# Cross-build for 32-bit Windows with Debian's mingw-w64 (posix thread model: the win32 model has no
# std::thread/std::mutex). Fully static, so the programs run under Wine with nothing installed.
set(zerdix_mingw_processor i686)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64-common.cmake)
