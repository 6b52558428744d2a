// SPDX-License-Identifier: MIT
// A damaged package is refused at start-up, before any drive is touched: one bit flipped in an
// image, in the key material, in a scramble block or in the fields an image depends on.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "../app/AppTestSupport.h"
#include "data/PackageFields.h"
#include "data/PackageLayout.h"

namespace zerdix::app {
namespace {

namespace pkg = data::package;
using testing::Pc;
using testing::SimulatedRun;
using testing::WriteBlock;
using testing::ZxDrive;
using testing::ZxPackage;

// A package of two images, so a flip in the second one's bytes or scramble block counts too.
pkg::PackageContents TwoImages() {
  pkg::PackageContents contents = ZxPackage(0);
  contents.images.push_back(contents.images[0]);
  contents.images[1].newRevision = "1.06";
  contents.images[1].slots = {{"1.00", "1.05", "ZX", "DVD-RW ZX-200", ""}};
  return contents;
}

TEST(PackageIntegrity, OneFlippedBitRefusesThePackageBeforeAnyDriveIsTouched) {
  const auto written = WriteBlock(TwoImages());
  const std::size_t image2 =
      pkg::kImageArea.offset + *pkg::GetNumber(written, pkg::ImageStartValue(2));
  struct Case {
    const char* name;
    std::size_t offset;
    std::uint8_t bit;
    const char* part;
  };
  const Case cases[] = {
      {"first byte of image 1", pkg::kImageArea.offset, 0x01, "image 1"},
      {"middle of image 1", pkg::kImageArea.offset + 30000, 0x80, "image 1"},
      {"closing cipher block of image 1", pkg::kImageArea.offset + 65536 + 5, 0x04, "image 1"},
      {"last byte of image 2", image2 + 65535, 0x10, "image 2"},
      {"key material", pkg::kKeyMaterial.offset + 200, 0x02, "key material"},
      {"scramble block 1", pkg::ScrambleBlock(1).offset + 1023, 0x40, "scramble block 1"},
      {"scramble block 2", pkg::ScrambleBlock(2).offset, 0x01, "scramble block 2"},
      {"size key marker of image 1", pkg::ImageSizeKey(1).offset + pkg::kMarker10Index, 0x01,
       "image 1"},
      {"new revision of image 1", pkg::NewRevisionValue(1).offset + 2, 0x01, "image 1"},
      {"slot row of image 2", pkg::SlotRecordOffset(1, 0) + pkg::kSlotProduct.offset + 3, 0x20,
       "image 2"},
      {"image digest in the seal", pkg::ImageDigest(1).offset + 9, 0x08, "image 1"},
      {"seal label", pkg::kSealLabel.offset, 0x01, "digests are missing"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SimulatedRun run(Pc({ZxDrive("D:\\", "1.02")}), TwoImages(), {"/LOG"});
    ASSERT_EQ(run.block, written);
    run.block[c.offset] ^= c.bit;
    const auto flashBefore = run.pc.passThrough.Drive(0).flash;
    EXPECT_EQ(run.Run(), 1);
    EXPECT_TRUE(run.Shown("The firmware package is damaged")) << c.name;
    EXPECT_TRUE(run.Shown(c.part));
    EXPECT_EQ(run.CommandsReceived(), 0u) << "a drive was touched";
    EXPECT_EQ(run.pc.passThrough.Drive(0).flash, flashBefore);
  }
  // The same package intact starts up and goes on to the drives.
  SimulatedRun intact(Pc({ZxDrive("D:\\", "1.02")}), TwoImages(), {"/LOG"});
  static_cast<void>(intact.Run());
  EXPECT_FALSE(intact.Shown("damaged"));
  EXPECT_GT(intact.CommandsReceived(), 0u);
}

}  // namespace
}  // namespace zerdix::app
