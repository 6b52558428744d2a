// SPDX-License-Identifier: MIT
// zerdix-pack refuses what cannot be right, and a packed program that was damaged afterwards
// refuses itself: the built tool and the built console program, run as processes.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "data/PackageLayout.h"
#include "data/SyntheticImage.h"
#include "tests/support/ScratchDir.h"
#include "tools/pack/AtomicFile.h"
#include "tools/pack/PackCommands.h"

namespace zerdix::tools {
namespace {

namespace fs = std::filesystem;
namespace pkg = data::package;
using Json = nlohmann::json;

// Each test gets a fresh scratch folder with helpers that write synthetic images, raw bytes and a
// package.json manifest into it, and a shell runner that sends a command's output to out.txt and
// err.txt there. The first test alters one field of a known-good manifest at a time and calls
// RunBuild in-process, expecting a failure, a named message and no output folder; it then runs the
// built zerdix-pack on another model's image, with and without the slot's otherModel mark. The
// second test packs the demo manifest into the console program, asks the tool where the package
// block lies, flips one bit at offsets relative to that block, and runs the damaged program
// against a simulated drive whose state file must keep the old revision.
std::string ReadText(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

class PackRefusals : public ::testing::Test {
 protected:
  // dir_ is set from the scratch folder once per test, and every helper builds its paths from it.
  void SetUp() override {
    scratch_ = std::make_unique<test_support::ScratchDir>("zerdix-pack-refusals");
    dir_ = scratch_->path();
  }

  // The revision is fixed at 1.20, the same value OneImage puts in newRevision, so only the
  // product decides whether an image matches its slot.
  void WriteImage(const char* name, std::size_t size, const std::string& product) {
    data::image::SyntheticImageSpec imageSpec;
    imageSpec.sizeBytes = size;
    imageSpec.product = product;
    imageSpec.revision = "1.20";
    std::vector<std::uint8_t> image;
    std::string error;
    ASSERT_TRUE(data::image::MakeSyntheticImage(imageSpec, image, error)) << error;
    ASSERT_TRUE(WriteFileAtomically(dir_ / name, image, std::nullopt, error)) << error;
  }
  void WriteBytes(const char* name, std::vector<std::uint8_t> bytes) {
    std::string error;
    ASSERT_TRUE(WriteFileAtomically(dir_ / name, bytes, std::nullopt, error)) << error;
  }
  // Each call overwrites package.json, so every case starts from the manifest it wrote and not
  // from an earlier one.
  void WriteManifest(const Json& manifest) { std::ofstream(dir_ / "package.json") << manifest; }

  // The parentheses make the redirections apply to a whole pipeline. Stdin comes from /dev/null,
  // so a program that asks for input reads end of file instead of waiting. A status from a process
  // killed by a signal comes back as -1, which no expected exit code matches.
  int Shell(const std::string& command) {
    const std::string line = "(" + command + ") >'" + (dir_ / "out.txt").string() + "' 2>'" +
                             (dir_ / "err.txt").string() + "' </dev/null";
    const int status = std::system(line.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  // Single quotes keep the scratch path one shell word even if it holds spaces.
  std::string Path(const std::string& name) { return "'" + (dir_ / name).string() + "'"; }

  std::unique_ptr<test_support::ScratchDir> scratch_;
  fs::path dir_;
};

// The baseline manifest: one image whose single slot names ZX "DVD-RW ZX-100", the product written
// into good.bin.
Json OneImage(const std::string& file) {
  return Json{{"title", "T"},
              {"images",
               {{{"file", file},
                 {"newRevision", "1.20"},
                 {"slots", {{{"vendor", "ZX"}, {"product", "DVD-RW ZX-100"}}}}}}}};
}

TEST_F(PackRefusals, WhatCannotBeRightIsAClearErrorAndNothingIsWritten) {
  WriteImage("good.bin", 131072, "DVD-RW ZX-100");
  WriteImage("other.bin", 131072, "BD-RE ZX-900");
  const std::string good = ReadText(dir_ / "good.bin");
  // cut.bin and narv-header.bin are prefixes of the good image, 1000 and 40 bytes long.
  WriteBytes("cut.bin", std::vector<std::uint8_t>(good.begin(), good.begin() + 1000));
  WriteBytes("narv-header.bin", std::vector<std::uint8_t>(good.begin(), good.begin() + 40));
  std::vector<std::uint8_t> random(1048576);
  // A linear congruential generator with a fixed seed, so random.bin holds the same bytes on every
  // run; each byte is bits 16 to 23 of the state.
  std::uint32_t state = 12345;
  for (auto& byte : random) {
    state = state * 1103515245u + 12345u;
    byte = static_cast<std::uint8_t>(state >> 16);
  }
  WriteBytes("random.bin", random);
  fs::create_directory(dir_ / "folder");

  struct Case {
    const char* name;
    std::function<void(Json&)> change;
    const char* message;
  };
  // The limit cases sit just past a type's range: 4294967301 is 2^32 + 5, so a reader that cut it
  // to 32 bits would see 5 and accept it. The same holds for 2^32 as the seed, 2^63 as the start
  // and 2^64 - 1 as the edition.
  const Case cases[] = {
      {"image that is a folder", [](Json& m) { m["images"][0]["file"] = "folder"; },
       "is not a regular file"},
      {"image that is a device", [](Json& m) { m["images"][0]["file"] = "/dev/zero"; },
       "is not a regular file"},
      {"image cut to 1000 bytes", [](Json& m) { m["images"][0]["file"] = "cut.bin"; },
       "no download takes an image of 1000 bytes"},
      {"1 MiB of random bytes", [](Json& m) { m["images"][0]["file"] = "random.bin"; },
       "carries no drive identification"},
      {"another model's image", [](Json& m) { m["images"][0]["file"] = "other.bin"; },
       "is firmware for \"ZX\" \"BD-RE ZX-900\""},
      {"NARV image without payload",
       [](Json& m) {
         m["images"][0]["file"] = "narv-header.bin";
         m["images"][0]["marker10"] = " ";
       },
       "a NARV image of 40 bytes has no payload"},
      {"noticeLevel 4294967301", [](Json& m) { m["options"] = {{"noticeLevel", 4294967301u}}; },
       "options.noticeLevel: must be a whole number from 0 to 9"},
      {"language -1", [](Json& m) { m["options"] = {{"language", -1}}; }, "0 to 9"},
      {"edition 2^64 - 1", [](Json& m) { m["edition"] = 18446744073709551615u; },
       "edition: must be a whole number from 0 to 255"},
      {"seed 2^32", [](Json& m) { m["seed"] = 4294967296u; }, "seed: must be a whole number"},
      {"start 2^63", [](Json& m) { m["images"][0]["start"] = 9223372036854775808u; },
       "start: must be a whole number"},
      {"trayCycles 1e3", [](Json& m) { m["trayCycles"] = 1e3; }, "trayCycles"},
  };
  // Each case changes only one field of a fresh baseline manifest, so the expected message can
  // come from that field alone.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Json manifest = OneImage("good.bin");
    c.change(manifest);
    WriteManifest(manifest);
    std::ostringstream out;
    std::ostringstream err;
    EXPECT_EQ(RunBuild({dir_ / "package.json", dir_ / "out", {}, true}, out, err), kExitFailed);
    EXPECT_NE(err.str().find(c.message), std::string::npos) << err.str();
    // The out folder must still be missing after every refusal; it is created only by the
    // successful build after the loop.
    EXPECT_FALSE(fs::exists(dir_ / "out"));
  }

  // The unchanged manifest packs; another model's image packs only when told, and loudly.
  WriteManifest(OneImage("good.bin"));
  std::ostringstream out;
  std::ostringstream err;
  EXPECT_EQ(RunBuild({dir_ / "package.json", dir_ / "out", {}, true}, out, err), kExitOk)
      << err.str();
  EXPECT_EQ(err.str(), "");
  WriteManifest(OneImage("other.bin"));
  // This runs the built tool as a process, so the check covers the exit status the command line
  // returns and the warning it prints on stderr.
  ASSERT_EQ(Shell(std::string("'") + ZERDIX_PACK_PATH + "' build " + Path("package.json") +
                  " --block-only --allow-other-model -o " + Path("other-out")),
            0)
      << ReadText(dir_ / "err.txt");
  EXPECT_NE(ReadText(dir_ / "err.txt")
                .find("zerdix-pack: WARNING: images[0].slots[0]: names \"ZX\" \"DVD-RW ZX-100\" "
                      "but the image is firmware for \"ZX\" \"BD-RE ZX-900\"; packed anyway"),
            std::string::npos)
      << ReadText(dir_ / "err.txt");
  EXPECT_TRUE(fs::exists(dir_ / "other-out"));
  // A slot that says so explicitly packs it without a warning, and the dump shows the mark the
  // program reads.
  Json marked = OneImage("other.bin");
  // With otherModel set in the slot, neither the --allow-other-model flag nor the warning is
  // needed.
  marked["images"][0]["slots"][0]["otherModel"] = true;
  WriteManifest(marked);
  ASSERT_EQ(Shell(std::string("'") + ZERDIX_PACK_PATH + "' build " + Path("package.json") +
                  " --block-only -o " + Path("marked-out")),
            0)
      << ReadText(dir_ / "err.txt");
  EXPECT_EQ(ReadText(dir_ / "err.txt"), "");
  ASSERT_EQ(Shell(std::string("'") + ZERDIX_PACK_PATH + "' dump " + Path("marked-out") + " --json"),
            0);
  const Json dump = Json::parse(ReadText(dir_ / "out.txt"));
  EXPECT_EQ(dump["images"][0]["slots"][0].value("otherModel", false), true);
}

// The demo package packed into the console program, then one bit flipped in the program file: the
// program refuses the package at start-up, and the simulated drive keeps its firmware.
TEST_F(PackRefusals, APackedProgramWithAFlippedBitRefusesItself) {
  // The demo manifest and scenario come from the source tree; the image and the packed program are
  // made in the scratch folder.
  const fs::path demo = fs::path(ZERDIX_SOURCE_DIR) / "examples" / "demo";
  const std::string pack = std::string("'") + ZERDIX_PACK_PATH + "'";
  ASSERT_EQ(Shell(pack + " make-image w1 --size 1048576 --vendor ZX --product 'DVD-RW ZX-100'" +
                  " --revision 1.20 -o " + Path("zx100-1.20.bin")),
            0);
  fs::copy_file(demo / "manifest.json", dir_ / "manifest.json");
  ASSERT_EQ(Shell(pack + " build " + Path("manifest.json") + " --program '" +
                  ZERDIX_CONSOLE_PATH + "' -o " + Path("zerdix")),
            0)
      << ReadText(dir_ / "err.txt");
  // locate prints the offset of the package block inside the program file. The case offsets are
  // relative to that block, so they are added to it.
  ASSERT_EQ(Shell(pack + " locate " + Path("zerdix")), 0);
  const std::size_t block = std::stoul(ReadText(dir_ / "out.txt"));
  const std::string packed = ReadText(dir_ / "zerdix");

  struct Case {
    const char* name;
    std::size_t offset;
    const char* part;
  };
  const Case cases[] = {
      {"image", pkg::kImageArea.offset + 700000, "image 1"},
      {"key material", pkg::kKeyMaterial.offset + 17, "the key material"},
      {"scramble block", pkg::ScrambleBlock(1).offset + 512, "scramble block 1"},
  };
  // The piped answers override Shell's /dev/null stdin for the program. The two variables point it
  // at the demo scenario and at a state file that records the simulated drive after the run.
  const std::string run = "printf '1\\nu\\nc\\n' | ZERDIX_SIMULATION='" +
                          (demo / "scenario.json").string() +
                          "' ZERDIX_SIMULATION_STATE=" + Path("state.json") + " " +
                          Path("damaged") + " /LOG";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string damaged = packed;
    // XOR with 0x08 flips exactly one bit, and a fresh copy of the packed bytes is used for each
    // case.
    damaged[block + c.offset] = static_cast<char>(damaged[block + c.offset] ^ 0x08);
    std::ofstream(dir_ / "damaged", std::ios::binary) << damaged;
    // A file written by ofstream has no execute bit, so the damaged program needs its permissions
    // set before it can run.
    fs::permissions(dir_ / "damaged", fs::perms::owner_all);
    EXPECT_EQ(Shell(run), 1) << ReadText(dir_ / "err.txt");
    const std::string out = ReadText(dir_ / "out.txt");
    EXPECT_NE(out.find("The firmware package is damaged (" + std::string(c.part)), std::string::npos)
        << out;
    EXPECT_EQ(out.find("== Flash Program"), std::string::npos) << "the window came up";
    // Parsing without exceptions, with is_discarded checked, turns a missing or broken state file
    // into a test failure instead of a thrown exception.
    const Json state = Json::parse(ReadText(dir_ / "state.json"), nullptr, false);
    ASSERT_FALSE(state.is_discarded());
    EXPECT_EQ(state["drives"][0]["revision"], "1.10");
  }
  // Undamaged, the same run updates the drive.
  std::ofstream(dir_ / "damaged", std::ios::binary) << packed;
  // The file already exists with execute permission, so rewriting the intact bytes is enough, and
  // the same scripted answers carry the drive to 1.20.
  EXPECT_EQ(Shell(run), 0) << ReadText(dir_ / "out.txt");
  EXPECT_EQ(Json::parse(ReadText(dir_ / "state.json"))["drives"][0]["revision"], "1.20");
}

}  // namespace
}  // namespace zerdix::tools
