// SPDX-License-Identifier: MIT
// The emulated flash chip driver is as strict as the hardware behind it: flash physics of both chip
// kinds, power loss, flash access and the special controller's timing, request lengths, and the
// scenario files that describe it.
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "platform/ByteOrder.h"
#include "sim/EmulatedKernelDriver.h"
#include "sim/KernelDriverScenario.h"
#include "sim/VirtualClock.h"

namespace {

using namespace zerdix;
using sim::ParallelFlashChipModel;
using Outcome = ParallelFlashChipModel::Outcome;
using platform::MtkRequest;

// Every chip in these tests starts as a 4 KiB chip with ids BF and D7, filled with 5A rather than
// erased, so a write that skips the erase shows up as cleared bits instead of the written value.
sim::ParallelChipConfig ChipConfig(lowlevel::ParallelChipKind kind) {
  sim::ParallelChipConfig config;
  config.manufacturerId = 0xBF;
  config.deviceId = 0xD7;
  config.kind = kind;
  config.sizeBytes = 4096;
  config.contents.assign(4096, 0x5A);
  return config;
}

TEST(ParallelFlashChipModel, ProgrammingClearsBitsOnlyAndOnlyTheRightKindAccepts) {
  // 128 bytes of A5 make one page write or one run of byte programming, which is why 0x80 and
  // 0x100 are page-aligned below and 0x40 is not.
  const std::array<std::uint8_t, 128> ones{[] {
    std::array<std::uint8_t, 128> bytes{};
    bytes.fill(0xA5);
    return bytes;
  }()};
  // Sector-erase chip: programming over 5A without erase gives 5A & A5 = 00; after an erase the
  // bytes come out as written.
  ParallelFlashChipModel flash(ChipConfig(lowlevel::ParallelChipKind::kSectorErase));
  EXPECT_EQ(flash.ProgramBytes(0x80, ones), Outcome::kDone);
  EXPECT_EQ(flash.contents()[0x80], 0x00);
  // The count is 128 for 128 bytes, so it counts bytes that came out wrong, not bits: each A5 byte
  // has four bits that 5A lacks, which would give 512.
  EXPECT_EQ(flash.bitsNotSet(), 128u);
  EXPECT_EQ(flash.WritePage(0x100, ones), Outcome::kRejected);  // no page-load on this kind
  EXPECT_EQ(flash.Erase(), Outcome::kDone);
  EXPECT_EQ(flash.contents()[0x80], 0xFF);
  EXPECT_EQ(flash.ProgramBytes(0x80, ones), Outcome::kDone);
  EXPECT_EQ(flash.contents()[0x80], 0xA5);
  // 4096 - 64 + 128 = 4160 runs past the 4096-byte chip, so the whole request is refused rather
  // than cut short.
  EXPECT_EQ(flash.ProgramBytes(4096 - 64, ones), Outcome::kRejected);  // past the end

  // Page-write chip: a page write replaces the page, no erase exists, pages are aligned.
  ParallelFlashChipModel eeprom(ChipConfig(lowlevel::ParallelChipKind::kPageWrite));
  EXPECT_EQ(eeprom.WritePage(0x80, ones), Outcome::kDone);
  EXPECT_EQ(eeprom.contents()[0x80], 0xA5);
  // The byte just before the page keeps its 5A, because a page write replaces only its own 128
  // bytes and needs no erase first.
  EXPECT_EQ(eeprom.contents()[0x7F], 0x5A);
  EXPECT_EQ(eeprom.WritePage(0x40, ones), Outcome::kRejected);
  EXPECT_EQ(eeprom.ProgramBytes(0x80, ones), Outcome::kRejected);
  EXPECT_EQ(eeprom.Erase(), Outcome::kRejected);

  // Ids answer only the chip's own probe method.
  EXPECT_EQ(flash.Identify(0), std::make_pair(std::uint8_t{0xBF}, std::uint8_t{0xD7}));
  // This chip answers probe method 0; any other probe reads FF FF.
  EXPECT_EQ(flash.Identify(1), std::make_pair(std::uint8_t{0xFF}, std::uint8_t{0xFF}));
}

TEST(ParallelFlashChipModel, PowerLossStopsProgrammingAtItsByte) {
  sim::ParallelChipConfig config = ChipConfig(lowlevel::ParallelChipKind::kSectorErase);
  config.contents.assign(4096, 0xFF);
  // The budget counts programmed bytes across requests, not per request.
  config.powerLossAfterBytes = 200;
  ParallelFlashChipModel flash(config);
  const std::array<std::uint8_t, 128> zeros{};
  EXPECT_EQ(flash.ProgramBytes(0, zeros), Outcome::kDone);
  // The first request used bytes 0 to 127, so this one stops after 72 of its bytes, at absolute
  // byte 200: bytes up to 199 are written and 200 onward keep FF.
  EXPECT_EQ(flash.ProgramBytes(128, zeros), Outcome::kPowerLost);
  EXPECT_FALSE(flash.powered());
  EXPECT_EQ(flash.contents()[199], 0x00);
  EXPECT_EQ(flash.contents()[200], 0xFF);
  std::uint8_t value = 0;
  EXPECT_FALSE(flash.ReadByte(0, value));
  flash.RestorePower();
  EXPECT_TRUE(flash.ReadByte(199, value));
  // After RestorePower the loss does not fire again, so a later write completes.
  EXPECT_EQ(flash.ProgramBytes(256, zeros), Outcome::kDone);
}

// A driver with one drive in slot 0 on an NT system, opened.
struct DriverRig {
  // A special rig reports host bridge vendor 0x1039 and adds the special controller as device 2,
  // with both of its registers starting at 0x33013301; a plain rig reports 0x8086. Slot 0 gets the
  // given chip or the default sector-erase one.
  explicit DriverRig(bool special, std::optional<sim::ParallelChipConfig> chip = std::nullopt)
      : pci(special ? 0x1039 : 0x8086) {
    if (special) pci.AddSpecialIdeController(2, 0x33013301, 0x33013301);
    sim::KernelDriverConfig config;
    sim::IdeDriveConfig drive;
    drive.chip = chip ? *chip : ChipConfig(lowlevel::ParallelChipKind::kSectorErase);
    config.slots[0] = drive;
    // The driver is emplaced only after the configuration is filled in, and it is built from clock
    // and pci, which are declared before it and so already exist.
    driver.emplace(config, clock, pci, [] { return true; });
    auto opened = driver->Open("\\\\.\\MtkSys", platform::DriverAccess::kReadWrite);
    device = platform::KernelDriverDevice(std::move(opened.handle));
  }
  // The status byte of a request with a 4-byte reply, or -1 when the system failed it.
  int Status(MtkRequest request, std::span<const std::uint8_t> in = {}) {
    std::array<std::uint8_t, 4> out{};
    // Request returns 0 when the system fails the call, and -1 keeps that case apart from a driver
    // status of 0.
    if (device.Request(*platform::MtkRequestCode(request, true), in, out) == 0) return -1;
    return out[0];
  }
  // Sixteen input bytes: the base port, the select value, then 1, with the last four bytes left
  // zero.
  int Select(std::uint32_t base, std::uint32_t select) {
    std::array<std::uint8_t, 16> in{};
    platform::WriteLe(in, 0, 4, base);
    platform::WriteLe(in, 4, 4, select);
    platform::WriteLe(in, 8, 4, 1);
    return Status(MtkRequest::kChangeDevice, in);
  }
  int Erase() { return Status(MtkRequest::kEraseFlashMem); }

  sim::VirtualClock clock;
  sim::SimPciBus pci;
  std::optional<sim::EmulatedKernelDriver> driver;
  platform::KernelDriverDevice device;
};

TEST(EmulatedKernelDriver, FlashRequestsNeedFlashAccessAndTheSlowTimingBehindTheSpecialController) {
  DriverRig plain(false);
  EXPECT_EQ(plain.Select(0x1F0, 0xA0), 1);
  EXPECT_EQ(plain.Erase(), 0);  // not in flash access yet
  EXPECT_EQ(plain.Status(MtkRequest::kEnterFlash), 1);
  EXPECT_EQ(plain.Erase(), 1);
  EXPECT_EQ(plain.Select(0x1F0, 0xB0), 0);  // nobody there

  DriverRig special(true);
  EXPECT_EQ(special.Select(0x1F0, 0xA0), 1);
  EXPECT_EQ(special.Status(MtkRequest::kEnterFlash), 0);
  // Flash access can only be entered once this register is written.
  special.pci.WriteConfig(0x80001140, 0x33010503);  // master half of the primary channel
  EXPECT_EQ(special.Status(MtkRequest::kEnterFlash), 1);
  EXPECT_EQ(special.Erase(), 1);
  // Putting the register back makes the next erase fail even though flash access was already
  // entered, so the timing is checked on each flash request and not only when entering.
  special.pci.WriteConfig(0x80001140, 0x33013301);
  EXPECT_EQ(special.Erase(), 0);
}

TEST(EmulatedKernelDriver, WrongLengthsFailAtTheSystemAndAClosedDeviceAnswersZero) {
  DriverRig rig(false);
  const std::array<std::uint8_t, 12> shortRequest{};
  // Select sends 16 bytes, so 12 fails at the system level and not with a driver status.
  EXPECT_EQ(rig.Status(MtkRequest::kChangeDevice, shortRequest), -1);
  const std::array<std::uint8_t, 4> unwanted{};
  // Erase takes no input, so even four bytes make the call fail.
  EXPECT_EQ(rig.Status(MtkRequest::kEraseFlashMem, unwanted), -1);
  EXPECT_EQ(rig.device.LastError(), 87u);
  // The 9x code means nothing to the NT driver.
  std::array<std::uint8_t, 4> out{};
  EXPECT_EQ(rig.device.Request(0x100C, {}, out), 0);
  // Exclusive: a second open fails while the first handle lives.
  EXPECT_EQ(rig.driver->Open("\\\\.\\MtkSys", platform::DriverAccess::kReadWrite).systemError, 32u);
  rig.device.Close();
  out[0] = 0x77;
  // After Close every request fails and leaves the output untouched, which the 0x77 marker shows.
  EXPECT_EQ(rig.device.Request(0x9500242c, {}, out), 0);
  EXPECT_EQ(out[0], 0x77);
  EXPECT_EQ(rig.driver->openHandles(), 0);
}

TEST(EmulatedKernelDriver, IdentificationCompletesOnlyAfterTheDrivesDelay) {
  DriverRig rig(false);
  ASSERT_EQ(rig.Select(0x1F0, 0xA0), 1);
  std::array<std::uint8_t, 520> buffer{};
  const auto poll = [&] {
    buffer.fill(0);
    // The buffer is zeroed before each poll, so a reply left over from an earlier poll cannot
    // pass.
    EXPECT_EQ(rig.device.Request(0x95002448, buffer, buffer), 1);
    return platform::ReadLe(buffer, 512, 4);
  };
  EXPECT_EQ(poll(), 0u);
  rig.clock.Advance(std::chrono::milliseconds(19));
  EXPECT_EQ(poll(), 0u);
  // The reply is ready after 20 ms of virtual time and not after 19.
  rig.clock.Advance(std::chrono::milliseconds(1));
  EXPECT_EQ(poll(), 1u);
  EXPECT_EQ(platform::ReadLe(buffer, 516, 4), 2u);
  EXPECT_EQ(std::string(buffer.begin() + 8, buffer.begin() + 16), "ZX      ");
}

TEST(KernelDriverScenario, ReadsDrivesChipsAndFaultsAndNamesMistakes) {
  sim::KernelDriverScenario scenario;
  std::string error;
  // The "9x" family clears ntFamily, and specialController sets the host bridge vendor to 0x1039.
  // Table row 52 supplies the ids, kind and size, and contents are sized to match.
  ASSERT_TRUE(sim::ParseKernelDriverScenario(R"({"kernelDriver": {"family": "9x",
      "specialController": {"device": 3},
      "drives": [{"slot": 6, "revision": "1.10", "chip": {"row": 52, "probe": 1}}],
      "faults": [{"request": "IOCTL_MTK_ERASE_FLASHMEM", "busy": 2}]}})",
                                             scenario, error))
      << error;
  EXPECT_FALSE(scenario.driver.ntFamily);
  EXPECT_EQ(scenario.hostBridgeVendor, 0x1039);
  ASSERT_TRUE(scenario.driver.slots[6].has_value());
  const sim::ParallelChipConfig& chip = scenario.driver.slots[6]->chip;
  EXPECT_EQ(chip.manufacturerId, 0xBF);
  EXPECT_EQ(chip.deviceId, 0x07);
  EXPECT_EQ(chip.kind, lowlevel::ParallelChipKind::kPageWrite);
  EXPECT_EQ(chip.sizeBytes, 128u * 1024);
  EXPECT_EQ(chip.contents.size(), 128u * 1024);
  EXPECT_EQ(chip.probeMethod, 1u);
  ASSERT_EQ(scenario.driver.faults.size(), 1u);
  EXPECT_EQ(scenario.driver.faults[0].request, MtkRequest::kEraseFlashMem);

  // Each message names the JSON path down to the list index, then the problem. Slot 6 is accepted
  // above and 8 is refused here; row 52 is accepted and 69 is refused.
  const std::vector<std::pair<const char*, const char*>> mistakes = {
      {R"({"kernelDriver": {"drives": [{"slot": 1, "chip": {"row": 0, "eraseFail": true}}]}})",
       "kernelDriver.drives[0].chip: unknown key \"eraseFail\""},
      {R"({"kernelDriver": {"faults": [{"request": "IOCTL_MTK_FLY", "never": true}]}})",
       "kernelDriver.faults[0].request: unknown request \"IOCTL_MTK_FLY\""},
      {R"({"kernelDriver": {"drives": [{"slot": 8, "chip": {"row": 0}}]}})",
       "kernelDriver.drives[0].slot: out of range"},
      {R"({"kernelDriver": {"drives": [{"slot": 1, "chip": {"row": 69}}]}})",
       "kernelDriver.drives[0].chip.row: out of range"},
      {R"({"drives": []})", "scenario: has no \"kernelDriver\""},
  };
  // The same scenario and error string are reused, and the exact comparison shows each failed
  // parse replaces the error instead of appending to it.
  for (const auto& [text, expected] : mistakes) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(sim::ParseKernelDriverScenario(text, scenario, error));
    EXPECT_EQ(error, expected);
  }
}

// The driver's flash requests wait out the chip's busy time: a chip erase, and per 128-byte
// request one page-write cycle or 128 byte programmings by the chip's kind. "timing": "realistic"
// takes the typical times by the kind and sector size of the chip's table row.
TEST(EmulatedKernelDriver, FlashRequestsTakeTheChipsBusyTime) {
  using namespace std::chrono_literals;
  // With the clock only virtual, the time that passes equals the chip's busy time exactly, so no
  // time per request is added by a configuration built in code.
  for (const auto kind : {lowlevel::ParallelChipKind::kSectorErase,
                          lowlevel::ParallelChipKind::kPageWrite}) {
    const bool pageWrite = kind == lowlevel::ParallelChipKind::kPageWrite;
    SCOPED_TRACE(pageWrite ? "page write" : "sector erase");
    sim::ParallelChipConfig chip = ChipConfig(kind);
    chip.contents.assign(chip.sizeBytes, 0xFF);
    chip.pageWriteNs = 4'000'000;
    chip.byteProgramNs = 20'000;
    chip.chipEraseNs = 90'000'000;
    DriverRig rig(false, chip);
    ASSERT_EQ(rig.Select(0x1F0, 0xA0), 1);
    ASSERT_EQ(rig.Status(MtkRequest::kEnterFlash), 1);
    auto before = rig.clock.Now();
    if (!pageWrite) {
      ASSERT_EQ(rig.Erase(), 1);
      EXPECT_EQ(rig.clock.Now() - before, 90ms);
    }
    // The address 0x100 goes in the first four bytes, and it is page-aligned.
    std::array<std::uint8_t, 140> write{};
    platform::WriteLe(write, 0, 4, 0x100);
    before = rig.clock.Now();
    ASSERT_EQ(rig.Status(pageWrite ? MtkRequest::kWriteFlashMem : MtkRequest::kWriteFlashMemNonBlock,
                         write),
              1);
    // The page-write chip takes one 4 ms cycle, while the sector-erase chip programs 128 bytes at
    // 20 µs each, 2.56 ms.
    EXPECT_EQ(rig.clock.Now() - before, pageWrite ? 4ms : 128 * 20us);
  }

  sim::KernelDriverScenario scenario;
  std::string error;
  ASSERT_TRUE(sim::ParseKernelDriverScenario(R"({"kernelDriver": {"timing": "realistic",
      "drives": [{"slot": 0, "chip": {"row": 0}}, {"slot": 1, "chip": {"row": 14}},
                 {"slot": 2, "chip": {"row": 52, "pageWriteUs": 2500}}]}})",
                                             scenario, error))
      << error;
  const auto& big = scenario.driver.slots[0]->chip;    // 1 MiB of 64 KiB sectors
  const auto& small = scenario.driver.slots[1]->chip;  // 512 KiB of 4 KiB sectors
  const auto& eeprom = scenario.driver.slots[2]->chip;
  // 1 MiB of 64 KiB sectors is 16 sectors, so the erase time is 16 × 700 ms = 11.2 s. The small
  // chip's 100 ms is not multiplied by its sector count.
  EXPECT_EQ(big.chipEraseNs, 16 * 700'000'000LL);
  EXPECT_EQ(small.chipEraseNs, 100'000'000);
  EXPECT_EQ(small.byteProgramNs, 10'000);
  // pageWriteUs overrides the row's time in microseconds and is stored in nanoseconds, so 2500
  // becomes 2'500'000.
  EXPECT_EQ(eeprom.pageWriteNs, 2'500'000);
  EXPECT_GT(scenario.driver.requestLatency.count(), 0);
  // "realistic" is the only value timing accepts.
  EXPECT_FALSE(sim::ParseKernelDriverScenario(R"({"kernelDriver": {"timing": "fast"}})", scenario,
                                              error));
  EXPECT_EQ(error, "kernelDriver.timing: must be \"realistic\"");
}

}  // namespace
