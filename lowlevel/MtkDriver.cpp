// SPDX-License-Identifier: MIT
#include "lowlevel/MtkDriver.h"

#include <algorithm>
#include <optional>

#include "data/DriveReplies.h"
#include "platform/AsciiText.h"
#include "platform/ByteOrder.h"
#include "services/Sha256.h"

namespace zerdix::lowlevel {
namespace {

using platform::MtkRequest;
using platform::ReadLe;
using platform::WriteLe;
using std::chrono::milliseconds;

// There are two slots per channel: ProbeSlot takes slot / 2 as the channel and slot % 2 as the
// position, so slot ^ 1 is the other drive on the same channel. Each row supplies the ioBase and
// driveSelect that ChangeDevice receives.
constexpr std::array<MtkSlot, kMtkSlots> kSlotTable{{{0x1F0, 14, 0xA0},
                                                     {0x1F0, 14, 0xB0},
                                                     {0x170, 15, 0xA0},
                                                     {0x170, 15, 0xB0},
                                                     {0x1E8, 10, 0xA0},
                                                     {0x1E8, 10, 0xB0},
                                                     {0x168, 11, 0xA0},
                                                     {0x168, 11, 0xB0}}};

// These system error codes go into lastError_ and appear in the open-problem text. Code 2 means
// the driver image is missing or has the wrong size, and 127 means the CD-ROM layer cannot be
// stopped.
constexpr std::uint32_t kErrorFileNotFound = 2;
constexpr std::uint32_t kErrorProcNotFound = 127;

// The special IDE controller: its maker's vendor id on the host bridge, and the id dword of its
// IDE function.
constexpr std::uint32_t kSpecialVendor = 0x1039;
constexpr std::uint32_t kSpecialIdeId = 0x55131039;

// These are offsets into the kDeviceInfo reply. The dword at 512 becomes non-zero once the reply
// is complete, and the dword at 516 must equal kAtapiDeviceKind for the slot to count as a drive.
constexpr std::size_t kDeviceKindOffset = 516;
constexpr std::size_t kCompletionOffset = 512;
constexpr std::uint32_t kAtapiDeviceKind = 2;
// In WriteFlash each chunk gets this many write-and-verify attempts before the run fails.
constexpr int kChunkAttempts = 6;

// Runs `action` when the scope is left, however it is left.
template <typename F>
class ScopeExit {
 public:
  explicit ScopeExit(F action) : action_(std::move(action)) {}
  // Deleting the copy operations also suppresses the implicit move, so only one object can ever
  // run the action.
  ScopeExit(const ScopeExit&) = delete;
  ScopeExit& operator=(const ScopeExit&) = delete;
  ~ScopeExit() {
    if (armed_) action_();
  }
  // Running early disarms the guard, so the destructor does not repeat the action, and a second
  // Run does nothing.
  void Run() {
    if (!armed_) return;
    armed_ = false;
    action_();
  }

 private:
  F action_;
  bool armed_ = true;
};

// The loop never tests bit 0, so both 0 and 1 give 0. Example: 0x24 gives 5. GetDMAMode uses this
// to turn a mode-select mask into a mode number.
int HighestBit(std::uint8_t value) {
  for (int bit = 7; bit > 0; --bit) {
    if (((value >> bit) & 1) != 0) return bit;
  }
  return 0;
}

}  // namespace

const std::array<MtkSlot, kMtkSlots>& MtkSlotTable() { return kSlotTable; }

// The page buffer starts in the erased state 0xFF. pages_ keeps a pointer to the start of each
// page, and those pointers stay valid as long as pagesBuffer_ is never resized.
MtkDriver::MtkDriver(MtkEnvironment environment)
    : env_(environment), pagesBuffer_(kMtkPages * kMtkPageBytes, 0xFF) {
  for (std::size_t i = 0; i < kMtkPages; ++i) pages_[i] = pagesBuffer_.data() + i * kMtkPageBytes;
}

MtkDriver::~MtkDriver() {
  // Closing the device first releases the driver handle before its system-folder file is deleted.
  // The read-only flag is cleared so that Remove can delete the copy.
  device_.Close();
  // The system-folder copy goes with the program; the service entry and the temporary copy stay.
  if (!systemDriverFile_.empty() && env_.files.Exists(systemDriverFile_)) {
    env_.host.ClearReadOnly(systemDriverFile_);
    env_.files.Remove(systemDriverFile_);
  }
}

// The request code depends on the NT or non-NT family. A request with no code for this family
// returns 0 without reaching the device, so callers that test their zeroed out[0] retry or fail.
int MtkDriver::Send(MtkRequest request, std::span<const std::uint8_t> in,
                    std::span<std::uint8_t> out, std::span<std::uint8_t> transfer) {
  const std::optional<std::uint32_t> code = platform::MtkRequestCode(request, env_.ntFamily);
  if (!code) return 0;
  return device_.Request(*code, in, out, transfer);
}

// Up to `tries` attempts are made, with `interval` between them and no wait before the first.
// Retry(1001, 50 ms) therefore sleeps at most 1000 × 50 ms = 50 s, plus the time the attempts
// take.
bool MtkDriver::Retry(int tries, milliseconds interval, const std::function<bool()>& attempt) {
  for (int i = 0; i < tries; ++i) {
    if (i > 0) Sleep(interval);
    if (attempt()) return true;
  }
  return false;
}

void MtkDriver::Sleep(milliseconds duration) { env_.clock.Sleep(duration); }

void MtkDriver::Message(const std::string& text) {
  if (param_.OnMessage) param_.OnMessage(text);
}

void MtkDriver::Log(const std::string& line) {
  if (param_.OnLog) param_.OnLog(line);
}

// ---- Opening --------------------------------------------------------------------------------

bool MtkDriver::InstallDriverFile() {
  // The image is written to a temporary folder first (falling back to the Windows folder, then
  // C:\), read back and then written into the system folder. The result is false if any step
  // fails, and Open goes on to open the driver whatever this returns.
  const bool nt = env_.ntFamily;
  const std::span<const std::uint8_t> image = nt ? env_.images.ntDriver : env_.images.vxdDriver;
  std::optional<std::string> temp = env_.host.TempFolder();
  if (!temp || platform::Trim(*temp).empty()) temp = env_.host.WindowsFolder();
  if (!temp || platform::Trim(*temp).empty()) temp = std::string("C:\\");
  tempDirectory_ = std::string(platform::Trim(*temp));
  tempDriverFile_ = env_.files.Join(tempDirectory_, nt ? "MTK.SYS" : "MTKVXD.VXD");
  if (!env_.files.WriteAll(tempDriverFile_, image)) return false;

  // An existing system-folder copy is deleted first, after its read-only flag is cleared, so the
  // new write replaces it.
  systemDriverFile_ = env_.host.SystemFolder() + (nt ? "\\DRIVERS\\MTK.SYS" : "\\MTKVXD.VXD");
  if (env_.files.Exists(systemDriverFile_)) {
    env_.host.ClearReadOnly(systemDriverFile_);
    env_.files.Remove(systemDriverFile_);
  }
  const auto copy = env_.files.ReadAll(tempDriverFile_, image.size());
  return copy && env_.files.WriteAll(systemDriverFile_, *copy);
}

// When Create reports that the service already exists, the service is stopped, deleted and created
// again from serviceSpec, and the output line reports how that second Create went. Every other
// Create result returns at once.
void MtkDriver::InstallService() {
  if (!env_.services.OpenManager()) return;
  const platform::DriverServiceSpec serviceSpec{"MTK", "Media Technology Kernel Driver", 2, 3, 0,
                                         "System32\\Drivers\\mtk.sys"};
  if (env_.services.Create(serviceSpec) != platform::ServiceCreateResult::kAlreadyExists) return;
  env_.host.WriteStandardOutput("Unstalling.\n");
  env_.services.Stop(serviceSpec.name);
  env_.services.Delete(serviceSpec.name);
  if (!env_.services.OpenManager()) return;
  env_.host.WriteStandardOutput(env_.services.Create(serviceSpec) == platform::ServiceCreateResult::kCreated
                                    ? "Service installed.\n"
                                    : "CreateService failed.\n");
}

// Makes one attempt to get a driver handle. On NT the service is installed and started first and
// the device is opened read-write; otherwise the VxD is opened with no access. On failure the
// system error is kept in lastError_ for Open's message.
bool MtkDriver::OpenDriverOnce() {
  platform::KernelDriverOpenResult opened;
  if (env_.ntFamily) {
    InstallService();
    if (env_.services.OpenManager()) env_.services.Start("MTK");
    opened = env_.channel.Open("\\\\.\\MtkSys", platform::DriverAccess::kReadWrite);
    if (opened.handle && (env_.cdroms == nullptr || !env_.cdroms->Available())) {
      // Without the device-tree functions the CD-ROM layer cannot be stopped: not usable.
      opened.handle.reset();
      opened.systemError = kErrorProcNotFound;
    }
  } else {
    opened = env_.channel.Open("\\\\.\\mtkvxd.vxd", platform::DriverAccess::kNone);
  }
  if (!opened.handle) {
    lastError_ = opened.systemError;
    return false;
  }
  device_ = platform::KernelDriverDevice(std::move(opened.handle));
  return true;
}

// Returns 1 with the devices detected, or 0 with openProblem_ set. The checks run in order: the
// image is present, an NT image is exactly kNtDriverBytes, then up to five opens are tried one
// second apart.
int MtkDriver::Open() {
  openProblem_.clear();
  const char* fileName = env_.ntFamily ? "MTK.SYS" : "MTKVXD.VXD";
  const auto image = env_.ntFamily ? env_.images.ntDriver : env_.images.vxdDriver;
  if (image.empty()) {
    lastError_ = kErrorFileNotFound;
    openProblem_ = std::string("The kernel driver file ") + fileName +
                   " is not carried by this package: pack it with zerdix-pack (driverFiles) to "
                   "use this path.";
    return 0;
  }
  // The NT driver is carried only at its own size; any other is not the driver this path expects.
  if (env_.ntFamily && image.size() != kNtDriverBytes) {
    lastError_ = kErrorFileNotFound;
    openProblem_ = "The carried kernel driver file MTK.SYS has " + std::to_string(image.size()) +
                   " bytes instead of " + std::to_string(kNtDriverBytes) + "; it is not written.";
    return 0;
  }
  InstallDriverFile();
  // The loop ends early once device_ is open, because OpenDriverOnce assigns device_ only on
  // success.
  for (int attempt = 0; attempt < 5 && !device_.IsOpen(); ++attempt) {
    if (attempt > 0) Sleep(milliseconds(1000));
    OpenDriverOnce();
  }
  if (!device_.IsOpen()) {
    openProblem_ = "The kernel driver could not be opened (system error " +
                   std::to_string(lastError_) + ").";
    return 0;
  }
  DetectDevices();
  return 1;
}

// ---- Devices --------------------------------------------------------------------------------

std::uint8_t MtkDriver::ChangeDevice(std::uint16_t base, std::uint8_t select,
                                     std::uint32_t partner) {
  // The request is four little-endian dwords: I/O base, drive select, a constant 1, and the
  // partner flag. Only the first reply byte is returned.
  std::array<std::uint8_t, 16> in{};
  WriteLe(in, 0, 4, base);
  WriteLe(in, 4, 4, select);
  WriteLe(in, 8, 4, 1);
  WriteLe(in, 12, 4, partner);
  std::array<std::uint8_t, 4> out{};
  Send(MtkRequest::kChangeDevice, in, out);
  return out[0];
}

void MtkDriver::ClearSlot(std::size_t slot) {
  present_[slot] = false;
  vendorProduct_[slot].fill('\0');
  revision_[slot].fill('\0');
  entries_[slot] = data::DriveEntry{};
}

// Polls kDeviceInfo up to 101 times, 3 ms apart (about 300 ms), until the completion dword is set.
// Only an ATAPI device fills the slot. A failed probe leaves the slot untouched: DetectDevices
// clears it beforehand, while RefreshCurrentDevice keeps the earlier record.
bool MtkDriver::ProbeSlot(std::size_t slot, std::uint16_t base, std::uint8_t select) {
  ChangeDevice(base, select, 0);
  identify_.fill(0);
  bool completed = false;
  for (int poll = 0; poll < 101 && !completed; ++poll) {
    if (poll > 0) Sleep(milliseconds(3));
    Send(MtkRequest::kDeviceInfo, identify_, identify_);
    completed = ReadLe(identify_, kCompletionOffset, 4) != 0;
  }
  if (!completed || ReadLe(identify_, kDeviceKindOffset, 4) != kAtapiDeviceKind) return false;

  ClearSlot(slot);
  present_[slot] = true;
  // The views point into identify_ without copying, which holds only while identify_ stays
  // unchanged within this function.
  const auto text = [&](std::size_t offset, std::size_t size) {
    return std::string_view(reinterpret_cast<const char*>(identify_.data() + offset), size);
  };
  namespace inq = data::reply::inquiry;
  // The fixed-width arrays keep the raw reply bytes, while SetField fills the entry fields from
  // the same offsets.
  std::copy_n(identify_.begin() + inq::kVendorProduct.offset, inq::kVendorProduct.size,
              vendorProduct_[slot].begin());
  std::copy_n(identify_.begin() + inq::kRevision.offset, inq::kRevision.size,
              revision_[slot].begin());
  data::DriveEntry& entry = entries_[slot];
  data::SetField(entry.vendorProduct, text(inq::kVendorProduct.offset, inq::kVendorProduct.size));
  data::SetField(entry.vendor, text(inq::kVendor.offset, inq::kVendor.size));
  data::SetField(entry.product, text(inq::kProduct.offset, inq::kProduct.size));
  data::SetField(entry.revision, text(inq::kRevision.offset, inq::kRevision.size));
  // Example: slot 5 becomes adapter 2, target 1.
  entry.adapter = static_cast<std::int16_t>(slot / 2);  // channel
  entry.target = static_cast<std::int16_t>(slot % 2);   // position
  entry.path = 0;
  entry.lun = 0;
  entry.present = true;
  return true;
}

void MtkDriver::DetectDevices() {
  // Every slot is cleared first, so a slot whose probe now fails reads as empty instead of keeping
  // an earlier drive.
  for (std::size_t slot = 0; slot < kMtkSlots; ++slot) ClearSlot(slot);
  for (std::size_t slot = 0; slot < kMtkSlots; ++slot) {
    ProbeSlot(slot, kSlotTable[slot].ioBase, kSlotTable[slot].driveSelect);
  }
}

void MtkDriver::RefreshCurrentDevice() {
  ProbeSlot(static_cast<std::size_t>(currentSlot_), currentBase_, currentSelect_);
}

// An out-of-range slot returns 0 and leaves the current slot unchanged. ChangeDevice is told
// whether slot ^ 1, the other drive on the channel, was found; for example, slot 2 pairs with slot
// 3.
std::uint8_t MtkDriver::SelectDevice(int slot) {
  if (slot < 0 || slot >= static_cast<int>(kMtkSlots)) return 0;
  currentSlot_ = slot;
  currentBase_ = kSlotTable[static_cast<std::size_t>(slot)].ioBase;
  currentSelect_ = kSlotTable[static_cast<std::size_t>(slot)].driveSelect;
  const bool partner = present_[static_cast<std::size_t>(slot ^ 1)];
  return ChangeDevice(currentBase_, currentSelect_, partner ? 1 : 0);
}

int MtkDriver::PresentDeviceCount() const {
  return static_cast<int>(std::count(present_.begin(), present_.end(), true));
}

const data::DriveEntry* MtkDriver::DeviceEntry(int slot) const {
  if (slot < 0 || slot >= static_cast<int>(kMtkSlots)) return nullptr;
  return &entries_[static_cast<std::size_t>(slot)];
}

const data::DriveEntry* MtkDriver::CurrentDeviceEntry() const { return DeviceEntry(currentSlot_); }

// Counts present slots from 0 in slot order. Example: with slots 1 and 4 present, n = 1 gives slot
// 4 and n = 2 gives null. A negative n never reaches 0 and also gives null.
const data::DriveEntry* MtkDriver::PresentDeviceEntry(int n) const {
  for (std::size_t slot = 0; slot < kMtkSlots; ++slot) {
    if (present_[slot] && n-- == 0) return &entries_[slot];
  }
  return nullptr;
}

// ---- PCI configuration and the special IDE controller ---------------------------------------

std::uint32_t MtkDriver::ReadConfig(std::uint32_t address) {
  // Outside NT the driver reads the configuration register itself: the address goes in the first
  // dword and the value comes back in the second. On NT this takes two port requests, one writing
  // the address to kPciConfigAddressPort and one reading kPciConfigDataPort.
  if (!env_.ntFamily) {
    std::array<std::uint8_t, 8> buffer{};
    WriteLe(buffer, 0, 4, address);
    Send(MtkRequest::kPciRead, buffer, buffer);
    return ReadLe(buffer, 4, 4);
  }
  std::array<std::uint8_t, 16> in{};
  WriteLe(in, 0, 4, platform::kPciConfigAddressPort);
  WriteLe(in, 4, 4, address);
  WriteLe(in, 8, 4, 3);
  std::array<std::uint8_t, 4> out{};
  Send(MtkRequest::kPortWrite, in, out);
  in.fill(0);
  WriteLe(in, 0, 4, platform::kPciConfigDataPort);
  WriteLe(in, 8, 4, 3);
  out.fill(0);
  Send(MtkRequest::kPortRead, in, out);
  return ReadLe(out, 0, 4);
}

void MtkDriver::WriteConfig(std::uint32_t address, std::uint32_t value) {
  if (!env_.ntFamily) {
    std::array<std::uint8_t, 8> in{};
    WriteLe(in, 0, 4, address);
    WriteLe(in, 4, 4, value);
    Send(MtkRequest::kPciWrite, in, {});
    return;
  }
  // The address is written before the value, so the data-port write reaches the register that the
  // address write selected.
  for (const auto& [port, word] : {std::pair<std::uint32_t, std::uint32_t>{
                                       platform::kPciConfigAddressPort, address},
                                   {platform::kPciConfigDataPort, value}}) {
    std::array<std::uint8_t, 16> in{};
    WriteLe(in, 0, 4, port);
    WriteLe(in, 4, 4, word);
    WriteLe(in, 8, 4, 3);
    std::array<std::uint8_t, 4> out{};
    Send(MtkRequest::kPortWrite, in, out);
  }
}

// Searches only when the low 16 bits at the first address match kSpecialVendor. It then reads the
// 32 addresses from 0x80000100 to 0x8000F900 in steps of 0x800 and stops at the first one equal to
// kSpecialIdeId.
void MtkDriver::DetectSiSChip() {
  sisFound_ = false;
  if ((ReadConfig(0x80000000u) & 0xFFFF) != kSpecialVendor) return;
  for (std::uint32_t address = 0x80000100u; address <= 0x8000F900u; address += 0x800) {
    if (ReadConfig(address) == kSpecialIdeId) {
      sisFound_ = true;
      sisAddress_ = address;
      return;
    }
  }
}

// Saves registers 0x40 and 0x44 for RestorePCIData. It must run before SetSiSTimming, which
// overwrites half of one of them.
void MtkDriver::RecordPCIData() {
  if (!sisFound_) return;
  sisSaved40_ = ReadConfig(sisAddress_ | 0x40);
  sisSaved44_ = ReadConfig(sisAddress_ | 0x44);
}

// Only base 0x1F0 (register 0x40) and base 0x170 (register 0x44) are handled. Select 0xA0 replaces
// the low half and any other select the high half, keeping the other half from the saved value.
// Example: saved 0x12345678 with select 0xA0 gives 0x12340503.
void MtkDriver::SetSiSTimming() {
  if (!sisFound_) return;
  std::uint32_t reg = 0;
  std::uint32_t saved = 0;
  if (currentBase_ == 0x1F0) {
    reg = 0x40;
    saved = sisSaved40_;
  } else if (currentBase_ == 0x170) {
    reg = 0x44;
    saved = sisSaved44_;
  } else {
    return;
  }
  const std::uint32_t value = currentSelect_ == 0xA0 ? ((saved & 0xFFFF0000u) | 0x0503u)
                                                     : ((saved & 0x0000FFFFu) | 0x05030000u);
  WriteConfig(sisAddress_ | reg, value);
}

void MtkDriver::RestorePCIData() {
  if (!sisFound_) return;
  // Both saved values are written back, including the register that SetSiSTimming left alone.
  WriteConfig(sisAddress_ | 0x40, sisSaved40_);
  WriteConfig(sisAddress_ | 0x44, sisSaved44_);
}

// ---- DMA mode -------------------------------------------------------------------------------

void MtkDriver::GetDMAMode() {
  std::array<std::uint8_t, kMtkIdentifyBytes> buffer{};
  // Polls up to 129 times, 50 ms apart, until byte 512 is set. If it never is, the earlier mode
  // fields stay as they were.
  const bool done = Retry(129, milliseconds(50), [&] {
    buffer.fill(0);
    Send(MtkRequest::kAtapiIdentify, buffer, buffer);
    return buffer[512] != 0;
  });
  if (!done) return;
  multiwordMode_ = 0;
  multiwordValid_ = false;
  ultraMode_ = 0;
  ultraValid_ = false;
  // Byte 127 is the high byte of little-endian word 63. Example: 0x04 gives mode 2.
  if (buffer[127] != 0) {  // word 63, selected multiword DMA mode
    multiwordValid_ = true;
    multiwordMode_ = static_cast<std::uint8_t>(HighestBit(buffer[127]));
  }
  if (buffer[177] != 0) {  // word 88, selected Ultra DMA mode
    ultraValid_ = true;
    ultraMode_ = static_cast<std::uint8_t>(HighestBit(buffer[177]));
  }
}

void MtkDriver::SetDMAMode() {
  if (!multiwordValid_ && !ultraValid_) return;
  std::array<std::uint8_t, kMtkIdentifyBytes> in{};
  in[0] = 3;  // set transfer mode
  // Multiword mode takes priority when both modes were read. Example: with only ultra mode 5 read,
  // the byte sent is 0x45.
  in[1] = multiwordValid_ ? static_cast<std::uint8_t>(multiwordMode_ | 0x20)
                          : static_cast<std::uint8_t>(ultraMode_ | 0x40);
  // This can retry 10000 times, 500 ms apart.
  Retry(10001, milliseconds(500), [&] {
    std::array<std::uint8_t, 4> out{};
    Send(MtkRequest::kSetTransferMode, in, out);
    return out[0] != 0;
  });
}

// ---- Flash ----------------------------------------------------------------------------------

const ParallelFlashChip& MtkDriver::Chip() const { return ParallelFlashChips()[chipIndex_]; }

bool MtkDriver::EnterFlash() {
  // Up to 17 tries, 50 ms apart.
  return Retry(17, milliseconds(50), [&] {
    std::array<std::uint8_t, 4> out{};
    Send(MtkRequest::kEnterFlash, {}, out);
    return out[0] != 0;
  });
}

// Tries method 0, then method 1. A reply whose ids are not in ParallelFlashChips sets secondProbe_
// and moves on to the next method. A reply that never completes ends the search at once. When
// neither method matches, chipIndex_ stays at the unknown row, which Chip() then returns.
bool MtkDriver::IdentifyFlash() {
  secondProbe_ = false;
  for (std::uint32_t method = 0; method < 2; ++method) {
    std::array<std::uint8_t, 16> buffer{};
    const bool done = Retry(1001, milliseconds(50), [&] {
      buffer.fill(0);
      WriteLe(buffer, 8, 4, method);
      Send(MtkRequest::kIdentifyFlashMem, buffer, buffer);
      return buffer[12] != 0;
    });
    if (!done) return false;
    chipIndex_ = FindParallelFlashChip(buffer[0], buffer[4]);
    chipKind_ = Chip().kind;
    if (chipIndex_ != kUnknownParallelChipRow) return true;
    secondProbe_ = true;
  }
  return false;
}

bool MtkDriver::EraseFlash() {
  // A chip kind that needs no erase counts as erased straight away.
  if (!NeedsChipErase(chipKind_)) return true;
  return Retry(1001, milliseconds(100), [&] {
    std::array<std::uint8_t, 4> out{};
    Send(MtkRequest::kEraseFlashMem, {}, out);
    return out[0] != 0;
  });
}

// The sector comes back through the transfer span into readBuffer_, which ReadWholeChip copies
// after each success.
bool MtkDriver::ReadFlashBlock(std::uint32_t address) {
  std::array<std::uint8_t, 140> in{};
  WriteLe(in, 0, 4, address);  // bytes 136-139 name the read buffer, which travels as `transfer`
  return Retry(1001, milliseconds(500), [&] {
    std::array<std::uint8_t, 4> out{};
    Send(MtkRequest::kReadOneSectorFlashMem, in, out, readBuffer_);
    return out[0] != 0;
  });
}

// The request carries the address in dword 0 and, from byte 8, kMtkChunkBytes of the current page
// starting at pageOffset_. kPageWrite chips get kWriteFlashMem and other kinds
// kWriteFlashMemNonBlock.
bool MtkDriver::WriteFlashChunk(std::uint32_t address) {
  std::array<std::uint8_t, 140> in{};
  WriteLe(in, 0, 4, address);
  std::copy_n(pages_[pageIndex_] + pageOffset_, kMtkChunkBytes, in.begin() + 8);
  const MtkRequest request = chipKind_ == ParallelChipKind::kPageWrite
                                 ? MtkRequest::kWriteFlashMem
                                 : MtkRequest::kWriteFlashMemNonBlock;
  return Retry(1001, milliseconds(500), [&] {
    std::array<std::uint8_t, 4> out{};
    Send(request, in, out);
    return out[0] != 0;
  });
}

bool MtkDriver::ReadFlashByte(std::uint32_t address, std::uint8_t& value) {
  std::array<std::uint8_t, 16> buffer{};
  const bool done = Retry(1001, milliseconds(50), [&] {
    buffer.fill(0);
    WriteLe(buffer, 0, 4, address);
    WriteLe(buffer, 8, 4, 1);
    Send(MtkRequest::kReadFlashMem, buffer, buffer);
    return buffer[12] != 0;
  });
  // The value is set even when every try fails. It then holds byte 4 of the last reply, or zero if
  // the driver wrote nothing, since the buffer is cleared before each send.
  value = buffer[4];
  return done;
}

// Each byte is compared with the page copy. A mismatch is read once more before the chunk fails,
// so a single bad read does not force a rewrite.
bool MtkDriver::VerifyFlashChunk(std::uint32_t address) {
  const std::uint8_t* expected = pages_[pageIndex_] + pageOffset_;
  for (std::uint32_t i = 0; i < kMtkChunkBytes; ++i) {
    std::uint8_t value = 0;
    if (!ReadFlashByte(address + i, value)) return false;
    if (value == expected[i]) continue;
    if (!ReadFlashByte(address + i, value) || value != expected[i]) return false;
  }
  return true;
}

// out is sized to the chip first, so each block from address 0 upward is copied in place.
bool MtkDriver::ReadWholeChip(std::vector<std::uint8_t>& out) {
  const std::uint32_t size = Chip().sizeBytes;
  out.assign(size, 0);
  for (std::uint32_t address = 0; address < size; address += kMtkReadBlockBytes) {
    if (!ReadFlashBlock(address)) return false;
    std::copy(readBuffer_.begin(), readBuffer_.end(), out.begin() + address);
  }
  return true;
}

bool MtkDriver::SaveChipCopy(const std::string& path, std::span<const std::uint8_t> bytes) {
  // A KD:BK line is logged either way, with the SHA-256 hex when the copy was saved. An empty path
  // counts as not saved.
  if (path.empty() || !env_.files.WriteAll(path, bytes)) {
    Log("KD:BK=0," + path);
    return false;
  }
  Log("KD:BK=1," + path + ",SHA256=" + services::Sha256Hex(bytes));
  return true;
}

// The order matters: enter flash mode and identify, check that the image and the preserved range
// fit the chip, read and save the whole chip, build the bytes to write, and only then erase. Each
// failed check returns its code before the chip is changed.
std::uint8_t MtkDriver::WriteFlash() {
  if (!EnterFlash()) return kMtkEnterFlashFailed;
  if (!IdentifyFlash()) return kMtkChipNotIdentified;
  const std::uint32_t chipSize = Chip().sizeBytes;
  if (length_ > chipSize) return kMtkImageLargerThanChip;
  // Summed in 64 bits so that start plus length cannot wrap.
  const std::uint64_t preserveEnd = std::uint64_t{preserveStart_} + preserveLength_;
  if (preserve_ && preserveEnd > chipSize) return kMtkPreserveBeyondChip;

  // The chip as it is now goes to a file before anything is erased; without it, no flash.
  std::vector<std::uint8_t> before;
  if (!ReadWholeChip(before)) return kMtkReadFailed;
  if (!SaveChipCopy(param_.SafetyBackupFile, before)) return kMtkBackupNotSaved;

  // An EEPROM is not erased, so past the image it keeps what it holds (a last partial chunk
  // rewrites its tail unchanged). The preserved range is written back as the chip holds it, also
  // where it lies past the image.
  std::uint32_t writeEnd = length_;
  if (chipKind_ == ParallelChipKind::kPageWrite) {
    // For page-write chips the bytes past the image are taken from the chip, so rewriting the last
    // partial chunk leaves its tail unchanged.
    std::copy(before.begin() + length_, before.end(), pagesBuffer_.begin() + length_);
  }
  if (preserve_) {
    for (std::uint64_t position = preserveStart_; position < preserveEnd; ++position) {
      // Example: position 0x12345 lands in page 2 at offset 0x2345.
      pages_[position >> 15][position & 0x7FFF] = before[position];
    }
    // Writing runs to whichever ends later, the image or the preserved range. Example: a
    // 0x10000-byte image with range 0x1F000 + 0x1000 is written up to 0x20000.
    writeEnd = std::max<std::uint32_t>(writeEnd, static_cast<std::uint32_t>(preserveEnd));
  }

  if (!EraseFlash()) return kMtkEraseFailed;

  std::uint32_t position = 0;
  pageIndex_ = 0;
  pageOffset_ = 0;
  if (param_.OnProgress) param_.OnProgress(0);
  Message("Updating ...");
  // Whole chunks are written, so the last one can run past writeEnd using bytes from pagesBuffer_.
  // A failed write is retried without a verify, and a failed verify leads to a rewrite.
  while (position < writeEnd) {
    for (int attempt = 1;; ++attempt) {
      const bool last = attempt == kChunkAttempts;
      if (!WriteFlashChunk(position)) {
        if (last) return kMtkWriteFailed;
        continue;
      }
      if (VerifyFlashChunk(position)) break;
      if (last) return kMtkVerifyFailed;
    }
    position += kMtkChunkBytes;
    pageOffset_ = static_cast<std::uint16_t>(pageOffset_ + kMtkChunkBytes);
    if (pageOffset_ == kMtkPageBytes) {
      pageOffset_ = 0;
      ++pageIndex_;
    }
    // Progress is position over writeEnd as a percentage, capped at 100 because the last chunk can
    // pass writeEnd. Example: position 0x8000 of 0x10000 gives 50.
    const std::uint64_t percent = std::uint64_t{position - startOffset_} * 100 / writeEnd;
    if (param_.OnProgress) param_.OnProgress(static_cast<int>(std::min<std::uint64_t>(percent, 100)));
  }
  return kMtkSucceeded;
}

// This run only reads: the chip is identified, read whole and saved to BackupFile, and nothing is
// erased or written.
std::uint8_t MtkDriver::BackupFlash() {
  if (!EnterFlash()) return kMtkEnterFlashFailed;
  if (!IdentifyFlash()) return kMtkChipNotIdentified;
  std::vector<std::uint8_t> contents;
  if (!ReadWholeChip(contents)) return kMtkReadFailed;
  return SaveChipCopy(param_.BackupFile, contents) ? kMtkSucceeded : kMtkBackupNotSaved;
}

// WriteMode 0 selects the backup run (runMode_ 1) and any other value the write run. The bytes
// copied are the smallest of ImageSize, the buffer size and Length, so length_ can exceed what was
// copied, with FF filling the rest.
void MtkDriver::SetFlashParameter(const _MTKFLASH_PARAMETER& param) {
  param_ = param;
  length_ = param.Length;
  startOffset_ = 0;
  runMode_ = param.WriteMode != 0 ? 2 : 1;
  preserve_ = param.PreserveArea != 0;
  preserveStart_ = param.PreserveStart;
  preserveLength_ = param.PreserveLength;
  // The page pointers address the engine's own 1 MiB copy of the image: bytes past the caller's
  // image (a last partial chunk) are erased-state FF, and nothing past it is ever read.
  std::fill(pagesBuffer_.begin(), pagesBuffer_.end(), std::uint8_t{0xFF});
  if (param.Image != nullptr) {
    const std::size_t bytes = std::min({param.ImageSize, pagesBuffer_.size(),
                                        static_cast<std::size_t>(param.Length)});
    std::copy_n(param.Image, bytes, pagesBuffer_.begin());
  }
  pageIndex_ = 0;
  pageOffset_ = 0;
}

// The run stops the CD-ROMs, saves and sets the controller timing, reselects the drive and reads
// its DMA mode. It then backs up or writes the chip, restores the timing, resets the drive,
// restores the DMA mode, detects drives again and gives the CD-ROMs back. The outcome is left in
// result_.
void MtkDriver::RunFlash() {
  Message("Stop CDROM ...");
  std::optional<platform::CdromsTakenAway> cdroms;
  // On NT with a CD-ROM layer, the system's devices are taken away, and if that fails the run ends
  // before any request is sent. Otherwise the driver is asked to stop them itself.
  if (env_.ntFamily && env_.cdroms != nullptr) {
    cdroms.emplace(*env_.cdroms, platform::CdromHandOver::kStopStart);
    // The system's CD-ROM driver may still poll the channel: nothing is sent to the drive.
    if (!cdroms->TakenAway()) {
      Message("The CD-ROM devices could not be stopped; the drive was not touched.");
      cdroms->GiveBack();
      result_ = kMtkCdromsNotStopped;
      return;
    }
  } else {
    Send(MtkRequest::kStopCdrom, {}, {});
  }
  Message("DetectSiSChip ...");
  DetectSiSChip();
  Message("RecordPCIData ...");
  RecordPCIData();
  // The controller's timing goes back however the run ends.
  ScopeExit restoreTiming([this] { RestorePCIData(); });
  Message("SetSiSTimming ...");
  SetSiSTimming();
  Sleep(milliseconds(1000));
  Message("UpdateMessage ...");
  // The slot chosen before the run is reselected, with the partner flag taken from the last
  // detection.
  Retry(1001, milliseconds(50), [&] { return SelectDevice(currentSlot_) != 0; });
  Message("GetDMAMode ...");
  GetDMAMode();
  Message("WriteCmd ...");
  result_ = runMode_ == 1 ? BackupFlash() : WriteFlash();
  Message("RestorePCIData ...");
  // Restoring here puts the timing back before the reset. Run disarms the guard so the registers
  // are not written a second time at scope end.
  restoreTiming.Run();
  Message("ResetDevice ...");
  Retry(17, milliseconds(50), [&] {
    std::array<std::uint8_t, 4> out{};
    Send(MtkRequest::kAtaSoftReset, {}, out);
    return out[0] != 0;
  });
  Sleep(milliseconds(3000));
  Message("SetDMAMode ...");
  SetDMAMode();
  Sleep(milliseconds(1000));
  // Detection runs again so the slot entries reflect what the drives report after the reset,
  // before the CD-ROMs are given back.
  DetectDevices();
  if (cdroms) cdroms->GiveBack();
}

}  // namespace zerdix::lowlevel
