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
#include "data/PackageSeal.h"

namespace zerdix::app {
namespace {

namespace pkg = data::package;
using testing::Pc;
using testing::SimulatedRun;
using testing::WriteBlock;
using testing::ZxDrive;
using testing::SetOption;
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
      // The fields an image depends on are also in sealed regions, which are checked first.
      {"size key marker of image 1", pkg::ImageSizeKey(1).offset + pkg::kMarker10Index, 0x01,
       "the image fields"},
      {"new revision of image 1", pkg::NewRevisionValue(1).offset + 2, 0x01, "the image fields"},
      {"slot row of image 2", pkg::SlotRecordOffset(1, 0) + pkg::kSlotProduct.offset + 3, 0x20,
       "the slot table"},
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

// Every byte of every sealed region, flipped in turn, makes the reader refuse the package at
// start-up. The packages ask for each of the three paths: the refusal comes before any path is
// chosen.
TEST(PackageIntegrity, EveryByteOfEverySealedRegionIsRefusedWhenFlipped) {
  for (const char* path : {"", "usePortIoPath", "useKernelDriverPath"}) {
    SCOPED_TRACE(*path ? path : "command path");
    pkg::PackageContents contents = TwoImages();
    if (*path) SetOption(contents, path, 1);
    contents.bootPrograms[4] = std::vector<std::uint8_t>(5000, 0x4D);
    contents.copyTools[1] = std::vector<std::uint8_t>(300, 0x21);
    contents.carriedFiles[pkg::kCarriedFlashDriver9x] = std::vector<std::uint8_t>(700, 0x56);
    std::vector<std::uint8_t> block = WriteBlock(contents);
    const app::Package package(testing::AsBlock(block));
    {
      app::RunOptions options;
      app::PackageStatus status;
      ASSERT_TRUE(package.ReadHeader(options, status)) << status.detail;
    }
    std::size_t flipped = 0;
    for (const pkg::SealedRegion& region : pkg::kSealedRegions) {
      for (const pkg::Field span : pkg::SealedSpans(region, block)) {
        for (std::size_t i = 0; i < span.size; ++i) {
          const std::size_t at = span.offset + i;
          block[at] ^= 0x01;
          app::RunOptions options;
          app::PackageStatus status;
          EXPECT_FALSE(package.ReadHeader(options, status))
              << region.name << ", byte " << i << " (block offset " << at << ")";
          EXPECT_NE(status.error, app::PackageError::kNone);
          block[at] ^= 0x01;
          ++flipped;
        }
      }
    }
    // Header regions, sizes, one boot-time program of 5000 bytes and one copy tool of 300, the
    // four size fields of the carried files and one carried file of 700 bytes.
    EXPECT_EQ(flipped, 21 + 52 + 1664 + 42 + 320 + 298 + 5000 + 300 + 44 + 700);
  }
}

// The fields that decide how an image is decoded, which path is taken or which drive it is for,
// flipped in a whole run: refused, nothing sent to any drive.
TEST(PackageIntegrity, AFlippedDecisiveFieldEndsTheRunBeforeAnyDriveIsTouched) {
  struct Case {
    const char* name;
    std::size_t offset;
    std::uint8_t bit;
  };
  const Case cases[] = {
      {"option digit 29 (imageEnciphered)", pkg::kOptionDigits.offset + 28, 0x01},
      {"option digit 20 (usePortIoPath)", pkg::kOptionDigits.offset + 19, 0x01},
      {"option digit 11 (useKernelDriverPath)", pkg::kOptionDigits.offset + 10, 0x01},
      {"option digit 10 (imageCount)", pkg::kOptionDigits.offset + 9, 0x02},
      {"option digit 18 (verifyAfterFlash)", pkg::kOptionDigits.offset + 17, 0x01},
      {"flag bit 3 (bootContinuation)", pkg::kFlagByteOffset, 0x08},
      {"flag bit 1 (postFlashResetB)", pkg::kFlagByteOffset, 0x02},
      {"edition byte", pkg::kEditionOffset, 0x04},
      {"signature flag", pkg::kSignatureFlagOffset, 0x01},
      {"chunk size", pkg::kChunkSize.offset, 0x01},
      {"tray cycles", pkg::kTrayCycles.offset + 1, 0x01},
      {"terminator of a slot revision (normalised at start-up)",
       pkg::SlotRecordOffset(0, 0) + pkg::kSlotHighestRevision.End() - 1, 0x01},
      {"an empty slot row", pkg::SlotRecordOffset(3, 0) + 2, 0x01},
      {"a boot-time program's size", pkg::SizeFieldValue(4).offset + 9, 0x01},
      {"a byte of a boot-time program", pkg::BootSlot(4).offset + 17, 0x01},
      {"a byte of the carried port library",
       pkg::CarriedFileSlotField(pkg::kCarriedPortLibrary).offset + 40000, 0x01},
      {"the last byte of the carried flash chip driver",
       pkg::CarriedFileSlotField(pkg::kCarriedFlashDriverNt).End() - 1, 0x80},
      {"a carried file's size", pkg::CarriedSizeValue(pkg::kCarriedPortDriver).offset + 9, 0x01},
  };
  pkg::PackageContents contents = TwoImages();
  testing::CarryStandInDriverFiles(contents);
  contents.bootPrograms[4] = std::vector<std::uint8_t>(5000, 0x4D);
  const auto written = WriteBlock(contents);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SimulatedRun run(Pc({ZxDrive("D:\\", "1.02")}), SimulatedRun::Packed{written}, {"/S", "/LOG"});
    run.block[c.offset] ^= c.bit;
    EXPECT_EQ(run.Run(), 1);
    EXPECT_NE(run.Log().find("The firmware package is damaged"), std::string::npos) << run.Log();
    EXPECT_EQ(run.CommandsReceived(), 0u) << "a drive was touched";
  }
}

}  // namespace
}  // namespace zerdix::app
