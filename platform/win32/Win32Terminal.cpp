// SPDX-License-Identifier: MIT
#include <windows.h>

#include "platform/Terminal.h"

namespace zerdix::platform {

bool StandardOutputIsTerminal() {
  // A console handle has a console mode; a pipe or a file has none.
  DWORD mode = 0;
  return GetConsoleMode(GetStdHandle(STD_OUTPUT_HANDLE), &mode) != 0;
}

}  // namespace zerdix::platform
