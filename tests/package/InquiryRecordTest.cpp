// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "data/InquiryRecord.h"

namespace zerdix::data::inquiry {
namespace {

// Where a test record is placed and the product and revision it carries; the vendor is always
// "ZX".
struct Record {
  std::size_t offset;
  std::string product;
  std::string revision;
};

std::vector<std::uint8_t> ImageWith(std::size_t size, const std::vector<Record>& records) {
  // Every byte outside the records holds 0x11; later records overwrite earlier ones where they
  // overlap.
  std::vector<std::uint8_t> image(size, 0x11);
  for (const Record& record : records) {
    PutFormARecord(image, record.offset, "ZX", record.product, record.revision);
  }
  return image;
}

std::string Revision(const RevisionSearch& search) {
  // Turns the copied revision bytes into a string for comparison.
  return std::string(search.revision.begin(), search.revision.end());
}

TEST(InquiryRecord, SearchSkipsBootBlockRecords) {
  struct Case {
    const char* name;
    std::vector<Record> records;
    bool accepted;
    std::string revision;  // empty: nothing copied
  };
  // A record is skipped when its revision starts with '0', when its product is BOOT (leading
  // spaces allowed) or when revision characters 2 to 4 are all digits; the first record that
  // passes is accepted.
  const Case cases[] = {
      {"one firmware record", {{100, "DVD-RW ZX-100", "1.10"}}, true, "1.10"},
      {"boot block revision beginning with 0",
       {{100, "DVD-RW ZX-100", "0123"}, {400, "DVD-RW ZX-100", "1.10"}},
       true,
       "1.10"},
      {"boot block product BOOT",
       {{100, "  BOOT", "B1.0"}, {400, "DVD-RW ZX-100", "1.20"}},
       true,
       "1.20"},
      {"revision characters 2 to 4 decimal",
       {{100, "DVD-RW ZX-100", "A123"}, {400, "DVD-RW ZX-100", "A12B"}},
       true,
       "A12B"},
      {"only boot blocks: the last skipped revision is kept",
       {{100, "BOOT", "1.00"}, {400, "DVD-RW", "0777"}},
       false,
       "0777"},
      {"no record", {}, false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto image = ImageWith(2048, c.records);
    const auto search = FindRevision(image, image.size());
    EXPECT_EQ(search.accepted, c.accepted);
    // copied is true even when nothing was accepted, as long as some record was seen; an empty
    // expected revision means nothing was copied at all.
    EXPECT_EQ(search.copied, !c.revision.empty());
    if (!c.revision.empty()) {
      EXPECT_EQ(Revision(search), c.revision);
    }
  }
}

TEST(InquiryRecord, EveryFormAOpeningAndFormB) {
  for (const std::uint8_t format : kFormAFormats) {
    for (const std::uint8_t length : kFormALengths) {
      auto image = ImageWith(512, {{64, "DVD-RW", "1.30"}});
      // Each pair of format byte (offset 3) and length byte (offset 4) from the Form A lists must
      // open an accepted record.
      image[64 + 3] = format;
      image[64 + 4] = length;
      const auto search = FindRevision(image, image.size());
      EXPECT_TRUE(search.accepted) << int{format} << " " << int{length};
      EXPECT_EQ(search.recordOffset, 64u);
    }
  }
  std::vector<std::uint8_t> image(512, 0x11);
  // The Form B bytes written at 201 open a record at 200, whose revision sits 32 bytes in, at 232.
  std::copy(kFormBBytes.begin(), kFormBBytes.end(), image.begin() + 201);  // record at 200
  std::copy_n("2.40", 4, image.begin() + 232);
  const auto search = FindRevision(image, image.size());
  EXPECT_TRUE(search.accepted);
  EXPECT_EQ(search.recordOffset, 200u);
  EXPECT_EQ(Revision(search), "2.40");
}

TEST(InquiryRecord, BoundsOfTheScan) {
  // The scan reaches position `amount` itself: a record opening in the last five bytes counts.
  auto image = ImageWith(1000, {{500, "DVD-RW", "1.50"}});
  // A record written at 500 is found when the scan goes up to 505 and missed at 504, five bytes
  // past its start.
  EXPECT_TRUE(FindRevision(image, 505).accepted);
  EXPECT_FALSE(FindRevision(image, 504).accepted);
  // A record that would run past the end of the image is not read.
  auto truncated = ImageWith(1000, {{1000 - 36, "DVD-RW", "1.60"}});
  EXPECT_TRUE(FindRevision(truncated, 1000).accepted);
  truncated.resize(1000 - 1);
  // Once the image shrinks to 999 bytes, an amount of 5000 past the image does not let the search
  // read the cut record.
  EXPECT_FALSE(FindRevision(truncated, 5000).copied);
  // Form B's bytes at the very start would put its record before the image.
  std::vector<std::uint8_t> formBAtStart(64, 0x11);
  std::copy(kFormBBytes.begin(), kFormBBytes.end(), formBAtStart.begin());
  // Form B bytes at offset 0 would place the record at −1.
  EXPECT_FALSE(FindRevision(formBAtStart, 64).copied);
}

}  // namespace
}  // namespace zerdix::data::inquiry
