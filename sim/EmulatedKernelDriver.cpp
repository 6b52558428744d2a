// SPDX-License-Identifier: MIT
#include "sim/EmulatedKernelDriver.h"

#include <algorithm>

#include "data/InquiryRecord.h"
#include "platform/ByteOrder.h"

namespace zerdix::sim {
namespace {

constexpr std::uint32_t kErrorInvalidFunction = 1;
constexpr std::uint32_t kErrorFileNotFound = 2;
constexpr std::uint32_t kErrorAccessDenied = 5;
constexpr std::uint32_t kErrorSharingViolation = 32;
constexpr std::uint32_t kErrorInvalidParameter = 87;

// The I/O base and drive-select value of each slot (channel x 2 + position).
struct SlotAddress {
  std::uint32_t base;
  std::uint32_t select;
};
// Indexed by slot. Slots 0 and 1 share base 0x1F0 and differ only in select, so kChangeDevice
// finds a slot by matching both fields. TimingAllowsFlash uses base to pick the timing register
// and select to pick its half.
constexpr std::array<SlotAddress, kIdeSlots> kSlotAddresses{{{0x1F0, 0xA0},
                                                             {0x1F0, 0xB0},
                                                             {0x170, 0xA0},
                                                             {0x170, 0xB0},
                                                             {0x1E8, 0xA0},
                                                             {0x1E8, 0xB0},
                                                             {0x168, 0xA0},
                                                             {0x168, 0xB0}}};

// TimingAllowsFlash looks for this PCI ID word at function 1 of each bus-0 device. kFlashTiming is
// the 16-bit value the selected drive's half of the timing register must hold for flash access.
constexpr std::uint32_t kSpecialIdeId = 0x55131039;
constexpr std::uint32_t kFlashTiming = 0x0503;

// Writes a fixed-width text field of `size` bytes at `offset`. Longer text is cut and shorter text
// is padded with spaces, so "ZX" in an 8-byte field leaves six trailing spaces. The caller must
// make sure out holds offset + size bytes.
void PutText(std::span<std::uint8_t> out, std::size_t offset, std::size_t size,
             const std::string& text) {
  for (std::size_t i = 0; i < size; ++i) {
    out[offset + i] = static_cast<std::uint8_t>(i < text.size() ? text[i] : ' ');
  }
}

}  // namespace

// The open device only counts itself in openHandles_ for its lifetime and forwards each request to
// Serve, so the driver must outlive every handle it gave out.
class EmulatedKernelDriver::Handle final : public KernelDriverHandle {
 public:
  explicit Handle(EmulatedKernelDriver& driver) : driver_(driver) { ++driver_.openHandles_; }
  ~Handle() override { --driver_.openHandles_; }
  bool Request(std::uint32_t code, std::span<const std::uint8_t> in, std::span<std::uint8_t> out,
               std::span<std::uint8_t> transfer, std::uint32_t& bytesReturned,
               std::uint32_t& systemError) override {
    return driver_.Serve(code, in, out, transfer, bytesReturned, systemError);
  }

 private:
  EmulatedKernelDriver& driver_;
};

EmulatedKernelDriver::EmulatedKernelDriver(KernelDriverConfig config, Clock& clock, SimPciBus& pci,
                                           std::function<bool()> loaded)
    : config_(std::move(config)), clock_(clock), pci_(pci), loaded_(std::move(loaded)) {
  for (std::size_t slot = 0; slot < kIdeSlots; ++slot) {
    if (!config_.slots[slot]) continue;
    drives_[slot] = DriveState{};
    DriveState& drive = *drives_[slot];
    drive.config = *config_.slots[slot];
    // The chip model is built from the slot's chip config, and the kept config copy then drops its
    // flash contents. After this, flash bytes are read through chip, as ReportedRevision does, not
    // through config.
    drive.chip.emplace(drive.config.chip);
    drive.config.chip.contents.clear();
  }
}

EmulatedKernelDriver::~EmulatedKernelDriver() = default;

KernelDriverOpenResult EmulatedKernelDriver::Open(const std::string& deviceName,
                                                  DriverAccess access) {
  // The device name and access mode depend on the system family: the NT family opens MtkSys for
  // read/write, the other opens the VxD with no access rights.
  const std::string expected = config_.ntFamily ? "\\\\.\\MtkSys" : "\\\\.\\mtkvxd.vxd";
  const DriverAccess expectedAccess =
      config_.ntFamily ? DriverAccess::kReadWrite : DriverAccess::kNone;
  // Checks run in a fixed order, so a call reports only the first problem. A wrong name or an
  // unloaded driver (an empty loaded_ counts as unloaded) gives file not found, then wrong access
  // gives access denied, then an already open handle gives a sharing violation.
  if (deviceName != expected || !loaded_ || !loaded_()) return {nullptr, kErrorFileNotFound};
  if (access != expectedAccess) return {nullptr, kErrorAccessDenied};
  if (openHandles_ > 0) return {nullptr, kErrorSharingViolation};
  return {std::make_unique<Handle>(*this), 0};
}

ParallelFlashChipModel* EmulatedKernelDriver::Chip(std::size_t slot) {
  // Null for an out-of-range or empty slot; otherwise a pointer into drives_ that stays valid as
  // long as the driver.
  if (slot >= kIdeSlots || !drives_[slot]) return nullptr;
  return &*drives_[slot]->chip;
}

const IdeDriveConfig* EmulatedKernelDriver::Drive(std::size_t slot) const {
  if (slot >= kIdeSlots || !drives_[slot]) return nullptr;
  return &drives_[slot]->config;
}

void EmulatedKernelDriver::RestorePower(std::size_t slot) {
  if (slot >= kIdeSlots || !drives_[slot]) return;
  DriveState& drive = *drives_[slot];
  drive.chip->RestorePower();
  // Clearing flash access and both selected DMA modes matches the soft reset in Serve. Restarting
  // the identify clock keeps kDeviceInfo not ready for identifyDelay again.
  drive.inFlash = false;
  drive.config.multiwordSelected = 0;
  drive.config.ultraSelected = 0;
  drive.identifyStart = clock_.FallbackNanoseconds();
}

bool EmulatedKernelDriver::InFlashAccess(std::size_t slot) const {
  return slot < kIdeSlots && drives_[slot] && drives_[slot]->inFlash;
}

std::uint64_t EmulatedKernelDriver::Count(MtkRequest request) const {
  // There is no range check: the request's enum value indexes counts_ directly. Serve counts every
  // decoded request, including ones that then fail their length check.
  return counts_[static_cast<std::size_t>(request)];
}

// The revision the drive's firmware reports: the one in the INQUIRY record of its flash, as a
// drive running that firmware would, else the configured one.
std::string EmulatedKernelDriver::ReportedRevision(std::size_t slot) const {
  // An empty or out-of-range slot reports an empty string. The search covers the whole current
  // flash contents, so a revision programmed into flash changes the answer on the next call.
  if (slot >= kIdeSlots || !drives_[slot]) return {};
  const auto& contents = drives_[slot]->chip->contents();
  const data::inquiry::RevisionSearch found = data::inquiry::FindRevision(contents, contents.size());
  if (!found.copied) return drives_[slot]->config.revision;
  return std::string(found.revision.begin(), found.revision.end());
}

void EmulatedKernelDriver::FillInquiry(std::size_t slot, std::span<std::uint8_t> out) const {
  // Precondition: the slot holds a drive and out has at least 512 bytes (Serve passes
  // kIdentifyBufferBytes). Vendor fills bytes 8..15, product 16..31 and revision 32..35, each
  // space-padded by PutText.
  const DriveState& drive = *drives_[slot];
  std::fill_n(out.begin(), 512, std::uint8_t{0});
  out[0] = 0x05;  // CD/DVD device
  out[1] = 0x80;  // removable
  out[3] = 0x32;
  out[4] = 0x1F;
  PutText(out, 8, 8, drive.config.vendor);
  PutText(out, 16, 16, drive.config.product);
  PutText(out, 32, 4, ReportedRevision(slot));
}

bool EmulatedKernelDriver::Faulted(MtkRequest request) {
  // Faults are tried in list order. Each one whose request matches, or that names none, counts
  // this request in seen until one fires. A fault fires once seen passes skip, for busyCount
  // requests, or forever if never is set. Example: skip 2 and busyCount 1 pass requests 1 and 2,
  // fail the 3rd and pass the 4th on. Faults after the one that fired do not count this request.
  for (DriverFault& fault : config_.faults) {
    if (fault.request && *fault.request != request) continue;
    ++fault.seen;
    if (fault.seen <= fault.skip) continue;
    if (fault.never || fault.seen - fault.skip <= fault.busyCount) {
      ++fault.injected;
      return true;
    }
  }
  return false;
}

EmulatedKernelDriver::DriveState* EmulatedKernelDriver::Current() {
  // Only the selected slot counts, and an unpowered chip makes it look empty, so every handler
  // that uses this answers "not done" for a drive without power.
  if (!currentSlot_ || !drives_[*currentSlot_]) return nullptr;
  DriveState* drive = &*drives_[*currentSlot_];
  return drive->chip->powered() ? drive : nullptr;
}

bool EmulatedKernelDriver::TimingAllowsFlash() const {
  std::uint32_t controller = 0;
  // Scans device numbers 0..31 at bus 0, function 1, and stops at the first device with the
  // special ID.
  for (std::uint32_t device = 0; device < 32 && controller == 0; ++device) {
    const std::uint32_t address = PciConfigAddress(0, device, 1, 0);
    if (pci_.Peek(address) == kSpecialIdeId) controller = address;
  }
  // Flash timing is not checked when the special controller is absent or no slot is selected.
  if (controller == 0 || !currentSlot_) return true;
  const SlotAddress slot = kSlotAddresses[*currentSlot_];
  std::uint32_t reg = 0;
  // Only two channels are checked: 0x1F0 reads register 0x40 and 0x170 reads 0x44. The channels at
  // 0x1E8 and 0x168 always pass.
  if (slot.base == 0x1F0) {
    reg = 0x40;
  } else if (slot.base == 0x170) {
    reg = 0x44;
  } else {
    return true;
  }
  const std::uint32_t timing = pci_.Peek(controller | reg);
  // Position 0xA0 uses the low 16 bits and 0xB0 the high 16. With timing 0x05030000, select 0xB0
  // passes and select 0xA0 fails.
  const std::uint32_t half = slot.select == 0xA0 ? (timing & 0xFFFF) : (timing >> 16);
  return half == kFlashTiming;
}

bool EmulatedKernelDriver::FlashReady(DriveState*& drive) {
  // drive is set to Current()'s result even when this returns false. A flash request needs the
  // drive selected, powered, put into flash access by kEnterFlash, and the timing still set.
  drive = Current();
  return drive != nullptr && drive->inFlash && TimingAllowsFlash();
}

bool EmulatedKernelDriver::Serve(std::uint32_t code, std::span<const std::uint8_t> in,
                                 std::span<std::uint8_t> out, std::span<std::uint8_t> transfer,
                                 std::uint32_t& returned, std::uint32_t& error) {
  // Cleared first so that every failure path returns no bytes.
  returned = 0;
  const std::optional<MtkRequest> request = MtkRequestFromCode(code, config_.ntFamily);
  // An unknown code fails before anything is counted.
  if (!request) {
    error = kErrorInvalidFunction;
    return false;
  }
  // Counting, code recording and the latency all happen before the length checks, so a malformed
  // request still costs time and shows in Count.
  ++requests_;
  ++counts_[static_cast<std::size_t>(*request)];
  if (recordCodes) codes_.push_back(code);
  if (config_.requestLatency.count() > 0) Busy(config_.requestLatency.count());

  auto lengths = [&](std::size_t inBytes, std::size_t outBytes) {
    // Input length must match exactly, while the output may be larger than needed.
    if (in.size() == inBytes && out.size() >= outBytes) return true;
    error = kErrorInvalidParameter;
    return false;
  };
  // A status reply of 4 bytes: first byte non-zero when the request was carried out.
  auto status = [&](bool done) {
    std::fill(out.begin(), out.begin() + 4, std::uint8_t{0});
    out[0] = done ? 1 : 0;
    returned = 4;
    return true;
  };
  // Asked once per request and before the length checks, so a request that fails its lengths still
  // advances the fault counters.
  const bool fault = Faulted(*request);

  switch (*request) {
    case MtkRequest::kPortRead: {
      // Layout is port at offset 0 and a field at offset 8 that must be 3. The reply is one 4-byte
      // value.
      if (!lengths(16, 4) || ReadLe(in, 8, 4) != 3) {
        error = kErrorInvalidParameter;
        return false;
      }
      const std::uint32_t port = ReadLe(in, 0, 4);
      const std::uint32_t value =
          fault ? 0 : (port == kPciConfigDataPort ? pci_.ReadConfig(pciAddressLatch_) : 0xFFFFFFFF);
      WriteLe(out, 0, 4, value);
      returned = 4;
      return true;
    }
    case MtkRequest::kPortWrite: {
      if (!lengths(16, 4) || ReadLe(in, 8, 4) != 3) {
        error = kErrorInvalidParameter;
        return false;
      }
      const std::uint32_t port = ReadLe(in, 0, 4);
      const std::uint32_t value = ReadLe(in, 4, 4);
      if (!fault) {
        // A write to the address port only latches the address, and a data-port write goes to the
        // latched address, so the address write must come first.
        if (port == kPciConfigAddressPort) pciAddressLatch_ = value;
        if (port == kPciConfigDataPort) pci_.WriteConfig(pciAddressLatch_, value);
      }
      return status(!fault);
    }
    case MtkRequest::kPciRead: {
      if (!lengths(8, 8)) return false;
      // The reply echoes the config address, then gives the value read.
      WriteLe(out, 0, 4, ReadLe(in, 0, 4));
      WriteLe(out, 4, 4, fault ? 0 : pci_.ReadConfig(ReadLe(in, 0, 4)));
      returned = 8;
      return true;
    }
    case MtkRequest::kPciWrite: {
      // There is no status reply here: success returns zero bytes.
      if (!lengths(8, 0)) return false;
      if (!fault) pci_.WriteConfig(ReadLe(in, 0, 4), ReadLe(in, 4, 4));
      return true;
    }
    case MtkRequest::kStopCdrom: {
      if (!lengths(0, 0)) return false;
      if (!fault) ++cdromStops_;
      return true;
    }
    case MtkRequest::kChangeDevice: {
      if (!lengths(16, 4)) return false;
      const std::uint32_t base = ReadLe(in, 0, 4);
      const std::uint32_t select = ReadLe(in, 4, 4);
      // Base is at offset 0 and select at 4. The field at 8 must be 1, or the request is not done.
      if (ReadLe(in, 8, 4) != 1) return status(false);
      std::optional<std::size_t> slot;
      for (std::size_t s = 0; s < kIdeSlots; ++s) {
        // Example: base 0x170 with select 0xB0 picks slot 3.
        if (kSlotAddresses[s].base == base && kSlotAddresses[s].select == select) slot = s;
      }
      if (!slot || fault) return status(false);
      // The slot is selected before the drive is checked. Selecting an empty or unpowered position
      // still changes currentSlot_ but answers not done.
      currentSlot_ = slot;
      DriveState* drive = Current();
      if (drive == nullptr) return status(false);
      // Selecting restarts the identify delay that kDeviceInfo waits out.
      drive->identifyStart = clock_.FallbackNanoseconds();
      return status(true);
    }
    case MtkRequest::kDeviceInfo: {
      if (!lengths(kIdentifyBufferBytes, kIdentifyBufferBytes)) return false;
      // The input is echoed and the ready word at 512 is cleared, so a not-ready answer still
      // succeeds with the caller's own bytes.
      std::copy(in.begin(), in.end(), out.begin());
      WriteLe(out, 512, 4, 0);
      returned = kIdentifyBufferBytes;
      DriveState* drive = Current();
      // An empty position never raises its ready bit: the identification never completes.
      if (fault || drive == nullptr || drive->inFlash ||
          clock_.FallbackNanoseconds() - drive->identifyStart < drive->config.identifyDelay.count()) {
        return true;
      }
      // Example: with identifyDelay 20 ms and selection at t=0, a request at 15 ms gets word 512 =
      // 0. One at 20 ms or later gets the inquiry data and 1.
      FillInquiry(*currentSlot_, out);
      WriteLe(out, 512, 4, 1);
      WriteLe(out, 516, 4, 2);  // ATAPI packet device
      return true;
    }
    case MtkRequest::kReadFlashMem: {
      if (!lengths(16, 16)) return false;
      std::copy(in.begin(), in.end(), out.begin());
      returned = 16;
      // Byte 12 is the success flag. The address comes from offset 0, and the field at offset 8
      // must be 1.
      out[12] = 0;
      DriveState* drive = nullptr;
      std::uint8_t value = 0;
      if (fault || ReadLe(in, 8, 4) != 1 || !FlashReady(drive) ||
          !drive->chip->ReadByte(ReadLe(in, 0, 4), value)) {
        return true;
      }
      // The byte read goes into the 4-byte field at offset 4.
      WriteLe(out, 4, 4, value);
      out[12] = 1;
      return true;
    }
    case MtkRequest::kReadOneSectorFlashMem: {
      // The sector is read into the transfer buffer, which must hold a whole sector; the reply
      // itself is only a status.
      if (!lengths(140, 4) || transfer.size() < kFlashSectorBytes) {
        error = kErrorInvalidParameter;
        return false;
      }
      DriveState* drive = nullptr;
      return status(!fault && FlashReady(drive) &&
                    drive->chip->ReadSector(ReadLe(in, 0, 4), transfer));
    }
    case MtkRequest::kWriteFlashMem:
    case MtkRequest::kWriteFlashMemNonBlock: {
      if (!lengths(140, 4)) return false;
      DriveState* drive = nullptr;
      if (fault || !FlashReady(drive)) return status(false);
      const std::uint32_t address = ReadLe(in, 0, 4);
      // The data to write starts at offset 8 of the 140-byte input, after the address at offset 0.
      const auto bytes = in.subspan(8, kFlashChunkBytes);
      const auto outcome = *request == MtkRequest::kWriteFlashMem
                               ? drive->chip->WritePage(address, bytes)
                               : drive->chip->ProgramBytes(address, bytes);
      const ParallelChipConfig& chip = drive->chip->config();
      // Busy time is charged whatever the outcome. A blocking write costs one page-write time; a
      // non-blocking one costs byte-program time multiplied by the chunk length.
      const std::int64_t busyNs = *request == MtkRequest::kWriteFlashMem
                                      ? chip.pageWriteNs
                                      : chip.byteProgramNs * std::int64_t{kFlashChunkBytes};
      if (busyNs > 0) Busy(busyNs);
      return status(outcome == ParallelFlashChipModel::Outcome::kDone);
    }
    case MtkRequest::kIdentifyFlashMem: {
      if (!lengths(16, 16)) return false;
      std::copy(in.begin(), in.end(), out.begin());
      returned = 16;
      out[12] = 0;
      DriveState* drive = nullptr;
      if (fault || !FlashReady(drive)) return true;
      // The value at offset 8 goes to Identify. The manufacturer byte returns at offset 0, the
      // device byte at 4 and the success flag at 12.
      const auto [manufacturer, device] = drive->chip->Identify(ReadLe(in, 8, 4));
      out[0] = manufacturer;
      out[4] = device;
      out[12] = 1;
      return true;
    }
    case MtkRequest::kEraseFlashMem: {
      if (!lengths(0, 4)) return false;
      DriveState* drive = nullptr;
      if (fault || !FlashReady(drive)) return status(false);
      const bool erased = drive->chip->Erase() == ParallelFlashChipModel::Outcome::kDone;
      // The erase time is charged even when the erase was not done.
      if (drive->chip->config().chipEraseNs > 0) Busy(drive->chip->config().chipEraseNs);
      return status(erased);
    }
    case MtkRequest::kEnterFlash: {
      if (!lengths(0, 4)) return false;
      DriveState* drive = Current();
      // Entering flash needs a powered, selected drive and, on the special controller, flash
      // timing already set. FlashReady checks the timing again on each later flash request.
      if (fault || drive == nullptr || !TimingAllowsFlash()) return status(false);
      drive->inFlash = true;
      return status(true);
    }
    case MtkRequest::kAtaSoftReset: {
      if (!lengths(0, 4)) return false;
      DriveState* drive = Current();
      if (fault || drive == nullptr) return status(false);
      // The drive restarts from its flash: flash access ends, it identifies itself anew and falls
      // back to PIO transfers.
      drive->inFlash = false;
      drive->identifyStart = clock_.FallbackNanoseconds();
      drive->config.multiwordSelected = 0;
      drive->config.ultraSelected = 0;
      return status(true);
    }
    case MtkRequest::kAtapiIdentify: {
      if (!lengths(kIdentifyBufferBytes, kIdentifyBufferBytes)) return false;
      // A not-ready or faulted answer is all zeros, so byte 512 stays 0.
      std::fill(out.begin(), out.end(), std::uint8_t{0});
      returned = kIdentifyBufferBytes;
      DriveState* drive = Current();
      if (fault || drive == nullptr || drive->inFlash) return true;
      WriteLe(out, 0, 2, 0x85C0);  // ATAPI, CD-ROM device, removable
      // Word n sits at byte 2n, so bytes 126/127 are word 63 and 176/177 are word 88. In each, the
      // low byte holds the supported modes and the high byte the selected one.
      out[126] = drive->config.multiwordSupported;
      out[127] = drive->config.multiwordSelected;
      out[176] = drive->config.ultraSupported;
      out[177] = drive->config.ultraSelected;
      // Byte 512 flags the identify data as valid.
      out[512] = 1;
      return true;
    }
    case MtkRequest::kSetTransferMode: {
      if (!lengths(kIdentifyBufferBytes, 4)) return false;
      DriveState* drive = Current();
      // in[0] must be 3, and in[1] carries the mode.
      if (fault || drive == nullptr || drive->inFlash || in[0] != 3) return status(false);
      const std::uint8_t mode = in[1];
      // The low three bits give the mode number and the rest its class. Mode 0x42 is the ultra
      // class with bit 0x04; ultraSupported 0x1F has that bit, so ultraSelected becomes 0x04 and
      // multiwordSelected 0.
      const std::uint8_t bit = static_cast<std::uint8_t>(1u << (mode & 7));
      if ((mode & 0xF8) == 0x20 && (drive->config.multiwordSupported & bit) != 0) {
        drive->config.multiwordSelected = bit;
        drive->config.ultraSelected = 0;
      } else if ((mode & 0xF8) == 0x40 && (drive->config.ultraSupported & bit) != 0) {
        drive->config.ultraSelected = bit;
        drive->config.multiwordSelected = 0;
      } else {
        return status(false);  // the drive aborts a mode it does not support
      }
      return status(true);
    }
  }
  // Reached only for a decoded request that the switch does not handle.
  error = kErrorInvalidFunction;
  return false;
}

void EmulatedKernelDriver::Busy(std::int64_t ns) {
  // Adds to the total reported by BusyNs, then sleeps the clock for the same time.
  busyNs_ += ns;
  clock_.Sleep(std::chrono::nanoseconds(ns));
}

}  // namespace zerdix::sim
