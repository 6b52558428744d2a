// SPDX-License-Identifier: MIT
#pragma once

#include <chrono>

namespace zerdix::platform {

class Clock;

// "Process pending window messages" while a thread waits. The UI seam provides the real one; a
// wait calls ProcessPending() and then WaitForMessage() with the time left, so it never spins a core.
class MessagePump {
 public:
  virtual ~MessagePump() = default;
  // Handles every message already queued for the calling thread and returns without blocking.
  virtual void ProcessPending() = 0;
  // Blocks until a message is queued or `timeout` has passed on `clock`, whichever comes first.
  virtual void WaitForMessage(Clock& clock, std::chrono::nanoseconds timeout) = 0;
};

// A pump for threads that have no messages: waiting is sleeping on the clock.
class NoMessagePump final : public MessagePump {
 public:
  void ProcessPending() override {}
  void WaitForMessage(Clock& clock, std::chrono::nanoseconds timeout) override;
};

NoMessagePump& NoMessages();

}  // namespace zerdix::platform
