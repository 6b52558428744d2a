// SPDX-License-Identifier: MIT
// The flash worker on the kernel-driver path: it unscrambles the session's copy, hands it to the
// engine with the session's run record, reports the engine's result, and writes the backup's
// digest and its end token to the run log.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "app/Parser.h"
#include "app/ThreadParameter.h"
#include "data/ImageScramble.h"
#include "lowlevel/MtkDriver.h"
#include "services/Sha256.h"
#include "sim/KernelDriverMachine.h"

namespace {

using namespace zerdix;

// Collects everything the worker logs into one string, which the test then searches for tokens.
class TextSink final : public device::LogSink {
 public:
  void Write(std::string_view text) override { text_ += text; }
  void Flush() override {}
  std::string text_;
};

// One IDE drive in slot 3 holding revision "1.00" firmware on the chosen parallel flash chip;
// `eraseFails` makes that chip fail to erase.
sim::KernelDriverScenario OneDrive(bool eraseFails) {
  sim::KernelDriverScenario scenario;
  sim::IdeDriveConfig drive;
  const auto& chip = lowlevel::ParallelFlashChips()[13];  // 512 KiB sector-erase flash
  drive.chip.manufacturerId = chip.manufacturerId;
  drive.chip.deviceId = chip.deviceId;
  drive.chip.kind = chip.kind;
  drive.chip.sizeBytes = chip.sizeBytes;
  drive.chip.eraseFails = eraseFails;
  drive.chip.contents =
      sim::MakeParallelFirmware(chip.sizeBytes, drive.vendor, drive.product, "1.00", 1);
  scenario.driver.slots[3] = drive;
  return scenario;
}

TEST(ParserKernelDriver, RunsTheEngineOnTheUnscrambledImageAndReportsItsResult) {
  for (const bool eraseFails : {false, true}) {
    SCOPED_TRACE(eraseFails ? "the chip fails to erase" : "a good run");
    sim::VirtualClock clock;
    sim::KernelDriverMachine machine(OneDrive(eraseFails), clock);
    lowlevel::MtkDriver mtk(machine.Environment());
    ASSERT_EQ(mtk.Open(), 1);
    ASSERT_NE(mtk.SelectDevice(3), 0);
    // The old contents are kept to check both the backup digest and, after a failed erase, that
    // the chip was left unchanged.
    const std::vector<std::uint8_t> before = machine.driver.Chip(3)->contents();

    const std::vector<std::uint8_t> image =
        sim::MakeParallelFirmware(before.size(), "ZX", "DVD-ROM ZX-16", "2.00", 77);
    std::array<std::uint8_t, data::package::kScrambleBlockSize> table{};
    // A table of values i * 37 + 5 taken modulo 256: entry 0 is 5, entry 1 is 42 and entry 7 is 8.
    for (std::size_t i = 0; i < table.size(); ++i) table[i] = static_cast<std::uint8_t>(i * 37 + 5);
    std::vector<std::uint8_t> copy = image;
    // Only the scrambled copy is handed to the worker, so the chip can equal `image` only if the
    // worker unscrambles it with the same table and byte.
    data::scramble::ApplyScramble(copy, table, 0x5A);  // as the package holds it

    TextSink log;
    std::vector<std::string> messages;
    app::_STRUCT_THREAD_PARAMETER record{};
    record.mtkDriver = &mtk;
    record.useKernelDriverPath = true;
    record.image = copy.data();
    record.imageSize = static_cast<int>(copy.size());
    record.scrambleTable = table.data();
    record.scrambleByte = 0x5A;
    record.logEnabled = true;
    record.logFile = &log;
    record.mtkParameter.Length = static_cast<std::uint32_t>(copy.size());
    record.mtkParameter.WriteMode = 1;
    record.mtkParameter.SafetyBackupFile = "C:\\Zerdix\\backup-3.bin";
    record.mtkParameter.OnMessage = [&](const std::string& text) { messages.push_back(text); };

    app::Parser worker(record, clock);
    // Start takes a callback that does nothing here, and Join waits until the worker has finished.
    ASSERT_TRUE(worker.Start([](app::Parser&) {}));
    worker.Join();

    // A failed erase ends with 10 and a good run with 0, and the driver object reports the same
    // value as the worker.
    EXPECT_EQ(worker.Result(), eraseFails ? 10 : 0);
    EXPECT_EQ(mtk.Result(), worker.Result());
    EXPECT_EQ(machine.driver.Chip(3)->contents(), eraseFails ? before : image);
    // The digest is that of the old contents, so the backup holds the chip as it was before the
    // write.
    EXPECT_NE(log.text_.find("KD:BK=1,C:\\Zerdix\\backup-3.bin,SHA256=" +
                             services::Sha256Hex(before)),
              std::string::npos);
    EXPECT_NE(log.text_.find("E_OF_PAR=1"), std::string::npos);
    EXPECT_EQ(log.text_.find("KD:NA=1"), std::string::npos);
    ASSERT_FALSE(messages.empty());
    EXPECT_EQ(messages.front(), "Stop CDROM ...");
  }
}

}  // namespace
