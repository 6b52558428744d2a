// SPDX-License-Identifier: MIT
#include "platform/MessagePump.h"

#include "platform/Clock.h"

namespace zerdix::platform {

// With no messages to end the wait early, waiting is just sleeping the whole `timeout` on the
// caller's clock.
void NoMessagePump::WaitForMessage(Clock& clock, std::chrono::nanoseconds timeout) {
  clock.Sleep(timeout);
}

// One function-local static, built on the first call and shared by every caller.
NoMessagePump& NoMessages() {
  static NoMessagePump pump;
  return pump;
}

}  // namespace zerdix::platform
