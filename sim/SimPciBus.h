// SPDX-License-Identifier: MIT
#pragma once

#include <array>
#include <cstdint>
#include <map>

#include "platform/PciConfig.h"

namespace zerdix::sim {

using namespace zerdix::platform;  // the seams this PC implements

// The configuration space of the simulated PC's bus 0: the functions present answer with their
// 64 dwords, every other address reads all ones and ignores writes (as a real bus does when no
// device claims the cycle).
class SimPciBus final : public PciConfigAccess {
 public:
  // A host bridge at 0:0.0 from vendor `hostVendor` (0x1039 names the maker whose IDE function
  // needs its timing register set for flash access; anything else does not).
  explicit SimPciBus(std::uint16_t hostVendor = 0x8086);

  // The special IDE controller as function 1 of `device`, with its two timing registers (0x40 for
  // the primary channel, 0x44 for the secondary).
  void AddSpecialIdeController(std::uint32_t device, std::uint32_t timing40, std::uint32_t timing44);
  // Any other function.
  void AddFunction(std::uint32_t device, std::uint32_t function, std::uint32_t vendorDevice);

  std::uint32_t ReadConfig(std::uint32_t address) override;
  void WriteConfig(std::uint32_t address, std::uint32_t value) override;

  // Test inspection: the dword of a present function, or all ones.
  [[nodiscard]] std::uint32_t Peek(std::uint32_t address) const;
  [[nodiscard]] int writes() const { return writes_; }

 private:
  using Space = std::array<std::uint32_t, 64>;
  std::map<std::uint32_t, Space> functions_;  // by configuration address of register 0
  int writes_ = 0;
};

}  // namespace zerdix::sim
