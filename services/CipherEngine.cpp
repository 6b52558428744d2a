// SPDX-License-Identifier: MIT
#include "services/CipherEngine.h"

#include <atomic>

namespace zerdix::services {

namespace {
// A shared switch read by ActiveCipherEngine; relaxed ordering is used because nothing else is
// published through it.
std::atomic<bool> forcePortable{false};
}  // namespace

bool AesNiSupported() {
#if (defined(__x86_64__) || defined(__i386__)) && (defined(__GNUC__) || defined(__clang__))
  // The function-local static runs the processor probe once, on the first call, and later calls
  // return the stored answer.
  static const bool supported = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("aes") != 0;
  }();
  return supported;
#else
  return false;
#endif
}

CipherEngine ActiveCipherEngine() {
  // The flag is read on every call, so forcing takes effect on the next query.
  if (!forcePortable.load(std::memory_order_relaxed) && AesNiSupported()) {
    return CipherEngine::kAesNi;
  }
  return CipherEngine::kPortable;
}

void ForcePortableCipherEngine(bool force) {
  forcePortable.store(force, std::memory_order_relaxed);
}

}  // namespace zerdix::services
