// SPDX-License-Identifier: MIT
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "services/CipherEngine.h"

namespace zerdix::services::test {

// Bytes from a hex text; spaces are ignored so vectors can be written as published.
inline std::vector<std::uint8_t> Hex(std::string_view text) {
  const auto nibble = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    throw std::invalid_argument("bad hex digit");
  };
  std::vector<std::uint8_t> bytes;
  int high = -1;
  for (const char c : text) {
    if (c == ' ') continue;
    const int value = nibble(c);
    if (high < 0) {
      high = value;
    } else {
      bytes.push_back(static_cast<std::uint8_t>(high * 16 + value));
      high = -1;
    }
  }
  if (high >= 0) throw std::invalid_argument("odd hex length");
  return bytes;
}

// Runs the enclosing test on one AES engine and restores the automatic choice afterwards. Returns
// false when the engine is not available on this machine.
class EngineScope {
 public:
  explicit EngineScope(CipherEngine engine) : engine_(engine) {
    ForcePortableCipherEngine(engine == CipherEngine::kPortable);
  }
  ~EngineScope() { ForcePortableCipherEngine(false); }
  EngineScope(const EngineScope&) = delete;
  EngineScope& operator=(const EngineScope&) = delete;

  [[nodiscard]] bool Available() const { return ActiveCipherEngine() == engine_; }

 private:
  CipherEngine engine_;
};

// Names the instances of engine-parametrised tests.
inline std::string EngineParamName(const ::testing::TestParamInfo<CipherEngine>& param) {
  return param.param == CipherEngine::kAesNi ? "AesNi" : "Portable";
}

}  // namespace zerdix::services::test
