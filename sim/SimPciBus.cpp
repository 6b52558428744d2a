// SPDX-License-Identifier: MIT
#include "sim/SimPciBus.h"

namespace zerdix::sim {
namespace {

// Clearing the register byte leaves the enable bit, bus, device and function, so every register of
// one function maps to the same key; for example, 0x80001044 becomes 0x80001000.
constexpr std::uint32_t kFunctionMask = 0xFFFFFF00u;

}  // namespace

// The identification dword holds the vendor in its low half and 0x0001 in its high half, so vendor
// 0x1039 gives 0x00011039.
SimPciBus::SimPciBus(std::uint16_t hostVendor) { AddFunction(0, 0, 0x00010000u | hostVendor); }

void SimPciBus::AddFunction(std::uint32_t device, std::uint32_t function,
                            std::uint32_t vendorDevice) {
  Space space{};
  space[0] = vendorDevice;
  // Replaces any function already at that address with a fresh space whose other 63 dwords are
  // zero.
  functions_[PciConfigAddress(0, device, function, 0)] = space;
}

void SimPciBus::AddSpecialIdeController(std::uint32_t device, std::uint32_t timing40,
                                        std::uint32_t timing44) {
  // Creating the function first ensures the lookup below finds it. Registers 0x40 and 0x44 are
  // dword indices 16 and 17.
  AddFunction(device, 1, 0x55131039u);
  Space& space = functions_[PciConfigAddress(0, device, 1, 0)];
  space[0x40 / 4] = timing40;
  space[0x44 / 4] = timing44;
}

std::uint32_t SimPciBus::ReadConfig(std::uint32_t address) { return Peek(address); }

std::uint32_t SimPciBus::Peek(std::uint32_t address) const {
  // Bit 31 is the enable bit of a configuration address; without it the cycle reads all ones.
  if ((address & 0x80000000u) == 0) return 0xFFFFFFFFu;
  const auto found = functions_.find(address & kFunctionMask);
  if (found == functions_.end()) return 0xFFFFFFFFu;
  // The low two address bits are ignored, so an address ending in 0x42 reads dword 16.
  return found->second[(address & 0xFCu) / 4];
}

void SimPciBus::WriteConfig(std::uint32_t address, std::uint32_t value) {
  if ((address & 0x80000000u) == 0) return;
  const auto found = functions_.find(address & kFunctionMask);
  if (found == functions_.end()) return;
  const std::uint32_t reg = (address & 0xFCu) / 4;
  if (reg == 0) return;  // the identification dword is read-only
  found->second[reg] = value;
  // Counts only writes that reached a register; rejected addresses and dword 0 do not count.
  ++writes_;
}

}  // namespace zerdix::sim
