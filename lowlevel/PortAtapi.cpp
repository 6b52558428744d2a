// SPDX-License-Identifier: MIT
// The packet protocol over the task-file registers (ATA/ATAPI-6 9.10, PACKET command protocol):
// wait for the device to be free, announce the byte count, PACKET, the 12 command bytes as six
// words, then as many data blocks as the device asks for, each direction told by the interrupt
// reason register.
#include "lowlevel/PortAtapi.h"

#include <algorithm>

#include "data/DriveReplies.h"
#include "lowlevel/NtPort.h"
#include "services/HiTimer.h"

namespace zerdix::lowlevel {
namespace {

namespace tf = taskfile;

constexpr std::size_t kReplyBytes = 64 * 1024;
constexpr std::uint8_t kUnitAttention = 0x6;
constexpr std::uint8_t kNotReady = 0x2;
constexpr std::uint8_t kAscBecomingReady = 0x04;

// Each register is reached at base port plus offset through the engine routines. With no ready
// port every read is 0, so a wait for data request never ends and the command stops through its
// time limit.
std::uint8_t In(std::uint16_t base, std::uint16_t reg) {
  return EngineInByte(static_cast<std::uint16_t>(base + reg));
}
void Out(std::uint16_t base, std::uint16_t reg, std::uint8_t value) {
  EngineOutByte(static_cast<std::uint16_t>(base + reg), value);
}

}  // namespace

// Picks a fixed pair by drive type, and for type 0 also by image length. Type 0 with 0x80000 gives
// {0x3000, 0x1000}; type 7 gives {0x2000, 0x2000} whatever the length. Type 0 with an unlisted
// length, or types 13 and above, give an empty pair.
SkipArea SkipAreaFor(std::uint32_t imageLength, std::uint8_t driveType) {
  switch (driveType) {
    case 0:
      switch (imageLength) {
        case 0x20000: return {0x2000, 0x1000};
        case 0x40000: return {0x2000, 0x2000};
        case 0x80000: return {0x3000, 0x1000};
        case 0x100000: return {0x2000, 0x2000};
        case 0x200000: return {0x1E0000, 0x20000};
        default: return {};
      }
    case 1: return {0x2000, 0x1000};
    case 2: return {0x2000, 0x2000};
    case 3:
    case 4: return {0x3000, 0x1000};
    case 12: return {0x1E0000, 0x20000};
    default:
      if (driveType >= 5 && driveType <= 11) return {0x2000, 0x2000};
      return {};
  }
}

PortAtapi::PortAtapi(platform::Clock& clock, platform::MessagePump& pump)
    : clock_(clock), pump_(pump), reply_(kReplyBytes) {}

// Every poll pause first drains pending window messages and then waits through the pump, so the
// window keeps working during a command.
void PortAtapi::Pause(std::chrono::nanoseconds interval) {
  pump_.ProcessPending();
  pump_.WaitForMessage(clock_, interval);
}

bool PortAtapi::SendPacketCommand(std::uint16_t base, std::uint8_t select,
                                  const platform::Cdb& command, PortCommandResult& result,
                                  std::span<std::uint8_t> buffer, std::uint32_t byteCount,
                                  std::uint8_t direction) {
  result = {};
  services::HiTimer timer(clock_, pump_);
  timer.Start(true);
  // The limit is read once and every wait below is measured by the one timer started above, so the
  // limit bounds the whole command, not each step.
  const double limit = timeoutSeconds_;
  auto expired = [&] { return timer.Lap() >= limit; };
  std::uint32_t moved = 0;

  // On failure this issues REQUEST SENSE. When that answers, it stores the sense key (low nibble
  // of byte 2), byte 12 and byte 13; otherwise the completion is kCompletionNone.
  auto finish = [&](bool good) {
    timer.Stop();
    result.command = command;
    result.elapsedSeconds = timer.Total();
    if (good) {
      result.completion = kCompletionGood;
      result.bytesMoved = moved;
      result.timedOut = 0;
      return true;
    }
    std::array<std::uint8_t, 18> sense{};
    if (RequestSense(base, select, sense)) {
      result.completion = kCompletionSense;
      result.senseKey = sense[2] & 0x0F;
      result.asc = sense[12];
      result.ascq = sense[13];
    } else {
      result.completion = kCompletionNone;
    }
    result.bytesMoved = moved;
    return false;
  };
  // Resets the device and reports a timeout with no bytes moved, even when some data had already
  // passed.
  auto abort = [&] {
    timer.Stop();
    (void)ResetPortDevice(base, select);
    result.command = command;
    result.elapsedSeconds = timer.Total();
    result.timedOut = 1;
    result.bytesMoved = 0;
    result.completion = kCompletionNone;
    return false;
  };

  Out(base, tf::kDriveSelect, select);
  while ((In(base, tf::kCommand) & (tf::kStatusBusy | tf::kStatusDataRequest)) != 0) {
    if (expired()) return abort();
    Pause(kPollInterval);
  }

  Out(base, tf::kDriveSelect, select);
  Out(base, tf::kFeatures, 0);
  // The expected byte count goes into the two byte-count registers: 0x1234 becomes low 0x34 and
  // high 0x12, and bits above 16 are dropped.
  Out(base, tf::kByteCountLow, static_cast<std::uint8_t>(byteCount & 0xFF));
  Out(base, tf::kByteCountHigh, static_cast<std::uint8_t>((byteCount >> 8) & 0xFF));
  Out(base, tf::kCommand, tf::kCommandPacket);

  for (;;) {
    pump_.ProcessPending();
    Out(base, tf::kDriveSelect, select);
    const std::uint8_t status = In(base, tf::kCommand);
    // Only data request alone ends this wait. With the error bit set, polling continues until the
    // limit and the command then aborts.
    if ((status & (tf::kStatusBusy | tf::kStatusDataRequest | tf::kStatusError)) ==
        tf::kStatusDataRequest) {
      break;
    }
    if (expired()) return abort();
    Pause(kPollInterval);
  }

  Out(base, tf::kDriveSelect, select);
  // Command bytes go out in pairs, the even byte in the low half: bytes 12 00 become the word
  // 0x0012.
  for (std::size_t i = 0; i < command.size(); i += 2) {
    EngineOutWord(static_cast<std::uint16_t>(base + tf::kData),
                  static_cast<std::uint16_t>(command[i] | (command[i + 1] << 8)));
  }

  for (;;) {
    pump_.ProcessPending();
    while ((In(base, tf::kCommand) & tf::kStatusBusy) != 0) {
      if (expired()) return abort();
      Pause(kPollInterval);
    }
    Out(base, tf::kDriveSelect, select);
    const std::uint8_t status = In(base, tf::kCommand);
    // Once busy clears, the status decides the phase: error ends the command with sense, no data
    // request means the device is done, and otherwise another block is due.
    if ((status & tf::kStatusError) != 0) return finish(false);
    if ((status & tf::kStatusDataRequest) == 0) return finish(true);
    // A device that keeps asking for data without ever becoming busy is bounded by the same
    // limit as every other wait.
    if (expired()) return abort();
    const std::uint32_t count =
        In(base, tf::kByteCountLow) | (static_cast<std::uint32_t>(In(base, tf::kByteCountHigh)) << 8);
    // Words are rounded up, so a count of 5 moves 3 words and the spare half of the last word is
    // ignored.
    const std::uint32_t words = (count + 1) / 2;
    const auto dataPort = static_cast<std::uint16_t>(base + tf::kData);
    // Data to the host is read out in full even when the caller did not ask for data in, so the
    // device can finish its transfer; bytes beyond the buffer are read and dropped.
    if ((In(base, tf::kInterruptReason) & tf::kReasonToHost) != 0) {
      for (std::uint32_t w = 0; w < words; ++w) {
        const std::uint16_t word = EngineInWord(dataPort);
        if (direction != kPortDataIn) continue;
        for (int half = 0; half < 2 && w * 2 + half < count; ++half) {
          if (moved < buffer.size()) {
            buffer[moved++] = static_cast<std::uint8_t>(word >> (8 * half));
          }
        }
      }
    } else {
      // Words are filled from the buffer only for kPortDataOut. Otherwise, or once the buffer is
      // used up, zero words are sent so the device still gets its full count.
      for (std::uint32_t w = 0; w < words; ++w) {
        std::uint16_t word = 0;
        if (direction == kPortDataOut) {
          for (int half = 0; half < 2 && w * 2 + half < count; ++half) {
            if (moved < buffer.size()) word |= static_cast<std::uint16_t>(buffer[moved++] << (8 * half));
          }
        }
        EngineOutWord(dataPort, word);
      }
    }
  }
}

bool PortAtapi::RequestSense(std::uint16_t base, std::uint8_t select,
                             std::array<std::uint8_t, 18>& sense) {
  // The sense command has its own result, so the caller's result keeps the failed command's
  // details.
  PortCommandResult senseResult;
  return SendPacketCommand(base, select, portcdb::kRequestSense, senseResult, sense,
                           static_cast<std::uint32_t>(sense.size()), kPortDataIn);
}

bool PortAtapi::ResetPortDevice(std::uint16_t base, std::uint8_t select) {
  Out(base, tf::kDriveSelect, select);
  Out(base, tf::kFeatures, 0);
  Out(base, tf::kInterruptReason, 0);
  Out(base, tf::kByteCountLow, 0);
  Out(base, tf::kByteCountHigh, 0);
  Out(base, tf::kCommand, tf::kCommandDeviceReset);
  Pause(std::chrono::milliseconds(100));
  services::HiTimer timer(clock_, pump_);
  timer.Start(true);
  auto signature = [&] {
    Out(base, tf::kDriveSelect, select);
    return In(base, tf::kByteCountLow) == tf::kSignatureLow &&
           In(base, tf::kByteCountHigh) == tf::kSignatureHigh;
  };
  // When busy clears, success depends on the signature alone; while still busy, a signature
  // already counts as success. Data request set or the limit reached ends in failure.
  for (;;) {
    const std::uint8_t status = In(base, tf::kCommand);
    if ((status & tf::kStatusBusy) == 0) return signature();
    if (signature()) return true;
    pump_.ProcessPending();
    if ((status & tf::kStatusDataRequest) != 0 || timer.Lap() >= timeoutSeconds_) return false;
    Pause(kPollInterval);
  }
}

// The reset runs under a 5 s limit and the inquiry under 2 s, and the 2 s limit stays for later
// commands. Only a failed reset returns false; a failed inquiry returns true with empty text, or
// "ABNORMAL DEVICE" if it timed out.
bool PortAtapi::IdentifyPortDevice(std::uint16_t base, std::uint8_t select, std::string& text) {
  text.clear();
  timeoutSeconds_ = 5.0;
  if (!ResetPortDevice(base, select)) return false;
  timeoutSeconds_ = 2.0;
  namespace inq = data::reply::inquiry;
  std::array<std::uint8_t, inq::kReplySize> inquiry{};
  PortCommandResult result;
  if (SendPacketCommand(base, select, portcdb::kInquiry, result, inquiry, inq::kReplySize,
                        kPortDataIn)) {
    text.assign(reinterpret_cast<const char*>(inquiry.data() + inq::kIdentification.offset),
                inq::kIdentification.size);
  } else if (result.timedOut != 0) {
    text = "ABNORMAL DEVICE";
  }
  return true;
}

bool PortAtapi::OnCurrent(const platform::Cdb& command, std::uint32_t byteCount,
                          std::uint8_t direction) {
  return SendPacketCommand(base_, select_, command, result_,
                           std::span<std::uint8_t>(reply_).first(byteCount), byteCount, direction);
}

bool PortAtapi::TestUnitReady() { return OnCurrent(portcdb::kTestUnitReady, 0, kPortNoData); }

// Repeats TEST UNIT READY only while SenseIs reports unit attention, until
// kUnitAttentionLimitSeconds; any other failure returns false at once.
bool PortAtapi::WaitUnitReady() {
  services::HiTimer timer(clock_, pump_);
  timer.Start(true);
  for (;;) {
    if (TestUnitReady()) return true;
    if (!SenseIs(kUnitAttention)) return false;
    if (timer.Lap() >= kUnitAttentionLimitSeconds) return false;
    Pause(kUnitAttentionPause);
  }
}

// Keeps testing while the drive reports not ready with ASC 04, or unit attention, and returns the
// last test's outcome once neither holds. A limit of zero or less starts no timer and sets no
// bound, and the clock's Sleep handles no window messages.
bool PortAtapi::ClearUnitAttention(double limitSeconds, std::chrono::milliseconds pause) {
  services::HiTimer timer(clock_, pump_);
  if (limitSeconds > 0) timer.Start(true);
  for (;;) {
    const bool ready = TestUnitReady();
    const bool becoming = result_.completion == kCompletionSense && result_.senseKey == kNotReady &&
                          result_.asc == kAscBecomingReady;
    if (!becoming && !SenseIs(kUnitAttention)) return ready;
    if (limitSeconds > 0 && timer.Lap() >= limitSeconds) return false;
    clock_.Sleep(pause);
  }
}

bool PortAtapi::UnlockLowLevelFlash() {
  return OnCurrent(portcdb::kUnlockLowLevelFlash, 0, kPortNoData);
}

bool PortAtapi::GetConfiguration(std::uint8_t requestType, std::uint16_t startingFeature,
                                 std::uint16_t allocation, std::uint8_t control) {
  platform::Cdb cdb = portcdb::kGetConfiguration;
  cdb[1] = requestType & 0x03;
  cdb[2] = static_cast<std::uint8_t>(startingFeature >> 8);
  cdb[3] = static_cast<std::uint8_t>(startingFeature & 0xFF);
  cdb[7] = static_cast<std::uint8_t>(allocation >> 8);
  cdb[8] = static_cast<std::uint8_t>(allocation & 0xFF);
  cdb[9] = control;
  return OnCurrent(cdb, allocation, kPortDataIn);
}

bool PortAtapi::HasFeature(std::uint16_t feature) {
  // Zeroing the header first stops a failed or short reply from matching on data left by an
  // earlier command.
  std::fill_n(reply_.begin(), 16, std::uint8_t{0});
  if (!GetConfiguration(2, feature, 1024, 0)) return false;
  const unsigned dataLength = (reply_[2] << 8) | reply_[3];
  const unsigned firstFeature = (reply_[8] << 8) | reply_[9];
  // Present when the data length (bytes 2-3) is at least 8 and bytes 8-9 equal the feature asked
  // for, e.g. 00 2F for 0x2F.
  return dataLength >= 8 && firstFeature == feature;
}

bool PortAtapi::ModeSense10(bool disableBlockDescriptors, std::uint8_t pageControl,
                            std::uint8_t page, std::uint8_t control, std::uint16_t allocation) {
  platform::Cdb cdb = portcdb::kModeSense10;
  cdb[1] = disableBlockDescriptors ? 0x08 : 0x00;
  cdb[2] = static_cast<std::uint8_t>((pageControl << 6) | (page & 0x3F));
  cdb[7] = static_cast<std::uint8_t>(allocation >> 8);
  cdb[8] = static_cast<std::uint8_t>(allocation & 0xFF);
  cdb[9] = control;
  return OnCurrent(cdb, allocation, kPortDataIn);
}

// The order of checks decides the type. Read byte 0x3B with write byte 0x33 passes types 1-3 and
// gives 12; read 0x08 with write 0x01 gives 2; two zero bytes give 1. A failed mode sense gives 0.
std::uint8_t PortAtapi::JudgeDriveType() {
  (void)WaitUnitReady();
  if (HasFeature(0x41)) return 13;
  if (HasFeature(0x51)) return 14;
  std::fill_n(reply_.begin(), 42, std::uint8_t{0});
  if (!ModeSense10(false, 0, 0x2A, 0, 42)) return 0;
  const std::uint8_t read = reply_[10];
  const std::uint8_t write = reply_[11];
  const bool readBit3 = (read & 0x08) != 0;
  const bool writeBit0 = (write & 0x01) != 0;
  const bool writeBit1 = (write & 0x02) != 0;
  if (!writeBit0 && !readBit3) return 1;
  if (readBit3 && !writeBit1) return 2;
  if (!readBit3 && writeBit1) return 3;
  if ((read & 0x3B) == 0x3B && (write & 0x33) == 0x33) return 12;
  if (!HasFeature(0x2F)) return 4;
  // reply_ now holds the GET CONFIGURATION reply for 0x2A, so byte 12 comes from that reply, not
  // from the mode page.
  if (HasFeature(0x2A) && (reply_[12] & 0x01) != 0) return 11;
  return 10;
}

}  // namespace zerdix::lowlevel
