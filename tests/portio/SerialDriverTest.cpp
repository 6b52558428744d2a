// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <algorithm>

#include "PortIoTestSupport.h"
#include "services/Sha256.h"

namespace zerdix::portio_test {
namespace {

TEST(SerialDriverFlash, Smoke) {
  Rig rig(OneDrive(R"({"row": 15})"));
  ASSERT_TRUE(rig.Start());
  ASSERT_EQ(rig.driver->DeviceCount(), 1);
  SpiFlashChip* chip = rig.machine->Chip(0x1F0, 0);
  chip->contents = Pattern(chip->contents.size(), 1);
  const auto old = chip->contents;
  const auto image = Pattern(chip->contents.size(), 2);
  rig.driver->SetImage(image);
  std::vector<std::string> steps;
  rig.driver->OnMessage = [&](std::string_view s) { steps.emplace_back(s); };
  const bool ok = rig.driver->RunFlash(false);
  for (auto& s : steps) std::printf("%s\n", s.c_str());
  for (auto& s : rig.log) std::printf("%s\n", s.c_str());
  std::printf("result %d type %d area %x+%x t=%f s accesses %llu\n", rig.driver->ResultCode(),
              rig.driver->DriveType(), rig.driver->PreservedArea().start,
              rig.driver->PreservedArea().length, rig.clock.Now().count() / 1e9,
              static_cast<unsigned long long>(rig.machine->bus().Accesses()));
  EXPECT_TRUE(ok);
}

}  // namespace
}  // namespace zerdix::portio_test
