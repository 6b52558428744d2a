// SPDX-License-Identifier: MIT
// The Linux pass-through against a fake sysfs tree and captured SG_IO replies.
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>

#include "platform/linux/LinuxScsi.h"
#include "tests/support/ScratchDir.h"

namespace zerdix::platform {
namespace {

namespace fs = std::filesystem;

// --- Reply mapping ---------------------------------------------------------------------------

// Fixed-format sense of `key`/`asc`/`ascq` as a drive sends it (18 bytes).
std::array<std::uint8_t, kSgSenseBytes> FixedSense(std::uint8_t key, std::uint8_t asc,
                                                   std::uint8_t ascq) {
  // Byte 0 is 0x70 for a current error in fixed format. The additional length of 10 at byte 7
  // gives 8 + 10 = 18 bytes. The key sits at byte 2 and ASC and ASCQ at bytes 12 and 13.
  std::array<std::uint8_t, kSgSenseBytes> sense{};
  sense[0] = 0x70;
  sense[2] = key;
  sense[7] = 10;
  sense[12] = asc;
  sense[13] = ascq;
  return sense;
}

// Descriptor-format sense (72h) with no descriptors.
std::array<std::uint8_t, kSgSenseBytes> DescriptorSense(std::uint8_t key, std::uint8_t asc,
                                                        std::uint8_t ascq) {
  // In descriptor format the key, ASC and ASCQ sit at bytes 1 to 3. The additional length at byte
  // 7 stays 0.
  std::array<std::uint8_t, kSgSenseBytes> sense{};
  sense[0] = 0x72;
  sense[1] = key;
  sense[2] = asc;
  sense[3] = ascq;
  return sense;
}

// One SG_IO reply and the outcome MapSgIoReply should give for a request of `requested` bytes.
struct ReplyCase {
  const char* name;
  SgIoReply reply;
  std::uint32_t requested;
  bool delivered;
  std::uint8_t scsiStatus;
  SenseTriple sense;
  std::uint32_t bytes;
  std::uint32_t systemError;
  bool timedOut;
};

// Fills an SgIoReply with the transport fields, the sense and the errno. Omitted sense and errno
// default to empty and 0.
SgIoReply Reply(std::uint8_t status, std::uint16_t host, std::uint16_t driver, std::int32_t resid,
                std::array<std::uint8_t, kSgSenseBytes> sense = {}, std::uint8_t senseLength = 0,
                int ioctlErrno = 0) {
  SgIoReply reply;
  reply.ioctlErrno = ioctlErrno;
  reply.status = status;
  reply.hostStatus = host;
  reply.driverStatus = driver;
  reply.resid = resid;
  reply.sense = sense;
  reply.senseLength = senseLength;
  return reply;
}

// Sense bytes as printed in hex.
std::array<std::uint8_t, kSgSenseBytes> Hex(const std::string& text) {
  std::array<std::uint8_t, kSgSenseBytes> bytes{};
  // Two hex digits become one byte. A trailing odd digit is dropped, and reading stops once the
  // array is full.
  for (std::size_t i = 0; i + 1 < text.size() && i / 2 < bytes.size(); i += 2) {
    bytes[i / 2] = static_cast<std::uint8_t>(std::stoul(text.substr(i, 2), nullptr, 16));
  }
  return bytes;
}

TEST(LinuxSgIoReply, MapsEachLayerOntoTheOutcome) {
  // A reply counts as delivered only when the ioctl and the host and driver layers report no
  // failure. A driver status of kDriverSense alone does not count as a failure.
  const ReplyCase cases[] = {
      // Replies as a 6.1 kernel gave them: libata with QEMU's CD-ROM, and scsi_debug.
      {"good INQUIRY, full", Reply(0x00, 0, 0, 0), 96, true, 0x00, {}, 96, 0, false},
      {"no medium (captured)",
       Reply(0x02, 0, kDriverSense, 0, Hex("F00002000000000A000000003A0000000000"), 18), 0, true,
       0x02, {2, 0x3A, 0}, 0, 0, false},
      {"locked tray (captured)",
       Reply(0x02, 0, kDriverSense, 0, Hex("F00002000000000A00000000530000000000"), 18), 0, true,
       0x02, {2, 0x53, 0}, 0, 0, false},
      {"descriptor-format refusal (captured)",
       Reply(0x02, 0, kDriverSense, 0, Hex("7205200000000000"), 8), 0, true, 0x02, {5, 0x20, 0},
       0, 0, false},
      {"time-out (captured)", Reply(0x00, kDidTimeOut, 0, 0), 0, false, 0, {}, 0,
       kErrorSemTimeout, true},
      {"good READ with residue", Reply(0x00, 0, 0, 2048), 4096, true, 0x00, {}, 2048, 0, false},
      {"refused opcode, residue of the whole transfer",
       Reply(0x02, 0, kDriverSense, 252, FixedSense(5, 0x20, 0), 18), 252, true, 0x02,
       {5, 0x20, 0}, 0, 0, false},
      // The same no-medium answer in descriptor format.
      {"descriptor sense", Reply(0x02, 0, kDriverSense, 0, DescriptorSense(2, 0x3A, 2), 8), 0,
       true, 0x02, {2, 0x3A, 2}, 0, 0, false},
      {"microcode changed after download",
       Reply(0x02, 0, kDriverSense, 0, FixedSense(6, 0x3F, 0x01), 18), 0, true, 0x02,
       {6, 0x3F, 0x01}, 0, 0, false},
      {"busy status passes through", Reply(0x08, 0, 0, 0), 0, true, 0x08, {}, 0, 0, false},
      // A negative or oversized residual never gives more than was asked or wraps around.
      {"negative residual", Reply(0x00, 0, 0, -4), 16, true, 0x00, {}, 16, 0, false},
      {"residual beyond the request", Reply(0x00, 0, 0, 4096), 16, true, 0x00, {}, 0, 0, false},
      // Transport failures: the status byte and sense are not the device's.
      {"host time-out", Reply(0x00, kDidTimeOut, 0, 0), 16, false, 0, {}, 0, kErrorSemTimeout,
       true},
      {"driver time-out", Reply(0x00, 0, kDriverTimeout, 0), 16, false, 0, {}, 0,
       kErrorSemTimeout, true},
      {"device gone", Reply(0x00, kDidNoConnect, 0, 0), 16, false, 0, {}, 0,
       kErrorDeviceNotConnected, false},
      {"bus reset with sense left over",
       Reply(0x02, kDidReset, kDriverSense, 0, FixedSense(6, 0x29, 0), 18), 16, false, 0, {}, 0,
       kErrorIoDevice, false},
      {"driver error", Reply(0x00, 0, 0x04, 0), 16, false, 0, {}, 0, kErrorIoDevice, false},
      {"ioctl refused: no permission", Reply(0, 0, 0, 0, {}, 0, EPERM), 16, false, 0, {}, 0,
       kErrorAccessDenied, false},
      {"ioctl refused: bad length", Reply(0, 0, 0, 0, {}, 0, EINVAL), 16, false, 0, {}, 0,
       kErrorInvalidParameter, false},
      {"ioctl timed out", Reply(0, 0, 0, 0, {}, 0, ETIMEDOUT), 16, false, 0, {}, 0,
       kErrorSemTimeout, true},
      {"ioctl I/O error", Reply(0, 0, 0, 0, {}, 0, EIO), 16, false, 0, {}, 0, kErrorIoDevice,
       false},
  };
  // Bytes moved are requested - resid, kept within 0..requested. 4096 - 2048 = 2048, a resid of -4
  // gives all 16, a resid of 4096 against 16 gives 0, and 252 - 252 = 0.
  for (const ReplyCase& c : cases) {
    SCOPED_TRACE(c.name);
    const ScsiOutcome outcome = MapSgIoReply(c.reply, c.requested);
    EXPECT_EQ(outcome.delivered, c.delivered);
    EXPECT_EQ(outcome.systemError, c.systemError);
    EXPECT_EQ(outcome.timedOut, c.timedOut);
    // An undelivered outcome is checked only for its error code and time-out flag.
    if (!c.delivered) continue;
    EXPECT_EQ(outcome.scsiStatus, c.scsiStatus);
    EXPECT_EQ(DecodeSense(outcome.sense), c.sense);
    EXPECT_EQ(outcome.bytesTransferred, c.bytes);
  }
}

TEST(LinuxSgIoReply, SenseOfEitherFormatArrivesInFixedFormat) {
  // Descriptor format with an information descriptor (LBA 0x00012345, valid), a sense-key
  // specific descriptor (field pointer) and the block descriptor's incorrect-length bit.
  const std::vector<std::uint8_t> descriptor{
      0x72, 0x05, 0x24, 0x00, 0, 0, 0, 28,                     // header, additional length 28
      0x00, 0x0A, 0x80, 0x00, 0, 0, 0, 0, 0x00, 0x01, 0x23, 0x45,  // information
      0x02, 0x06, 0x00, 0x00, 0xC0, 0x00, 0x02, 0x00,              // sense-key specific
      0x05, 0x02, 0x00, 0x20};                                     // block commands: ILI
  // The result is fixed format. A valid information descriptor sets bit 7 of byte 0, so 0x70
  // becomes 0xF0. The incorrect-length bit 0x20 is ORed into key 5, giving 0x25.
  const auto fixed = FixedFormatSense(descriptor, descriptor.size());
  EXPECT_EQ(fixed[0], 0xF0);  // current error, information valid
  EXPECT_EQ(fixed[2], 0x25);  // incorrect length and ILLEGAL REQUEST
  EXPECT_EQ((std::vector<std::uint8_t>(fixed.begin() + 3, fixed.begin() + 7)),
            (std::vector<std::uint8_t>{0x00, 0x01, 0x23, 0x45}));
  // The additional length is 10, so the result is always read as 18 bytes whatever the descriptor
  // length was.
  EXPECT_EQ(fixed[7], 10);
  EXPECT_EQ(fixed[12], 0x24);
  EXPECT_EQ(fixed[13], 0x00);
  EXPECT_EQ((std::vector<std::uint8_t>(fixed.begin() + 15, fixed.begin() + 18)),
            (std::vector<std::uint8_t>{0xC0, 0x00, 0x02}));

  // A descriptor whose length runs past what the device wrote is not read; the header still is.
  std::vector<std::uint8_t> cut = descriptor;
  cut[7] = 200;
  // Only 12 bytes were written, so the 12-byte information descriptor starting at byte 8 is cut
  // off and left unread. Its LBA bytes stay 0, while the header's key and ASC still come through.
  const auto partial = FixedFormatSense(cut, 12);
  EXPECT_EQ(DecodeSense(partial), (SenseTriple{5, 0x24, 0}));
  EXPECT_EQ(partial[3], 0);

  // Deferred errors keep their kind; fixed format is copied as it came, up to what was written.
  const std::vector<std::uint8_t> deferred{0x73, 0x03, 0x11, 0x00};
  // Descriptor 0x73 becomes fixed 0x71, so a deferred error stays deferred.
  EXPECT_EQ(FixedFormatSense(deferred, 4)[0], 0x71);
  std::vector<std::uint8_t> fixedIn(18, 0xEE);
  fixedIn[0] = 0x70;
  // Only the first 8 bytes are copied. Byte 7 keeps the source's 0xEE and byte 8 stays zero
  // instead of taking the 0xEE behind it.
  const auto copied = FixedFormatSense(fixedIn, 8);
  EXPECT_EQ(copied[7], 0xEE);
  EXPECT_EQ(copied[8], 0x00);
  // With nothing written, nothing is copied, and even the response code stays 0.
  EXPECT_EQ(FixedFormatSense(fixedIn, 0)[0], 0x00);
}

// BuildSgIoCommand sets `error` to kErrorInvalidParameter whenever it refuses.
TEST(LinuxSgIoCommand, SendsOnlyWhatTheBufferHolds) {
  std::array<std::uint8_t, 64> buffer{};
  struct Case {
    const char* name;
    std::uint8_t direction;
    std::size_t bufferBytes;
    std::uint32_t length;
    std::uint32_t limit;
    bool sent;
    SgDirection sgDirection;
    std::uint32_t sgLength;
  };
  // A limit of 0 applies no transfer limit, and a length equal to the limit is still accepted.
  // Data-in with length 0, or no-data with a length, become a no-data command with a null buffer.
  const Case cases[] = {
      {"data in", kDataIn, 64, 36, 0, true, SgDirection::kFromDevice, 36},
      {"data out", kDataOut, 64, 64, 0, true, SgDirection::kToDevice, 64},
      {"no data with a length moves nothing", kDataNone, 0, 16, 0, true, SgDirection::kNone, 0},
      {"zero-length data in is a no-data command", kDataIn, 64, 0, 0, true, SgDirection::kNone,
       0},
      {"length past the buffer", kDataIn, 16, 36, 0, false, SgDirection::kNone, 0},
      {"length without a buffer", kDataOut, 0, 16, 0, false, SgDirection::kNone, 0},
      {"past the drive's transfer limit", kDataOut, 64, 64, 32, false, SgDirection::kNone, 0},
      {"at the drive's transfer limit", kDataOut, 64, 32, 32, true, SgDirection::kToDevice, 32},
      {"unknown direction", 7, 64, 16, 0, false, SgDirection::kNone, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScsiRequest request;
    request.cdb = {0x3B, 0x05};
    request.direction = c.direction;
    request.buffer = std::span<std::uint8_t>(buffer.data(), c.bufferBytes);
    request.transferLength = c.length;
    request.timeoutSeconds = 30;
    std::uint32_t error = 0;
    const auto command = BuildSgIoCommand(request, c.limit, error);
    ASSERT_EQ(command.has_value(), c.sent);
    if (!c.sent) {
      EXPECT_EQ(error, kErrorInvalidParameter);
      continue;
    }
    EXPECT_EQ(command->direction, c.sgDirection);
    EXPECT_EQ(command->dataLength, c.sgLength);
    EXPECT_EQ(command->data, c.sgLength == 0 ? nullptr : buffer.data());
    // The time-out is converted to milliseconds: 30 s gives 30000.
    EXPECT_EQ(command->timeoutMs, 30000u);
    // The CDB is padded to 12 bytes, with the given opcode kept in byte 0.
    ASSERT_EQ(command->cdb.size(), 12u);
    EXPECT_EQ(command->cdb[0], 0x3B);
  }
  // A huge time-out does not wrap around to a short one.
  ScsiRequest forever;
  forever.timeoutSeconds = 0xFFFFFFFF;
  std::uint32_t error = 0;
  // 0xFFFFFFFF seconds times 1000 would not fit in 32 bits. The result stays at least 4000000000
  // ms instead of wrapping to a short time-out.
  EXPECT_GE(BuildSgIoCommand(forever, 0, error)->timeoutMs, 4000000000u);
}

// --- Discovery -------------------------------------------------------------------------------

class FakeSysfs {
 public:
  // Lays out sysfs under a scratch root. Link also creates its target directory, so links never
  // dangle.
  FakeSysfs() : scratch_("zerdix-sysfs") {}
  const fs::path& root() const { return scratch_.path(); }

  void Write(const fs::path& relative, const std::string& text) {
    fs::create_directories((root() / relative).parent_path());
    std::ofstream(root() / relative) << text << "\n";
  }
  void Link(const fs::path& relative, const fs::path& targetRelative) {
    fs::create_directories(root() / targetRelative);
    fs::create_directories((root() / relative).parent_path());
    fs::create_directory_symlink(root() / targetRelative, root() / relative);
  }
  // An sr drive whose SCSI device sits at `devicePath` (relative to the tree).
  void AddSr(const std::string& sr, const std::string& sg, const fs::path& devicePath,
             const std::string& maxKb = "128") {
    // The block entry links to the SCSI device, which is how an sr node is traced back to its
    // address.
    Link("class/block/" + sr + "/device", devicePath);
    Write("class/block/" + sr + "/removable", "1");
    // The queue limit is given in KiB, and discovery turns it into a byte limit.
    Write("class/block/" + sr + "/queue/max_sectors_kb", maxKb);
    Write((devicePath / "type").string(), "5");
    // With an empty `sg` the drive gets no generic node.
    if (!sg.empty()) {
      fs::create_directories(root() / devicePath / "scsi_generic" / sg);
      Link("class/scsi_generic/" + sg + "/device", devicePath);
    }
    fs::create_directories(root() / devicePath / "block" / sr);
  }

 private:
  test_support::ScratchDir scratch_;
};

TEST(LinuxDiscovery, FindsDrivesWithAddressBusAndLimit) {
  FakeSysfs sys;
  // Parallel ATA (piix), SATA (ahci), USB, a plain SCSI host, and a disk that is no drive.
  sys.AddSr("sr1", "sg1", "devices/pci0000:00/0000:00:1f.2/ata3/host2/target2:0:0/2:0:0:0");
  sys.Write("class/ata_link/link3/sata_spd", "1.5 Gbps");
  sys.AddSr("sr0", "sg0", "devices/pci0000:00/0000:00:01.1/ata2/host1/target1:0:1/1:0:1:0", "512");
  sys.Write("class/ata_link/link2/sata_spd", "<unknown>");
  // The USB drive has no generic node, so its genericName stays empty.
  sys.AddSr("sr10", "", "devices/pci0000:00/0000:00:14.0/usb2/2-1/2-1:1.0/host6/target6:0:0/6:0:0:0");
  sys.Link("class/scsi_generic/sg4/device", "devices/pseudo_0/adapter0/host4/target4:0:0/4:0:0:0");
  // sg4 is a CD/DVD device (type 5) without an sr node.
  sys.Write("devices/pseudo_0/adapter0/host4/target4:0:0/4:0:0:0/type", "5");
  sys.Link("class/scsi_generic/sg3/device", "devices/pci0000:00/host3/target3:0:0/3:0:0:0");
  // sg3 is type 0, a disk, so it is not listed.
  sys.Write("devices/pci0000:00/host3/target3:0:0/3:0:0:0/type", "0");

  const auto drives = FindLinuxDrives(sys.root(), "/dev");
  // Four drives are found: three sr nodes and the generic-only sg4. The disk is skipped.
  ASSERT_EQ(drives.size(), 4u);
  struct Expected {
    const char* root;
    ScsiAddress address;
    LinuxBus bus;
    const char* generic;
    std::uint32_t maxBytes;
  };
  // The bus comes from the device path and the ata_link speed. A known SATA speed gives kSata,
  // "<unknown>" gives kAta, a USB path gives kUsb, and anything else gives kScsi. The limit is
  // max_sectors_kb * 1024, so 512 gives 524288. sg4 has no queue file and gets 0.
  const Expected expected[] = {
      {"/dev/sr0", {1, 0, 1, 0}, LinuxBus::kAta, "sg0", 512 * 1024},
      {"/dev/sr1", {2, 0, 0, 0}, LinuxBus::kSata, "sg1", 128 * 1024},
      {"/dev/sr10", {6, 0, 0, 0}, LinuxBus::kUsb, "", 128 * 1024},
      // A CD/DVD device without an sr node is reached through its generic node.
      {"/dev/sg4", {4, 0, 0, 0}, LinuxBus::kScsi, "sg4", 0},
  };
  for (std::size_t i = 0; i < drives.size(); ++i) {
    SCOPED_TRACE(expected[i].root);
    EXPECT_EQ(drives[i].root, expected[i].root);
    EXPECT_TRUE(drives[i].addressKnown);
    EXPECT_EQ(drives[i].address, expected[i].address);
    EXPECT_EQ(drives[i].bus, expected[i].bus);
    EXPECT_EQ(drives[i].genericName, expected[i].generic);
    EXPECT_EQ(drives[i].maxTransferBytes, expected[i].maxBytes);
  }
}

TEST(LinuxDiscovery, ReadsOnlyWellFormedAddresses) {
  struct Case {
    const char* text;
    std::optional<ScsiAddress> address;
  };
  // An address needs exactly four decimal fields, none empty or negative. A value as large as
  // 70000 is also refused.
  const Case cases[] = {
      {"1:0:1:0", ScsiAddress{1, 0, 1, 0}},
      {"12:3:45:6", ScsiAddress{12, 3, 45, 6}},
      {"1:0:1", std::nullopt},
      {"1:0:1:0:0", std::nullopt},
      {"1:0::0", std::nullopt},
      {"host1", std::nullopt},
      {"1:0:1:-1", std::nullopt},
      {"1:0:1:70000", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(ParseScsiAddress(c.text), c.address);
  }
}

// --- The seam on a fake kernel ---------------------------------------------------------------

struct FakeKernel {
  // Maps a path to the errno its open should fail with. Paths not listed open successfully.
  std::map<std::string, int> openErrors;  // path -> errno
  std::vector<std::string> opened;
  std::vector<int> closed;
  std::vector<SgIoCommand> sent;
  SgIoReply reply;

  LinuxIo Io() {
    return LinuxIo{
        [this](const std::string& path, int& error) {
          if (const auto it = openErrors.find(path); it != openErrors.end()) {
            error = it->second;
            return -1;
          }
          opened.push_back(path);
          // Descriptors start at 3 and count up with each successful open, so a failed open uses
          // no number.
          return static_cast<int>(opened.size()) + 2;
        },
        [this](int fd) { closed.push_back(fd); },
        [this](int, const SgIoCommand& command) {
          sent.push_back(command);
          // Every command gets the same configured reply, and each send is recorded.
          return reply;
        }};
  }
};

TEST(LinuxPassThroughSeam, ListsAddressesOpensAndCommandsOnce) {
  FakeSysfs sys;
  sys.AddSr("sr0", "sg0", "devices/pci0000:00/0000:00:01.1/ata2/host1/target1:0:0/1:0:0:0", "64");
  sys.AddSr("sr1", "sg1", "devices/pci0000:00/0000:00:14.0/usb1/1-1/host5/target5:0:0/5:0:0:0");
  FakeKernel kernel;
  // sr1 fails to open with EBUSY, but listing and queries still see it, because they read sysfs
  // without opening the drive.
  kernel.openErrors["/dev/sr1"] = EBUSY;
  LinuxPassThrough passThrough(sys.root(), "/dev", kernel.Io());

  const auto roots = passThrough.ListCdromRoots();
  ASSERT_TRUE(roots);
  EXPECT_EQ(*roots, (std::vector<std::string>{"/dev/sr0", "/dev/sr1"}));

  // Asking for an address while walking the listing leaves the listing in place.
  std::vector<ScsiAddress> walked;
  // Querying an address while iterating Drives() must not rebuild the listing the loop is walking.
  for (const LinuxDrive& drive : passThrough.Drives()) {
    walked.push_back(passThrough.QueryScsiAddress(drive.root).address);
  }
  EXPECT_EQ(walked, (std::vector<ScsiAddress>{{1, 0, 0, 0}, {5, 0, 0, 0}}));

  const AddressResult address = passThrough.QueryScsiAddress("/dev/sr0");
  EXPECT_EQ(address.outcome, AddressQuery::kFound);
  EXPECT_EQ(address.address, (ScsiAddress{1, 0, 0, 0}));
  const AddressResult gone = passThrough.QueryScsiAddress("/dev/sr7");
  EXPECT_EQ(gone.outcome, AddressQuery::kNoDrive);
  // A node that is not in the listing is reported as having no drive, with a file-not-found error.
  EXPECT_EQ(gone.systemError, kErrorFileNotFound);

  std::array<std::uint8_t, kStorageDescriptorBytes> descriptor{};
  ASSERT_TRUE(passThrough.QueryStorageDescriptor("/dev/sr1", descriptor));
  // Bytes 8 and 10 carry sysfs's type 5 and removable 1. Byte 28 is the bus code, which differs
  // between the USB drive and the parallel-ATA one.
  EXPECT_EQ(descriptor[8], 5);
  EXPECT_EQ(descriptor[10], 1);
  EXPECT_EQ(descriptor[28], 7);  // USB
  ASSERT_TRUE(passThrough.QueryStorageDescriptor("/dev/sr0", descriptor));
  EXPECT_EQ(descriptor[28], 2);  // a packet device on parallel ATA
  EXPECT_FALSE(passThrough.QueryStorageDescriptor("/dev/sr7", descriptor));

  // A drive another program holds is not opened, and the reason reaches the caller.
  const OpenResult busy = passThrough.OpenRoot("/dev/sr1");
  EXPECT_EQ(busy.device, nullptr);
  // EBUSY reaches the caller as kErrorBusy, with no device opened.
  EXPECT_EQ(busy.systemError, kErrorBusy);

  OpenResult open = passThrough.OpenRoot("/dev/sr0");
  // This is the first successful open, so its descriptor is 3.
  ASSERT_NE(open.device, nullptr);
  // A refused command is answered once: no second try reaches the kernel.
  kernel.reply.status = kStatusCheckCondition;
  kernel.reply.driverStatus = kDriverSense;
  kernel.reply.sense = FixedSense(5, 0x20, 0);
  kernel.reply.senseLength = 18;
  std::array<std::uint8_t, 128 * 1024> data{};
  ScsiRequest request;
  request.cdb = {0x3B, 0x05};
  request.direction = kDataOut;
  request.buffer = data;
  request.transferLength = 32 * 1024;
  request.timeoutSeconds = 60;
  const ScsiOutcome refused = open.device->Execute(request);
  EXPECT_TRUE(refused.delivered);
  EXPECT_EQ(DecodeSense(refused.sense), sense::kInvalidOpcode);
  // A CHECK CONDITION with sense is delivered as the drive's answer and sent exactly once.
  EXPECT_EQ(kernel.sent.size(), 1u);
  // Past the queue's limit (64 KiB here) the command is refused before the kernel sees it.
  request.transferLength = 96 * 1024;
  const ScsiOutcome tooLong = open.device->Execute(request);
  EXPECT_FALSE(tooLong.delivered);
  EXPECT_EQ(tooLong.systemError, kErrorInvalidParameter);
  EXPECT_EQ(kernel.sent.size(), 1u);

  open.device.reset();
  // Releasing the device closes the descriptor it opened.
  EXPECT_EQ(kernel.closed, (std::vector<int>{3}));
}

TEST(LinuxPassThroughSeam, NoSysfsMeansNoListing) {
  FakeKernel kernel;
  LinuxPassThrough passThrough("/nonexistent-sysfs-root", "/dev", kernel.Io());
  // A missing sysfs gives no listing at all, which callers can tell apart from a listing that is
  // present but empty.
  EXPECT_FALSE(passThrough.ListCdromRoots().has_value());
  FakeSysfs empty;
  fs::create_directories(empty.root() / "class" / "block");
  LinuxPassThrough none(empty.root(), "/dev", kernel.Io());
  ASSERT_TRUE(none.ListCdromRoots().has_value());
  EXPECT_TRUE(none.ListCdromRoots()->empty());
}

}  // namespace
}  // namespace zerdix::platform

namespace zerdix::platform {
namespace {

// After an update the drive's SCSI device is removed and, later, its host asked to scan for that
// one address again; without sysfs writes neither is offered.
TEST(LinuxPostUpdate, RemovesTheDriveThenScansItsAddressAgain) {
  // The drive sits at 1:0:1:0, which is what the delete and the scan target.
  FakeSysfs sys;
  sys.AddSr("sr0", "sg0", "devices/pci0000:00/0000:00:01.1/ata2/host1/target1:0:1/1:0:1:0");
  std::vector<std::string> writes;
  LinuxDeviceIo deviceIo;
  deviceIo.write = [&](const fs::path& path, std::string_view text) {
    writes.push_back(path.lexically_relative(sys.root()).string() + " < " + std::string(text));
    return true;
  };
  FakeKernel kernel;
  LinuxPassThrough passThrough(sys.root(), "/dev", kernel.Io(), deviceIo);
  // A node that is not in the listing cannot be removed.
  EXPECT_FALSE(passThrough.RemoveDrive("/dev/sr9"));
  EXPECT_TRUE(passThrough.RemoveDrive("/dev/sr0"));
  EXPECT_TRUE(passThrough.RescanDrives());
  // The rescan asks host 1 for the removed drive's channel, target and lun only, not for the whole
  // host.
  EXPECT_EQ(writes, (std::vector<std::string>{"class/scsi_device/1:0:1:0/device/delete < 1",
                                              "class/scsi_host/host1/scan < 0 1 0"}));
  // Without the device I/O for sysfs writes, removal and rescan both report failure.
  LinuxPassThrough without(sys.root(), "/dev", kernel.Io());
  EXPECT_FALSE(without.RemoveDrive("/dev/sr0"));
  EXPECT_FALSE(without.RescanDrives());
}

}  // namespace
}  // namespace zerdix::platform
