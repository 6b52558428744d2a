// SPDX-License-Identifier: MIT
// The real Windows seams on a system with no optical drive (Wine): every drive operation fails
// with a system error and a readable text, and the system queries answer plausibly.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <random>
#include <string>

#include "platform/ScsiRequestBlocks.h"
#include "platform/win32/Win32Platform.h"

namespace zerdix::platform::win32 {
namespace {

// Lowercases byte by byte through unsigned char, so bytes above 127 never reach tolower as
// negative values; the tests use it to compare Windows paths without regard to case.
std::string Lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

// A failure must carry a nonzero code, and SystemErrorText must turn that code into non-empty text
// that does not end in a newline.
void ExpectReadableError(std::uint32_t error) {
  EXPECT_NE(error, 0u);
  const std::string text = SystemErrorText(error);
  EXPECT_FALSE(text.empty());
  EXPECT_NE(text.back(), '\n');
}

TEST(Win32PassThrough, NoDriveAnywhereEveryOperationFailsWithASystemError) {
  auto passThrough = MakePassThrough();
  const auto roots = passThrough->ListCdromRoots();
  ASSERT_TRUE(roots.has_value());
  // Every later expectation assumes that no root was listed, so the listing must succeed and come
  // back empty.
  EXPECT_TRUE(roots->empty()) << "this test expects a system without optical drives";

  // An unused letter, malformed roots and device paths of drives that are not there.
  for (const std::string root : {"Q:\\", "", "X", "1:\\", "\\\\.\\CdRom0"}) {
    // One loop covers five inputs, so each failure is labelled with the root being tried.
    SCOPED_TRACE(root);
    const AddressResult address = passThrough->QueryScsiAddress(root);
    EXPECT_EQ(address.outcome, AddressQuery::kNoDrive);
    ExpectReadableError(address.systemError);
    const OpenResult opened = passThrough->OpenRoot(root);
    EXPECT_EQ(opened.device, nullptr);
    ExpectReadableError(opened.systemError);
    // The descriptor buffer starts zeroed, and only the false return is checked.
    std::array<std::uint8_t, kStorageDescriptorBytes> descriptor{};
    EXPECT_FALSE(passThrough->QueryStorageDescriptor(root, descriptor));
  }
  // OpenPath takes device paths as they stand, the empty one included, and each must fail with a
  // readable code.
  for (const std::string path : {"\\\\.\\CdRom0", "\\\\.\\Q:", "\\\\.\\Scsi0:", ""}) {
    SCOPED_TRACE(path);
    const OpenResult opened = passThrough->OpenPath(path);
    EXPECT_EQ(opened.device, nullptr);
    ExpectReadableError(opened.systemError);
  }
}

TEST(Win32PassThrough, CommandsToADiskThatTakesNoPacketCommandsAreNotDelivered) {
  auto passThrough = MakePassThrough();
  // Opening a fixed disk may be refused here; in that case the error is still checked for a
  // readable text before the test is skipped.
  const OpenResult opened = passThrough->OpenRoot("C:\\");
  if (opened.device == nullptr) {
    ExpectReadableError(opened.systemError);
    GTEST_SKIP() << "C: cannot be opened as a device here: " << SystemErrorText(opened.systemError);
  }
  std::array<std::uint8_t, 36> inquiry{};
  ScsiRequest request;
  // Twelve-byte SCSI INQUIRY block (opcode 0x12) with an allocation length of 36 in byte 4,
  // matching the buffer and transferLength.
  request.cdb = {0x12, 0, 0, 0, 36, 0, 0, 0, 0, 0, 0, 0};
  request.direction = kDataIn;
  request.buffer = inquiry;
  request.transferLength = 36;
  request.timeoutSeconds = 5;
  const ScsiOutcome sent = opened.device->Execute(request);
  // The disk does not take the command, so nothing is delivered, a readable error is reported and
  // no bytes are counted.
  EXPECT_FALSE(sent.delivered);
  ExpectReadableError(sent.systemError);
  EXPECT_EQ(sent.bytesTransferred, 0u);

  // A buffer shorter than the announced length never reaches the system.
  request.transferLength = 4096;
  // The announced 4096 bytes exceed the 36-byte buffer, so Execute refuses before calling the
  // system and reports kErrorInvalidParameter.
  const ScsiOutcome refused = opened.device->Execute(request);
  EXPECT_FALSE(refused.delivered);
  EXPECT_EQ(refused.systemError, kErrorInvalidParameter);
}

TEST(Win32System, AnswersPlausibly) {
  auto system = MakeSystem();
  const auto full = system->Version(true);
  const auto shortForm = system->Version(false);
  ASSERT_TRUE(full.has_value());
  ASSERT_TRUE(shortForm.has_value());
  EXPECT_TRUE(full->extended);
  EXPECT_FALSE(shortForm->extended);
  EXPECT_EQ(full->platformId, OsVersion::kPlatformNt);
  EXPECT_GE(full->major, 5u);
  // The extended and short queries must agree on the major version and the build.
  EXPECT_EQ(shortForm->major, full->major);
  EXPECT_EQ(shortForm->build, full->build);
  EXPECT_GE(full->productType, 1);
  EXPECT_LE(full->productType, 3);

  // Only a 64-bit test process proves that the native processor is x64 and that it is not running
  // under WOW64; a 32-bit process gets no check.
  if (sizeof(void*) == 8) {
    EXPECT_EQ(system->NativeProcessor(), Processor::kX64);
    EXPECT_FALSE(system->IsWow64());
  }
  const auto power = system->Power();
  ASSERT_TRUE(power.has_value());
  EXPECT_LE(power->acLineStatus, 1);

  // Only a length of at least 8 characters and one digit are required; the format is otherwise
  // unchecked.
  const std::string now = system->LocalDateTimeText();
  EXPECT_GE(now.size(), 8u);
  EXPECT_NE(now.find_first_of("0123456789"), std::string::npos);
  EXPECT_TRUE(Lower(system->SystemDirectory()).ends_with("\\system32"));
  EXPECT_TRUE(IsFullPath(system->ProgramFolder())) << system->ProgramFolder();
  EXPECT_TRUE(IsFullPath(WindowsDirectory())) << WindowsDirectory();
  // rfind(x, 0) == 0 is a prefix test: for example "c:\windows\system32" must start with
  // "c:\windows".
  EXPECT_EQ(Lower(system->SystemDirectory()).rfind(Lower(WindowsDirectory()), 0), 0u);

  const auto groups = system->ProcessTokenGroups();
  ASSERT_TRUE(groups.has_value());
  EXPECT_TRUE(std::any_of(groups->begin(), groups->end(),
                          [](const TokenGroup& group) { return group.sid == "S-1-1-0"; }))
      << "every token holds Everyone";
  EXPECT_FALSE(system->EnablePrivilege("SeNoSuchPrivilege"));
}

TEST(Win32System, RegistryRoundTripsAndBoundsItsReads) {
  auto system = MakeSystem();
  auto writer = MakeRegistryWriter();
  std::random_device random;
  // The random suffix makes the key new, so it can be expected to be absent before CreateKey.
  const std::string key = "Software\\ZerdixTest\\" + std::to_string(random());
  EXPECT_FALSE(system->RegistryKeyExists(RegistryHive::kCurrentUser, key));
  // WriteString does not create a missing key; it fails instead.
  EXPECT_FALSE(writer->WriteString(RegistryHive::kCurrentUser, key, "Name", "x"));
  ASSERT_TRUE(writer->CreateKey(RegistryHive::kCurrentUser, key));
  EXPECT_TRUE(system->RegistryKeyExists(RegistryHive::kCurrentUser, key));
  ASSERT_TRUE(writer->WriteString(RegistryHive::kCurrentUser, key, "DisplayName", "Zerdix 1.20"));
  EXPECT_EQ(system->RegistryReadString(RegistryHive::kCurrentUser, key, "DisplayName", 64),
            "Zerdix 1.20");
  // A limit of 4 is shorter than the 11 characters of "Zerdix 1.20", so the read yields nullopt
  // rather than a cut-off string.
  EXPECT_EQ(system->RegistryReadString(RegistryHive::kCurrentUser, key, "DisplayName", 4),
            std::nullopt);
  EXPECT_EQ(system->RegistryReadString(RegistryHive::kCurrentUser, key, "Missing", 64),
            std::nullopt);
  EXPECT_TRUE(system->RegistryWriteMultiString(RegistryHive::kCurrentUser, key, "Filters",
                                               {"one", "two"}));
  // A multi-string is not a string.
  EXPECT_EQ(system->RegistryReadString(RegistryHive::kCurrentUser, key, "Filters", 64),
            std::nullopt);
  // The multi-string write also fails under a subkey that does not exist.
  EXPECT_FALSE(system->RegistryWriteMultiString(RegistryHive::kCurrentUser, key + "\\Missing",
                                                "Filters", {"one"}));
}

TEST(Win32System, StartsProgramsByFullPathOnly) {
  struct Case {
    const char* path;
    bool full;
  };
  // Only a drive letter followed by a backslash, or a UNC path, counts as full; drive-relative,
  // root-relative, relative and empty paths do not.
  for (const Case& c : {Case{"C:\\Windows\\notepad.exe", true}, Case{"\\\\server\\share\\a.exe", true},
                        Case{"notepad.exe", false}, Case{"C:notepad.exe", false},
                        Case{"\\Windows\\notepad.exe", false}, Case{"..\\a.exe", false},
                        Case{"", false}}) {
    EXPECT_EQ(IsFullPath(c.path), c.full) << c.path;
  }
  std::uint32_t error = 0;
  // A bare name is refused even though cmd.exe exists, and the out error is set nonzero.
  EXPECT_FALSE(StartProgram("cmd.exe", "/c exit 0", error));
  EXPECT_NE(error, 0u);
  auto system = MakeSystem();
  EXPECT_TRUE(StartProgram(system->SystemDirectory() + "\\cmd.exe", "/c exit 0", error))
      << SystemErrorText(error);
  EXPECT_FALSE(StartProgram(system->SystemDirectory() + "\\no-such-program.exe", "", error));
  ExpectReadableError(error);
}

TEST(Win32System, AspiWithNoHostAdapterIsNotAvailable) {
  // Wine ships an ASPI library; with no SCSI host adapter its manager answers 0xE8, so the
  // pass-through is used.
  const AspiProbeResult probe = ProbeAspi();
  // The outcome is printed as an int, so a mismatch shows its number.
  EXPECT_EQ(probe.outcome, AspiProbe::kNotReady) << static_cast<int>(probe.outcome);
  EXPECT_EQ(probe.supportStatus, 0xE8);
}

TEST(Win32Clock, PerformanceCounterAdvancesWithSleep) {
  PerformanceClock clock;
  std::int64_t frequency = 0;
  ASSERT_TRUE(clock.Frequency(frequency));
  ASSERT_GT(frequency, 0);
  const std::int64_t before = clock.Counter();
  const std::int64_t fallbackBefore = clock.FallbackNanoseconds();
  clock.Sleep(std::chrono::milliseconds(30));
  // The counter ticks frequency times per second, so 30 ms is at least frequency*30/1000 ticks; at
  // 10,000,000 Hz that is 300,000 ticks. Multiplying before dividing keeps the fraction.
  EXPECT_GE(clock.Counter() - before, frequency * 30 / 1000);
  // The fallback clock need only show 15,000,000 ns, half the sleep, which is a looser bound than
  // the counter's.
  EXPECT_GE(clock.FallbackNanoseconds() - fallbackBefore, 15'000'000);
}

}  // namespace
}  // namespace zerdix::platform::win32
