// SPDX-License-Identifier: MIT
// zerdix-pack end to end: the built tool and the built zerdix program, run as processes.

#include <gtest/gtest.h>

#include "tests/support/ScratchDir.h"

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "app/AesImageEncipherer.h"
#include "app/Package.h"
#include "data/ImageFormats.h"
#include "data/PackageLayout.h"
#include "data/PackageWriter.h"
#include "data/SyntheticImage.h"
#include "tools/pack/AtomicFile.h"
#include "tools/pack/BlockLocator.h"
#include "tools/pack/Manifest.h"
#include "tools/pack/PackCommands.h"
#include "services/Sha256.h"

namespace zerdix::tools {
namespace {

namespace fs = std::filesystem;
namespace pkg = data::package;
using Json = nlohmann::json;

// exitCode stays −1 unless the exit file is read.
struct ProcessResult {
  int exitCode = -1;
  std::string out;
  std::string err;
};

// Reads the whole file as binary text; a missing file gives an empty string.
std::string ReadText(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

std::vector<std::uint8_t> ReadBytes(const fs::path& path) {
  std::string error;
  // On a read failure, the failure is recorded and an empty vector is returned so the test can go
  // on.
  auto bytes = ReadWholeFile(path, error);
  EXPECT_TRUE(bytes) << error;
  return bytes ? *bytes : std::vector<std::uint8_t>{};
}

// A scratch folder per test, removed afterwards.
class PackToolTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Each test gets a fresh scratch directory, and every file the tests write goes there.
    scratch_ = std::make_unique<zerdix::test_support::ScratchDir>("zerdix-pack-test");
    dir_ = scratch_->path();
  }
  void TearDown() override { scratch_.reset(); }

  // Runs a command line through the shell, capturing its output and exit code.
  ProcessResult Shell(const std::string& command) {
    const fs::path out = dir_ / "stdout.txt";
    const fs::path err = dir_ / "stderr.txt";
    const fs::path code = dir_ / "exit.txt";
    // The command's output and errors go to files, and $? is written after the command ends; the
    // paths are single-quoted so spaces in the scratch path survive the shell.
    const std::string line = command + " >'" + out.string() + "' 2>'" + err.string() +
                             "'; echo $? >'" + code.string() + "'";
    // system() returns the status of the final echo, not of the command; the command's own exit
    // code is read back from exit.txt.
    EXPECT_EQ(std::system(line.c_str()), 0);
    ProcessResult run;
    // stoi skips the newline that echo writes.
    run.exitCode = std::stoi(ReadText(code));
    run.out = ReadText(out);
    run.err = ReadText(err);
    return run;
  }
  ProcessResult Pack(const std::string& arguments) {
    // ZERDIX_PACK_PATH is set at build time; quoted like the other paths.
    return Shell(std::string("'") + ZERDIX_PACK_PATH + "' " + arguments);
  }
  // Returns a scratch path already single-quoted for use in a command line.
  std::string Path(const std::string& name) const { return "'" + (dir_ / name).string() + "'"; }

  void WriteManifest(const std::string& name, const Json& manifest) {
    // Written with two-space indent, replacing any earlier file of that name.
    std::ofstream(dir_ / name) << manifest.dump(2);
  }

  // Files in the scratch folder other than the captured output.
  std::vector<std::string> Files() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir_)) {
      const std::string name = entry.path().filename().string();
      if (name != "stdout.txt" && name != "stderr.txt" && name != "exit.txt") {
        names.push_back(name);
      }
    }
    // Sorted, because directory_iteration order is unspecified and callers compare against a fixed
    // list.
    std::sort(names.begin(), names.end());
    return names;
  }

  std::unique_ptr<zerdix::test_support::ScratchDir> scratch_;
  fs::path dir_;
};

Json SampleManifest() {
  // Three images: the first has a boot revision and one slot, the second sets marker1 and the
  // third marker10; one boot program is attached.
  return Json{
      {"title", "Flash Program for ZX DVD-RW ZX-100"},
      {"version", "v2.3.46"},
      {"displayName", "ZX DVD-RW ZX-100"},
      {"phone", "555-0100"},
      {"date", "2026/12/01"},
      {"edition", 10},
      {"options",
       {{"language", 2},
        {"allowDowngrade", true},
        {"noticeLevel", 1},
        {"verifyAfterFlash", true},
        {"autoCloseSeconds", 7}}},
      {"flags", {"postFlashResetB", "ejectTrayBeforeFlash"}},
      {"trayCycles", 3},
      {"chunkSize", 8192},
      {"seed", 1234},
      {"images",
       {{{"file", "w1.bin"},
         {"newRevision", "1.20"},
         {"newBootRevision", "B1"},
         {"slots",
          {{{"lowestRevision", "1.00"},
            {"highestRevision", "1.19"},
            {"vendor", "ZX"},
            {"product", "DVD-RW ZX-100"},
            {"attachment", "INT"}}}}},
        {{"file", "r1.bin"}, {"newRevision", "2.00"}, {"marker1", "L"}},
        {{"file", "narv.bin"}, {"newRevision", "3.00"}, {"marker10", " "}}}},
      {"bootPrograms", {{"win7X64", "boot.exe"}}},
  };
}

TEST_F(PackToolTest, BuildLocateDumpAndRunGiveTheManifestBack) {
  ASSERT_EQ(Pack("make-image w1 --size 262144 --revision 1.20 -o " + Path("w1.bin")).exitCode, 0);
  // With no --size given, the r1-main image takes the size make-image picks for that kind.
  ASSERT_EQ(Pack("make-image r1-main --revision 2.00 -o " + Path("r1.bin")).exitCode, 0);
  ASSERT_EQ(Pack("make-image narv --size 40000 --revision 3.00 -o " + Path("narv.bin")).exitCode,
            0);
  // The boot program is 15 bytes, the size that later shows up in WIN7_X64_SIZE and
  // bootProgramSizes.
  std::ofstream(dir_ / "boot.exe", std::ios::binary) << "MZ boot program";
  const Json manifest = SampleManifest();
  WriteManifest("package.json", manifest);

  const ProcessResult build = Pack("build " + Path("package.json") + " -o " + Path("zerdix") +
                                   " --program '" + ZERDIX_PROGRAM_PATH + "'");
  ASSERT_EQ(build.exitCode, 0) << build.err;

  // The packed program reads its own block.
  const ProcessResult program = Shell(Path("zerdix"));
  ASSERT_EQ(program.exitCode, 0) << program.err;
  EXPECT_NE(program.out.find("caption: Flash Program for ZX DVD-RW ZX-100(v2.3.46)\n"),
            std::string::npos)
      << program.out;
  EXPECT_NE(program.out.find("edition: 10\n"), std::string::npos);
  EXPECT_NE(program.out.find("images: 3\n"), std::string::npos);
  const char* files[] = {"w1.bin", "r1.bin", "narv.bin"};
  const char* revisions[] = {"1.20", "2.00", "3.00"};
  for (int i = 0; i < 3; ++i) {
    const auto bytes = ReadBytes(dir_ / files[i]);
    char line[160];
    // Each image line is matched in two parts, because the start value between them is not
    // predicted; the second search begins at the first part so that it stays on this image's line.
    std::snprintf(line, sizeof line, "image %d: size %zu, start ", i + 1, bytes.size());
    const auto at = program.out.find(line);
    ASSERT_NE(at, std::string::npos) << line << "\n" << program.out;
    // Only the first image has a boot revision; sum32 is LongWordSum printed as eight uppercase
    // hex digits.
    std::snprintf(line, sizeof line, ", revision %s, boot revision %s, sum32 %08X\n", revisions[i],
                  i == 0 ? "B1" : "N/A", static_cast<unsigned>(data::image::LongWordSum(bytes)));
    EXPECT_NE(program.out.find(line, at), std::string::npos) << line << "\n" << program.out;
  }

  // locate gives the offset; the block there is byte for byte what the writer makes in memory.
  const ProcessResult locate = Pack("locate " + Path("zerdix"));
  ASSERT_EQ(locate.exitCode, 0) << locate.err;
  // locate prints the block's offset in decimal.
  const std::size_t offset = std::stoul(locate.out);
  const auto packed = ReadBytes(dir_ / "zerdix");
  ASSERT_LE(offset + pkg::kStoredSize, packed.size());
  // The placement marker occupies the 32 bytes just before the block.
  EXPECT_TRUE(std::equal(pkg::kPlacementMarker.begin(), pkg::kPlacementMarker.end(),
                         packed.begin() + static_cast<std::ptrdiff_t>(offset - 32)));
  pkg::PackageContents contents;
  std::string error;
  ASSERT_TRUE(LoadManifest(dir_ / "package.json", contents, error)) << error;
  // The same manifest run through PackageWriter in memory must give the block that build put into
  // the program, compared over kBlockSize bytes.
  std::vector<std::uint8_t> expected(pkg::kBlockSize);
  app::AesImageEncipherer encipherer;
  pkg::PackageWriter writer(encipherer);
  pkg::PackageWriteResult result;
  ASSERT_TRUE(writer.Write(contents, expected, result)) << result.error;
  EXPECT_TRUE(std::equal(expected.begin(), expected.end(),
                         packed.begin() + static_cast<std::ptrdiff_t>(offset)));
  // ...and has the labels of the layout at their offsets.
  const auto text = [&](std::size_t at, std::size_t size) {
    return std::string(packed.begin() + static_cast<std::ptrdiff_t>(offset + at),
                       packed.begin() + static_cast<std::ptrdiff_t>(offset + at + size));
  };
  EXPECT_EQ(text(0, 20), "[Programmed by ZPAK*");
  EXPECT_EQ(text(1938, 9), "PARA_OPT=");
  EXPECT_EQ(text(1947, 1), "\x0A");
  EXPECT_EQ(text(1948, 30), "201000001300000001000000000710");
  EXPECT_EQ(packed[offset + 1978], 0x82);
  // Each size label is 22 bytes, its trailing zero included, with the size padded to ten digits:
  // 40,000 becomes 0000040000 in the third label at 2112 = 2068 + 2 × 22.
  EXPECT_EQ(text(2068, 22), std::string("BIN_SIZE1B=0000262144\0", 22));
  EXPECT_EQ(text(2090, 22), std::string("LIN_SIZE2B=0001769480\0", 22));
  EXPECT_EQ(text(2112, 22), std::string("BIN_SIZE3 =0000040000\0", 22));
  EXPECT_EQ(text(4200764 + 9 * 262144, 15), "MZ boot program");
  // The 15-byte boot program's size is padded to ten digits as well.
  EXPECT_EQ(text(6838588 + 223, 25), std::string("WIN7_X64_SIZE=0000000015\0", 25));

  // dump --json gives every manifest value back.
  const ProcessResult dump = Pack("dump --json " + Path("zerdix"));
  ASSERT_EQ(dump.exitCode, 0) << dump.err;
  const Json dumped = Json::parse(dump.out);
  // dump reports the same offset as locate.
  EXPECT_EQ(dumped["blockOffset"], offset);
  for (const char* key :
       {"title", "version", "displayName", "phone", "date", "edition", "trayCycles", "chunkSize"}) {
    EXPECT_EQ(dumped[key], manifest[key]) << key;
  }
  EXPECT_EQ(dumped["signatureFlag"], true);
  for (const auto& [name, value] : manifest["options"].items()) {
    EXPECT_EQ(dumped["options"][name], value) << name;
  }
  // Values the packer derives rather than reads: imageCount from the length of the list, the
  // enciphered flag, and checkBattery, left false because the manifest omits it.
  EXPECT_EQ(dumped["options"]["imageCount"], 3);
  EXPECT_EQ(dumped["options"]["imageEnciphered"], true);
  EXPECT_EQ(dumped["options"]["checkBattery"], false);
  EXPECT_EQ(dumped["flags"], manifest["flags"]);
  ASSERT_EQ(dumped["images"].size(), 3u);
  for (std::size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(files[i]);
    const Json& image = dumped["images"][i];
    const auto bytes = ReadBytes(dir_ / files[i]);
    EXPECT_EQ(image["size"], bytes.size());
    EXPECT_EQ(image["sha256"], services::Sha256Hex(bytes));
    EXPECT_EQ(image["newRevision"], manifest["images"][i]["newRevision"]);
  }
  EXPECT_EQ(dumped["images"][0]["scrambled"], true);
  EXPECT_EQ(dumped["images"][1]["scrambled"], false);  // R1 family
  EXPECT_EQ(dumped["images"][2]["scrambled"], false);  // affiliated brand
  EXPECT_EQ(dumped["images"][1]["marker1"], "L");
  EXPECT_EQ(dumped["images"][2]["marker10"], " ");
  EXPECT_EQ(dumped["images"][0]["newBootRevision"], "B1");
  EXPECT_EQ(dumped["images"][0]["slots"][0]["product"], "DVD-RW ZX-100");
  EXPECT_EQ(dumped["images"][0]["slots"][0]["attachment"], "INT");
  // The manifest gave image 0 a single slot; the second slot comes back as the placeholder text.
  EXPECT_EQ(dumped["images"][0]["slots"][1]["placeholder"], "#FLSH01");
  EXPECT_EQ(dumped["bootProgramSizes"]["win7X64"], 15);

  // A packed program can be packed again.
  Json second = manifest;
  second["title"] = "Flash Program for ZX BD-RE ZX-200";
  second["images"] = Json::array({manifest["images"][0]});
  WriteManifest("second.json", second);
  // Building over an already packed program must work, and locate on the result prints the same
  // offset, so the new block replaces the old one where it stood.
  const ProcessResult repack = Pack("build " + Path("second.json") + " -o " + Path("zerdix2") +
                                    " --program " + Path("zerdix"));
  ASSERT_EQ(repack.exitCode, 0) << repack.err;
  const ProcessResult rerun = Shell(Path("zerdix2"));
  EXPECT_NE(rerun.out.find("caption: Flash Program for ZX BD-RE ZX-200(v2.3.46)\n"),
            std::string::npos)
      << rerun.out;
  EXPECT_NE(rerun.out.find("images: 1\n"), std::string::npos);
  EXPECT_EQ(Pack("locate " + Path("zerdix2")).out, locate.out);
}

TEST_F(PackToolTest, UnpackedProgramCarriesAnEmptyPackage) {
  // The program as built carries a package with no images.
  const ProcessResult program = Shell(std::string("'") + ZERDIX_PROGRAM_PATH + "'");
  EXPECT_EQ(program.exitCode, 0) << program.err;
  EXPECT_NE(program.out.find("images: 0\n"), std::string::npos) << program.out;
  const ProcessResult dump = Pack(std::string("dump --json '") + ZERDIX_PROGRAM_PATH + "'");
  ASSERT_EQ(dump.exitCode, 0) << dump.err;
  EXPECT_EQ(Json::parse(dump.out)["options"]["imageCount"], 0);
}

TEST_F(PackToolTest, BlockOnlyWritesTheBareBlock) {
  ASSERT_EQ(Pack("make-image two-bank -o " + Path("w1.bin")).exitCode, 0);
  Json manifest = SampleManifest();
  manifest["images"] = Json::array({manifest["images"][0]});
  manifest.erase("bootPrograms");
  WriteManifest("package.json", manifest);
  const ProcessResult build =
      Pack("build " + Path("package.json") + " -o " + Path("block.bin") + " --block-only");
  ASSERT_EQ(build.exitCode, 0) << build.err;
  // With --block-only the output is the bare stored block, exactly kStoredSize bytes.
  EXPECT_EQ(fs::file_size(dir_ / "block.bin"), pkg::kStoredSize);
  const ProcessResult dump = Pack("dump --json " + Path("block.bin"));
  ASSERT_EQ(dump.exitCode, 0) << dump.err;
  const Json dumped = Json::parse(dump.out);
  // blockOffset is null because no program surrounds the block.
  EXPECT_TRUE(dumped["blockOffset"].is_null());
  EXPECT_EQ(dumped["images"][0]["sha256"], services::Sha256Hex(ReadBytes(dir_ / "w1.bin")));
  // A bare block is no program: there is nothing to locate.
  EXPECT_NE(Pack("locate " + Path("block.bin")).exitCode, 0);
  // The text dump names the same values.
  const ProcessResult text = Pack("dump " + Path("block.bin"));
  EXPECT_NE(text.out.find("title: Flash Program for ZX DVD-RW ZX-100\n"), std::string::npos);
  EXPECT_NE(text.out.find("newRevision: 1.20\n"), std::string::npos);
}

// The driver files a PC maker supplies for the low-level paths: taken only at the sizes the
// program installs them at, stored byte for byte and sealed.
TEST_F(PackToolTest, DriverFilesAreTakenAtTheirSizesAndComeBackByteForByte) {
  ASSERT_EQ(Pack("make-image w1 --size 131072 --revision 1.00 -o " + Path("w1.bin")).exitCode, 0);
  const char* names[] = {"portLibrary", "portDriver", "flashChipDriver", "flashChipDriver9x"};
  const char* files[] = {"ntport.dll", "zntport.sys", "MTK.SYS", "MTKVXD.VXD"};
  for (int i = 0; i < 4; ++i) {
    // The packer itself writes each driver file at its accepted size, so the good build below has
    // valid inputs.
    ASSERT_EQ(Pack(std::string("make-stand-in ") + names[i] + " -o " + Path(files[i])).exitCode, 0);
  }
  const Json base{{"title", "T"},
                  {"images", {{{"file", "w1.bin"}, {"newRevision", "1.00"}}}},
                  {"driverFiles",
                   {{"portLibrary", "ntport.dll"},
                    {"portDriver", "zntport.sys"},
                    {"flashChipDriver", "MTK.SYS"},
                    {"flashChipDriver9x", "MTKVXD.VXD"}}}};

  // Wrong sizes are refused with the file and the size it must have; nothing is written.
  const auto sized = [&](const char* name, std::size_t size) {
    std::string error;
    EXPECT_TRUE(WriteFileAtomically(dir_ / name, std::vector<std::uint8_t>(size, 0x33),
                                    std::nullopt, error));
    return std::string(name);
  };
  struct Case {
    const char* field;
    std::string file;
    const char* message;
  };
  // One byte under or over each accepted size (65,536, 6,080 and 17,536); the 9x driver is checked
  // against the 65,536-byte slot; a missing file is named, and an unknown key is refused.
  const Case cases[] = {
      {"portLibrary", sized("short.dll", 65'535), "portLibrary (ntport.dll) has 65535 bytes; it must have 65536"},
      {"portLibrary", sized("long.dll", 65'537), "it must have 65536"},
      {"portDriver", sized("short.sys", 6'079), "portDriver (zntport.sys) has 6079 bytes; it must have 6080"},
      {"flashChipDriver", sized("long.sys", 17'537), "flashChipDriver (MTK.SYS) has 17537 bytes; it must have 17536"},
      {"flashChipDriver9x", sized("huge.vxd", 65'537), "its slot holds 65536"},
      {"portLibrary", "none.dll", "none.dll"},
      {"ntport", "ntport.dll", "driverFiles.ntport: unknown file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.field) + " " + c.file);
    Json manifest = base;
    manifest["driverFiles"][c.field] = c.file;
    WriteManifest("bad.json", manifest);
    std::ostringstream out;
    std::ostringstream err;
    // RunBuild runs in process with --block-only set and no program; a refused build must leave no
    // output file.
    EXPECT_EQ(RunBuild({dir_ / "bad.json", dir_ / "out", {}, true}, out, err), kExitFailed);
    EXPECT_NE(err.str().find(c.message), std::string::npos) << err.str();
    EXPECT_FALSE(fs::exists(dir_ / "out"));
  }

  // Carried: the dump gives each file's size and digest, the program's reader gives back the
  // bytes, and the package passes its seal.
  WriteManifest("good.json", base);
  ASSERT_EQ(Pack("build " + Path("good.json") + " -o " + Path("block.bin") + " --block-only")
                .exitCode,
            0);
  const ProcessResult dump = Pack("dump --json " + Path("block.bin"));
  ASSERT_EQ(dump.exitCode, 0) << dump.err;
  const Json dumped = Json::parse(dump.out);
  std::vector<std::uint8_t> block = ReadBytes(dir_ / "block.bin");
  ASSERT_EQ(block.size(), pkg::kStoredSize);
  // The block read back is viewed with the fixed extent kStoredSize, as Package requires.
  const app::Package package(std::span<std::uint8_t, pkg::kStoredSize>(block.data(), block.size()));
  for (std::size_t i = 0; i < 4; ++i) {
    SCOPED_TRACE(names[i]);
    const std::vector<std::uint8_t> bytes = ReadBytes(dir_ / files[i]);
    EXPECT_EQ(dumped["driverFiles"][names[i]]["size"], bytes.size());
    EXPECT_EQ(dumped["driverFiles"][names[i]]["sha256"], services::Sha256Hex(bytes));
    // CarriedFile(i) follows the order of `names`: port library, port driver, flash chip driver,
    // 9x driver.
    const auto carried = package.CarriedFile(i);
    EXPECT_TRUE(std::equal(carried.begin(), carried.end(), bytes.begin(), bytes.end()));
  }
  app::RunOptions options;
  app::PackageStatus status;
  // Reading the header succeeds only if the package passes its seal with the files inside.
  EXPECT_TRUE(package.ReadHeader(options, status)) << status.detail;
  // A package without them carries none.
  WriteManifest("plain.json", Json{{"title", "T"},
                                   {"images", {{{"file", "w1.bin"}, {"newRevision", "1.00"}}}}});
  ASSERT_EQ(Pack("build " + Path("plain.json") + " -o " + Path("plain.bin") + " --block-only")
                .exitCode,
            0);
  std::vector<std::uint8_t> plain = ReadBytes(dir_ / "plain.bin");
  const app::Package plainPackage(
      std::span<std::uint8_t, pkg::kStoredSize>(plain.data(), plain.size()));
  // All four carried-file slots read empty when driverFiles is absent.
  for (std::size_t i = 0; i < 4; ++i) EXPECT_TRUE(plainPackage.CarriedFile(i).empty());
}

TEST_F(PackToolTest, BadInputFailsClearlyAndWritesNothing) {
  // A plain image of 128 KiB: the smallest size the packer takes for one.
  data::image::SyntheticImageSpec smallSpec;
  smallSpec.sizeBytes = 131072;
  std::vector<std::uint8_t> small;
  std::string imageError;
  ASSERT_TRUE(data::image::MakeSyntheticImage(smallSpec, small, imageError)) << imageError;
  std::vector<std::uint8_t> huge(4194368, 0x22);
  std::string error;
  ASSERT_TRUE(WriteFileAtomically(dir_ / "w1.bin", small, std::nullopt, error));
  ASSERT_TRUE(WriteFileAtomically(dir_ / "huge.bin", huge, std::nullopt, error));
  // The smallest valid manifest: a title and one image with its revision.
  const Json base{{"title", "T"}, {"images", {{{"file", "w1.bin"}, {"newRevision", "1.00"}}}}};
  struct Case {
    const char* name;
    std::function<void(Json&)> change;
    const char* message;
  };
  const Case cases[] = {
      {"unknown field", [](Json& m) { m["titel"] = "x"; }, "titel: unknown field"},
      {"unknown option",
       [](Json& m) {
         m["options"] = {{"fastMode", true}};
       },
       "unknown option"},
      {"boolean option given a number",
       [](Json& m) {
         m["options"] = {{"autoStart", 1}};
       },
       "true or false"},
      {"integer option out of range",
       [](Json& m) {
         m["options"] = {{"language", 10}};
       },
       "0 to 9"},
      {"image count given",
       [](Json& m) {
         m["options"] = {{"imageCount", 2}};
       },
       "list of images"},
      {"unknown flag", [](Json& m) { m["flags"] = {"turbo"}; }, "unknown flag"},
      {"missing image file", [](Json& m) { m["images"][0]["file"] = "none.bin"; }, "none.bin"},
      {"image without revision", [](Json& m) { m["images"][0].erase("newRevision"); },
       "newRevision: missing"},
      {"image too large", [](Json& m) { m["images"][0]["file"] = "huge.bin"; }, "does not fit"},
      {"overlapping images",
       [](Json& m) {
         m["images"].push_back(m["images"][0]);
         // A second copy of the image placed at start 992 collides with the first.
         m["images"][1]["start"] = 992;
       },
       "overlap"},
      {"five images",
       [](Json& m) {
         // Four more copies make five images, one over the limit.
         for (int i = 0; i < 4; ++i) m["images"].push_back(m["images"][0]);
       },
       "at most 4"},
      {"edition out of range", [](Json& m) { m["edition"] = 256; }, "edition"},
      {"title too long", [](Json& m) { m["title"] = std::string(64, 'T'); }, "title"},
      {"unknown boot slot",
       [](Json& m) {
         m["bootPrograms"] = {{"win8X64", "w1.bin"}};
       },
       "unknown slot"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Json manifest = base;
    c.change(manifest);
    WriteManifest("bad.json", manifest);
    std::ostringstream out;
    std::ostringstream err;
    const int code =
        RunBuild({dir_ / "bad.json", dir_ / "out", ZERDIX_PROGRAM_PATH, false}, out, err);
    EXPECT_EQ(code, kExitFailed);
    EXPECT_NE(err.str().find(c.message), std::string::npos) << err.str();
    // rfind at position 0 is a prefix test: every error line starts with "zerdix-pack: ".
    EXPECT_EQ(err.str().rfind("zerdix-pack: ", 0), 0u) << err.str();
    EXPECT_FALSE(fs::exists(dir_ / "out"));
  }
  // Only the inputs may remain; a failed build must not leave partial or temporary files.
  EXPECT_EQ(Files(), (std::vector<std::string>{"bad.json", "huge.bin", "w1.bin"}))
      << "a failed build left a file behind";

  // Through the real command line: not JSON, a program without a block, a missing manifest.
  std::ofstream(dir_ / "broken.json") << "{ \"title\": ";
  WriteManifest("good.json", base);
  const struct {
    std::string arguments;
    const char* message;
  } runs[] = {
      {"build " + Path("broken.json") + " -o " + Path("out") + " --block-only", "not a JSON"},
      {"build " + Path("good.json") + " -o " + Path("out") + " --program " + Path("w1.bin"),
       "no package block"},
      {"build " + Path("nothing.json") + " -o " + Path("out") + " --block-only",
       "cannot open manifest"},
      {"build " + Path("good.json") + " -o " + Path("out"), "--program"},
      {"dump " + Path("w1.bin"), "no package block"},
      {"make-image w1 -o " + Path("out"), "needs --size"},
      {"make-image w1 --size 20 -o " + Path("out"), "no room"},
  };
  for (const auto& run : runs) {
    SCOPED_TRACE(run.arguments);
    const ProcessResult result = Pack(run.arguments);
    EXPECT_EQ(result.exitCode, kExitFailed);
    EXPECT_NE(result.err.find(run.message), std::string::npos) << result.err;
    EXPECT_FALSE(fs::exists(dir_ / "out"));
  }
  // An unknown image kind, and --block-only combined with --program, are both refused.
  EXPECT_NE(Pack("make-image r9 -o " + Path("out")).exitCode, 0);
  EXPECT_NE(Pack("build " + Path("good.json") + " -o " + Path("out") + " --block-only --program " +
                 Path("w1.bin"))
                .exitCode,
            0);
}

TEST(BlockLocator, FindsExactlyOneWellFormedBlock) {
  // Room for a marker at 100, its 32 bytes, one whole block and 50 spare bytes.
  std::vector<std::uint8_t> file(100 + 32 + pkg::kStoredSize + 50, 0);
  const auto place = [&](std::size_t at) {
    std::copy(pkg::kPlacementMarker.begin(), pkg::kPlacementMarker.end(), file.begin() + at);
    const std::string labels[] = {"FW_CONSTRAINTS=", "PARA_OPT="};
    // A block counts as well-formed when its marker is followed by FW_CONSTRAINTS= at 222 and
    // PARA_OPT= at 1938 into the block, which starts 32 bytes after the marker.
    std::copy(labels[0].begin(), labels[0].end(), file.begin() + at + 32 + 222);
    std::copy(labels[1].begin(), labels[1].end(), file.begin() + at + 32 + 1938);
  };
  std::string error;
  EXPECT_FALSE(LocateBlock(file, error));
  place(100);
  // The offset returned is where the block starts: 100 + 32 = 132.
  EXPECT_EQ(LocateBlock(file, error), 132u);
  // A stray copy of the marker (as in a program's constants) does not count.
  std::copy(pkg::kPlacementMarker.begin(), pkg::kPlacementMarker.end(), file.begin() + 20);
  EXPECT_EQ(LocateBlock(file, error), 132u);
  // A marker too close to the end for a whole block does not count either.
  std::copy(pkg::kPlacementMarker.begin(), pkg::kPlacementMarker.end(), file.end() - 40);
  EXPECT_EQ(LocateBlock(file, error), 132u);
  // Two well-formed blocks are ambiguous.
  file.resize(file.size() + 32 + pkg::kStoredSize);
  place(file.size() - 32 - pkg::kStoredSize);
  EXPECT_FALSE(LocateBlock(file, error));
  EXPECT_NE(error.find("more than one"), std::string::npos);
}

TEST(Sha256, KnownAnswers) {
  const auto hex = [](std::string_view text) {
    // Lowercase hex of the digest of the text's bytes.
    return services::Sha256Hex(std::span<const std::uint8_t>(
        reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
  };
  // FIPS 180-4 examples (NIST CSRC), and the empty message.
  EXPECT_EQ(hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(hex("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"),
            "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
  // A million bytes run the digest over many input blocks, not only the single-block padding case.
  EXPECT_EQ(hex(std::string(1000000, 'a')),
            "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
}

}  // namespace
}  // namespace zerdix::tools
