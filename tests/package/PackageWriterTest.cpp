// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "PackageTestSupport.h"
#include "data/PackageKey.h"
#include "data/PackageWriter.h"

namespace zerdix::data::package {
namespace {

using namespace std::string_literals;
using testing::RandomBytes;
using testing::SampleContents;
using testing::TextAt;
using testing::WriteBlock;

// Two images with non-default header values: edition code 10, flag byte 0x41 (bits 0 and 6), a
// language digit of '2', a five-byte boot program in slot 0 and an 8192-byte copy tool in slot 1.
PackageContents TwoImageContents() {
  PackageContents contents = SampleContents();
  contents.editionCode = 10;
  contents.flagByte = 0x41;
  contents.optionDigits[0] = '2';
  PackageImage second;
  second.bytes = RandomBytes(1000, 2);
  second.marker1 = 'P';
  second.marker10 = '4';
  // Seven characters, the longest revision the writer accepts; eight are refused.
  second.newRevision = "2.00ABC";
  contents.images.push_back(second);
  contents.bootPrograms[0] = {'M', 'Z', 1, 2, 3};
  contents.copyTools[1] = std::vector<std::uint8_t>(8192, 0xCC);
  return contents;
}

TEST(PackageWriter, WritesEveryFieldAtItsOffset) {
  const auto contents = TwoImageContents();
  const auto block = WriteBlock(contents);
  ASSERT_EQ(block.size(), kStoredSize);
  struct Case {
    std::size_t offset;
    std::string bytes;
  };
  // Each size label carries its image's markers: marker1 replaces the first letter and marker10 is
  // the tenth character, so image 2 ('P', '4') reads "PIN_SIZE24" and unused image 3 has a blank.
  // Image 2 starts at 65552 because image 1's 65536 bytes, a multiple of 16, take one cipher block
  // more. Digit 10 holds the image count 2, digit 29 the enciphered flag.
  const Case cases[] = {
      {0, "[Programmed by ZPAK*\0"s},
      {21, "v1.2.3\0"s},
      {34, "555-0100\0"s},
      {49, "Flash Program for ZX DVD-RW ZX-100\0"s},
      {113, "2026/12/01\0"s},
      {125, "10.0.0.7\0"s},
      {157, "ZX DVD-RW ZX-100\0"s},
      {222,
       "FW_CONSTRAINTS=\0"
       "8192\0"s},
      {256, "TRAY_OUT_IN_NO=03\0"s},
      // Row 0: one record, then placeholders; row 1 (no records) and rows 2-3 all placeholders.
      {274,
       "1.00\0\0\0\0"
       "1.04\0\0\0\0"
       "ZX\0"s},
      {274 + 28, "DVD-RW ZX-100\0"s},
      {274 + 48, "INT\0"s},
      {274 + 52, "#FLSH01\0#\0"s},
      {274 + 52 * 8, "#FLSH10\0#\0"s},
      {274 + 52 * 8 + 16, "#\0"s},
      {274 + 52 * 8 + 28, "#\0"s},
      {1938,
       "PARA_OPT=\x0A"
       "200000000200000000000000000010\x41\0"s},
      {1980, "BIN_START1=0000000000\0BIN_START2=0000065552\0BIN_START3=0000000000\0"s},
      {2068, "BIN_SIZE1B=0000065536\0PIN_SIZE24=0000001000\0BIN_SIZE3 =0000000000\0"s},
      {2156, "NEW_FW1=1.05\0\0\0\0NEW_FW2=2.00ABC\0NEW_FW3=N/A\0"s},
      {2220, "NEW_BOOTFW1=B2\0"s},
      {2240, "NEW_BOOTFW2=N/A\0"s},
      {4200764, "MZ\x01\x02\x03\0"s},
      {4200764 + 262144, "EXE_XP_X64"s},
      {4200764 + 9 * 262144, "EXE_WIN7_X64"s},
      {6822204, "EXE_COPYFILE_WIN7"s},
      {6838588, "XP_X86_SIZE=0000000005\0XP_X64_SIZE=0000000000\0"s},
      {6838886 - 25, "COPYF2K8_SIZE=0000008192\0"s},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.offset);
    EXPECT_EQ(TextAt(block, c.offset, c.bytes.size()), c.bytes);
  }
  // The key material follows the last size entry, whose 25 bytes end at 6838886.
  EXPECT_TRUE(std::equal(contents.keyMaterial.begin(), contents.keyMaterial.end(),
                         block.begin() + 6838886));
  EXPECT_TRUE(std::equal(contents.scrambleBlocks[2].begin(), contents.scrambleBlocks[2].end(),
                         block.begin() + 2300 + 2048));
  // Copy tool slot 1 starts at 6822204 + 8192 and is filled with 0xCC.
  EXPECT_TRUE(std::all_of(block.begin() + 6822204 + 8192, block.begin() + 6822204 + 16384,
                          [](std::uint8_t b) { return b == 0xCC; }));
}

TEST(PackageWriter, RefusesContentsThatDoNotFitTheLayout) {
  struct Case {
    const char* name;
    std::function<void(PackageContents&)> change;
    const char* message;
  };
  // Each case breaks one limit, and the error text must name it.
  const Case cases[] = {
      {"five images", [](PackageContents& c) { c.images.resize(5, c.images[0]); }, "at most 4"},
      {"empty image", [](PackageContents& c) { c.images[0].bytes.clear(); }, "image 1 is empty"},
      {"image larger than the area", [](PackageContents& c) { c.images[0].bytes.resize(4194368); },
       "does not fit"},
      {"largest image at an offset",
       [](PackageContents& c) {
         // 4194352 is a multiple of 16, so its span is 4194368; started at 16 it would end at
         // 4194384, past the area.
         c.images[0].bytes.resize(4194352);
         c.images[0].start = 16;
       },
       "does not fit"},
      {"overlapping spans",
       [](PackageContents& c) {
         c.images.push_back(c.images[0]);
         // Image 1's 65536 bytes span 65552, so offset 65536 lies in its closing block.
         c.images[1].start = 65536;  // inside image 1's closing cipher block
       },
       "overlap"},
      {"image 2 placed under image 1",
       [](PackageContents& c) {
         c.images.push_back(c.images[0]);
         c.images[0].start = 100000;
         // Image 2 at 99000 spans up to 164552, covering image 1 at 100000.
         c.images[1].start = 99000;
       },
       "overlap"},
      {"long title", [](PackageContents& c) { c.title = std::string(64, 'T'); }, "title"},
      {"long packager name", [](PackageContents& c) { c.packagerName = "ABCDE"; }, "packager"},
      {"chunk size 0", [](PackageContents& c) { c.chunkSize = 0; }, "chunk size"},
      {"chunk size above 64 KiB", [](PackageContents& c) { c.chunkSize = 65537; }, "chunk size"},
      {"tray cycles 100", [](PackageContents& c) { c.trayCycles = 100; }, "tray cycles"},
      {"option digit not a digit", [](PackageContents& c) { c.optionDigits[8] = 'x'; },
       "option digit 9"},
      {"no revision", [](PackageContents& c) { c.images[0].newRevision = ""; }, "new revision"},
      {"revision of 8 characters", [](PackageContents& c) { c.images[0].newRevision = "12345678"; },
       "new revision"},
      {"nine slot records", [](PackageContents& c) { c.images[0].slots.resize(9); },
       "slot records"},
      {"vendor of 9 characters",
       [](PackageContents& c) { c.images[0].slots[0].vendor = "VENDOR123"; }, "vendor"},
      {"slot looking like a placeholder",
       [](PackageContents& c) { c.images[0].slots[0].lowestRevision = "#1"; }, "#"},
      {"unknown attachment", [](PackageContents& c) { c.images[0].slots[0].attachment = "USB"; },
       "attachment"},
      {"boot program larger than its slot",
       [](PackageContents& c) { c.bootPrograms[4].resize(262145); }, "vistaX86"},
      {"copy tool larger than its slot", [](PackageContents& c) { c.copyTools[0].resize(8193); },
       "win7"},
  };
  app::AesImageEncipherer encipherer;
  PackageWriter writer(encipherer);
  std::vector<std::uint8_t> block(kBlockSize);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PackageContents contents = SampleContents();
    c.change(contents);
    PackageWriteResult result;
    EXPECT_FALSE(writer.Write(contents, block, result));
    EXPECT_NE(result.error.find(c.message), std::string::npos) << result.error;
  }
}

TEST(PackageWriter, PlacesImagesOneCipherSpanApartAndFillsTheArea) {
  PackageContents contents = SampleContents();
  contents.images[0].bytes.resize(100);
  contents.images.push_back(contents.images[0]);
  // 4194368 - 112 - 16 = 4194240, a multiple of 16, so its span is 4194256 and it ends at 112 +
  // 4194256 = 4194368, the area's size.
  contents.images[1].bytes.resize(4194368 - 112 - 16);  // the last image may end at 4 MiB + 48
  app::AesImageEncipherer encipherer;
  PackageWriter writer(encipherer);
  std::vector<std::uint8_t> block(kBlockSize);
  PackageWriteResult result;
  ASSERT_TRUE(writer.Write(contents, block, result)) << result.error;
  EXPECT_EQ(result.images[0].start, 0u);
  // 100 bytes round up to a span of 112.
  EXPECT_EQ(result.images[0].cipherSpan, 112u);
  EXPECT_EQ(result.images[1].start, 112u);
  EXPECT_EQ(result.images[1].start + result.images[1].cipherSpan, kImageArea.size);
}

TEST(PackageWriter, LeavesImagesPlainWhenNotEnciphered) {
  PackageContents contents = SampleContents();
  // With digit 29 off the writer does not encipher.
  contents.optionDigits[28] = '0';
  contents.images[0].marker10 = ' ';  // not scrambled either
  const auto block = WriteBlock(contents);
  const auto& image = contents.images[0].bytes;
  EXPECT_TRUE(std::equal(image.begin(), image.end(), block.begin() + kImageArea.offset));
  // The area after the 65536-byte image stays zero up to its end.
  EXPECT_TRUE(std::all_of(block.begin() + kImageArea.offset + 65536,
                          block.begin() + kImageArea.End(), [](std::uint8_t b) { return b == 0; }));
}

}  // namespace
}  // namespace zerdix::data::package
