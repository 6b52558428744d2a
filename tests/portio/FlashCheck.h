// SPDX-License-Identifier: MIT
#pragma once

#include <gtest/gtest.h>

#include "PortIoTestSupport.h"
#include "services/Sha256.h"

namespace zerdix::portio_test {

// One flash case: the name shown in the failure trace, the index of the chip's row in
// SerialFlashChips(), and the SPI family the driver must report for that row.
struct FlashCase {
  const char* name;
  std::size_t row;
  SpiFamily family;
};

// Flashes a chip holding old firmware with a new image and checks what a drive would end up with.
inline void FlashAndCheck(const FlashCase& c, bool noPreserve) {
  SCOPED_TRACE(c.name);
  // The scenario has a single drive whose flash chip is the given table row, so device 0 at 0x1F0
  // is the only one found.
  Rig rig(OneDrive(R"({"row": )" + std::to_string(c.row) + "}"));
  ASSERT_TRUE(rig.Start());
  ASSERT_EQ(rig.driver->DeviceCount(), 1);
  SpiFlashChip* chip = rig.machine->Chip(0x1F0, 0);
  chip->keepLog = false;
  chip->contents = Pattern(chip->contents.size(), 1);
  const std::vector<std::uint8_t> old = chip->contents;
  // The image is as long as the chip, so the loop below checks every byte of the chip against
  // either the image or the old contents.
  const std::vector<std::uint8_t> image = Pattern(old.size(), 2);
  rig.driver->SetImage(image);
  std::vector<int> progress;
  rig.driver->OnProgress = [&](int p) { progress.push_back(p); };

  ASSERT_TRUE(rig.driver->RunFlash(noPreserve));
  EXPECT_EQ(rig.driver->ResultCode(), kSerialFlashOk);

  const SerialFlashChip& row = SerialFlashChips()[c.row];
  EXPECT_EQ(rig.driver->ChipRecord().manufacturerId, row.manufacturerId);
  EXPECT_EQ(rig.driver->ChipRecord().deviceId, row.deviceId);
  EXPECT_EQ(rig.driver->ChipRecord().name, row.name);
  EXPECT_EQ(rig.driver->Family(), c.family);

  // With noPreserve the area must be empty, so every byte must equal the image; otherwise bytes in
  // [start, start+length) keep the old contents, e.g. an area of 0x2000+0x1000 keeps
  // 0x2000..0x2FFF.
  const SkipArea area = rig.driver->PreservedArea();
  if (noPreserve) {
    EXPECT_EQ(area, SkipArea{});
  }
  std::size_t wrong = 0;
  for (std::size_t i = 0; i < old.size(); ++i) {
    // The sum is formed in std::size_t, not in the field's own type.
    const bool kept = i >= area.start && i < std::size_t{area.start} + area.length;
    if (chip->contents[i] != (kept ? old[i] : image[i])) ++wrong;
  }
  EXPECT_EQ(wrong, 0u) << "bytes differing from the image (or, in the preserved area "
                       << area.start << "+" << area.length << ", from the old contents)";
  EXPECT_FALSE(rig.machine->Device(0x1F0, 0)->InFlashMode());
  // The progress callback must fire at least once, beginning at 0 and ending at 100.
  ASSERT_FALSE(progress.empty());
  EXPECT_EQ(progress.front(), 0);
  EXPECT_EQ(progress.back(), 100);

  // The old contents were saved first, and the log names the file and its digest.
  const auto files = rig.files.Files();
  // Exactly one file sits at the backup path, and it holds the chip's contents from before the
  // flash.
  ASSERT_EQ(files.count(rig.driver->BackupPath()), 1u);
  EXPECT_TRUE(files.at(rig.driver->BackupPath()) == old);
  ASSERT_EQ(rig.log.size(), 1u);
  EXPECT_NE(rig.log[0].find("SHA-256=" + services::Sha256Hex(old)), std::string::npos);
}

}  // namespace zerdix::portio_test
