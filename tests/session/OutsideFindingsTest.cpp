// SPDX-License-Identifier: MIT
// What running the program from outside found, as a user, a PC maker or a deployment tool would
// run it: one table per group (trust; fidelity and unattended runs), one row per finding, each row
// a whole run to the end of the process (or, for the file seam and the package dump, the real
// operation on real files and blocks) with what the finding showed as the fault.
#include <gtest/gtest.h>

#if !defined(_WIN32)
#include <sys/stat.h>
#endif

#include <filesystem>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "../app/AppTestSupport.h"
#include "data/DownloadCodes.h"
#include "data/DriveVendorCodes.h"
#include "data/PackageFields.h"
#include "data/SyntheticImage.h"
#include "frontends/console/ConsoleProgram.h"
#include "platform/FileSystem.h"
#include "services/Sha256.h"
#include "sim/KernelDriverScenario.h"
#include "tests/support/LowLevelProgramRun.h"
#include "tests/support/ScratchDir.h"
#include "tools/pack/PackageDump.h"

namespace zerdix::app {
namespace {

namespace dl = data::download;
namespace img = data::image;
namespace pkg = data::package;
using platform::MessageAnswer;
using sim::DriveDefinition;
using testing::Pc;
using testing::SetFlag;
using testing::SetOption;
using testing::SimulatedRun;
using testing::ZxDrive;
using testing::ZxPackage;

// Default result-file path that ResultFile reads; rows that pass "/RESULT=" with it find their
// JSON account there on the simulated PC.
constexpr char kResultPath[] = "C:\\Zerdix\\result.json";

std::vector<std::uint8_t> Synthetic(img::SyntheticKind kind, std::string product = "DVD-RW ZX-100",
                                    std::size_t size = 0x40000) {
  img::SyntheticImageSpec spec;
  spec.kind = kind;
  spec.sizeBytes = size;
  spec.product = std::move(product);
  spec.revision = "1.05";
  spec.seed = 5;
  std::vector<std::uint8_t> image;
  std::string error;
  EXPECT_TRUE(img::MakeSyntheticImage(spec, image, error)) << error;
  return image;
}

// A drive that takes the W1 download and restarts with the new firmware.
DriveDefinition W1Drive(std::string root = "D:\\", std::string revision = "1.02",
                        std::int16_t target = 0) {
  // The drive starts as the package's ZX model at `revision`, on `root`, with `target` telling the
  // drives apart when a PC has more than one.
  DriveDefinition drive = ZxDrive(std::move(root), std::move(revision), target);
  drive.config.extended.present = true;
  drive.config.extended.chipId = {0xBF, 0xD6, 0x00, 0x01};
  // With this set, the simulated drive comes back after the download with the new firmware, so a
  // good run can see the updated revision.
  drive.config.readiness.restartsAfterDownload = true;
  drive.config.medium.discPresent = false;
  return drive;
}

// The package installing 1.05 (a W1 image of `imageProduct`) on ZX DVD-RW ZX-100 1.00-1.30.
pkg::PackageContents W1Package(int edition = 0, std::string imageProduct = "DVD-RW ZX-100") {
  // Only the first image slot is replaced; the edition decides which package features the rest of
  // the contents carry.
  auto contents = ZxPackage(edition);
  contents.images[0].bytes = Synthetic(img::SyntheticKind::kW1, std::move(imageProduct));
  contents.images[0].newRevision = "1.05";
  contents.images[0].slots = {{"1.00", "1.30", "ZX", "DVD-RW ZX-100", ""}};
  return contents;
}

// Plain substring test, used on run logs and stderr.
bool Contains(const std::string& text, std::string_view part) {
  return text.find(part) != std::string::npos;
}

nlohmann::json ResultFile(SimulatedRun& run, const std::string& path = kResultPath) {
  // Parses without exceptions: a missing file gives "" and an unparsable one gives a discarded
  // value, so callers check is_discarded() before reading fields.
  return nlohmann::json::parse(run.pc.files.Text(path).value_or(""), nullptr, false);
}

// The position of the first command in `drive`'s history for which `match` holds, from `from`.
std::optional<std::size_t> FindCommand(const sim::EmulatedDrive& drive,
                                       const std::function<bool(const platform::Cdb&)>& match,
                                       std::size_t from = 0) {
  // Each entry in the drive's history holds the CDB it received, in the order the commands came
  // in.
  const auto& history = drive.history();
  for (std::size_t i = from; i < history.size(); ++i) {
    // Returns the first match at or after `from`; a `from` past the end gives nullopt, as no match
    // does.
    if (match(history[i].cdb)) return i;
  }
  return std::nullopt;
}

std::string ReadFileText(const std::filesystem::path& path) {
  // Binary mode keeps the bytes unchanged, so comparisons such as "{}\n" are exact on every
  // platform.
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

[[maybe_unused]] std::span<const std::uint8_t> Bytes(std::string_view text) {
  // A view over the text's own bytes, with no copy; the text must outlive the span, which string
  // literals do.
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// One finding: `item` names it in the failure trace, and `check` runs the whole scenario.
struct Finding {
  const char* item;
  std::function<void()> check;
};

// Findings run in order, each under its own trace; an ASSERT inside a check returns only from that
// lambda, so later findings still run.
void RunFindings(const std::vector<Finding>& findings) {
  for (const Finding& finding : findings) {
    SCOPED_TRACE(finding.item);
    finding.check();
  }
}

// --- Trust --------------------------------------------------------------------------------------

TEST(OutsideFindings, TrustGroup) {
  RunFindings({
      {"1: an option digit that decides the decoding is sealed",
       [] {
         // imageEnciphered turned off by one flipped bit: the image would be flashed enciphered.
         SimulatedRun run(Pc({W1Drive()}), W1Package(), {"/S", "/LOG"});
         // Flips the low bit of the 29th option digit, counted from one, in the written package
         // block, leaving every other byte as it was.
         run.block[pkg::kOptionDigits.offset + 29 - 1] ^= 0x01;
         EXPECT_EQ(run.Run(), 1);
         // Zero commands received means the damage was caught before any drive was even
         // identified.
         EXPECT_EQ(run.CommandsReceived(), 0u) << "a drive was touched";
         EXPECT_TRUE(Contains(run.Log(), "PKG=0,The firmware package is damaged (the options"))
             << run.Log();
       }},
      {"2: another model's firmware is refused before anything is written",
       [] {
         SimulatedRun run(Pc({W1Drive()}), W1Package(0, "DVD-RW ZX-200"),
                          {"/S", "/LOG", std::string("/RESULT=") + kResultPath});
         // The flash contents before the run, compared afterwards to show the ZX-200 image was
         // never written.
         const auto flashBefore = run.pc.passThrough.Drive(0).flash;
         EXPECT_EQ(run.Run(), 1);
         EXPECT_EQ(run.pc.passThrough.Drive(0).flash, flashBefore);
         // No WRITE BUFFER at all in the drive's history, not just an unchanged flash.
         EXPECT_FALSE(FindCommand(run.pc.passThrough.Drive(0), [](const platform::Cdb& cdb) {
           return cdb[0] == dl::kOpcodeWriteBuffer;
         }));
         // The log shows XM=0 with both the drive's and the image's model.
         EXPECT_TRUE(Contains(run.Log(), "XM=0,DRV=ZX DVD-RW ZX-100,IMG=ZX DVD-RW ZX-200"))
             << run.Log();
         const auto result = ResultFile(run);
         ASSERT_FALSE(result.is_discarded());
         EXPECT_EQ(result["drives"][0]["outcome"], "failed");
         // value() with a default keeps a missing field from throwing; the default "" fails the
         // comparison.
         EXPECT_EQ(result["drives"][0].value("imageModel", ""), "ZX DVD-RW ZX-200");
       }},
      {"3: the result file's temporary file is never opened through a link",
       [] {
#if !defined(_WIN32)  // links and FIFOs as a POSIX system makes them
         test_support::ScratchDir scratch("zerdix-result-link");
         const auto dir = scratch.path();
         // A file outside the write, whose content must stay "keep" when a link points at it.
         std::ofstream(dir / "victim") << "keep";
         // The old temporary name, and any other fixed one, planted as a link to another file.
         std::filesystem::create_symlink(dir / "victim", dir / "result.json.partial");
         // Real file system, not the simulated one, so the link behaviour is the host's.
         platform::RealFileSystem files;
         EXPECT_TRUE(files.WriteAll((dir / "result.json").string(), Bytes("{}\n")));
         EXPECT_EQ(ReadFileText(dir / "victim"), "keep");
         EXPECT_EQ(ReadFileText(dir / "result.json"), "{}\n");
         // No temporary file is left beside it.
         std::size_t entries = 0;
         for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(dir)) {
           ++entries;
         }
         // Three entries: victim, the planted link and result.json; a fourth would be a temporary
         // file left behind.
         EXPECT_EQ(entries, 3u);
#endif
       }},
      {"4: a result path that is no regular file is refused, not replaced",
       [] {
#if !defined(_WIN32)  // links and FIFOs as a POSIX system makes them
         test_support::ScratchDir scratch("zerdix-result-special");
         const auto dir = scratch.path();
         // A FIFO with mode 0600; the test stops here if the host cannot make one.
         ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
         std::ofstream(dir / "victim") << "keep";
         std::filesystem::create_symlink(dir / "victim", dir / "link");
         std::filesystem::create_directory(dir / "folder");
         platform::RealFileSystem files;
         // Each special path must make WriteAll return false rather than replace the path with a
         // regular file.
         for (const char* name : {"fifo", "link", "folder"}) {
           SCOPED_TRACE(name);
           EXPECT_FALSE(files.WriteAll((dir / name).string(), Bytes("{}\n")));
         }
         EXPECT_TRUE(std::filesystem::is_fifo(dir / "fifo"));
         EXPECT_TRUE(std::filesystem::is_symlink(dir / "link"));
         EXPECT_EQ(ReadFileText(dir / "victim"), "keep");
#endif
         // On the simulated PC the same: a device is never written over.
         SimulatedRun run(Pc({W1Drive()}), W1Package(), {"/S", "/RESULT=/dev/null"});
         // The exit code is not the point here; only what happened to the device path is checked.
         static_cast<void>(run.Run());
         EXPECT_FALSE(run.pc.files.Text("/dev/null").has_value());
         // The window keeps the path whose result file could not be written.
         EXPECT_EQ(run.window->ResultFileFailure(), "/dev/null");
       }},
      {"5: a result file on every way a run ends, and a failed one said",
       [] {
         // Before the window: a scenario that cannot be read. An older result saying 0 is replaced.
         test_support::ScratchDir scratch("zerdix-result-early");
         const auto result = scratch.path() / "result.json";
         // An older result claiming success, which the failed run must overwrite with exit code 1.
         std::ofstream(result) << R"({"exitCode": 0})";
         std::vector<std::uint8_t> block = testing::WriteBlock(W1Package());
         Package package(testing::AsBlock(block));
         std::istringstream in;
         std::ostringstream out;
         std::ostringstream err;
         const frontends::ProgramEnvironment environment{
             in, out, err, false, (scratch.path() / "missing.json").string(), ""};
         const std::vector<std::string> arguments = {"/S", "/RESULT=" + result.string()};
         // RunConsoleProgram is called directly, without SimulatedRun, and still writes the result
         // file.
         EXPECT_EQ(frontends::RunConsoleProgram(arguments, package, environment), 1);
         const auto early = nlohmann::json::parse(ReadFileText(result), nullptr, false);
         ASSERT_FALSE(early.is_discarded()) << ReadFileText(result);
         // The default -1 makes a missing exitCode fail instead of passing.
         EXPECT_EQ(early.value("exitCode", -1), 1);
         // The default array holds one element, so only a present, empty "drives" array gives size
         // 0.
         EXPECT_EQ(early.value("drives", nlohmann::json::array({1})).size(), 0u);
         // The package section is still filled from the package block even though no run took
         // place.
         EXPECT_EQ(early.value("package", nlohmann::json::object()).value("title", ""),
                   "Flash Program for ZX DVD-RW ZX-100");

         // "/LOG /RESULT=log.txt": the file at that path is the JSON account alone.
         SimulatedRun same(Pc({W1Drive()}), W1Package(), {"/S", "/LOG", "/RESULT=log.txt"});
         // With /LOG and /RESULT naming the same file, the run still succeeds and the file must
         // parse as JSON.
         EXPECT_EQ(same.Run(), 0);
         const auto json = ResultFile(same, "log.txt");
         ASSERT_FALSE(json.is_discarded()) << same.Log();
         EXPECT_EQ(json.value("exitCode", -1), 0);

         // A result file that cannot be written: logged, and the program's last line says so.
         SimulatedRun refused(Pc({W1Drive()}), W1Package(), {"/S", "/LOG", "/RESULT=r.json"});
         // Refuse makes every write to r.json fail on the simulated PC.
         refused.pc.files.Refuse("r.json");
         // A result file that cannot be written leaves the exit code at 0.
         EXPECT_EQ(refused.Run(), 0);
         // The RESULT=0 entry comes directly before the END line, so it is the last thing logged.
         EXPECT_TRUE(Contains(refused.Log(), "RESULT=0 \n>>> INFO END")) << refused.Log();
         const std::string scenario = R"({"name": "one drive", "system": {"os": "xp",
           "administrator": true}, "drives": [{"root": "D:\\", "address": [1, 0, 0, 0],
           "identity": {"vendor": "ZX", "product": "DVD-RW ZX-100", "revision": "1.02"}}]})";
         // The real program on a JSON-described PC; its stderr must end with the result-file
         // message.
         const auto program =
             test_support::RunProgramOn(scenario, W1Package(), {"/S", "/RESULT=/dev/null"});
         EXPECT_TRUE(program.err.ends_with(
             "zerdix: the result file \"/dev/null\" could not be written\n"))
             << program.err;
       }},
      {"6: a failed update next to a same-version refusal ends as a failure",
       [] {
         // The first drive fails every WRITE BUFFER, and the second already runs 1.05, so
         // refuseSameVersion turns it away.
         DriveDefinition failing = W1Drive("D:\\", "1.02", 0);
         sim::FaultRule rule;
         rule.opcode = dl::kOpcodeWriteBuffer;
         rule.always = true;
         failing.faults.push_back(rule);
         DriveDefinition same = W1Drive("E:\\", "1.05", 1);
         auto contents = W1Package();
         SetOption(contents, "refuseSameVersion", 1);
         SimulatedRun run(Pc({failing, same}), contents, {"/S", "/LOG"});
         // One failed update and one refusal must give 1, not a success code.
         EXPECT_EQ(run.Run(), 1) << run.Log();
         EXPECT_TRUE(Contains(run.Log(), "UP:NA=1"));
         EXPECT_TRUE(Contains(run.Log(), "TD:E=2"));
       }},
      {"7: one lost read at the verify's first probe does not fail a good update",
       [] {
         auto contents = W1Package();
         SetOption(contents, "verifyAfterFlash", 1);
         const auto isReadBuffer = [](const platform::Cdb& cdb) {
           // Only READ BUFFER whose low five bits of byte 1 equal 1, the same subcode the fault
           // rule below targets.
           return cdb[0] == dl::kOpcodeReadBuffer && (cdb[1] & 0x1F) == 0x01;
         };
         // Counts vendor drive-memory reads, to show the verify did not switch to reading memory
         // after the lost command.
         const auto memoryReads = [](const sim::EmulatedDrive& drive) {
           std::size_t reads = 0;
           for (const auto& command : drive.history()) {
             if (command.cdb[0] == data::kOpcodeVendorDrive &&
                 command.cdb[1] == data::kDriveReadMemory) {
               ++reads;
             }
           }
           return reads;
         };
         // Where the probe comes in a clean run: the first READ BUFFER of one unit at the start of
         // the flash buffer (F0) after the last WRITE BUFFER of the download.
         int probe = 0;
         std::size_t cleanMemoryReads = 0;
         {
           SimulatedRun clean(Pc({W1Drive()}), contents, {"/S", "/LOG"});
           ASSERT_EQ(clean.Run(), 0) << clean.Log();
           const auto& history = clean.pc.passThrough.Drive(0).history();
           cleanMemoryReads = memoryReads(clean.pc.passThrough.Drive(0));
           // Index of the last WRITE BUFFER, so the probe is looked for only after the download
           // finished.
           std::size_t lastWrite = 0;
           for (std::size_t i = 0; i < history.size(); ++i) {
             if (history[i].cdb[0] == dl::kOpcodeWriteBuffer) lastWrite = i;
           }
           for (std::size_t i = 0; i < history.size(); ++i) {
             const auto& cdb = history[i].cdb;
             if (!isReadBuffer(cdb)) continue;
             ++probe;
             if (i > lastWrite && cdb[2] == 0xF0 && cdb[3] == 0 && cdb[4] == 0 && cdb[5] == 0 &&
                 cdb[6] == 0 && cdb[7] == 0 && cdb[8] == 0x80) {
               break;
             }
           }
         }
         ASSERT_GT(probe, 0);
         DriveDefinition drive = W1Drive();
         sim::FaultRule lost;
         lost.opcode = dl::kOpcodeReadBuffer;
         lost.subcode = 0x01;
         // The fault hits the probe-th matching command, which relies on the faulty run sending
         // the same commands as the clean one up to that point.
         lost.occurrence = probe;
         lost.action = sim::FaultRule::Action::kTimeout;
         lost.delayMs = 1000;
         drive.faults.push_back(lost);
         SimulatedRun run(Pc({drive}), contents, {"/S", "/LOG"});
         EXPECT_EQ(run.Run(), 0) << run.Log();
         // Exactly one injection shows the fault fired once and the run still ended with 0.
         EXPECT_EQ(run.pc.passThrough.Faults(0).rules()[0].injected, 1);
         // The verify still read the flash through the buffer, not the drive's memory.
         EXPECT_EQ(memoryReads(run.pc.passThrough.Drive(0)), cleanMemoryReads);
       }},
      {"8: identification after the update is bounded by time, not only by tries",
       [] {
         SimulatedRun run(Pc({W1Drive()}), W1Package(), {"/S", "/LOG"});
         // Once the drive runs its new firmware, every INQUIRY runs into the command time limit.
         sim::SimPassThrough& passThrough = run.pc.passThrough;
         // The handler runs when the drive resets, so INQUIRY starts timing out only once the new
         // firmware runs; it captures passThrough by reference, which lives as long as run.
         passThrough.Drive(0).AddResetHandler([&passThrough](sim::EmulatedDrive&) {
           sim::FaultRule rule;
           rule.opcode = 0x12;
           rule.action = sim::FaultRule::Action::kTimeout;
           rule.always = true;
           passThrough.Faults(0).Add(rule);
         });
         // The exit code is not checked; only how long identification went on.
         static_cast<void>(run.Run());
         std::size_t inquiries = 0;
         for (const auto& command : run.pc.passThrough.Drive(0).history()) {
           if (command.cdb[0] == 0x12) ++inquiries;
         }
         const auto& rules = run.pc.passThrough.Faults(0).rules();
         ASSERT_FALSE(rules.empty());
         // A thousand tries of the command limit each would hold the run for years; the tries
         // that time out stay a handful.
         EXPECT_LT(rules[0].injected, 100) << run.Log();
         // Nanoseconds divided by 3.6e12 gives hours; 24 * 365 = 8760 hours is one year of
         // simulated time.
         EXPECT_LT(run.pc.clock.FallbackNanoseconds() / 3'600'000'000'000LL, 24 * 365)
             << inquiries << " INQUIRY commands";
       }},
      {"9: the package dump runs in place, so the fuzz target copies nothing per input",
       [] {
         std::vector<std::uint8_t> block = testing::WriteBlock(W1Package());
         // An untouched copy that serves both as DumpPackage's input and as the reference for
         // which bytes the in-place dump changed.
         const std::vector<std::uint8_t> pristine = block;
         nlohmann::ordered_json copied;
         nlohmann::ordered_json inPlace;
         std::string error;
         ASSERT_TRUE(tools::DumpPackage(
             std::span<const std::uint8_t, pkg::kStoredSize>(pristine.data(), pkg::kStoredSize),
             std::nullopt, copied, error))
             << error;
         ASSERT_TRUE(tools::DumpPackageInPlace(testing::AsBlock(block), std::nullopt, inPlace,
                                               error))
             << error;
         // The in-place dump must yield exactly the JSON the copying dump yields.
         EXPECT_EQ(inPlace, copied);
         // It changed only the header and the image's cipher span, which the target puts back.
         const std::size_t start = pkg::kImageArea.offset;
         // The cipher span starts at the image area and covers CipherSpan of the image's size.
         const std::size_t end = start + pkg::CipherSpan(W1Package().images[0].bytes.size());
         for (std::size_t i = 0; i < block.size(); ++i) {
           if (block[i] != pristine[i]) {
             // Any changed byte must lie in the header, [0, header size), or in [start, end).
             EXPECT_TRUE(i < pkg::kHeader.size || (i >= start && i < end)) << i;
           }
         }
       }},
  });
}

// The cross-model refusal on both low-level paths (the command path is row 2 above): nothing is
// written to the chip, the run fails, the log names both models; a row that says so explicitly
// lets the image through, and the log and result file then name both models.
TEST(OutsideFindings, CrossModelImagesOnTheLowLevelPaths) {
  // One low-level path: its option name, the PC scenario in JSON, and the size of the parallel
  // firmware image built for its chip.
  struct Path {
    const char* name;
    const char* option;
    std::string pc;
    std::size_t chipBytes;
  };
  const Path paths[] = {
      {"port-I/O path", "usePortIoPath",
       R"({"name": "port-I/O PC", "system": {"os": "xp", "administrator": true},
         "portio": {"channels": [{"base": "0x170", "slave": {
         "drive": {"vendor": "ZX", "product": "DVD-RW ZX-100", "revision": "1.02"},
         "bridge": {}, "chip": {"row": 0}}}]}})",
       0x20000},
      {"kernel-driver path", "useKernelDriverPath",
       R"({"name": "kernel-driver PC", "system": {"os": "xp", "administrator": true},
         "kernelDriver": {"family": "nt", "faults": [], "drives": [
         {"slot": 1, "vendor": "ZX", "product": "DVD-RW ZX-100", "revision": "1.02",
          "chip": {"row": 0, "seed": 5}}]}})",
       0x100000},
  };
  for (const Path& path : paths) {
    // Each path runs twice, once refused and once with the row allowing another model.
    for (const bool allowed : {false, true}) {
      SCOPED_TRACE(std::string(path.name) + (allowed ? ", allowed by its row" : ""));
      auto contents = ZxPackage(0);
      // The image names the ZX-200 while the drive is a ZX-100 at 1.02, inside the row's 1.00-1.04
      // range.
      contents.images[0].bytes =
          sim::MakeParallelFirmware(path.chipBytes, "ZX", "DVD-RW ZX-200", "1.05", 0);
      contents.images[0].slots = {{"1.00", "1.04", "ZX", "DVD-RW ZX-100", ""}};
      contents.images[0].slots[0].otherModel = allowed;
      SetOption(contents, path.option, 1);
      testing::CarryStandInDriverFiles(contents);
      const auto run = test_support::RunProgramOn(
          path.pc, contents, {"/S", "/LOG", "/RESULT=result.json"});
      const std::string log = test_support::RunLogOf(run.state);
      ASSERT_FALSE(run.state.is_discarded());
      // Hash of the chip after the run: equal to the image's hash only if it was written.
      const std::string sha = run.state["flashChips"][0]["sha256"];
      nlohmann::json result;
      for (const auto& file : run.state["files"]) {
        // result.json is taken from the files the run's state lists; if it is absent, result stays
        // null and the ASSERT below fails.
        if (file["path"] == "result.json") result = nlohmann::json::parse(std::string(file["text"]));
      }
      ASSERT_TRUE(result.is_object()) << log;
      EXPECT_EQ(result["drives"][0].value("imageModel", ""), "ZX DVD-RW ZX-200");
      if (allowed) {
        EXPECT_EQ(run.exitCode, 0) << log;
        EXPECT_TRUE(Contains(log, "XM=1,DRV=ZX DVD-RW ZX-100,IMG=ZX DVD-RW ZX-200")) << log;
        EXPECT_EQ(sha, services::Sha256Hex(contents.images[0].bytes));
      } else {
        // Refused, the run fails with 1 and the chip's hash must differ from the image's.
        EXPECT_EQ(run.exitCode, 1) << log;
        EXPECT_TRUE(Contains(log, "XM=0,DRV=ZX DVD-RW ZX-100,IMG=ZX DVD-RW ZX-200")) << log;
        EXPECT_NE(sha, services::Sha256Hex(contents.images[0].bytes));
        EXPECT_EQ(result["drives"][0]["outcome"], "failed");
      }
    }
  }
}

// --- Fidelity and unattended runs ---------------------------------------------------------------

TEST(OutsideFindings, FidelityGroup) {
  RunFindings({
      {"10: a silent run with a damaged package waits for nobody and keeps its log",
       [] {
         SimulatedRun run(Pc({W1Drive()}), W1Package(), {"/S", "/LOG"});
         // One bit flipped in the key material must be caught as a damaged package.
         run.block[pkg::kKeyMaterial.offset + 3] ^= 0x20;
         EXPECT_EQ(run.Run(), 1);
         // No message at all was shown, so a silent run never waits for an answer.
         EXPECT_TRUE(run.ui.Messages().empty());
         EXPECT_TRUE(Contains(run.Log(), "PKG=0,The firmware package is damaged")) << run.Log();
         EXPECT_TRUE(Contains(run.Log(), ">>> INFO END [ERRLEVEL=1]")) << run.Log();
       }},
      {"11: the R1 fallback after a failed O1 download begins with the mode selection",
       [] {
         DriveDefinition drive = W1Drive();
         drive.config.flash.sizeBytes = 0x200000;
         drive.config.download.modeCode = img::kR1ModeCode;  // no platform code: O1 is refused
         auto contents = ZxPackage(0);
         contents.images[0].bytes = Synthetic(img::SyntheticKind::kO1Main);
         // Taken as R1, the image names a running revision ("QQ") the drive (1.02) does not run.
         // It carries the drive's mode code, so the drive enters the mode it asks for.
         auto& bytes = contents.images[0].bytes;
         // Writes the drive's mode code into the image where an R1 main image carries it.
         std::copy(img::kR1ModeCode.begin(), img::kR1ModeCode.end(),
                   bytes.begin() + img::kR1MainCodeOffset);
         // The two revision bytes become "QQ", which the drive at 1.02 does not run.
         bytes[img::kR1MainRevisionOffset] = 'Q';
         bytes[img::kR1MainRevisionOffset + 1] = 'Q';
         contents.images[0].slots = {{"1.00", "1.30", "ZX", "DVD-RW ZX-100", ""}};
         SimulatedRun run(Pc({drive}), contents, {"/S", "/LOG"});
         EXPECT_EQ(run.Run(), 1);
         EXPECT_TRUE(Contains(run.Log(), "W1:O1:O=0")) << run.Log();
         const auto& d = run.pc.passThrough.Drive(0);
         const auto enter = FindCommand(d, [](const platform::Cdb& cdb) {
           return cdb[0] == dl::kOpcodePlatformControl && cdb[1] == dl::kSelectMode &&
                  cdb[2] == dl::kModeEnter;
         });
         ASSERT_TRUE(enter) << "SelectModeByCode was never sent";
         // Refused for the running revision, the drive is taken out of the mode again.
         EXPECT_TRUE(FindCommand(d, [](const platform::Cdb& cdb) {
           return cdb[0] == dl::kOpcodePlatformControl && cdb[1] == dl::kSelectMode &&
                  cdb[2] == dl::kModeLeave;
         }, *enter + 1));
       }},
      {"12: after reset B the settings write begins without a further unlock",
       [] {
         DriveDefinition drive = W1Drive();
         drive.config.vendor.requireUnlock = true;
         auto contents = W1Package();
         SetFlag(contents, "postFlashResetB");
         SimulatedRun run(Pc({drive}), contents, {"/S", "/LOG", "/PWR"});
         EXPECT_EQ(run.Run(), 0) << run.Log();
         EXPECT_TRUE(Contains(run.Log(), "KP=1")) << run.Log();
         const auto& d = run.pc.passThrough.Drive(0);
         const auto reset = FindCommand(d, [](const platform::Cdb& cdb) {
           return cdb[0] == data::kOpcodeVendorDrive && cdb[1] == dl::kPostFlashResetSubcode;
         });
         ASSERT_TRUE(reset);
         // Searched from the reset on, so a settings-write begin sent before reset B does not
         // count.
         const auto begin = FindCommand(d, [](const platform::Cdb& cdb) {
           return cdb[0] == data::kOpcodeVendorDrive && cdb[1] == data::kDriveSettingsWriteBegin;
         }, *reset);
         ASSERT_TRUE(begin);
         const auto unlock = FindCommand(d, [](const platform::Cdb& cdb) {
           return cdb[0] == data::kOpcodeVendorControl && cdb[1] == data::kControlUnlock;
         }, *reset);
         // Passes when no unlock follows the reset, or when the first one comes only after the
         // settings write began.
         EXPECT_TRUE(!unlock || *unlock > *begin) << "an unlock between reset B and the settings";
       }},
      {"13: a start-up that decided to end still looks, and starts nothing",
       [] {
         // Edition 10 with "/?" ends with 259, as the deployment table expects.
         SimulatedRun run(Pc({W1Drive()}), W1Package(10), {"/?", "/LOG"});
         EXPECT_EQ(run.Run(), 259);
         EXPECT_TRUE(run.Shown("ERROR LEVEL"));
         const std::string log = run.Log();
         EXPECT_TRUE(Contains(log, "os.IsNT()")) << log;
         EXPECT_TRUE(Contains(log, "XF=1")) << log;
         EXPECT_FALSE(Contains(log, "PP=1")) << log;
         EXPECT_FALSE(FindCommand(run.pc.passThrough.Drive(0), [](const platform::Cdb& cdb) {
           return cdb[0] == dl::kOpcodeWriteBuffer;
         }));
       }},
      {"14: a reboot dialog stays when its restart fails",
       [] {
         auto contents = W1Package(10);
         SetOption(contents, "autoStart", 1);
         SetOption(contents, "restartAfterUpdate", 1);
         SetOption(contents, "showSuccessMessage", 0);
         SimulatedRun run(Pc({W1Drive()}), contents, {"/LOG"});
         // With exitAccepted false, the system refuses the restart request.
         run.pc.system.exitAccepted = false;
         // "Now" (the restart fails), then "Later".
         run.ui.Answer(MessageAnswer::kYes);
         run.ui.Answer(MessageAnswer::kNo);
         // The update succeeded, but the restart did not happen, so the run ends with 3010.
         EXPECT_EQ(run.Run(), 3010) << run.Log();
         std::size_t reboots = 0;
         for (const auto& dialog : run.ui.Dialogs()) {
           if (dialog.request.caption == "Reboot Warning") ++reboots;
         }
         // The dialog is shown a second time after the failed restart, and only one exit request
         // reached the system.
         EXPECT_EQ(reboots, 2u);
         EXPECT_EQ(run.pc.system.exitRequests.size(), 1u);
       }},
  });
}

}  // namespace
}  // namespace zerdix::app
