// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>

namespace zerdix::platform {

// PCI configuration mechanism #1: a 32-bit address (bit 31 enable, bus 23-16, device 15-11,
// function 10-8, register 7-2) selects one dword of one function's configuration space.
[[nodiscard]] constexpr std::uint32_t PciConfigAddress(std::uint32_t bus, std::uint32_t device,
                                                       std::uint32_t function,
                                                       std::uint32_t reg) {
  return 0x80000000u | (bus << 16) | (device << 11) | (function << 8) | (reg & 0xFCu);
}

inline constexpr std::uint16_t kPciConfigAddressPort = 0xCF8;
inline constexpr std::uint16_t kPciConfigDataPort = 0xCFC;

// Access to PCI configuration space by configuration address.
class PciConfigAccess {
 public:
  virtual ~PciConfigAccess() = default;
  // The dword at `address`; all ones where no function answers.
  [[nodiscard]] virtual std::uint32_t ReadConfig(std::uint32_t address) = 0;
  virtual void WriteConfig(std::uint32_t address, std::uint32_t value) = 0;
};

}  // namespace zerdix::platform
