// SPDX-License-Identifier: MIT
#include <unistd.h>

#include "platform/Terminal.h"

namespace zerdix::platform {

bool StandardOutputIsTerminal() {
  return isatty(STDOUT_FILENO) == 1;
}

}  // namespace zerdix::platform
