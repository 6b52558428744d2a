// SPDX-License-Identifier: MIT
// The kernel-driver flash path on the emulated driver: installing and opening the driver, finding
// the drives, the bytes of its requests, whole runs per chip kind, every fault's result code, the
// retry budgets on virtual time, and the backup taken before each flash.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <iterator>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "lowlevel/MtkDriver.h"
#include "platform/ByteOrder.h"
#include "platform/KernelDriver.h"
#include "services/Sha256.h"
#include "sim/KernelDriverMachine.h"

namespace {

using namespace zerdix;
using lowlevel::MtkDriver;
using platform::MtkRequest;
using std::chrono::milliseconds;

// This is the safety-backup path the runs use. Some fault cases refuse writes to it, and others
// check that it was never created.
constexpr const char* kBackupPath = "C:\\Zerdix\\backup.bin";

// If a scenario fails to load, this throws with the parser's message, so the test that uses it
// stops there instead of running on an empty scenario.
sim::KernelDriverScenario Scenario(const std::string& name) {
  sim::KernelDriverScenario scenario;
  std::string error;
  if (!sim::LoadKernelDriverScenarioFile(std::string(ZERDIX_KD_SCENARIO_DIR "/") + name, scenario,
                                         error)) {
    throw std::runtime_error(error);
  }
  return scenario;
}

// Converts milliseconds to the virtual clock's count units: Ms(3) is 3,000,000.
std::int64_t Ms(std::int64_t count) { return count * 1'000'000; }

// One simulated PC with an MtkDriver on it, recording what the engine reports.
struct Rig {
  // Members are built in declaration order. The clock therefore exists before the machine that is
  // given it, and the machine exists before mtk, which takes the machine's environment.
  explicit Rig(const sim::KernelDriverScenario& scenario)
      : machine(scenario, clock), mtk(machine.Environment()) {}

  // A write run of `image` on `slot`; the engine's result code.
  std::uint8_t Flash(int slot, std::vector<std::uint8_t> image,
                     std::optional<std::pair<std::uint32_t, std::uint32_t>> preserve = {},
                     std::uint32_t length = 0) {
    // The image is kept in the Rig because the parameter holds only a raw pointer to it, so it
    // must stay alive for the whole run.
    image_ = std::move(image);
    lowlevel::_MTKFLASH_PARAMETER param = Param();
    param.Image = image_.data();
    param.ImageSize = image_.size();
    // A zero length means the whole image; a nonzero length overrides it.
    param.Length = length != 0 ? length : static_cast<std::uint32_t>(image_.size());
    // Write mode 1 asks for a flash; the backup test below uses 0 for a run that only reads.
    param.WriteMode = 1;
    if (preserve) {
      param.PreserveArea = 1;
      param.PreserveStart = preserve->first;
      param.PreserveLength = preserve->second;
    }
    return Run(slot, param);
  }

  // The callbacks capture this, so a parameter built here records into this Rig and must not
  // outlive it. They record progress percentages, step texts stamped with virtual time, and log
  // lines.
  lowlevel::_MTKFLASH_PARAMETER Param() {
    lowlevel::_MTKFLASH_PARAMETER param;
    param.SafetyBackupFile = kBackupPath;
    param.OnProgress = [this](int percent) { progress.push_back(percent); };
    param.OnMessage = [this](const std::string& text) {
      // Between measures waits with this timestamp.
      steps.push_back({text, clock.Now().count()});
    };
    param.OnLog = [this](const std::string& line) { log.push_back(line); };
    return param;
  }

  // Selects the drive as the window does when it is chosen (tests that make the driver refuse
  // selections select it themselves first), then runs.
  std::uint8_t Run(int slot, const lowlevel::_MTKFLASH_PARAMETER& param) {
    // Steps and progress are cleared for each run but the log is not, so log.front() stays the
    // first line written since the Rig was made.
    steps.clear();
    progress.clear();
    if (selectBeforeRun) {
      // A nonzero result means the driver accepted the selection.
      EXPECT_NE(mtk.SelectDevice(slot), 0);
    }
    // The parameter is set before RunFlash, and the result is read only after RunFlash returns.
    mtk.SetFlashParameter(param);
    mtk.RunFlash();
    return mtk.Result();
  }

  // Virtual time from the announcement of `from` to that of `to`.
  std::int64_t Between(const std::string& from, const std::string& to) const {
    // start is overwritten at each announcement of from, so the time is measured from the latest
    // such announcement before the first later announcement of to. A failure and -1 are returned
    // when either announcement is absent.
    std::optional<std::int64_t> start;
    for (const auto& [text, at] : steps) {
      if (text == from) start = at;
      if (text == to && start) return at - *start;
    }
    ADD_FAILURE() << "steps " << from << " / " << to << " not both announced";
    return -1;
  }

  // Returns a copy of the emulated chip's current bytes, so later writes to the chip leave it
  // unchanged.
  std::vector<std::uint8_t> Chip(int slot) { return machine.driver.Chip(slot)->contents(); }
  std::string Revision(int slot) {
    // The revision comes from the engine's device entry, so it shows new firmware only after the
    // engine has re-read the drive.
    return std::string(data::FieldText(mtk.DeviceEntry(slot)->revision));
  }

  sim::VirtualClock clock;
  sim::KernelDriverMachine machine;
  MtkDriver mtk;
  std::vector<std::pair<std::string, std::int64_t>> steps;
  std::vector<int> progress;
  std::vector<std::string> log;
  // Fault and budget tests set this to false after selecting the drive themselves, before they
  // install their fault.
  bool selectBeforeRun = true;

 private:
  std::vector<std::uint8_t> image_;
};

// The fixed seed makes the bytes depend only on size and revision, so two calls with the same
// arguments give equal images; a test below relies on this.
std::vector<std::uint8_t> NewFirmware(std::size_t size, const std::string& revision) {
  return sim::MakeParallelFirmware(size, "ZX", "NEW FIRMWARE", revision, 4242);
}

// ---- Opening and detection ----------------------------------------------------------------------

TEST(MtkDriverOpen, InstallsTheDriverStartsItsServiceAndListsTheAtapiDrives) {
  // On NT the driver is copied to System32\DRIVERS and to the temp folder, and a running service
  // is registered. On 9x the VxD goes to SYSTEM and the Windows temp folder with no service call
  // at all.
  struct Case {
    const char* scenario;
    const char* systemCopy;
    const char* tempCopy;
    bool service;
  };
  for (const Case& c : {Case{"kd-sector-erase.json", "C:\\WINDOWS\\System32\\DRIVERS\\MTK.SYS",
                             "C:\\TEMP\\MTK.SYS", true},
                        Case{"kd-9x-second-probe.json", "C:\\WINDOWS\\SYSTEM\\MTKVXD.VXD",
                             "C:\\WINDOWS\\TEMP\\MTKVXD.VXD", false}}) {
    SCOPED_TRACE(c.scenario);
    Rig rig(Scenario(c.scenario));
    ASSERT_EQ(rig.mtk.Open(), 1) << rig.mtk.OpenProblem();
    const auto& expected =
        c.service ? sim::PlaceholderNtDriver() : sim::PlaceholderVxdDriver();
    // Both copies must match the placeholder driver byte for byte.
    EXPECT_EQ(rig.machine.files.ReadAll(c.systemCopy, 1 << 20), expected);
    EXPECT_EQ(rig.machine.files.ReadAll(c.tempCopy, 1 << 20), expected);
    if (c.service) {
      const auto& service = rig.machine.services.services().at("MTK");
      EXPECT_TRUE(service.running);
      EXPECT_EQ(service.serviceSpec.displayName, "Media Technology Kernel Driver");
      EXPECT_EQ(service.serviceSpec.serviceType, 2u);
      EXPECT_EQ(service.serviceSpec.startType, 3u);
      EXPECT_EQ(service.serviceSpec.errorControl, 0u);
      EXPECT_EQ(service.serviceSpec.binaryPath, "System32\\Drivers\\mtk.sys");
    } else {
      EXPECT_TRUE(rig.machine.services.calls().empty());
    }
    // The list: one entry per present slot, channel and position where the transports keep the
    // adapter and target.
    for (int slot = 0; slot < 8; ++slot) {
      const auto* config = rig.machine.driver.Drive(slot);
      const auto* entry = rig.mtk.DeviceEntry(slot);
      ASSERT_NE(entry, nullptr);
      EXPECT_EQ(entry->present, config != nullptr);
      if (config == nullptr) continue;
      // The vendor field is space-padded to eight characters.
      EXPECT_EQ(data::FieldText(entry->vendor), "ZX      ");
      EXPECT_EQ(data::FieldText(entry->product).substr(0, config->product.size()), config->product);
      EXPECT_EQ(data::FieldText(entry->revision), config->revision);
      // The combined vendor-product field is 24 characters.
      EXPECT_EQ(data::FieldText(entry->vendorProduct).size(), 24u);
      // Slots map to channel and position: adapter is slot / 2 and target is slot % 2, so slot 5
      // becomes adapter 2, target 1.
      EXPECT_EQ(entry->adapter, slot / 2);
      EXPECT_EQ(entry->target, slot % 2);
    }
  }
  // Present entries in slot order, then none.
  Rig rig(Scenario("kd-sector-erase.json"));
  ASSERT_EQ(rig.mtk.Open(), 1);
  // The sector-erase scenario has drives in slots 1 and 2. Present entries are numbered without
  // gaps in slot order, and an index past them gives null.
  EXPECT_EQ(rig.mtk.PresentDeviceCount(), 2);
  EXPECT_EQ(rig.mtk.PresentDeviceEntry(0), rig.mtk.DeviceEntry(1));
  EXPECT_EQ(rig.mtk.PresentDeviceEntry(1), rig.mtk.DeviceEntry(2));
  EXPECT_EQ(rig.mtk.PresentDeviceEntry(2), nullptr);
}

// Destroying the engine removes the copy it put in the system folder, even though that copy was
// made read-only, but it leaves the temporary copy and the registered service.
TEST(MtkDriverOpen, RemovesItsSystemCopyButKeepsServiceAndTemporaryCopy) {
  sim::VirtualClock clock;
  sim::KernelDriverMachine machine(Scenario("kd-page-write.json"), clock);
  {
    MtkDriver mtk(machine.Environment());
    ASSERT_EQ(mtk.Open(), 1);
    machine.host.MakeReadOnly("C:\\WINDOWS\\System32\\DRIVERS\\MTK.SYS");
  }
  EXPECT_FALSE(machine.files.Exists("C:\\WINDOWS\\System32\\DRIVERS\\MTK.SYS"));
  EXPECT_TRUE(machine.files.Exists("C:\\TEMP\\MTK.SYS"));
  EXPECT_TRUE(machine.services.services().contains("MTK"));
}

TEST(MtkDriverOpen, OutcomesOfTheInstallAndOpenSteps) {
  struct Case {
    const char* name;
    std::function<void(sim::KernelDriverMachine&, lowlevel::MtkEnvironment&)> setUp;
    int opened;
    std::uint32_t lastError;
    std::int64_t waitedMs;  // virtual time spent on attempts
    const char* standardOutput;
    const char* tempCopy;
  };
  // Each case changes the machine or the environment before the engine is built. It then checks
  // the open result, the last error, the virtual time spent, the standard output and where the
  // temporary copy was written.
  const std::vector<Case> cases = {
      {"a leftover read-only copy and service from an earlier run",
       [](sim::KernelDriverMachine& m, lowlevel::MtkEnvironment&) {
         // A read-only copy and an already registered service left from an earlier run do not stop
         // the open; the output shows the reinstall.
         const std::string copy = "C:\\WINDOWS\\System32\\DRIVERS\\MTK.SYS";
         ASSERT_TRUE(m.files.WriteAll(copy, std::vector<std::uint8_t>(10, 0x55)));
         m.host.MakeReadOnly(copy);
         ASSERT_EQ(m.services.Create({"MTK", "old", 2, 3, 0, "System32\\Drivers\\mtk.sys"}),
                   platform::ServiceCreateResult::kCreated);
       },
       1, 0, 0, "Unstalling.\nService installed.\n", "C:\\TEMP\\MTK.SYS"},
      {"no temporary folder: the Windows folder",
       [](sim::KernelDriverMachine& m, lowlevel::MtkEnvironment&) { m.host.tempFolder.reset(); },
       1, 0, 0, "", "C:\\WINDOWS\\MTK.SYS"},
      {"neither folder: the root of drive C",
       [](sim::KernelDriverMachine& m, lowlevel::MtkEnvironment&) {
         // A temp folder of blanks counts as none, and with no Windows folder either, the copy
         // goes to the root of C.
         m.host.tempFolder = "  ";
         m.host.windowsFolder.reset();
       },
       1, 0, 0, "", "C:\\MTK.SYS"},
      {"no right to manage services: five attempts, a second apart",
       [](sim::KernelDriverMachine& m, lowlevel::MtkEnvironment&) {
         // Five attempts a second apart leave four one-second waits, hence 4000 ms on the clock,
         // ending with error 2.
         m.services.managerWorks = false;
       },
       0, 2, 4000, "", "C:\\TEMP\\MTK.SYS"},
      {"no device-tree functions to stop the CD-ROMs with",
       [](sim::KernelDriverMachine& m, lowlevel::MtkEnvironment&) { m.cdroms.available = false; },
       0, 127, 4000, "Unstalling.\nService installed.\n", "C:\\TEMP\\MTK.SYS"},
      {"a build without the driver file",
       [](sim::KernelDriverMachine&, lowlevel::MtkEnvironment& env) { env.images.ntDriver = {}; },
       0, 2, 0, "", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    sim::VirtualClock clock;
    sim::KernelDriverMachine machine(Scenario("kd-page-write.json"), clock);
    lowlevel::MtkEnvironment env = machine.Environment();
    c.setUp(machine, env);
    MtkDriver mtk(env);
    // Open returns 1 or 0. IsOpen and the present count follow from it, and the page-write
    // scenario has one drive.
    EXPECT_EQ(mtk.Open(), c.opened);
    EXPECT_EQ(mtk.IsOpen(), c.opened == 1);
    EXPECT_EQ(mtk.PresentDeviceCount(), c.opened == 1 ? 1 : 0);
    if (c.opened == 0) {
      EXPECT_EQ(mtk.LastError(), c.lastError);
      EXPECT_FALSE(mtk.OpenProblem().empty());
      // On failure the clock has moved only by the waits between attempts, so a failure with no
      // retries leaves it at zero.
      EXPECT_EQ(clock.Now().count(), Ms(c.waitedMs));
    }
    if (c.tempCopy != nullptr) {
      EXPECT_EQ(machine.files.ReadAll(c.tempCopy, 1 << 20), sim::PlaceholderNtDriver());
    } else {
      // Without a driver file nothing at all is written to disk, and the problem text names
      // MTK.SYS.
      EXPECT_NE(mtk.OpenProblem().find("MTK.SYS"), std::string::npos);
      EXPECT_TRUE(machine.files.Files().empty());
    }
    // The second case's attempt loop re-creates the service each time; only the output of the
    // first re-creation is compared.
    EXPECT_EQ(machine.host.standardOutput.substr(0, std::string(c.standardOutput).size()),
              c.standardOutput);
  }
}

// With no drives, each of the 8 slots is polled 101 times. That leaves 100 waits of 3 ms per slot,
// so 8 × 100 × 3 = 2400 ms pass, with no wait after a slot's last poll.
TEST(MtkDriverDetect, EmptyChannelsAreGivenUpOnAfterTheirPollBudget) {
  sim::KernelDriverScenario scenario;
  Rig rig(scenario);
  ASSERT_EQ(rig.mtk.Open(), 1);
  EXPECT_EQ(rig.mtk.PresentDeviceCount(), 0);
  EXPECT_EQ(rig.mtk.PresentDeviceEntry(0), nullptr);
  // 8 slots x 101 polls, 3 ms apart.
  EXPECT_EQ(rig.machine.driver.Count(MtkRequest::kDeviceInfo), 808u);
  EXPECT_EQ(rig.clock.Now().count(), Ms(8 * 100 * 3));
}

TEST(MtkDriverDetect, ADriveSlowerThanThePollBudgetIsNotListed) {
  // 101 polls 3 ms apart: a drive is found when it identifies within 300 ms of being selected.
  for (const auto& [delayMs, present] : {std::pair{250, true}, {300, true}, {301, false}}) {
    SCOPED_TRACE(delayMs);
    sim::KernelDriverScenario scenario = Scenario("kd-9x-second-probe.json");
    // The 101st poll falls 300 ms after selection, so a 300 ms delay is still caught and a 301 ms
    // delay is not.
    scenario.driver.slots[2]->identifyDelay = milliseconds(delayMs);
    Rig rig(scenario);
    ASSERT_EQ(rig.mtk.Open(), 1);
    EXPECT_EQ(rig.mtk.PresentDeviceCount(), present ? 1 : 0);
    EXPECT_EQ(rig.mtk.DeviceEntry(2)->present, present);
    if (present) {
      // Once found, the entry carries the drive's revision from the scenario.
      EXPECT_EQ(rig.Revision(2), "1.30");
    }
  }
}

// ---- Request bytes ---------------------------------------------------------------------------

// Records every request the engine sends, then passes it on to the emulated driver.
class RecordingChannel final : public platform::KernelDriverChannel {
 public:
  // Holds one request: its code and a copy of its input bytes.
  struct Sent {
    std::uint32_t code;
    std::vector<std::uint8_t> in;
  };
  // Wraps the emulated driver's channel. Opening is forwarded, and only a successful handle is
  // wrapped.
  explicit RecordingChannel(platform::KernelDriverChannel& inner) : inner_(inner) {}
  platform::KernelDriverOpenResult Open(const std::string& name,
                                        platform::DriverAccess access) override {
    auto opened = inner_.Open(name, access);
    // Each wrapped handle appends to this channel's sent list by reference, so the channel must
    // outlive every handle it gave out.
    if (opened.handle) opened.handle = std::make_unique<Handle>(std::move(opened.handle), sent);
    return opened;
  }
  std::vector<Sent> sent;

 private:
  class Handle final : public platform::KernelDriverHandle {
   public:
    Handle(std::unique_ptr<platform::KernelDriverHandle> inner, std::vector<Sent>& sent)
        : inner_(std::move(inner)), sent_(sent) {}
    bool Request(std::uint32_t code, std::span<const std::uint8_t> in, std::span<std::uint8_t> out,
                 std::span<std::uint8_t> transfer, std::uint32_t& returned,
                 std::uint32_t& error) override {
      // The input is copied before the request is forwarded, so the record no longer depends on
      // the caller's buffer.
      sent_.push_back({code, {in.begin(), in.end()}});
      return inner_->Request(code, in, out, transfer, returned, error);
    }

   private:
    std::unique_ptr<platform::KernelDriverHandle> inner_;
    std::vector<Sent>& sent_;
  };
  platform::KernelDriverChannel& inner_;
};

// Narrows each int to a byte, so request bytes can be written as plain literals.
std::vector<std::uint8_t> Bytes(std::initializer_list<int> values) {
  std::vector<std::uint8_t> bytes;
  for (int v : values) bytes.push_back(static_cast<std::uint8_t>(v));
  return bytes;
}

// NT and 9x use different request codes for the same steps; each case names the codes of its
// family and the slot to flash.
TEST(MtkDriverRequests, CodesAndLayoutsForBothFamilies) {
  struct Case {
    const char* scenario;
    int slot;
    std::uint32_t changeDevice, identifyFlash, writeChunk, setTransfer, readByte;
  };
  for (const Case& c : {Case{"kd-sector-erase.json", 1, 0x95002414, 0x95002428, 0x95002444,
                             0x95002440, 0x9500241c},
                        Case{"kd-9x-second-probe.json", 2, 0x1009, 0x100B, 0x1012, 0x1011,
                             0x100A}}) {
    SCOPED_TRACE(c.scenario);
    sim::VirtualClock clock;
    sim::KernelDriverMachine machine(Scenario(c.scenario), clock);
    RecordingChannel recorder(machine.driver);
    lowlevel::MtkEnvironment env = machine.Environment();
    // The same environment as the machine's, with only the driver channel swapped for the
    // recorder.
    lowlevel::MtkEnvironment recorded{recorder,   env.services, env.files, env.host,
                                      env.cdroms, env.clock,    env.ntFamily, env.images};
    MtkDriver mtk(recorded);
    ASSERT_EQ(mtk.Open(), 1);
    const auto chipSize = static_cast<std::uint32_t>(machine.driver.Chip(c.slot)->contents().size());
    std::vector<std::uint8_t> image = NewFirmware(chipSize, "2.00");
    lowlevel::_MTKFLASH_PARAMETER param;
    param.Image = image.data();
    param.ImageSize = image.size();
    // A 256-byte length gives two 128-byte chunks, which is enough to check the layout of the
    // second chunk.
    param.Length = 256;
    param.WriteMode = 1;
    param.SafetyBackupFile = kBackupPath;
    // The list is cleared after Open and before selection, so the recording covers only the
    // selection and the run.
    recorder.sent.clear();
    ASSERT_NE(mtk.SelectDevice(c.slot), 0);
    mtk.SetFlashParameter(param);
    mtk.RunFlash();
    ASSERT_EQ(mtk.Result(), 0);

    // Returns the input of the (skip + 1)-th request with the given code. skip counts down at each
    // match, and the post-decrement matches when it was 0.
    const auto first = [&](std::uint32_t code, int skip = 0) -> std::vector<std::uint8_t> {
      for (const auto& sent : recorder.sent) {
        if (sent.code == code && skip-- == 0) return sent.in;
      }
      ADD_FAILURE() << "no request " << std::hex << code;
      return {};
    };
    // Select slot 1 (primary slave, partner absent) or slot 2 (secondary master).
    EXPECT_EQ(first(c.changeDevice),
              c.slot == 1 ? Bytes({0xF0, 1, 0, 0, 0xB0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0})
                          : Bytes({0x70, 1, 0, 0, 0xA0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0}));
    // The second probe of the 9x chip asks with method 1.
    EXPECT_EQ(first(c.identifyFlash), Bytes({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
    if (c.slot == 2) {
      EXPECT_EQ(first(c.identifyFlash, 1), Bytes({0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0}));
    }
    // The second chunk: its address, then 128 image bytes from offset 8.
    const auto chunk = first(c.writeChunk, 1);
    // A chunk request is 140 bytes: a 4-byte address, then 128 image bytes from offset 8. The
    // second chunk's address is 0x80, that is 128, and it carries image bytes 128 to 255.
    ASSERT_EQ(chunk.size(), 140u);
    EXPECT_EQ(Bytes({chunk[0], chunk[1], chunk[2], chunk[3]}), Bytes({0x80, 0, 0, 0}));
    EXPECT_TRUE(std::equal(image.begin() + 128, image.begin() + 256, chunk.begin() + 8));
    // The 131st byte read asks for address 0x82, which is 130, so the byte reads go one per
    // address starting from 0.
    EXPECT_EQ(first(c.readByte, 130), Bytes({0x82, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0}));
    // The DMA mode the drive had: multiword mode 2 (0x22) in both scenarios.
    const auto transfer = first(c.setTransfer);
    // The request is 520 bytes long, with the mode at byte 1 and every byte after it zero.
    ASSERT_EQ(transfer.size(), 520u);
    EXPECT_EQ(transfer[0], 3);
    EXPECT_EQ(transfer[1], 0x22);
    EXPECT_TRUE(std::all_of(transfer.begin() + 2, transfer.end(), [](auto b) { return b == 0; }));
  }
}

TEST(MtkDriverRequests, PciConfigurationGoesThroughThePortsOnNtAndThePciRequestsOn9x) {
  struct Case {
    const char* scenario;
    std::vector<std::pair<std::uint32_t, std::vector<std::uint8_t>>> opening;
  };
  const std::vector<Case> cases = {
      {"kd-sector-erase.json",
       {{0x95002404, Bytes({0xF8, 0x0C, 0, 0, 0, 0, 0, 0x80, 3, 0, 0, 0, 0, 0, 0, 0})},
        {0x95002400, Bytes({0xFC, 0x0C, 0, 0, 0, 0, 0, 0, 3, 0, 0, 0, 0, 0, 0, 0})},
        {0x95002404, Bytes({0xF8, 0x0C, 0, 0, 0, 1, 0, 0x80, 3, 0, 0, 0, 0, 0, 0, 0})}}},
      {"kd-9x-second-probe.json",
       {{0x1000, Bytes({0, 0, 0, 0x80, 0, 0, 0, 0})}, {0x1000, Bytes({0, 1, 0, 0x80, 0, 0, 0, 0})}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.scenario);
    sim::VirtualClock clock;
    sim::KernelDriverMachine machine(Scenario(c.scenario), clock);
    RecordingChannel recorder(machine.driver);
    lowlevel::MtkEnvironment env = machine.Environment();
    MtkDriver mtk({recorder, env.services, env.files, env.host, env.cdroms, env.clock, env.ntFamily,
                   env.images});
    ASSERT_EQ(mtk.Open(), 1);
    recorder.sent.clear();
    // A default parameter still takes the run far enough for the PCI configuration requests and
    // the controller detection.
    mtk.SetFlashParameter({});
    mtk.RunFlash();
    std::vector<RecordingChannel::Sent> pci;
    for (const auto& sent : recorder.sent) {
      // Only the configuration requests are kept, so other requests sent between them do not
      // disturb the order check.
      if (sent.code == 0x95002404 || sent.code == 0x95002400 || sent.code == 0x1000) {
        pci.push_back(sent);
      }
    }
    // Only the opening requests are compared; a run may send more after them.
    ASSERT_GE(pci.size(), c.opening.size());
    for (std::size_t i = 0; i < c.opening.size(); ++i) {
      EXPECT_EQ(pci[i].code, c.opening[i].first) << i;
      EXPECT_EQ(pci[i].in, c.opening[i].second) << i;
    }
    EXPECT_TRUE(mtk.SpecialControllerFound());
  }
}

// ---- Whole runs ------------------------------------------------------------------------------

struct FlashCase {
  const char* scenario;
  int slot;
  std::optional<std::pair<std::uint32_t, std::uint32_t>> preserve;
  std::uint32_t shortenBy;  // image length = chip size - shortenBy
};

class MtkDriverFlash : public testing::TestWithParam<FlashCase> {};

TEST_P(MtkDriverFlash, WritesTheImageKeepsThePreservedRangeAndRestoresTheMachine) {
  const FlashCase& c = GetParam();
  const sim::KernelDriverScenario scenario = Scenario(c.scenario);
  Rig rig(scenario);
  ASSERT_EQ(rig.mtk.Open(), 1);
  const std::vector<std::uint8_t> before = rig.Chip(c.slot);
  const std::uint32_t size = static_cast<std::uint32_t>(before.size());
  const std::vector<std::uint8_t> image = NewFirmware(size - c.shortenBy, "2.05");
  const sim::IdeDriveConfig drive = *rig.machine.driver.Drive(c.slot);
  // The controller timing register is read before the run so that its restoration can be checked
  // afterward.
  const std::uint32_t timing40 = rig.machine.pci.Peek(0x80001140);

  EXPECT_EQ(rig.Flash(c.slot, image, c.preserve), 0);

  const std::vector<std::uint8_t> after = rig.Chip(c.slot);
  for (std::uint32_t i = 0; i < size; ++i) {
    // The preserved range is half-open: for 0x7F00 and 0x2345 it covers 0x7F00 up to and including
    // 0xA244.
    const bool kept = c.preserve && i >= c.preserve->first && i < c.preserve->first + c.preserve->second;
    // Outside the preserved range, a byte must be the image byte, or 0xFF past the image on an
    // erased chip.
    const std::uint8_t expected = kept ? before[i] : (i < image.size() ? image[i] : 0xFF);
    // An EEPROM is not erased: past the image it keeps what it had; an erased chip reads FF.
    const bool eeprom = drive.chip.kind == lowlevel::ParallelChipKind::kPageWrite;
    // In the page-write case the image ends 0x20000 before the chip's end and only the last
    // 0x10000 bytes are preserved. The 0x10000 bytes between them therefore keep their old
    // contents instead of reading 0xFF.
    ASSERT_EQ(after[i], eeprom && !kept && i >= image.size() ? before[i] : expected) << "byte " << i;
  }
  // The drive runs the new firmware: the re-read entry shows it.
  EXPECT_EQ(rig.Revision(c.slot), "2.05");
  EXPECT_EQ(rig.machine.driver.Chip(c.slot)->bitsNotSet(), 0u);
  // Steps in order, progress up to 100.
  std::vector<std::string> texts;
  for (const auto& step : rig.steps) texts.push_back(step.first);
  // A successful run announces every one of these steps, in this order.
  EXPECT_EQ(texts, (std::vector<std::string>{"Stop CDROM ...", "DetectSiSChip ...",
                                             "RecordPCIData ...", "SetSiSTimming ...",
                                             "UpdateMessage ...", "GetDMAMode ...", "WriteCmd ...",
                                             "Updating ...", "RestorePCIData ...",
                                             "ResetDevice ...", "SetDMAMode ..."}));
  ASSERT_FALSE(rig.progress.empty());
  EXPECT_EQ(rig.progress.front(), 0);
  EXPECT_EQ(rig.progress.back(), 100);
  // Progress starts at 0, ends at 100 and never goes back.
  EXPECT_TRUE(std::is_sorted(rig.progress.begin(), rig.progress.end()));
  // The machine as it was: CD-ROMs running, timing register and DMA mode back.
  if (scenario.driver.ntFamily) {
    // On NT the CD-ROMs are stopped and started once each through the device-tree functions; on 9x
    // the driver stops them once.
    EXPECT_EQ(rig.machine.cdroms.stops, 1);
    EXPECT_EQ(rig.machine.cdroms.starts, 1);
  } else {
    EXPECT_EQ(rig.machine.driver.cdromStops(), 1);
  }
  // The timing register is back to its value from before the run.
  EXPECT_EQ(rig.machine.pci.Peek(0x80001140), timing40);
  EXPECT_EQ(rig.mtk.SpecialControllerFound(), scenario.specialController.has_value());
  // The DMA mode selections the drive had before the run are set again.
  EXPECT_EQ(rig.machine.driver.Drive(c.slot)->multiwordSelected, drive.multiwordSelected);
  EXPECT_EQ(rig.machine.driver.Drive(c.slot)->ultraSelected, drive.ultraSelected);
  // The drive has been taken out of flash access.
  EXPECT_FALSE(rig.machine.driver.InFlashAccess(c.slot));
}

// Five runs cover both chip kinds, both families, preserved ranges inside and past the image, and
// an image shorter than the chip.
INSTANTIATE_TEST_SUITE_P(
    ChipKinds, MtkDriverFlash,
    testing::Values(
        // sector-erase 512 KiB behind the special controller, preserve range inside the image
        FlashCase{"kd-sector-erase.json", 1, std::pair{0x7F00u, 0x2345u}, 0},
        // sector-erase 1 MiB, image shorter than the chip by a partial chunk
        FlashCase{"kd-sector-erase.json", 2, std::nullopt, 1000},
        // page-write EEPROM, preserve range ending at the chip's end, past the image
        FlashCase{"kd-page-write.json", 0, std::pair{0x70000u, 0x10000u}, 0x20000},
        // 9x, special controller, chip found only by the second probe
        FlashCase{"kd-9x-second-probe.json", 2, std::nullopt, 0},
        // 64 KiB EEPROM on the fourth channel
        FlashCase{"kd-small-eeprom.json", 5, std::pair{0x8000u, 0x100u}, 0}));

// ---- Faults ----------------------------------------------------------------------------------

struct FaultCase {
  // setUp installs the fault or changes the parameter, code is the expected result, and
  // chipUntouched requires that nothing was erased or programmed.
  const char* name;
  std::function<void(Rig&, lowlevel::_MTKFLASH_PARAMETER&)> setUp;
  std::uint8_t code;
  bool chipUntouched;
};

// Builds a fault on one request kind that never completes.
sim::DriverFault Never(MtkRequest request) {
  sim::DriverFault fault;
  fault.request = request;
  fault.never = true;
  return fault;
}

TEST(MtkDriverFaults, EachFaultEndsInItsCodeAndNothingIsErasedBeforeTheBackup) {
  // The slot 1 chip in this scenario is 512 KiB, which the size-check cases below rely on.
  const std::uint32_t size = 512 * 1024;
  const std::vector<FaultCase> cases = {
      {"the chip is not identified on either probe",
       [](Rig& r, auto&) { r.machine.driver.faults().push_back(Never(MtkRequest::kIdentifyFlashMem)); },
       13, true},
      {"the drive never enters flash access",
       [](Rig& r, auto&) { r.machine.driver.faults().push_back(Never(MtkRequest::kEnterFlash)); },
       1, true},
      {"the driver acknowledges nothing once opened",
       [](Rig& r, auto&) {
         // A fault with no request kind set, applied to every request the driver receives.
         sim::DriverFault everything;
         everything.never = true;
         r.machine.driver.faults().push_back(everything);
       },
       1, true},
      {"the chip cannot be read for the backup",
       [](Rig& r, auto&) {
         r.machine.driver.faults().push_back(Never(MtkRequest::kReadOneSectorFlashMem));
       },
       8, true},
      {"the backup file cannot be written",
       [](Rig& r, auto&) { r.machine.files.Refuse(kBackupPath); }, 19, true},
      {"no backup file named", [](Rig&, auto& p) { p.SafetyBackupFile.clear(); }, 19, true},
      {"an image larger than the chip", [](Rig&, auto& p) { p.Length = 512 * 1024 + 128; }, 18,
       true},
      {"a preserve range one byte past the chip",
       [](Rig&, auto& p) {
         // 0x70000 + 0x10001 ends at 0x80001, one byte past the 512 KiB (0x80000) chip, which
         // gives 17. An image 128 bytes larger than the chip gives 18 instead.
         p.PreserveArea = 1;
         p.PreserveStart = 0x70000;
         p.PreserveLength = 0x10001;
       },
       17, true},
      {"the chip fails to erase",
       [](Rig& r, auto&) { r.machine.driver.faults().push_back(Never(MtkRequest::kEraseFlashMem)); },
       10, true},
      {"every chunk write fails",
       [](Rig& r, auto&) {
         r.machine.driver.faults().push_back(Never(MtkRequest::kWriteFlashMemNonBlock));
       },
       9, false},
      {"the read-back of every byte fails",
       [](Rig& r, auto&) { r.machine.driver.faults().push_back(Never(MtkRequest::kReadFlashMem)); },
       11, false},
  };
  for (const FaultCase& c : cases) {
    SCOPED_TRACE(c.name);
    Rig rig(Scenario("kd-sector-erase.json"));
    ASSERT_EQ(rig.mtk.Open(), 1);
    // The drive is selected before the fault is installed, because a fault such as the one on
    // every request would make the selection itself fail.
    ASSERT_NE(rig.mtk.SelectDevice(1), 0);
    const std::vector<std::uint8_t> before = rig.Chip(1);
    std::vector<std::uint8_t> image = NewFirmware(size, "2.05");
    lowlevel::_MTKFLASH_PARAMETER param = rig.Param();
    param.Image = image.data();
    param.ImageSize = image.size();
    param.Length = size;
    param.WriteMode = 1;
    // setUp runs after the parameter is filled, so a case can override its length, preserved range
    // or backup name.
    c.setUp(rig, param);
    rig.selectBeforeRun = false;
    EXPECT_EQ(rig.Run(1, param), c.code);
    if (c.chipUntouched) {
      EXPECT_EQ(rig.machine.driver.Chip(1)->erases(), 0);
      EXPECT_EQ(rig.machine.driver.Chip(1)->programmedBytes(), 0u);
      // For these codes the run stopped before any erase or write, so the checks, the
      // identification and the backup all come before erasing.
      EXPECT_EQ(rig.Chip(1), before);
    }
    // Every installed fault must have fired at least once, which shows the run reached the step
    // the case aims at.
    for (const auto& fault : rig.machine.driver.faults()) EXPECT_GT(fault.injected, 0);
    // However the run ended, the machine is put back.
    EXPECT_EQ(rig.machine.cdroms.starts, rig.machine.cdroms.stops);
    // Whatever the code, the timing register returns to the scenario's value.
    EXPECT_EQ(rig.machine.pci.Peek(0x80001140), 0x33013301u);
  }
}

// A chip with unknown identifiers is asked for by both probes, two identification requests in all,
// before the run ends in 13.
TEST(MtkDriverFaults, AnUnknownChipEndsIn13AfterBothProbes) {
  sim::KernelDriverScenario scenario = Scenario("kd-page-write.json");
  scenario.driver.slots[0]->chip.manufacturerId = 0x12;
  scenario.driver.slots[0]->chip.deviceId = 0x34;
  Rig rig(scenario);
  ASSERT_EQ(rig.mtk.Open(), 1);
  const auto before = rig.Chip(0);
  EXPECT_EQ(rig.Flash(0, NewFirmware(before.size(), "2.05")), 13);
  EXPECT_TRUE(rig.mtk.SecondProbeUsed());
  EXPECT_EQ(rig.mtk.ChipIndex(), lowlevel::kUnknownParallelChipRow);
  EXPECT_EQ(rig.machine.driver.Count(MtkRequest::kIdentifyFlashMem), 2u);
  EXPECT_EQ(rig.Chip(0), before);
  // No backup file is written, so identifying the chip comes before taking the backup.
  EXPECT_FALSE(rig.machine.files.Exists(kBackupPath));
}

TEST(MtkDriverBackup, PowerLostMidProgramIsReportedAndTheBackupBringsTheOldFirmwareBack) {
  sim::KernelDriverScenario scenario = Scenario("kd-sector-erase.json");
  // The chip loses power after 200,000 programmed bytes.
  scenario.driver.slots[1]->chip.powerLossAfterBytes = 200'000;
  Rig rig(scenario);
  ASSERT_EQ(rig.mtk.Open(), 1);
  const std::vector<std::uint8_t> before = rig.Chip(1);

  EXPECT_EQ(rig.Flash(1, NewFirmware(before.size(), "2.05")), 9);
  // The run fails with 9, the chip is left half-written, and the drive no longer lists as present.
  EXPECT_NE(rig.Chip(1), before);  // half-written
  EXPECT_FALSE(rig.mtk.DeviceEntry(1)->present);

  // The backup was taken before the erase: the chip as it was, its digest in the log.
  const auto backup = rig.machine.files.ReadAll(kBackupPath, 1 << 21);
  ASSERT_TRUE(backup.has_value());
  EXPECT_EQ(*backup, before);
  ASSERT_FALSE(rig.log.empty());
  // The Rig's first log line is the backup record, giving the path and the SHA-256 of the chip's
  // old contents.
  EXPECT_EQ(rig.log.front(),
            std::string("KD:BK=1,") + kBackupPath + ",SHA256=" + services::Sha256Hex(before));

  // Power back; flashing the backup restores the old firmware and its revision.
  rig.machine.driver.RestorePower(1);
  // The drive is detected again after power returns, because its entry was marked absent.
  rig.mtk.DetectDevices();
  ASSERT_TRUE(rig.mtk.DeviceEntry(1)->present);
  // Flashing the saved bytes as an image brings back the old chip contents and revision 1.00.
  EXPECT_EQ(rig.Flash(1, *backup), 0);
  EXPECT_EQ(rig.Chip(1), before);
  EXPECT_EQ(rig.Revision(1), "1.00");
}

TEST(MtkDriverBackup, AFlashSavesTheChipFirstAndABackupRunOnlyReads) {
  Rig rig(Scenario("kd-page-write.json"));
  ASSERT_EQ(rig.mtk.Open(), 1);
  const std::vector<std::uint8_t> before = rig.Chip(0);
  ASSERT_EQ(rig.Flash(0, NewFirmware(before.size(), "2.05")), 0);
  EXPECT_EQ(rig.machine.files.ReadAll(kBackupPath, 1 << 21), before);
  EXPECT_EQ(rig.Revision(0), "2.05");
  const std::vector<std::uint8_t> flashed = rig.Chip(0);

  // A backup run (write mode 0) writes the chip to BackupFile and changes nothing.
  const std::uint64_t programmed = rig.machine.driver.Chip(0)->programmedBytes();
  lowlevel::_MTKFLASH_PARAMETER param = rig.Param();
  param.BackupFile = "C:\\Zerdix\\saved.bin";
  // Write mode 0 reads the chip into BackupFile.
  param.WriteMode = 0;
  EXPECT_EQ(rig.Run(0, param), 0);
  EXPECT_EQ(rig.machine.files.ReadAll("C:\\Zerdix\\saved.bin", 1 << 21), flashed);
  // The programmed-byte count was taken after the flash, so an equal count here shows the backup
  // run programmed nothing.
  EXPECT_EQ(rig.machine.driver.Chip(0)->programmedBytes(), programmed);
  EXPECT_EQ(rig.Chip(0), flashed);

  rig.machine.files.Refuse("C:\\Zerdix\\saved.bin");
  // A backup run whose file cannot be written ends in 19, the same code as an unwritable safety
  // backup.
  EXPECT_EQ(rig.Run(0, param), 19);
}

TEST(MtkDriverBackup, CdromsAndTimingComeBackWhenTheRunIsLeftByAnException) {
  Rig rig(Scenario("kd-sector-erase.json"));
  ASSERT_EQ(rig.mtk.Open(), 1);
  lowlevel::_MTKFLASH_PARAMETER param = rig.Param();
  // Throws from inside the run at the WriteCmd announcement, after the CD-ROMs were stopped and
  // the timing was set.
  param.OnMessage = [](const std::string& text) {
    if (text == "WriteCmd ...") throw std::runtime_error("window gone");
  };
  ASSERT_NE(rig.mtk.SelectDevice(1), 0);
  rig.mtk.SetFlashParameter(param);
  // The exception leaves RunFlash, yet the CD-ROMs are started again and the timing register is
  // put back on the way out.
  EXPECT_THROW(rig.mtk.RunFlash(), std::runtime_error);
  EXPECT_FALSE(rig.machine.cdroms.stopped);
  EXPECT_EQ(rig.machine.cdroms.starts, 1);
  EXPECT_EQ(rig.machine.pci.Peek(0x80001140), 0x33013301u);
}

// ---- Retry budgets on virtual time -------------------------------------------------------------

TEST(MtkDriverBudgets, EachWaitGivesUpAfterItsCountAndInterval) {
  struct Case {
    const char* name;
    sim::DriverFault fault;
    const char* from;
    const char* to;
    std::int64_t expectedMs;   // virtual time between the two announcements
    std::uint64_t requests;    // requests of the faulted kind in the whole run
    std::uint8_t code;
  };
  // Builds a fault that refuses the given number of tries and then lets the request complete.
  const auto busy = [](MtkRequest request, int count) {
    sim::DriverFault fault;
    fault.request = request;
    fault.busyCount = count;
    return fault;
  };
  // In each case n tries leave n - 1 waits. For example, 1001 tries 50 ms apart give 1000 × 50 =
  // 50,000 ms between the two announcements.
  const std::vector<Case> cases = {
      {"select never accepted: 1001 tries 50 ms apart, then on regardless",
       Never(MtkRequest::kChangeDevice), "UpdateMessage ...", "GetDMAMode ...", 1000 * 50, 1001 + 8,
       0},
      {"select accepted at the 41st try", busy(MtkRequest::kChangeDevice, 40), "UpdateMessage ...",
       "GetDMAMode ...", 40 * 50, 41 + 8, 0},
      {"identification of the DMA modes never done: 129 tries", Never(MtkRequest::kAtapiIdentify),
       "GetDMAMode ...", "WriteCmd ...", 128 * 50, 129, 0},
      {"flash access never entered: 17 tries", Never(MtkRequest::kEnterFlash), "WriteCmd ...",
       "RestorePCIData ...", 16 * 50, 17, 1},
      {"chip identification never done: 1001 tries", Never(MtkRequest::kIdentifyFlashMem),
       "WriteCmd ...", "RestorePCIData ...", 1000 * 50, 1001, 13},
      {"erase never done: 1001 tries 100 ms apart", Never(MtkRequest::kEraseFlashMem),
       "WriteCmd ...", "RestorePCIData ...", 1000 * 100, 1001, 10},
      {"erase done at the sixth try", busy(MtkRequest::kEraseFlashMem, 5), "WriteCmd ...",
       "Updating ...", 5 * 100, 6, 0},
      {"a chunk write done at the fourth try", busy(MtkRequest::kWriteFlashMemNonBlock, 3),
       "Updating ...", "RestorePCIData ...", 3 * 500, 4096 + 3, 0},
      {"reset never done: 17 tries, then 3 s", Never(MtkRequest::kAtaSoftReset), "ResetDevice ...",
       "SetDMAMode ...", 16 * 50 + 3000, 17, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Rig rig(Scenario("kd-sector-erase.json"));
    ASSERT_EQ(rig.mtk.Open(), 1);
    ASSERT_NE(rig.mtk.SelectDevice(1), 0);
    // Open and the selection above already sent requests of this kind, so only the run's own
    // requests are counted.
    const std::uint64_t before = rig.machine.driver.Count(*c.fault.request);
    rig.machine.driver.faults().push_back(c.fault);
    rig.selectBeforeRun = false;
    const std::int64_t advances = rig.clock.AdvanceCount();
    // A wait that gives up ends the run with a failure code only for flash access (1), chip
    // identification (13) and erase (10). For the select and DMA-identification cases the run goes
    // on and still returns 0.
    EXPECT_EQ(rig.Flash(1, NewFirmware(512 * 1024, "2.05")), c.code);
    // The time between the announcements must equal the sum of the waits exactly.
    EXPECT_EQ(rig.Between(c.from, c.to), Ms(c.expectedMs));
    // In the chunk case, 512 KiB in 128-byte chunks is 4096 writes plus the three refused tries.
    // In the select cases, 8 more selections are sent elsewhere in the run.
    EXPECT_EQ(rig.machine.driver.Count(*c.fault.request) - before, c.requests);
    // Waiting is sleeping on the clock, one sleep per wait: never a spin.
    EXPECT_LT(rig.clock.AdvanceCount() - advances, 20000);
  }
}

TEST(MtkDriverBudgets, ASlowDriverIsWaitedForRequestByRequest) {
  // Every request takes 3 ms inside the driver: the run takes longer, and still succeeds.
  sim::KernelDriverScenario scenario = Scenario("kd-small-eeprom.json");
  // Each request takes 3 ms of virtual time inside the driver.
  scenario.driver.requestLatency = milliseconds(3);
  Rig rig(scenario);
  ASSERT_EQ(rig.mtk.Open(), 1);
  const auto size = rig.Chip(5).size();
  const std::uint64_t before = rig.machine.driver.requests();
  const std::int64_t start = rig.clock.Now().count();
  EXPECT_EQ(rig.Flash(5, NewFirmware(size, "2.05")), 0);
  // NewFirmware depends only on size and revision, so a fresh call reproduces the image that was
  // flashed.
  EXPECT_EQ(rig.Chip(5), NewFirmware(size, "2.05"));
  const std::uint64_t requests = rig.machine.driver.requests() - before;
  // The run took at least 3 ms for each request it sent, so the engine waited for every one of
  // them.
  EXPECT_GE(rig.clock.Now().count() - start, Ms(3 * static_cast<std::int64_t>(requests)));
}

// The DMA mode restore never completes, yet the run still returns 0.
TEST(MtkDriverBudgets, TheDmaModeIsRestoredWithinItsBudget) {
  Rig rig(Scenario("kd-sector-erase.json"));
  ASSERT_EQ(rig.mtk.Open(), 1);
  ASSERT_NE(rig.mtk.SelectDevice(1), 0);
  rig.machine.driver.faults().push_back(Never(MtkRequest::kSetTransferMode));
  EXPECT_EQ(rig.Flash(1, NewFirmware(512 * 1024, "2.05")), 0);
  // 10001 tries leave 10,000 waits of 500 ms.
  EXPECT_EQ(rig.machine.driver.Count(MtkRequest::kSetTransferMode), 10001u);
  // The last announcement is "SetDMAMode ...", so its time marks the start of the restore.
  const std::int64_t setDma = rig.steps.back().second;
  // 10,000 waits of 500 ms and the second after them before detection.
  EXPECT_GE(rig.clock.Now().count() - setDma, Ms(10000LL * 500 + 1000));
  // The upper bound allows at most 3,200 ms beyond the waits and the one second.
  EXPECT_LT(rig.clock.Now().count() - setDma, Ms(10000LL * 500 + 1000 + 8 * 400));
}

}  // namespace

namespace {

// The sector-read request as the driver receives it, for both pointer widths: the 32-bit program
// sends 140 bytes (the flash address at 0, the read buffer's address at 136-139), a 64-bit one
// would send 144 (the address at 136-143), which a 32-bit driver does not take. A request without
// a buffer keeps its own length.
TEST(MtkRequestLayout, TheSectorReadCarriesItsBufferAddressAtTheEndForBothWidths) {
  // DriverRequestBytes puts the buffer address little-endian at offset 136 in the given width: 4
  // bytes make a 140-byte request, 8 bytes a 144-byte one.
  std::array<std::uint8_t, 140> in{};
  in[0] = 0x00;
  in[1] = 0x23;
  in[2] = 0x01;  // flash address 012300h
  std::vector<std::uint8_t> expected32(140, 0);
  expected32[1] = 0x23;
  expected32[2] = 0x01;
  const std::uint8_t tail32[] = {0x78, 0x56, 0x34, 0x12};
  std::copy(std::begin(tail32), std::end(tail32), expected32.begin() + 136);
  // 0x12345678 becomes 78 56 34 12 at bytes 136-139.
  EXPECT_EQ(zerdix::platform::DriverRequestBytes(in, 0x12345678u, 4), expected32);

  std::vector<std::uint8_t> expected64(144, 0);
  expected64[1] = 0x23;
  expected64[2] = 0x01;
  // 0x00007FF612345678 is written little-endian across 8 bytes.
  const std::uint8_t tail64[] = {0x78, 0x56, 0x34, 0x12, 0xF6, 0x7F, 0x00, 0x00};
  std::copy(std::begin(tail64), std::end(tail64), expected64.begin() + 136);
  EXPECT_EQ(zerdix::platform::DriverRequestBytes(in, 0x00007FF612345678ull, 8), expected64);

  // With no address, the input comes back unchanged at its 140 bytes.
  EXPECT_EQ(zerdix::platform::DriverRequestBytes(in, std::nullopt, 8),
            std::vector<std::uint8_t>(in.begin(), in.end()));
}

}  // namespace
