// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "PackageTestSupport.h"
#include "app/Package.h"
#include "data/ImageFormats.h"
#include "data/ImageScramble.h"
#include "data/InquiryRecord.h"
#include "data/PackageFields.h"

namespace zerdix::app {
namespace {

namespace pkg = data::package;
using testing::AsBlock;
using testing::RandomBytes;
using testing::SampleContents;
using testing::TextAt;
using testing::WriteBlock;

// Reads a written block the way start-up does (steps 2 to 5); fails the test on a start-up error.
RunOptions ReadOptions(std::vector<std::uint8_t>& block) {
  // The Package works on the vector's own bytes through the span, so NormaliseSlotTable writes its
  // terminators into the caller's block. That is why the block is passed by non-const reference.
  Package package(AsBlock(block));
  RunOptions options;
  package.NormaliseSlotTable(options);
  PackageStatus status;
  // A failed read is recorded but the options are still returned, so callers that loop go on to
  // their next case.
  EXPECT_TRUE(package.ReadHeader(options, status)) << status.detail;
  return options;
}

// SampleContents turns digit 29 (imageEnciphered) on. Zeroing every digit gives a baseline with no
// boolean field set, so a test can switch on exactly one.
pkg::PackageContents AllDigitsZero() {
  pkg::PackageContents contents = SampleContents();
  contents.optionDigits = pkg::PackageContents::MakeZeroDigits();
  return contents;
}

// Every boolean field the option digits and flag bits set, with the position that sets it. Kept
// apart from the reader's own table, so a miswired row shows up here.
struct BooleanCase {
  // One-based digit position in kBooleanDigits, bit index in kFlagBits.
  int position;
  // Member pointer into RunOptions; ExpectOnlyThisFieldSet compares these pointers to find the one
  // expected field.
  bool RunOptions::*field;
  const char* name;
};

// Positions 1, 9, 10 and 28 are integer digits, and 2, 15, 24 and 30 are not read (see
// IntegerDigitsEditionAndImageCount), so none of them has a row here.
constexpr BooleanCase kBooleanDigits[] = {
    {3, &RunOptions::allowDowngrade, "allowDowngrade"},
    {4, &RunOptions::checkDiscAndTray, "checkDiscAndTray"},
    {5, &RunOptions::updateBootFirmware, "updateBootFirmware"},
    {6, &RunOptions::restartAfterUpdate, "restartAfterUpdate"},
    {7, &RunOptions::autoStart, "autoStart"},
    {8, &RunOptions::closeWhenDone, "closeWhenDone"},
    {11, &RunOptions::useKernelDriverPath, "useKernelDriverPath"},
    {12, &RunOptions::listOnlyAllowed, "listOnlyAllowed"},
    {13, &RunOptions::showSuccessMessage, "showSuccessMessage"},
    {14, &RunOptions::showRebootDialog, "showRebootDialog"},
    {16, &RunOptions::askOnSameVersion, "askOnSameVersion"},
    {17, &RunOptions::refuseSameVersion, "refuseSameVersion"},
    {18, &RunOptions::verifyAfterFlash, "verifyAfterFlash"},
    {19, &RunOptions::checkBattery, "checkBattery"},
    {20, &RunOptions::usePortIoPath, "usePortIoPath"},
    {21, &RunOptions::checkTavoDrives, "checkTavoDrives"},
    {22, &RunOptions::skipAdminCheck, "skipAdminCheck"},
    {23, &RunOptions::recheckRevision, "recheckRevision"},
    {25, &RunOptions::unattendedMessages, "unattendedMessages"},
    {26, &RunOptions::forceFlash, "forceFlash"},
    {27, &RunOptions::messagesInSilent, "messagesInSilent"},
    {29, &RunOptions::imageEnciphered, "imageEnciphered"},
};

// Bit 2 has no row; the test after this table checks that it sets no field.
constexpr BooleanCase kFlagBits[] = {
    {0, &RunOptions::postFlashResetA, "postFlashResetA"},
    {1, &RunOptions::postFlashResetB, "postFlashResetB"},
    {3, &RunOptions::bootContinuation, "bootContinuation"},
    {4, &RunOptions::skipCustomerRule, "skipCustomerRule"},
    {5, &RunOptions::quietAccessDenied, "quietAccessDenied"},
    {6, &RunOptions::rescanDevicesAfterUpdate, "rescanDevicesAfterUpdate"},
    {7, &RunOptions::ejectTrayBeforeFlash, "ejectTrayBeforeFlash"},
};

// Walks both tables and expects each field to be true only when it is the one named. Passing
// nullptr matches no row, so the call then checks that every listed field is false.
void ExpectOnlyThisFieldSet(const RunOptions& options, bool RunOptions::*field) {
  for (const auto& table :
       {std::span<const BooleanCase>(kBooleanDigits), std::span<const BooleanCase>(kFlagBits)}) {
    for (const BooleanCase& other : table) {
      EXPECT_EQ(options.*other.field, other.field == field) << other.name;
    }
  }
}

TEST(PackageRoundTrip, EachBooleanDigitSetsItsOwnField) {
  for (const BooleanCase& c : kBooleanDigits) {
    SCOPED_TRACE(c.name);
    auto contents = AllDigitsZero();
    // Positions are one-based and the digit array is zero-based: position 3 writes
    // optionDigits[2].
    contents.optionDigits[c.position - 1] = '7';  // any digit but "0" is on
    auto block = WriteBlock(contents);
    ExpectOnlyThisFieldSet(ReadOptions(block), c.field);
  }
}

TEST(PackageRoundTrip, EachFlagBitSetsItsOwnFieldAndBit2NoField) {
  for (const BooleanCase& c : kFlagBits) {
    SCOPED_TRACE(c.name);
    auto contents = AllDigitsZero();
    // For position 6 the byte is 0x40, and only rescanDevicesAfterUpdate may follow.
    contents.flagByte = static_cast<std::uint8_t>(1u << c.position);
    auto block = WriteBlock(contents);
    ExpectOnlyThisFieldSet(ReadOptions(block), c.field);
  }
  auto contents = AllDigitsZero();
  contents.flagByte = 0x04;
  auto block = WriteBlock(contents);
  // 0x04 is bit 2, which must leave every field off.
  ExpectOnlyThisFieldSet(ReadOptions(block), nullptr);
}

TEST(PackageRoundTrip, IntegerDigitsEditionAndImageCount) {
  auto contents = AllDigitsZero();
  contents.optionDigits[1 - 1] = '2';
  contents.optionDigits[9 - 1] = '1';
  contents.optionDigits[28 - 1] = '9';
  // Unread digits carry nothing into the options.
  contents.optionDigits[2 - 1] = '5';
  contents.optionDigits[15 - 1] = '5';
  contents.optionDigits[24 - 1] = '5';
  contents.optionDigits[30 - 1] = '5';
  contents.editionCode = 16;
  // Two copies make three images. The writer stores that count in digit 10, and the reader returns
  // it as imageCount 3.
  contents.images.push_back(contents.images[0]);
  contents.images.push_back(contents.images[0]);
  auto block = WriteBlock(contents);
  const RunOptions options = ReadOptions(block);
  EXPECT_EQ(options.language, 2);
  EXPECT_EQ(options.noticeLevel, 1);
  EXPECT_EQ(options.autoCloseSeconds, 9);
  EXPECT_EQ(options.imageCount, 3);
  EXPECT_EQ(options.editionCode, 16);
  // Neither the integer digits nor the unread ones nor the edition code may switch on a boolean.
  ExpectOnlyThisFieldSet(options, nullptr);
}

TEST(PackageRoundTrip, HeaderTextsMarkersSlotsAndPrograms) {
  auto contents = SampleContents();
  // Digit 5 is set; the reader also copies it into updateBootFirmwareDefault, checked below.
  contents.optionDigits[5 - 1] = '1';
  contents.images[0].marker1 = 'E';
  pkg::PackageImage second;
  second.bytes = RandomBytes(300, 3);
  second.marker1 = 'S';
  second.marker10 = '5';
  second.newRevision = "2.00";
  contents.images.push_back(second);
  // Boot program slot 8 and copy tool slot 0 get contents; every other slot stays empty.
  contents.bootPrograms[8] = {1, 2, 3, 4};
  contents.copyTools[0] = {9, 8, 7};
  auto block = WriteBlock(contents);
  Package package(AsBlock(block));
  RunOptions options = ReadOptions(block);

  // The caption joins the title and the version text in parentheses.
  EXPECT_EQ(package.Caption(), "Flash Program for ZX DVD-RW ZX-100(v1.2.3)");
  EXPECT_EQ(package.DisplayName(), "ZX DVD-RW ZX-100");
  EXPECT_EQ(package.PhoneText(), "555-0100");
  EXPECT_EQ(package.DateText(), "2026/12/01");
  EXPECT_EQ(package.NetworkAddress(), "10.0.0.7");
  EXPECT_EQ(package.SignatureText(), "[Programmed by ZPAK*");
  EXPECT_TRUE(package.SignatureFlag());
  EXPECT_EQ(package.ChunkSize(), 8192u);
  EXPECT_EQ(options.trayCycles, 3);
  EXPECT_TRUE(options.updateBootFirmwareDefault);
  // Before DecipherImages the current image points at the start of the image area, with start and
  // size zero.
  EXPECT_EQ(options.currentImage.address, block.data() + pkg::kImageArea.offset);
  EXPECT_EQ(options.currentImage.start, 0u);
  EXPECT_EQ(options.currentImage.sizeBytes, 0u);

  EXPECT_EQ(package.Markers(1).first, 'E');
  // Image 1's marker10 was left unset and reads back as 'B'.
  EXPECT_EQ(package.Markers(1).tenth, 'B');
  EXPECT_FALSE(package.NarvImage(1));
  EXPECT_EQ(package.Markers(2).first, 'S');
  EXPECT_EQ(package.Markers(2).tenth, '5');
  EXPECT_TRUE(package.NarvImage(2));
  EXPECT_EQ(package.NewRevision(1), "1.05");
  EXPECT_EQ(package.NewBootRevision(1), "B2");
  EXPECT_EQ(package.NewRevision(2), "2.00");
  // An unset boot revision and a missing third image both read as "N/A".
  EXPECT_EQ(package.NewBootRevision(2), "N/A");
  EXPECT_EQ(package.NewRevision(3), "N/A");
  // Image 1 is 65536 bytes, a multiple of 16, so its cipher span takes one block more. 65536 + 16
  // = 65552 is where image 2 begins.
  EXPECT_EQ(package.ImageStart(2), 65552u);
  EXPECT_EQ(package.ImageSize(2), 300u);

  // Row 0 holds image 1's slot records; its only real record is the one from SampleContents.
  const SlotRecordView slot = package.Slot(0, 0);
  EXPECT_EQ(slot.lowestRevision, "1.00");
  EXPECT_EQ(slot.highestRevision, "1.04");
  EXPECT_EQ(slot.vendor, "ZX");
  EXPECT_EQ(slot.product, "DVD-RW ZX-100");
  EXPECT_EQ(slot.attachment, "INT");
  EXPECT_FALSE(slot.placeholder);
  EXPECT_FALSE(package.RowAcceptsEveryDrive(0));
  // Unused records are placeholders whose lowest revision is "#FLSH" followed by the row and
  // column digits.
  EXPECT_TRUE(package.Slot(0, 1).placeholder);
  EXPECT_EQ(package.Slot(0, 1).lowestRevision, "#FLSH01");
  // Row 1 belongs to image 2, which has no records, and row 3 to no image at all. Rows made only
  // of placeholders accept every drive.
  EXPECT_TRUE(package.RowAcceptsEveryDrive(1));
  EXPECT_TRUE(package.RowAcceptsEveryDrive(3));

  // The returned span has the program's written length, four bytes here, not the size of its slot.
  const auto program = package.BootProgram(8);
  EXPECT_EQ(std::vector<std::uint8_t>(program.begin(), program.end()),
            (std::vector<std::uint8_t>{1, 2, 3, 4}));
  EXPECT_TRUE(package.BootProgram(0).empty());
  const auto tool = package.CopyTool(0);
  EXPECT_EQ(std::vector<std::uint8_t>(tool.begin(), tool.end()),
            (std::vector<std::uint8_t>{9, 8, 7}));
}

TEST(PackageRoundTrip, SignatureWithoutMarkerCharacter) {
  auto contents = SampleContents();
  contents.signatureFlag = false;
  auto block = WriteBlock(contents);
  EXPECT_FALSE(Package(AsBlock(block)).SignatureFlag());
}

// "1.05A" and "1.05ABC" switch longRevisions on. " 1.05 " does not, although it is six bytes with
// four characters between blanks, and an empty revision does not either.
TEST(PackageSlotTable, LongRevisionsComeFromAnyNonPlaceholderLowestRevision) {
  struct Case {
    const char* lowest;
    bool longRevisions;
  };
  const Case cases[] = {
      {"1.05", false}, {"1.05A", true}, {" 1.05 ", false}, {"1.05ABC", true}, {"", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lowest);
    auto contents = SampleContents();
    contents.images.push_back(contents.images[0]);
    // The case goes into image 2's row, so it is the only record that can change the outcome;
    // image 1's "1.00" is short.
    contents.images[1].slots.push_back({c.lowest, "", "", "", ""});
    auto block = WriteBlock(contents);
    EXPECT_EQ(ReadOptions(block).longRevisions, c.longRevisions);
  }
}

TEST(PackageSlotTable, NormalisingTerminatesBothRevisionFields) {
  auto block = WriteBlock(SampleContents());
  // Record (0, 2) is a placeholder in the written block.
  const std::size_t record = pkg::SlotRecordOffset(0, 2);
  std::fill_n(block.begin() + record, 16, 'R');  // eight characters each, no terminator
  Package package(AsBlock(block));
  RunOptions options;
  package.NormaliseSlotTable(options);
  // Normalising puts a NUL in the eighth byte of each field, cutting the text to seven characters.
  EXPECT_EQ(block[record + 7], 0);
  EXPECT_EQ(block[record + 15], 0);
  EXPECT_EQ(package.Slot(0, 2).lowestRevision, "RRRRRRR");
  // "RRRRRRR" no longer starts with '#', so it counts as a real record with a long revision.
  EXPECT_TRUE(options.longRevisions);
  // A placeholder of more than four characters does not switch to long revisions.
  auto plain = WriteBlock(SampleContents());
  // The written placeholders are seven characters each, yet they leave longRevisions off.
  EXPECT_FALSE(ReadOptions(plain).longRevisions);
}

TEST(PackageSlotTable, ClearTurnsEveryRecordIntoAPlaceholder) {
  auto contents = SampleContents();
  // Eight real records fill row 0, so clearing has to overwrite real data as well as placeholders.
  contents.images[0].slots.resize(8, contents.images[0].slots[0]);
  auto block = WriteBlock(contents);
  Package package(AsBlock(block));
  package.ClearSlotTable();
  for (std::size_t row = 0; row < pkg::kSlotRows; ++row) {
    EXPECT_TRUE(package.RowAcceptsEveryDrive(row));
    for (std::size_t column = 0; column < pkg::kSlotColumns; ++column) {
      const std::size_t record = pkg::SlotRecordOffset(row, column);
      const std::string expected = "#FLSH" + std::to_string(row) + std::to_string(column);
      // The eight-byte lowest-revision field becomes "#FLSH" plus the row and column digits and a
      // NUL; record (2, 5), for example, reads "#FLSH25\0".
      EXPECT_EQ(TextAt(block, record, 8), expected + std::string(1, '\0'));
      // The highest-revision field starts with "#" and a NUL.
      EXPECT_EQ(TextAt(block, record + 8, 2), std::string("#\0", 2));
    }
  }
}

// The image the flash worker gets: deciphered by start-up, then unscrambled where it unscrambles.
std::vector<std::uint8_t> DecipheredImage(std::vector<std::uint8_t>& block, std::size_t n) {
  // ReadHeader alone is enough before DecipherImages; the slot table is not normalised here.
  Package package(AsBlock(block));
  RunOptions options;
  PackageStatus status;
  EXPECT_TRUE(package.ReadHeader(options, status)) << status.detail;
  // Deciphers the range from image n to image n, in place in the block.
  EXPECT_TRUE(package.DecipherImages(options, n, n, status)) << status.detail;
  // The span points into the block itself, so it shows the bytes as deciphering left them.
  const auto bytes = package.ImageBytes(n);
  return {bytes.begin(), bytes.end()};
}

TEST(PackageImages, PackerScramblesExactlyWhereTheWorkerUnscrambles) {
  std::vector<std::uint8_t> r1Main(data::image::kR1MainImageSize, 0x11);
  // Family code 1 at byte 8 of an image of the R1 main size.
  std::copy_n(data::image::kPlatformFamilyCodes[1].begin(), 4, r1Main.begin() + 8);
  std::vector<std::uint8_t> r1Full(data::image::kR1FullImageSize, 0x22);
  // Family code 0 at byte 32780 of an image of the R1 full size.
  std::copy_n(data::image::kPlatformFamilyCodes[0].begin(), 4, r1Full.begin() + 32780);
  struct Case {
    const char* name;
    std::function<void(pkg::PackageContents&)> change;
    bool scrambled;
  };
  // Only the plain image and the 0x1B0008-byte image without a family code are expected scrambled.
  // In the other cases optionDigits[19] is digit 20 (usePortIoPath) and flag byte 0x08 is bit 3
  // (bootContinuation).
  const Case cases[] = {
      {"plain image with marker B", [](pkg::PackageContents&) {}, true},
      {"affiliated brand (marker 10 blank)",
       [](pkg::PackageContents& c) { c.images[0].marker10 = ' '; }, false},
      {"R1 main image", [&](pkg::PackageContents& c) { c.images[0].bytes = r1Main; }, false},
      {"R1 boot and main image", [&](pkg::PackageContents& c) { c.images[0].bytes = r1Full; },
       false},
      {"0x1B0008 bytes without a family code",
       [](pkg::PackageContents& c) { c.images[0].bytes.resize(0x1B0008, 0x33); }, true},
      {"O1 boot and main image",
       [](pkg::PackageContents& c) { c.images[0].bytes.resize(0x1F0008, 0x44); }, false},
      {"port-I/O path", [](pkg::PackageContents& c) { c.optionDigits[19] = '1'; }, false},
      {"boot-time continuation", [](pkg::PackageContents& c) { c.flagByte = 0x08; }, false},
      {"row for the legacy model",
       [](pkg::PackageContents& c) { c.images[0].slots[0].product = "ZX-LEGACY-DRIVE"; }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto contents = SampleContents();
    c.change(contents);
    auto block = WriteBlock(contents);
    // What the worker sees: image 1 after start-up has deciphered it.
    const auto image = DecipheredImage(block, 1);
    auto expected = contents.images[0].bytes;
    if (c.scrambled) {
      const std::string revision = contents.images[0].newRevision;
      // The expected bytes are scrambled with image 1's scramble block and a byte that
      // ScrambleByte derives from the revision text "1.05".
      data::scramble::ApplyScramble(expected, contents.scrambleBlocks[0],
                                    data::scramble::ScrambleByte(std::vector<std::uint8_t>(
                                        revision.begin(), revision.end())));
      // This assertion fails if scrambling changes nothing, since a scrambled case could then pass
      // as an unscrambled one.
      ASSERT_NE(expected, contents.images[0].bytes);
    }
    // EXPECT_TRUE on the comparison means a mismatch does not print both images byte by byte.
    EXPECT_TRUE(image == expected);
  }
}

TEST(PackageImages, DecipherCoversTheImageAndOneBlockMoreWhenItsSizeIsAMultipleOf16) {
  auto contents = SampleContents();
  contents.images[0].bytes = RandomBytes(100, 5);
  // A blank tenth marker keeps the image unscrambled, so the deciphered bytes can be compared with
  // the originals directly.
  contents.images[0].marker10 = ' ';
  contents.images.push_back(contents.images[0]);
  contents.images[1].bytes = RandomBytes(1048576, 6);
  // Image 3 is another 100-byte copy of image 1, placed after image 2.
  contents.images.push_back(contents.images[0]);
  auto block = WriteBlock(contents);
  const std::size_t area = pkg::kImageArea.offset;
  // 100 bytes round up to 112, the next multiple of 16.
  ASSERT_EQ(Package(AsBlock(block)).ImageStart(2), 112u);
  // 1048576 is a multiple of 16, so image 2's span is 1048576 + 16 = 1048592 and image 3 starts at
  // 112 + 1048592.
  ASSERT_EQ(Package(AsBlock(block)).ImageStart(3), 112u + 1048592u);
  // A copy of the enciphered block, used to check the parts that must stay untouched.
  const auto before = block;

  Package package(AsBlock(block));
  RunOptions options;
  PackageStatus status;
  ASSERT_TRUE(package.ReadHeader(options, status));
  ASSERT_TRUE(package.DecipherImages(options, 1, 1, status));
  // 100 bytes: 112 deciphered, the padding comes back as zeros, image 2 is not touched.
  EXPECT_TRUE(std::equal(block.begin() + area, block.begin() + area + 100,
                         contents.images[0].bytes.begin()));
  EXPECT_TRUE(std::all_of(block.begin() + area + 100, block.begin() + area + 112,
                          [](std::uint8_t b) { return b == 0; }));
  // Everything after image 1's 112-byte span, up to the end of the stored block, is unchanged.
  EXPECT_TRUE(std::equal(block.begin() + area + 112, block.end(), before.begin() + area + 112));
  EXPECT_EQ(options.currentImage.start, 0u);
  EXPECT_EQ(options.currentImage.sizeBytes, 100u);

  ASSERT_TRUE(package.DecipherImages(options, 2, 2, status));
  // 1 MiB: 1 MiB + 16 deciphered; the extra block held the cipher of 16 zeros.
  const std::size_t end2 = area + 112 + 1048576;
  // The extra block was cipher text before the call, so finding zeros there afterwards shows it
  // was deciphered too.
  EXPECT_FALSE(std::all_of(before.begin() + end2, before.begin() + end2 + 16,
                           [](std::uint8_t b) { return b == 0; }));
  EXPECT_TRUE(std::all_of(block.begin() + end2, block.begin() + end2 + 16,
                          [](std::uint8_t b) { return b == 0; }));
  EXPECT_TRUE(std::equal(block.begin() + end2 + 16, block.end(), before.begin() + end2 + 16));
  // Deciphering image 2 moves the current image to its start, address and size.
  EXPECT_EQ(options.currentImage.start, 112u);
  EXPECT_EQ(options.currentImage.address, block.data() + area + 112);
  EXPECT_EQ(options.currentImage.sizeBytes, 1048576u);
}

TEST(PackageImages, NothingIsDecipheredForPlainPackagesOrFileImages) {
  for (const bool fromFile : {false, true}) {
    SCOPED_TRACE(fromFile);
    auto contents = SampleContents();
    // Digit 29 is imageEnciphered. '0' writes a plain package, and '1' writes an enciphered one
    // that is then marked as coming from a file.
    contents.optionDigits[28] = fromFile ? '1' : '0';
    auto block = WriteBlock(contents);
    const auto before = block;
    Package package(AsBlock(block));
    RunOptions options;
    PackageStatus status;
    ASSERT_TRUE(package.ReadHeader(options, status));
    // Set after ReadHeader, which fills the options from the block; this gives the state after a
    // firmware file has been loaded.
    options.imageFromFile = fromFile;
    EXPECT_TRUE(package.DecipherImages(options, 1, 1, status));
    // In both cases DecipherImages succeeds without changing a byte.
    EXPECT_TRUE(block == before);
  }
}

TEST(PackageReader, UnusableHeaderFieldsAreStartUpErrorsNotCrashes) {
  struct Case {
    const char* name;
    std::size_t offset;
    std::string bytes;
    PackageError error;
  };
  // The option digits start at 1948, so digit k lies at 1948 + k - 1. The numbers after
  // "BIN_START1=" and "BIN_SIZE1B=" start 11 bytes into their entries at 1980 and 2068. Starting
  // image 1's 65536 bytes at 4194360 would end far beyond the 4194368-byte area.
  const Case cases[] = {
      {"language not a digit", 1948, "x", PackageError::kOptionDigit},
      {"notice level a blank", 1948 + 8, " ", PackageError::kOptionDigit},
      {"image count a letter", 1948 + 9, "A", PackageError::kOptionDigit},
      {"auto-close seconds a NUL", 1948 + 27, std::string(1, '\0'), PackageError::kOptionDigit},
      {"boolean digit not a digit", 1948 + 2, "y", PackageError::kOptionDigit},
      {"image count 5", 1948 + 9, "5", PackageError::kImageCount},
      {"tray cycles missing", 271, std::string(2, '\0'), PackageError::kHeaderNumber},
      {"tray cycles not decimal", 271, "1x", PackageError::kHeaderNumber},
      {"chunk size 0", 238, std::string("0\0\0\0", 4), PackageError::kHeaderNumber},
      {"chunk size above 64 KiB", 238, "65537", PackageError::kHeaderNumber},
      {"image start not decimal", 1980 + 11, "00000x0000", PackageError::kImageField},
      {"image size empty", 2068 + 11, std::string(10, '\0'), PackageError::kImageField},
      {"image start past the area", 1980 + 11, "0004194360", PackageError::kImageOutsideArea},
      {"image size past the area", 2068 + 11, "4000000000", PackageError::kImageOutsideArea},
  };
  // Written once and copied for each case, so every case edits a fresh block.
  const auto written = WriteBlock(SampleContents());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto block = written;
    std::copy(c.bytes.begin(), c.bytes.end(), block.begin() + c.offset);
    Package package(AsBlock(block));
    RunOptions options;
    // A marker value: a read that fails must leave every option as it was, including those it
    // would otherwise set.
    options.language = 7;
    PackageStatus status;
    EXPECT_FALSE(package.ReadHeader(options, status));
    EXPECT_EQ(status.error, c.error);
    // Every refusal carries a detail text.
    EXPECT_FALSE(status.detail.empty());
    EXPECT_EQ(options.language, 7) << "options changed by a failed read";
  }
  // Digits that are not read may hold anything (sealed as the packer wrote them).
  auto block = written;
  // Digits 2 and 30 are never read, so a letter and a NUL there are accepted.
  block[1948 + 1] = 'x';
  block[1948 + 29] = 0;
  Package package(AsBlock(block));
  package.WriteSeal();
  RunOptions options;
  PackageStatus status;
  EXPECT_TRUE(package.ReadHeader(options, status)) << status.detail;
}

TEST(PackageReader, DecipherRefusesAnImageThatLeavesTheArea) {
  auto block = WriteBlock(SampleContents());
  Package package(AsBlock(block));
  RunOptions options;
  PackageStatus status;
  // The header is read while the sample's start and size are still valid.
  ASSERT_TRUE(package.ReadHeader(options, status));
  // The largest image that fits at 16 is 4194351 bytes; one more reaches past the spare bytes.
  (void)pkg::PutDigits(block, pkg::ImageStartValue(1), 16);
  (void)pkg::PutDigits(block, pkg::ImageSizeValue(1), 4194352);
  const auto before = block;
  // 4194352 is a multiple of 16, so its span is 4194368 and would end at 16 + 4194368 = 4194384,
  // beyond the area. The refusal shows DecipherImages takes start and size from the block, since
  // they were changed after ReadHeader.
  EXPECT_FALSE(package.DecipherImages(options, 1, 1, status));
  EXPECT_EQ(status.error, PackageError::kImageOutsideArea);
  // The refusal leaves the block as it was.
  EXPECT_TRUE(block == before);
  (void)pkg::PutDigits(block, pkg::ImageSizeValue(1), 4194351);
  // 4194351 rounds up to a span of 4194352, which ends at 16 + 4194352 = 4194368, exactly the
  // area's size.
  EXPECT_TRUE(package.DecipherImages(options, 1, 1, status));
}

// A firmware file of `length` bytes: random contents with a drive INQUIRY record at 4096 (when
// there is room), ending in 16 printable characters or in binary bytes.
std::string FirmwareFile(std::size_t length, bool printableTail, std::uint32_t seed = 9) {
  auto bytes = RandomBytes(length, seed);
  for (auto& byte : bytes) {
    byte = static_cast<std::uint8_t>(byte & 0x7F);  // no accidental INQUIRY openings with 0x80
  }
  // An INQUIRY record needs 36 bytes from 4096, so only files of at least 4132 bytes get one.
  if (length >= 4096 + 36) {
    data::inquiry::PutFormARecord(bytes, 4096, "ZX", "DVD-RW ZX-100", "2.10");
  }
  if (length >= 16) {
    // The last 16 bytes become 'A' + i % 26 for a text trailer or 0x01 for a binary one; files
    // shorter than 16 bytes keep their random bytes.
    for (std::size_t i = length - 16; i < length; ++i) {
      bytes[i] = printableTail ? static_cast<std::uint8_t>('A' + i % 26) : 0x01;
    }
  }
  return std::string(bytes.begin(), bytes.end());
}

TEST(PackageFileLoader, AcceptsTextTrailersAndTheListedSizesOnly) {
  struct Case {
    const char* name;
    std::size_t length;
    bool printableTail;
    std::size_t amount;  // 0: refused
  };
  constexpr std::size_t kKiB = 1024;
  // With a binary tail only the listed sizes load, and 131077 bytes or 320 KiB + 1023 load just
  // their listed size. A 16-byte printable trailer lets the whole file load, up to the
  // 4194368-byte image area; 15 bytes are too short for one.
  const Case cases[] = {
      {"131077 bytes, binary tail", 131077, false, 131072},
      {"128 KiB", 128 * kKiB, false, 128 * kKiB},
      {"256 KiB", 256 * kKiB, false, 256 * kKiB},
      {"320 KiB plus 1023 bytes", 320 * kKiB + 1023, false, 320 * kKiB},
      {"512 KiB", 512 * kKiB, false, 512 * kKiB},
      {"1024 KiB", 1024 * kKiB, false, 1024 * kKiB},
      {"2048 KiB", 2048 * kKiB, false, 2048 * kKiB},
      {"300 KiB, binary tail", 300 * kKiB, false, 0},
      {"127 KiB plus 1023 bytes", 128 * kKiB - 1, false, 0},
      {"4 MiB, binary tail", 4096 * kKiB, false, 0},
      {"5000 bytes, text trailer", 5000, true, 5000},
      {"300 KiB, text trailer", 300 * kKiB, true, 300 * kKiB},
      {"exactly the image area, text trailer", 4194368, true, 4194368},
      {"one byte more than the image area, text trailer", 4194369, true, 0},
      {"15 bytes", 15, true, 0},
      {"empty file", 0, false, 0},
  };
  auto contents = SampleContents();
  // A non-zero start for image 1 gives the later check, that loading resets the start to 0,
  // something to detect.
  contents.images[0].start = 112;
  const auto written = WriteBlock(contents);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto block = written;
    // 0xEE marks bytes the loader did not write.
    std::fill(block.begin() + pkg::kImageArea.offset, block.begin() + pkg::kImageArea.End(), 0xEE);
    const auto before = block;
    const std::string file = FirmwareFile(c.length, c.printableTail);
    std::istringstream stream(file);
    Package package(AsBlock(block));
    RunOptions options;
    PackageStatus status;
    const bool loaded = package.LoadImageFromStream(stream, options, status);
    EXPECT_EQ(loaded, c.amount != 0) << status.detail;
    if (!loaded) {
      EXPECT_EQ(status.error, PackageError::kFileSize);
      // A refused file changes neither the block nor the options.
      EXPECT_TRUE(block == before) << "a refused file changed the package";
      EXPECT_EQ(options.imageCount, 0);
      EXPECT_FALSE(options.imageFromFile);
      continue;
    }
    EXPECT_EQ(options.imageCount, 1);
    EXPECT_TRUE(options.imageFromFile);
    const auto area = block.begin() + pkg::kImageArea.offset;
    EXPECT_TRUE(std::equal(area, area + static_cast<std::ptrdiff_t>(c.amount),
                           reinterpret_cast<const std::uint8_t*>(file.data())));
    if (c.amount < pkg::kImageArea.size) {
      // The byte just after the loaded amount must still hold 0xEE.
      EXPECT_EQ(area[static_cast<std::ptrdiff_t>(c.amount)], 0xEE) << "read past the amount";
    }
    char digits[11];
    // The size field holds the file's full length, not the amount loaded: a 131077-byte file loads
    // 131072 bytes but stores "0000131077" and a NUL.
    std::snprintf(digits, sizeof digits, "%010zu", c.length);
    EXPECT_EQ(TextAt(block, 2068 + 11, 11), std::string(digits) + std::string(1, '\0'));
    // Loading always places the image at the start of the area, whatever start was written.
    EXPECT_EQ(package.ImageStart(1), 0u);
  }
}

TEST(PackageFileLoader, TrailerMustBePrintableWithoutBlanks) {
  struct Case {
    const char* name;
    std::uint8_t byte;
    bool wholeFile;
  };
  const Case cases[] = {
      {"0x21 is printable", 0x21, true}, {"0x7E is printable", 0x7E, true},
      {"a blank is not", 0x20, false},   {"0x7F is not", 0x7F, false},
      {"0x80 is not", 0x80, false},
  };
  const auto written = WriteBlock(SampleContents());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string file = FirmwareFile(5000, true);
    // Byte 4993 lies inside the 16-byte trailer, which covers bytes 4984 to 4999.
    file[5000 - 7] = static_cast<char>(c.byte);
    auto block = written;
    std::istringstream stream(file);
    Package package(AsBlock(block));
    RunOptions options;
    PackageStatus status;
    // 5000 bytes are 4 KiB: only a text trailer makes them acceptable.
    EXPECT_EQ(package.LoadImageFromStream(stream, options, status), c.wholeFile);
  }
}

TEST(PackageFileLoader, LoadedFileOffersEveryDriveWithTheRevisionFoundInIt) {
  auto contents = SampleContents();
  // A seven-character revision and eight real records in row 0, all of which loading a file
  // replaces.
  contents.images[0].newRevision = "1.05XYZ";
  contents.images[0].slots.resize(8, contents.images[0].slots[0]);
  auto block = WriteBlock(contents);
  Package package(AsBlock(block));
  RunOptions options;
  PackageStatus status;
  // 131072 is a listed size, and the file carries an INQUIRY record with revision "2.10" at 4096.
  std::istringstream stream(FirmwareFile(131072, false));
  ASSERT_TRUE(package.LoadImageFromStream(stream, options, status)) << status.detail;
  EXPECT_EQ(package.NewRevision(1), "2.10");
  for (std::size_t row = 0; row < pkg::kSlotRows; ++row) {
    EXPECT_TRUE(package.RowAcceptsEveryDrive(row));
    for (std::size_t column = 0; column < pkg::kSlotColumns; ++column) {
      // Every record, real ones included, becomes a placeholder.
      EXPECT_TRUE(package.Slot(row, column).placeholder) << row << "," << column;
    }
  }
}

TEST(PackageFileLoader, FileWithoutInquiryRecordKeepsThePackagesRevision) {
  auto block = WriteBlock(SampleContents());
  Package package(AsBlock(block));
  RunOptions options;
  PackageStatus status;
  // 4000 bytes leave no room for a record at 4096; the text trailer makes the size acceptable.
  std::istringstream stream(FirmwareFile(4000, true));
  ASSERT_TRUE(package.LoadImageFromStream(stream, options, status)) << status.detail;
  EXPECT_EQ(package.NewRevision(1), "1.05");
}

TEST(PackageFileLoader, MissingFileCannotBeOpened) {
  auto block = WriteBlock(SampleContents());
  Package package(AsBlock(block));
  RunOptions options;
  PackageStatus status;
  EXPECT_FALSE(package.LoadImageFromFile("no such firmware file.bin", options, status));
  // The missing path ends in kFileOpen, not in a size error.
  EXPECT_EQ(status.error, PackageError::kFileOpen);
}

}  // namespace
}  // namespace zerdix::app
