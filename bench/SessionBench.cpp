// SPDX-License-Identifier: MIT
// Whole update sessions on the simulated PC with drives that take the time real ones take:
// start-up with drive discovery, the download, the read-back check and the post-update steps, one
// session per download protocol and low-level path, and the three demos of examples/. For each it
// prints what the drive was asked (commands, or port accesses and driver requests), the virtual
// time the session took (what a user waits), the CPU time the process spent on it, and their ratio.
//
// The CPU time is the whole process's (CLOCK_PROCESS_CPUTIME_ID) around the session: the program
// and the emulated hardware together, so it is an upper bound for the program's cost.
//
// Usage: session_bench [--gaps] [repetitions, default 3] [part of a session's name]; each row
// shows the fastest repetition's CPU. --gaps lists where a drive's commands lie 100 ms or more
// apart.
#include <time.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <random>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/BenchSupport.h"
#include "app/Machine.h"
#include "app/OptionTables.h"
#include "app/Package.h"
#include "app/ZerdixMain.h"
#include "data/DownloadCodes.h"
#include "data/ImageFormats.h"
#include "data/PackageContents.h"
#include "data/PackageLayout.h"
#include "data/PackageWriter.h"
#include "data/SyntheticImage.h"
#include "sim/EmulatedKernelDriver.h"
#include "sim/ParallelFlashChipModel.h"
#include "sim/ScriptedUi.h"
#include "sim/SimMachine.h"

namespace {

using namespace zerdix;
using bench::MakeImage;
using bench::WriteBlock;
using bench::DemoPackage;
namespace img = data::image;
namespace dl = data::download;
namespace pkg = data::package;
namespace fs = std::filesystem;

constexpr const char* kOldRevision = "1.00";
constexpr const char* kNewRevision = "2.00";
constexpr std::size_t kMiB = 0x100000;

double ProcessCpuSeconds() {
  timespec now{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

std::vector<std::uint8_t> RandomBytes(std::size_t size, std::uint32_t seed) {
  std::mt19937 generator(seed);
  std::vector<std::uint8_t> bytes(size);
  for (auto& byte : bytes) byte = static_cast<std::uint8_t>(generator());
  return bytes;
}

void SetOption(pkg::PackageContents& contents, std::string_view name, int value) {
  const app::OptionDigitRule* rule = app::FindOptionDigit(name);
  if (rule == nullptr) throw std::runtime_error("no option " + std::string(name));
  contents.optionDigits[static_cast<std::size_t>(rule->digit - 1)] = static_cast<char>('0' + value);
}

// A package of one image for the drive's model, from 1.00 to 2.00, checked after the flash.
pkg::PackageContents PackageFor(const sim::EmulatedDriveConfig& drive,
                                std::vector<std::uint8_t> image, bool bootCode, bool narv,
                                bool verify) {
  pkg::PackageContents contents;
  contents.versionText = "v2.00";
  contents.title = "Flash Program";
  contents.displayName = drive.identity.vendor + " " + drive.identity.product;
  contents.chunkSize = 8192;
  contents.trayCycles = 3;
  contents.editionCode = 0;
  const auto material = RandomBytes(pkg::kKeyMaterial.size, 7);
  std::copy(material.begin(), material.end(), contents.keyMaterial.begin());
  for (std::size_t i = 0; i < pkg::kMaxImages; ++i) {
    const auto table = RandomBytes(pkg::kScrambleBlockSize, 100 + static_cast<std::uint32_t>(i));
    std::copy(table.begin(), table.end(), contents.scrambleBlocks[i].begin());
  }
  pkg::PackageImage entry;
  entry.bytes = std::move(image);
  entry.newRevision = kNewRevision;
  entry.newBootRevision = bootCode ? "0.50" : kOldRevision;
  if (narv) entry.marker10 = pkg::kPlainMarker10;
  entry.slots = {{kOldRevision, kNewRevision, drive.identity.vendor, drive.identity.product, ""}};
  contents.images.push_back(std::move(entry));
  SetOption(contents, "imageEnciphered", 1);
  SetOption(contents, "verifyAfterFlash", verify ? 1 : 0);
  SetOption(contents, "recheckRevision", 1);
  return contents;
}

std::vector<std::uint8_t> SessionImage(img::SyntheticKind kind, std::size_t sizeBytes) {
  img::SyntheticImageSpec imageSpec;
  imageSpec.kind = kind;
  imageSpec.sizeBytes = sizeBytes;
  imageSpec.revision = kNewRevision;
  imageSpec.runningRevision = kOldRevision;
  imageSpec.seed = 7;
  return MakeImage(imageSpec);
}

// --- The drives of the command path, as real ones: vendor commands only once unlocked, a restart
// of their own after the download, no disc in, and realistic timing.

sim::EmulatedDriveConfig PlainDrive(std::array<std::uint8_t, 4> chip = {0xBF, 0xD6, 0x00, 0x01}) {
  sim::EmulatedDriveConfig config;
  config.identity.revision = kOldRevision;
  config.vendor.requireUnlock = true;
  config.extended.chipId = chip;
  config.readiness.restartsAfterDownload = true;
  config.medium.discPresent = false;
  config.timing = sim::DriveTimingConfig::Realistic();
  return config;
}

sim::EmulatedDriveConfig ExtendedDrive(std::array<std::uint8_t, 4> chip, std::uint8_t flags,
                                       std::uint8_t mode) {
  sim::EmulatedDriveConfig config = PlainDrive(chip);
  config.extended.present = true;
  config.extended.downloadFlags = flags;
  config.extended.modeByte = mode;
  return config;
}

sim::EmulatedDriveConfig PlatformDrive() {
  sim::EmulatedDriveConfig config = PlainDrive();
  config.flash.sizeBytes = 0x200000;
  config.download.platformCode = dl::kPlatformCodes[2];
  config.download.modeCode = img::kR1ModeCode;
  return config;
}

sim::EmulatedDriveConfig LegacyDrive() {
  sim::EmulatedDriveConfig config = PlainDrive();
  config.identity.product = std::string(img::kLegacyModelProduct);
  return config;
}

// What a session took.
struct Figures {
  int exitCode = -1;
  std::uint64_t operations = 0;  // commands, or port accesses + driver requests
  double virtualSeconds = 0;
  double cpuSeconds = 0;
  // The time the hardware was busy with what it was asked (commands, chip work, port accesses);
  // the rest of the virtual time is waits: the pauses of the update's flow, and ready polling
  // while a restarted drive comes up.
  double busySeconds = 0;
  // The check reads (128-byte flash and memory reads of the command path: the read-back check,
  // also the revision search; the per-byte flash reads of the kernel-driver path's check) and
  // ready polls: how many, and the drive time they cost.
  std::uint64_t checkReads = 0;
  double checkReadSeconds = 0;
  std::uint64_t readyPolls = 0;
  double readyPollSeconds = 0;
};

// The drive time of one command by the timing model (without flash work).
double ModelSeconds(const sim::ReceivedCommand& command, const sim::DriveTimingConfig& timing) {
  double us = static_cast<double>(command.cdb[0] == 0x12 ? timing.inquiryUs : timing.commandUs);
  const std::int64_t perKiB = command.direction == platform::kDataIn    ? timing.dataInUsPerKiB
                              : command.direction == platform::kDataOut ? timing.dataOutUsPerKiB
                                                                        : 0;
  if (command.sense == platform::SenseTriple{}) {
    us += static_cast<double>(perKiB) * command.transferLength / 1024.0;
  }
  return us / 1e6;
}

bool IsUnitRead(const sim::ReceivedCommand& command) {
  if (command.transferLength != data::kVendorUnitBytes) return false;
  const bool flashBuffer = command.cdb[0] == 0x3C && command.cdb[2] == 0xF0;
  const bool memory = command.cdb[0] == data::kOpcodeVendorDrive &&
                      command.cdb[1] == data::kDriveReadMemory;
  return flashBuffer || memory;
}

void CountDrive(const sim::EmulatedDrive& drive, Figures& figures) {
  figures.busySeconds += static_cast<double>(drive.BusyNs()) / 1e9;
  for (const sim::ReceivedCommand& command : drive.history()) {
    ++figures.operations;
    if (IsUnitRead(command)) {
      ++figures.checkReads;
      figures.checkReadSeconds += ModelSeconds(command, drive.config().timing);
    } else if (command.cdb[0] == 0x00) {
      ++figures.readyPolls;
      figures.readyPollSeconds += ModelSeconds(command, drive.config().timing);
    }
  }
}

// With --gaps: where a drive's commands are far apart in virtual time (the drive working, or the
// program waiting), to see what a session's time goes to.
bool gShowGaps = false;

void ShowGaps(const sim::EmulatedDrive& drive, std::size_t index) {
  const auto& history = drive.history();
  for (std::size_t i = 1; i < history.size(); ++i) {
    const double gap = static_cast<double>(history[i].atNs - history[i - 1].atNs) / 1e9;
    if (gap < 0.1) continue;
    std::fprintf(stderr, "  drive %zu: %7.3f s after command %zu (%02X %02X, at %.3f s) came %02X %02X\n",
                 index, gap, i - 1, history[i - 1].cdb[0], history[i - 1].cdb[1],
                 static_cast<double>(history[i - 1].atNs) / 1e9, history[i].cdb[0],
                 history[i].cdb[1]);
  }
}

// One program run on the PC of `scenario` with `contents`: the user chooses `row` (none: the
// window's choice), presses Update, then Close.
Figures RunSession(const sim::MachineScenario& scenario, const pkg::PackageContents& contents,
                   int row) {
  std::vector<std::uint8_t> block = WriteBlock(contents);
  app::Package package(std::span<std::uint8_t, pkg::kStoredSize>(block.data(), pkg::kStoredSize));
  sim::SimMachine pc(scenario);
  sim::ScriptedUi ui(pc.clock);
  app::Machine machine{pc.clock,       pc.system,     pc.files, pc.registry,   pc.Instances(),
                       pc.passThrough, pc.deviceTree, ui,       scenario.name, &pc.lowLevel};
  if (row >= 0) ui.ChooseRow(row);
  ui.ClickUpdate();
  ui.ClickClose();

  Figures figures;
  const auto virtualStart = pc.clock.Now();
  const double cpuStart = ProcessCpuSeconds();
  {
    app::TZerdixMain window(machine, package, {});
    window.Start();
    ui.Run(window);
    window.Destroy();
    figures.exitCode = window.exitCode();
  }
  if (figures.exitCode != 0) {
    for (const auto& message : ui.Messages()) {
      std::fprintf(stderr, "  shown: %s\n", message.request.text.c_str());
    }
  }
  figures.cpuSeconds = ProcessCpuSeconds() - cpuStart;
  figures.virtualSeconds =
      std::chrono::duration<double>(pc.clock.Now() - virtualStart).count();
  for (std::size_t i = 0; i < pc.passThrough.DriveCount(); ++i) {
    CountDrive(pc.passThrough.Drive(i), figures);
    if (gShowGaps) ShowGaps(pc.passThrough.Drive(i), i);
  }
  if (pc.portIo) {
    figures.operations += pc.portIo->bus().Accesses();
    figures.busySeconds += static_cast<double>(pc.portIo->bus().Accesses()) *
                           static_cast<double>(scenario.portIo->accessNs) / 1e9;
  }
  if (pc.kernelDriver) {
    const sim::EmulatedKernelDriver& driver = pc.kernelDriver->driver;
    figures.operations += driver.requests();
    figures.busySeconds += static_cast<double>(driver.BusyNs()) / 1e9;
    figures.checkReads += driver.Count(platform::MtkRequest::kReadFlashMem);
    figures.checkReadSeconds +=
        static_cast<double>(driver.Count(platform::MtkRequest::kReadFlashMem)) *
        std::chrono::duration<double>(scenario.kernelDriver->driver.requestLatency).count();
  }
  return figures;
}

// A PC with the one drive at D:.
sim::MachineScenario OneDrivePc(sim::EmulatedDriveConfig config) {
  sim::MachineScenario scenario;
  scenario.name = "bench";
  sim::DriveDefinition drive;
  drive.setup.root = "D:\\";
  drive.setup.address = {1, 0, 0, 0};
  drive.config = std::move(config);
  scenario.drives.drives.push_back(std::move(drive));
  return scenario;
}

struct Session {
  std::string name;
  int row = -1;  // the drive list's row the user chooses; -1: the window's own choice
  std::function<std::pair<sim::MachineScenario, pkg::PackageContents>()> make;
};

Session CommandPathSession(std::string name, std::function<sim::EmulatedDriveConfig()> drive,
                           img::SyntheticKind kind, std::size_t sizeBytes, bool bootCode,
                           bool narv, bool verify) {
  return {std::move(name), -1, [=] {
            const sim::EmulatedDriveConfig config = drive();
            return std::make_pair(
                OneDrivePc(config),
                PackageFor(config, SessionImage(kind, sizeBytes), bootCode, narv, verify));
          }};
}

// Every drive, chip and driver of a demo's PC gets realistic timing.
void MakeRealistic(sim::MachineScenario& scenario) {
  for (auto& drive : scenario.drives.drives) drive.config.timing = sim::DriveTimingConfig::Realistic();
  if (scenario.portIo) {
    for (auto& channel : scenario.portIo->channels) {
      for (auto* device : {&channel.master, &channel.slave}) {
        if (*device) (*device)->drive.config.timing = sim::DriveTimingConfig::Realistic();
      }
    }
  }
  if (scenario.kernelDriver) {
    scenario.kernelDriver->driver.requestLatency = std::chrono::microseconds(50);
    for (auto& slot : scenario.kernelDriver->driver.slots) {
      if (slot) sim::SetTypicalChipTiming(slot->chip);
    }
  }
}

// A demo of examples/: its scenario and its manifest, with the image the demo's script makes.
Session DemoSession(std::string name, std::string folder, int row, std::size_t sizeBytes,
                    std::string product, std::string imageName) {
  return {std::move(name), row, [=] {
            const fs::path source = fs::path(ZERDIX_SOURCE_DIR) / "examples" / folder;
            sim::MachineScenario scenario;
            std::string error;
            if (!sim::LoadMachineScenarioFile((source / "scenario.json").string(), scenario,
                                              error)) {
              throw std::runtime_error(error);
            }
            MakeRealistic(scenario);
            pkg::PackageContents contents = DemoPackage(source, sizeBytes, product, imageName);
            return std::make_pair(std::move(scenario), std::move(contents));
          }};
}

std::vector<Session> Sessions() {
  using K = img::SyntheticKind;
  const std::array<std::uint8_t, 4> row5{0xBF, 0xD7, 0x00, 0x01};
  constexpr std::size_t kNarvSize = 36 + 3 * img::kNarvChunkSize + 4;
  constexpr std::size_t kLegacySize = 3 * img::kLegacyChunkSize + 100;
  return {
      CommandPathSession("W1, 1 MiB", [] { return ExtendedDrive({0xBF, 0xD6, 0x00, 0x01}, 0, 0); },
                         K::kW1, kMiB, false, false, true),
      CommandPathSession("W1, bank-wise enciphered, 1 MiB",
                         [=] { return ExtendedDrive(row5, dl::kFlagsBankWise, 0x81); }, K::kW1,
                         kMiB, true, false, true),
      CommandPathSession("F2, 128 KiB", [] { return PlainDrive({0, 0, 0, 0}); }, K::kTwoBank, 0,
                         false, false, true),
      CommandPathSession("NARV, 48 KiB", [] { return PlainDrive(); }, K::kNarv, kNarvSize, false,
                         true, false),
      CommandPathSession("O1, boot and main", [] { return PlatformDrive(); }, K::kO1Full, 0, true,
                         false, false),
      CommandPathSession("R1, main", [] { return PlatformDrive(); }, K::kR1Main, 0, false, false,
                         false),
      CommandPathSession("legacy model, 48 KiB", [] { return LegacyDrive(); }, K::kLegacy,
                         kLegacySize, false, false, true),
      DemoSession("port-I/O path (portio-demo, 512 KiB SPI)", "portio-demo", -1, 524288,
                  "DVD-RW ZX-300", "zx300-1.20.bin"),
      DemoSession("kernel-driver path (kerneldriver-demo, 1 MiB)", "kerneldriver-demo", -1, 1048576,
                  "DVD-RW ZX-400", "zx400-1.20.bin"),
      DemoSession("demo (examples/demo, W1 1 MiB, 3 drives)", "demo", 0, 1048576, "DVD-RW ZX-100",
                  "zx100-1.20.bin"),
  };
}

}  // namespace

int main(int argc, char** argv) {
  int argument = 1;
  if (argc > argument && std::string(argv[argument]) == "--gaps") {
    gShowGaps = true;
    ++argument;
  }
  const int repetitions = argc > argument ? std::atoi(argv[argument]) : 3;
  if (repetitions < 1 || repetitions > 100) {
    std::fprintf(stderr, "usage: session_bench [--gaps] [repetitions 1..100] [name]\n");
    return 2;
  }
  std::printf("Whole sessions with realistic drive timing (virtual time), CPU of the process\n\n");
  std::printf("%-46s %4s %10s %9s %8s %8s %9s %10s %17s %13s\n", "session", "exit", "operations",
              "virtual s", "busy s", "CPU s", "CPU/virt", "checks", "(share of virtual)",
              "TUR (share)");
  bool allOk = true;
  const std::string only = argc > argument + 1 ? argv[argument + 1] : "";
  for (const Session& session : Sessions()) {
    if (session.name.find(only) == std::string::npos) continue;
    Figures best;
    try {
      for (int i = 0; i < repetitions; ++i) {
        auto [scenario, contents] = session.make();
        const Figures figures = RunSession(scenario, contents, session.row);
        if (i == 0 || figures.cpuSeconds < best.cpuSeconds) best = figures;
      }
    } catch (const std::exception& error) {
      std::printf("%-48s failed: %s\n", session.name.c_str(), error.what());
      allOk = false;
      continue;
    }
    allOk = allOk && best.exitCode == 0;
    const double share = best.virtualSeconds > 0 ? best.checkReadSeconds / best.virtualSeconds : 0;
    const double turShare =
        best.virtualSeconds > 0 ? best.readyPollSeconds / best.virtualSeconds : 0;
    std::printf("%-46s %4d %10llu %9.2f %8.2f %8.4f %8.4f%% %10llu %16.1f%% %6llu (%.1f%%)\n",
                session.name.c_str(), best.exitCode,
                static_cast<unsigned long long>(best.operations), best.virtualSeconds,
                best.busySeconds, best.cpuSeconds, 100.0 * best.cpuSeconds / best.virtualSeconds,
                static_cast<unsigned long long>(best.checkReads), 100.0 * share,
                static_cast<unsigned long long>(best.readyPolls), 100.0 * turShare);
  }
  std::printf(
      "\noperations: commands to the drives; port-I/O: port accesses; kernel-driver: driver "
      "requests (and commands to drives on the pass-through)\n"
      "busy: what the hardware took (commands, flash work, port accesses, driver requests); the "
      "rest of virtual is the flow's waits and ready polling\n"
      "checks: 128-byte flash and memory reads (read-back check, revision search); kernel-driver: "
      "the per-byte flash reads of its check; share: their drive time over virtual\n"
      "TUR: TEST UNIT READY polls and their drive time\n");
  return allOk ? 0 : 1;
}
