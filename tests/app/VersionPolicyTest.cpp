// SPDX-License-Identifier: MIT
// The version comparison and the maker's model rules, against emulated drives.
#include <gtest/gtest.h>

#include "AppTestSupport.h"
#include "app/VersionPolicy.h"
#include "data/DriveVendorCodes.h"

namespace zerdix::app {
namespace {

using sim::DriveDefinition;
using testing::DriveBench;
using testing::OneImage;
using testing::PackageFixture;
using testing::SetFlag;
using testing::SetOption;
using testing::ZxDrive;
namespace product = data::product;

// Verdict gathers the three flags that CompareVersions leaves on the entry, and all false
// (kUpdate) means a plain update.
struct Verdict {
  bool newer = false;
  bool same = false;
  bool downgrade = false;
  friend bool operator==(const Verdict&, const Verdict&) = default;
};
constexpr Verdict kUpdate{};
constexpr Verdict kNewer{true, false, false};
constexpr Verdict kSame{false, true, false};

Verdict Compare(DriveDefinition drive, const std::string& image, bool structured,
                bool allowDowngrade = false) {
  // This capability switches the comparison between the structured and the plain rules, as the two
  // halves of the table show.
  drive.config.capabilities.readBufferOneAccepted = structured;
  DriveBench bench({drive});
  auto contents = OneImage({}, image);
  SetOption(contents, "allowDowngrade", allowDowngrade ? 1 : 0);
  PackageFixture fixture(contents);
  // CompareVersions works on an opened drive, so the drive is opened first and its entry is read
  // back for the verdict.
  EXPECT_TRUE(bench.atapi->OpenDrive(0));
  device::DriveEntry& entry = *bench.atapi->DeviceEntry(0);
  VersionPolicy(*bench.atapi, fixture.package, fixture.options).CompareVersions(entry, 0);
  return {entry.driveNewer, entry.sameVersion, entry.downgradePermitted != 0};
}

TEST(VersionPolicy, CompareVersions) {
  struct Case {
    const char* drive;
    const char* image;
    bool structured;
    Verdict verdict;
  };
  // For plain text, "AB10" sorts before "AB9Z" because '1' < '9', so that drive needs the update
  // even though 10 is more than 9 as a number.
  const Case cases[] = {
      {"AB12", "AB13", true, kUpdate},
      {"AB14", "AB13", true, kNewer},
      {"AB13", "AB13", true, kSame},
      {"AC13", "AB13", true, kUpdate},  // another family
      {"AB23", "AB13", true, kNewer},   // a later generation
      {"ABT4", "AB13", true, kUpdate},  // a test build never counts as newer
      {"AB23", "ABV1", true, kUpdate},  // nor does an image of a verification build
      {"Ab23", "AB13", true, kUpdate},
      {"AB10", "AB9Z", false, kUpdate},  // character order, not numbers
      {"AB9Z", "AB10", false, kNewer},
      {"AB13", "AB13", false, kSame},
      {"AC13", "AB13", false, kNewer},  // plain text compares the family too
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.drive) + " against " + c.image +
                 (c.structured ? " (structured)" : " (plain)"));
    EXPECT_EQ(Compare(ZxDrive("D:\\", c.drive), c.image, c.structured), c.verdict);
  }
}

TEST(VersionPolicy, DowngradeIsPermittedOnlyWithTheOption) {
  EXPECT_EQ(Compare(ZxDrive("D:\\", "AB14"), "AB13", true, false), kNewer);
  // downgradePermitted is set only for a drive that is newer while the option is on; an equal
  // version stays kSame.
  EXPECT_EQ(Compare(ZxDrive("D:\\", "AB14"), "AB13", true, true), (Verdict{true, false, true}));
  EXPECT_EQ(Compare(ZxDrive("D:\\", "AB13"), "AB13", true, true), kSame);
}

// A drive for the customer-code rule: its revision, product, extended version marks and memory.
DriveDefinition CustomerDrive(const std::string& revision, std::string marks,
                              bool m1InMemory = false, std::string productName = "DVD-RW ZX-100") {
  DriveDefinition drive = ZxDrive("D:\\", revision, 0, std::move(productName));
  // The marks sit after "EXTV" and before ten zeros, so "S-" gives "EXTVS-0000000000".
  if (!marks.empty()) drive.config.identity.extendedVersion = "EXTV" + marks + "0000000000";
  if (m1InMemory) {
    // The memory is 16384 spaces with the M1 model name copied in at offset 4000.
    drive.config.memory.contents.assign(16384, 0x20);
    std::copy(product::kModelM1.begin(), product::kModelM1.end(),
              drive.config.memory.contents.begin() + 4000);
  }
  return drive;
}

TEST(VersionPolicy, CustomerCodeRule) {
  const std::string m1(product::kModelM1);
  struct Case {
    const char* name;
    char marker1;
    DriveDefinition drive;
    bool pass;
  };
  // The 'S' images turn several rules around: boot code on M1 passes for 'S' and fails for 'B',
  // and a drive marked S passes only for 'S'.
  const Case cases[] = {
      // Images whose size key begins with "S".
      {"S: a released drive marked S", 'S', CustomerDrive("QA11", "S-"), true},
      {"S: a code of C1", 'S', CustomerDrive("QA13", "x-"), false},
      {"S: a code of C2", 'S', CustomerDrive("QB22", ""), false},
      {"S: a code of C3 marked -1", 'S', CustomerDrive("QC31", "-1"), false},
      {"S: a code of C3 marked -2", 'S', CustomerDrive("QC31", "-2"), true},
      {"S: boot code on another model", 'S', CustomerDrive("0123", ""), false},
      {"S: boot code on M1", 'S', CustomerDrive("0123", "", false, m1), true},
      {"S: marked A", 'S', CustomerDrive("1234", "A-"), false},
      {"S: anything else", 'S', CustomerDrive("1234", ""), true},
      // Other images.
      {"boot code on M1", 'B', CustomerDrive("0123", "", false, m1), false},
      {"a released drive marked S", 'B', CustomerDrive("1234", "S-"), false},
      {"boot code on another model", 'B', CustomerDrive("0123", ""), true},
      {"marked A", 'B', CustomerDrive("1234", "A-"), true},
      {"first code of C4 with M1 in memory", 'B', CustomerDrive("QD41", "", true), true},
      {"M1 in memory of another revision", 'B', CustomerDrive("1234", "", true), false},
      {"another code of C4", 'B', CustomerDrive("QD45", ""), false},
      {"the code C5", 'B', CustomerDrive("QE51", ""), false},
      {"first code of C6 marked -1", 'B', CustomerDrive("QF61", "-1"), false},
      {"first code of C6 marked -2", 'B', CustomerDrive("QF61", "-2"), true},
      {"second code of C6 marked -2", 'B', CustomerDrive("QF62", "-2"), false},
      {"a plain drive", 'B', CustomerDrive("1234", ""), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DriveBench bench({c.drive});
    auto contents = OneImage({});
    contents.images[0].marker1 = c.marker1;
    PackageFixture fixture(contents);
    ASSERT_TRUE(bench.atapi->OpenDrive(0));
    EXPECT_EQ(VersionPolicy(*bench.atapi, fixture.package, fixture.options).CustomerCodeRule(0),
              c.pass);
    // The rule can be switched off by the package.
    SetFlag(contents, "skipCustomerRule");
    PackageFixture skipping(contents);
    EXPECT_TRUE(
        VersionPolicy(*bench.atapi, skipping.package, skipping.options).CustomerCodeRule(0));
  }
}

TEST(VersionPolicy, ModelRuleAndItsHardwareProbe) {
  const std::string m2(product::kModelM2);
  const auto drive = [](const std::string& revision, bool variant, bool probedChip,
                        std::string productName = "DVD-RW ZX-100") {
    DriveDefinition d = ZxDrive("D:\\", revision, 0, std::move(productName));
    d.config.vendor.probeVariant = variant;
    // Without probedChip, the chip id is replaced by one outside the probed family, and the cases
    // show the variant then no longer matters.
    if (!probedChip) d.config.extended.chipId = {0xEF, 0x40, 0x00, 0x15};
    // The control register is preset so that the check after the call can show the probe put it
    // back.
    d.config.vendor.registers[data::kProbeControlAddress] = 0x40;
    return d;
  };
  struct Case {
    const char* name;
    char marker1;
    DriveDefinition drive;
    bool pass;
  };
  // 'L' and 'B' give opposite verdicts on the variant and on boot code, while a chip outside the
  // family passes under both.
  const Case cases[] = {
      {"L: boot code on M2", 'L', drive("0123", false, true, m2), true},
      {"L: boot code on another model", 'L', drive("0123", false, true), false},
      {"L: the variant", 'L', drive("1234", true, true), false},
      {"L: not the variant", 'L', drive("1234", false, true), true},
      {"L: a chip outside the probed family", 'L', drive("1234", true, false), true},
      {"boot code on M2", 'B', drive("0123", true, true, m2), false},
      {"boot code on another model", 'B', drive("0123", false, true), true},
      {"the variant", 'B', drive("1234", true, true), true},
      {"not the variant", 'B', drive("1234", false, true), false},
      {"a chip outside the probed family", 'B', drive("1234", false, false), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DriveBench bench({c.drive});
    auto contents = OneImage({});
    contents.images[0].marker1 = c.marker1;
    PackageFixture fixture(contents);
    ASSERT_TRUE(bench.atapi->OpenDrive(0));
    EXPECT_EQ(VersionPolicy(*bench.atapi, fixture.package, fixture.options).ModelRule(0), c.pass);
    // The probe leaves the control register as it found it.
    EXPECT_EQ(bench.passThrough.Drive(0).registers[data::kProbeControlAddress], 0x40);
  }
}

TEST(VersionPolicy, RestartRule) {
  // oldBoot is the old boot prefix followed by one more character.
  const std::string restartModel(product::kRestartModels[3]);
  const std::string oldBoot = std::string(product::kOldBootPrefix) + "X";
  EXPECT_TRUE(RestartRule(restartModel, oldBoot));
  // Spaces around the boot revision are ignored.
  EXPECT_TRUE(RestartRule(restartModel, "  " + oldBoot + " "));
  EXPECT_FALSE(RestartRule(restartModel, "0B02"));
  EXPECT_FALSE(RestartRule("DVD-RW ZX-100   ", oldBoot));
}

TEST(VersionPolicy, BootFirmwareCheck) {
  struct Case {
    const char* imageBoot;
    const char* driveBoot;
    bool alreadySet;
    bool set;
  };
  // updateBootFirmware becomes true when the boot revisions differ or the image's is "N/A", and no
  // case here clears a flag that is already set.
  const Case cases[] = {
      {"B2", "B2", false, false},
      {"B2", "B1", false, true},
      {"N/A", "B2", false, true},
      {"B2", "B2", true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.imageBoot) + " / " + c.driveBoot);
    auto contents = OneImage({});
    contents.images[0].newBootRevision = c.imageBoot;
    PackageFixture fixture(contents);
    fixture.options.updateBootFirmware = c.alreadySet;
    BootFirmwareCheck(fixture.package, 0, c.driveBoot, fixture.options);
    EXPECT_EQ(fixture.options.updateBootFirmware, c.set);
  }
}

}  // namespace
}  // namespace zerdix::app
