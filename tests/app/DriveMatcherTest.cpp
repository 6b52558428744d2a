// SPDX-License-Identifier: MIT
// Which drives a package may update, with which image, and how the drive list shows them.
#include <gtest/gtest.h>

#include "AppTestSupport.h"
#include "app/DriveMatcher.h"

namespace zerdix::app {
namespace {

using sim::DriveDefinition;
using testing::DriveBench;
using testing::OneImage;
using testing::PackageFixture;
using testing::SetOption;
using testing::ZxDrive;
namespace pkg = data::package;

const pkg::SlotRecordText kRange{"1.00", "1.04", "ZX", "DVD-RW ZX-100", ""};

// Matches `drive` against a package of the given records and options.
bool Allowed(const DriveDefinition& drive, const pkg::PackageContents& contents,
             std::uint16_t* imageIndex = nullptr) {
  DriveBench bench({drive});
  PackageFixture fixture(contents);
  DriveMatcher(*bench.atapi, fixture.package, fixture.options).MatchDrives();
  const device::DriveEntry* entry = bench.atapi->DeviceEntry(0);
  if (entry == nullptr) {
    ADD_FAILURE() << "the drive was not found";
    return false;
  }
  if (imageIndex != nullptr) *imageIndex = entry->imageIndex;
  return entry->allowed;
}

TEST(DriveMatcher, SlotRecords) {
  DriveDefinition usb = ZxDrive("D:\\", "1.02");
  // This bus type is the one the "EXT" case accepts and the "INT" case refuses; a drive left as
  // ZxDrive builds it counts as internal in these cases.
  usb.setup.busType = 7;
  DriveDefinition unreadableBus = ZxDrive("D:\\", "1.02");
  // When the storage query fails, the bus stays unknown, and the table expects an "EXT" record to
  // refuse such a drive.
  unreadableBus.setup.storageQueryFails = true;
  struct Case {
    const char* name;
    pkg::SlotRecordText record;
    DriveDefinition drive;
    bool allowed;
  };
  // The range cases pin both bounds as inclusive: 1.00 and 1.04 pass, 0.99 and 1.05 fail, and
  // empty bounds accept even "Z.99".
  const Case cases[] = {
      {"lowest bound is inclusive", kRange, ZxDrive("D:\\", "1.00"), true},
      {"highest bound is inclusive", kRange, ZxDrive("D:\\", "1.04"), true},
      {"one above the highest bound", kRange, ZxDrive("D:\\", "1.05"), false},
      {"below the lowest bound", kRange, ZxDrive("D:\\", "0.99"), false},
      {"no bounds: every revision",
       {"", "", "ZX", "DVD-RW ZX-100", ""},
       ZxDrive("D:\\", "Z.99"),
       true},
      {"another product", kRange, ZxDrive("D:\\", "1.02", 0, "DVD-RW ZX-101"), false},
      {"another vendor", {"", "", "ZY", "DVD-RW ZX-100", ""}, ZxDrive("D:\\", "1.02"), false},
      {"vendors compare case by case",
       {"", "", "zx", "DVD-RW ZX-100", ""},
       ZxDrive("D:\\", "1.02"),
       false},
      {"no vendor or product: any drive",
       {"1.00", "1.04", "", "", ""},
       ZxDrive("D:\\", "1.02", 0, "BD-RE ZX-900"),
       true},
      {"EXT takes a USB drive", {"", "", "ZX", "", "EXT"}, usb, true},
      {"EXT refuses an internal drive", {"", "", "ZX", "", "EXT"}, ZxDrive("D:\\", "1.02"), false},
      {"EXT refuses a drive whose bus is unknown", {"", "", "ZX", "", "EXT"}, unreadableBus, false},
      {"INT takes an internal drive", {"", "", "ZX", "", "INT"}, ZxDrive("D:\\", "1.02"), true},
      {"INT refuses a USB drive", {"", "", "ZX", "", "INT"}, usb, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each record is tried as the only slot of a package built by OneImage, against a fresh
    // one-drive bench.
    EXPECT_EQ(Allowed(c.drive, OneImage({c.record})), c.allowed);
  }
}

// One table of slot records and drives through both paths' matching: the command path's matcher
// on a simulated drive (an internal ATA drive, so its bus reads "INT"), and the low-level paths'
// call of the same comparison, where a drive reached through its registers has no bus to ask.
// They differ only where a record names an attachment.
TEST(SlotMatching, BothPathsOnOneTable) {
  // commandPath is the verdict expected from DriveMatcher on a simulated drive, and lowLevel is
  // the verdict expected from SlotRecordAccepts on a hand-built entry.
  struct Case {
    const char* name;
    pkg::SlotRecordText record;
    const char* product;
    const char* revision;
    bool commandPath;
    bool lowLevel;
  };
  // Only the "INT" row expects different verdicts, true for the matcher and false for
  // SlotRecordAccepts; "EXT" is refused by both.
  const Case cases[] = {
      {"inside the bounds", kRange, "DVD-RW ZX-100", "1.02", true, true},
      {"lowest bound is inclusive", kRange, "DVD-RW ZX-100", "1.00", true, true},
      {"highest bound is inclusive", kRange, "DVD-RW ZX-100", "1.04", true, true},
      {"above the highest bound", kRange, "DVD-RW ZX-100", "1.05", false, false},
      {"below the lowest bound", kRange, "DVD-RW ZX-100", "0.99", false, false},
      {"open lower bound", {"", "1.03", "ZX", "", ""}, "DVD-RW ZX-100", "0.01", true, true},
      {"another product", kRange, "DVD-RW ZX-101", "1.02", false, false},
      {"product case differs", {"", "", "ZX", "dvd-rw zx-100", ""}, "DVD-RW ZX-100", "1.02",
       false, false},
      {"no vendor, product or bounds", {"", "", "", "", ""}, "BD-RE ZX-900", "Z.99", true, true},
      {"another vendor", {"", "", "ZY", "", ""}, "DVD-RW ZX-100", "1.02", false, false},
      {"INT: the command path asks the bus", {"", "", "ZX", "", "INT"}, "DVD-RW ZX-100", "1.02",
       true, false},
      {"EXT: an internal drive is refused", {"", "", "ZX", "", "EXT"}, "DVD-RW ZX-100", "1.02",
       false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Allowed(ZxDrive("D:\\", c.revision, 0, c.product), OneImage({c.record})),
              c.commandPath);

    data::DriveEntry drive;
    data::SetField(drive.vendor, "ZX      ");
    // The product is padded with spaces and cut at 16 characters, so "DVD-RW ZX-100" (13
    // characters) gets three trailing spaces, like the vendor's padding to 8.
    data::SetField(drive.product, (std::string(c.product) + "                ").substr(0, 16));
    data::SetField(drive.revision, c.revision);
    const SlotRecordView record{c.record.lowestRevision, c.record.highestRevision,
                                c.record.vendor, c.record.product, c.record.attachment, false};
    // Called with false and nullptr, the comparison gets no bus to consult, so a record that names
    // an attachment is refused whichever attachment it names.
    EXPECT_EQ(SlotRecordAccepts(record, drive, false, nullptr), c.lowLevel);
  }
}

TEST(DriveMatcher, PlaceholderRowTakesEveryDrive) {
  // Starting from 9 proves that the index is written: an image with no slot records accepts any
  // drive and reports image 0.
  std::uint16_t image = 9;
  EXPECT_TRUE(Allowed(ZxDrive("D:\\", "9.99", 0, "BD-RE ZX-900"), OneImage({}), &image));
  EXPECT_EQ(image, 0);
}

TEST(DriveMatcher, FirstAcceptingRowWins) {
  auto contents = OneImage({{"", "", "ZY", "OTHER", ""}, kRange});  // column 1 of row 0
  // The second image copies the first and then keeps only kRange with its own new revision, so the
  // two images differ only in their slots and revision.
  pkg::PackageImage second = contents.images[0];
  second.slots = {kRange};
  second.newRevision = "2.00";
  contents.images.push_back(second);
  // With only the refusing record left in image 0, the drive falls through to image 1.
  contents.images[0].slots = {{"", "", "ZY", "OTHER", ""}};
  std::uint16_t image = 9;
  EXPECT_TRUE(Allowed(ZxDrive("D:\\", "1.02"), contents, &image));
  EXPECT_EQ(image, 1);
  // Put back as image 0's second record, kRange makes image 0 accept first: images are tried in
  // order, so a later record of an earlier image beats a later image.
  contents.images[0].slots = {{"", "", "ZY", "OTHER", ""}, kRange};
  EXPECT_TRUE(Allowed(ZxDrive("D:\\", "1.02"), contents, &image));
  EXPECT_EQ(image, 0);
}

TEST(DriveMatcher, TavoDrives) {
  DriveDefinition tavo = ZxDrive("D:\\", "1.02");
  // The 28 spaces put "TAVO" as the last four characters of the tail.
  tavo.config.identity.inquiryTail = std::string(28, ' ') + "TAVO";  // INQUIRY bytes 84-87
  struct Case {
    char marker10;
    bool check;
    bool tavoAllowed;
    bool plainAllowed;
  };
  // Character 10 "4": only TAVO drives; "5": never them; without the check the mark is not read.
  const Case cases[] = {
      {'4', true, true, false}, {'5', true, false, true}, {'4', false, true, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(1, c.marker10) + (c.check ? " checked" : " unchecked"));
    auto contents = OneImage({kRange});
    contents.images[0].marker10 = c.marker10;
    // The checkTavoDrives option decides whether marker10 is read at all, so in the unchecked case
    // both drives pass whatever the marker says.
    SetOption(contents, "checkTavoDrives", c.check ? 1 : 0);
    EXPECT_EQ(Allowed(tavo, contents), c.tavoAllowed);
    EXPECT_EQ(Allowed(ZxDrive("D:\\", "1.02"), contents), c.plainAllowed);
  }
}

TEST(DriveMatcher, IdentificationRulesWithAMarkedImage) {
  // A drive built for marked images carries the code at the start of its identification block.
  const auto marked = [](std::string_view code, bool enciphered) {
    DriveDefinition drive = ZxDrive("D:\\", "1.02");
    // Filler bytes run up to the identification block offset, so the code lands exactly at the
    // start of that block.
    drive.config.flash.contents.assign(data::product::kIdentificationBlockOffset, 0xFF);
    drive.config.flash.contents.insert(drive.config.flash.contents.end(), code.begin(), code.end());
    if (enciphered) {
      // The enciphering variant only adds an extended mode byte, and the rule A cases show that
      // acceptance does not change because of it.
      drive.config.extended.present = true;
      drive.config.extended.modeByte = 0x81;
    }
    return drive;
  };
  struct Case {
    const char* name;
    char marker1;
    DriveDefinition drive;
    bool allowed;
  };
  // By these names, marker1 'P' asks for rule A, 'E' for rule B and 'B' for an unmarked image, and
  // a drive passes only when its code fits that rule.
  const Case cases[] = {
      {"rule A image takes a code A drive", 'P', marked(data::product::kIdentificationCodeA, false),
       true},
      {"rule A image takes an enciphering code A drive", 'P',
       marked(data::product::kIdentificationCodeA, true), true},
      {"rule A image refuses an unmarked drive", 'P', ZxDrive("D:\\", "1.02"), false},
      {"rule A image refuses a code B drive", 'P',
       marked(data::product::kIdentificationCodeB, false), false},
      {"rule B image takes a code B drive", 'E', marked(data::product::kIdentificationCodeB, true),
       true},
      {"an unmarked image refuses a code A drive", 'B',
       marked(data::product::kIdentificationCodeA, false), false},
      {"an unmarked image refuses an enciphering code B drive", 'B',
       marked(data::product::kIdentificationCodeB, true), false},
      {"an unmarked image takes an unmarked drive", 'B', ZxDrive("D:\\", "1.02"), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto contents = OneImage({kRange});
    contents.images[0].marker1 = c.marker1;
    EXPECT_EQ(Allowed(c.drive, contents), c.allowed);
  }
}

TEST(DriveMatcher, ListRowsAndPreselection) {
  // ZxDrive's third argument shows in the address column, for example 1-0-1-0 for 1, and the BD-RE
  // product puts the third drive outside kRange.
  std::vector<DriveDefinition> drives = {ZxDrive("D:\\", "1.01", 0), ZxDrive("E:\\", "1.02", 1),
                                         ZxDrive("F:\\", "1.03", 2, "BD-RE ZX-900")};
  // A root of "0:\\" shows as a blank before the colon, as in " :ZX" below.
  drives[2].setup.root = "0:\\";  // a drive without a letter
  for (const bool onlyAllowed : {false, true}) {
    SCOPED_TRACE(onlyAllowed);
    DriveBench bench(drives);
    auto contents = OneImage({kRange});
    SetOption(contents, "listOnlyAllowed", onlyAllowed ? 1 : 0);
    PackageFixture fixture(contents);
    const DriveList list =
        DriveMatcher(*bench.atapi, fixture.package, fixture.options).FillDriveList();
    // With listOnlyAllowed set, the refused BD-RE drive is dropped, leaving two rows.
    ASSERT_EQ(list.rows.size(), onlyAllowed ? 2u : 3u);
    EXPECT_EQ(list.rows[1], " 1-0-1-0 E:ZX      DVD-RW ZX-100    1.02");
    if (!onlyAllowed) {
      EXPECT_EQ(list.rows[2], " 1-0-2-0  :ZX      BD-RE ZX-900     1.03");
    }
    // The selection is a row number, and driveOfListRow maps that row back to drive index 1 in
    // both modes.
    EXPECT_EQ(list.selectedRow, 1);  // the second of the two allowed drives
    EXPECT_EQ(list.driveOfListRow[1], 1);
    std::string text;
    for (const auto& row : list.rows) text += row + "\n";
    // detectedDrivesText is every row in order, each followed by a newline.
    EXPECT_EQ(list.detectedDrivesText, text);
  }
}

TEST(DriveMatcher, NothingAllowedSelectsRowZeroAndEditionTwoHasNoAddress) {
  DriveBench bench({ZxDrive("D:\\", "1.01", 0, "BD-RE ZX-900")});
  auto contents = OneImage({kRange});
  // With edition code 2 the address column is left out, so the row starts with the drive letter.
  contents.editionCode = 2;
  PackageFixture fixture(contents);
  const DriveList list =
      DriveMatcher(*bench.atapi, fixture.package, fixture.options).FillDriveList();
  ASSERT_EQ(list.rows.size(), 1u);
  // No drive is allowed here, so the selection falls back to row 0.
  EXPECT_EQ(list.selectedRow, 0);
  EXPECT_EQ(list.rows[0], "D:ZX      BD-RE ZX-900     1.01");
}

// A drive letter shows as its two characters; a device node (the Linux drives' roots) whole.
TEST(DriveMatcher, ListLinesShowADriveLetterOrTheWholeDeviceNode) {
  struct Case {
    const char* root;
    DriveListFormat format;
    const char* line;
  };
  const Case cases[] = {
      {"D:\\", DriveListFormat::kAddressRootName, " 1-0-0-0 D:ZX      DVD-RW ZX-100    1.02"},
      {"/dev/sr0", DriveListFormat::kAddressRootName,
       " 1-0-0-0 /dev/sr0 ZX      DVD-RW ZX-100    1.02"},
      {"/dev/sg12", DriveListFormat::kRootName, "/dev/sg12 ZX      DVD-RW ZX-100    1.02"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.root);
    DriveBench bench({ZxDrive(c.root, "1.02")});
    const device::DriveEntry* entry = bench.atapi->DeviceEntry(0);
    ASSERT_NE(entry, nullptr);
    // ListLine is called without a matcher, taking only the entry and a format: kRootName drops
    // the address, and a device node is followed by a space instead of the letter's colon.
    EXPECT_EQ(DriveMatcher::ListLine(*entry, c.format), c.line);
  }
}

}  // namespace
}  // namespace zerdix::app
