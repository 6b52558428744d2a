// SPDX-License-Identifier: MIT
// zerdix-pack: the packaging tool. Fills the package block of a built zerdix program from a
// manifest, dumps and locates packages, and writes synthetic firmware images.

#include <CLI/CLI.hpp>
#include <iostream>
#include <map>
#include <string>

#include "data/SyntheticImage.h"
#include "tools/pack/PackCommands.h"

int main(int argc, char** argv) {
  using namespace zerdix;
  // require_subcommand(1) demands exactly one subcommand, so the dispatch below can fall through
  // to make-image as the last case.
  CLI::App app{"zerdix-pack: builds, dumps and locates zerdix firmware packages"};
  app.require_subcommand(1);

  // The build flags bind straight to `build`'s bools. The paths are parsed as strings and copied
  // into `build` only after parsing, once build is known to have been chosen.
  tools::BuildRequest build;
  std::string manifest;
  std::string output;
  std::string program;
  auto* buildCommand = app.add_subcommand("build", "write a package from a JSON manifest");
  buildCommand->add_option("manifest", manifest, "manifest file (JSON)")->required();
  buildCommand->add_option("-o,--output", output, "file to write")->required();
  auto* programOption =
      buildCommand->add_option("--program", program, "built zerdix program to pack a copy of");
  auto* blockOnlyFlag =
      buildCommand->add_flag("--block-only", build.blockOnly, "write the bare package block");
  // Passing both --program and --block-only is a parse error. Passing neither is allowed by the
  // parser and is caught after parsing, because build requires neither option on its own.
  programOption->excludes(blockOnlyFlag);
  buildCommand->add_flag("--allow-other-model", build.allowOtherModel,
                         "pack images whose identification names another model than their slots "
                         "(or none), with a warning for each");

  std::string dumpFile;
  bool dumpJson = false;
  auto* dumpCommand = app.add_subcommand("dump", "print the package of a program or bare block");
  dumpCommand->add_option("file", dumpFile, "packed program or bare block")->required();
  dumpCommand->add_flag("--json", dumpJson, "print JSON");

  std::string locateFile;
  auto* locateCommand =
      app.add_subcommand("locate", "print the byte offset of the package block in a program");
  locateCommand->add_option("file", locateFile, "program")->required();

  data::image::SyntheticImageSpec imageSpec;
  std::string kindName;
  std::string imageOutput;
  std::map<std::string, data::image::SyntheticKind> kinds;
  // The name-to-kind map covers the nine kinds listed here, keyed by SyntheticKindName.
  // CheckedTransformer with ignore_case accepts those names in any letter case and rejects
  // anything else at parse time, so `imageSpec.kind` always holds one of the nine.
  for (const auto kind : {data::image::SyntheticKind::kW1, data::image::SyntheticKind::kTwoBank,
                          data::image::SyntheticKind::kR1Boot, data::image::SyntheticKind::kR1Main,
                          data::image::SyntheticKind::kR1Full, data::image::SyntheticKind::kO1Main,
                          data::image::SyntheticKind::kO1Full, data::image::SyntheticKind::kNarv,
                          data::image::SyntheticKind::kLegacy}) {
    kinds.emplace(std::string(data::image::SyntheticKindName(kind)), kind);
  }
  auto* imageCommand =
      app.add_subcommand("make-image", "write a synthetic firmware image for one protocol");
  imageCommand->add_option("kind", imageSpec.kind, "image kind")
      ->required()
      ->transform(CLI::CheckedTransformer(kinds, CLI::ignore_case));
  imageCommand->add_option("-o,--output", imageOutput, "file to write")->required();
  // --size is only meaningful for w1, narv and legacy. It is left at the spec's own value when
  // absent, and the zero check after parsing enforces it.
  imageCommand->add_option("--size", imageSpec.sizeBytes, "bytes (w1, narv and legacy images)");
  // capture_default_str shows the spec's initial vendor, product, revision and seed in --help, so
  // the defaults live in SyntheticImageSpec and nowhere else.
  imageCommand->add_option("--vendor", imageSpec.vendor, "INQUIRY vendor identification")
      ->capture_default_str();
  imageCommand->add_option("--product", imageSpec.product, "INQUIRY product identification")
      ->capture_default_str();
  imageCommand->add_option("--revision", imageSpec.revision, "INQUIRY revision (four characters)")
      ->capture_default_str();
  imageCommand->add_option("--running-revision", imageSpec.runningRevision,
                           "R1: revision the drive runs before the update (default: --revision)");
  imageCommand->add_flag("--boot-record", imageSpec.bootRecord,
                         "put a boot-block INQUIRY record before the firmware's");
  imageCommand->add_option("--seed", imageSpec.seed, "filler seed")->capture_default_str();

  std::string standInName;
  std::string standInOutput;
  auto* standInCommand = app.add_subcommand(
      "make-stand-in", "write the project's stand-in for a carried driver file (tests, demos)");
  standInCommand
      ->add_option("name", standInName,
                   "portLibrary, portDriver, flashChipDriver or flashChipDriver9x")
      ->required();
  standInCommand->add_option("-o,--output", standInOutput, "file to write")->required();

  // On a parse error or --help, CLI11_PARSE returns from main with CLI11's exit code, so nothing
  // below runs.
  CLI11_PARSE(app, argc, argv);

  // The subcommands are tested in turn. Because exactly one was parsed, reaching the end means
  // make-image was chosen, and imageSpec and imageOutput are set.
  if (buildCommand->parsed()) {
    // This is the case the parser's exclusion cannot express: build with neither a program nor
    // --block-only.
    if (!build.blockOnly && program.empty()) {
      std::cerr << "zerdix-pack: build needs --program PROGRAM or --block-only\n";
      return tools::kExitFailed;
    }
    build.manifest = manifest;
    build.output = output;
    build.program = program;
    return tools::RunBuild(build, std::cout, std::cerr);
  }
  if (dumpCommand->parsed()) {
    return tools::RunDump(dumpFile, dumpJson, std::cout, std::cerr);
  }
  if (locateCommand->parsed()) {
    return tools::RunLocate(locateFile, std::cout, std::cerr);
  }
  if (standInCommand->parsed()) {
    return tools::RunMakeStandIn(standInName, standInOutput, std::cout, std::cerr);
  }
  // Only these three kinds take their size from --size. A zero size, whether left unset or given
  // explicitly, is refused before anything is written.
  const bool sized = imageSpec.kind == data::image::SyntheticKind::kW1 ||
                     imageSpec.kind == data::image::SyntheticKind::kNarv ||
                     imageSpec.kind == data::image::SyntheticKind::kLegacy;
  if (sized && imageSpec.sizeBytes == 0) {
    std::cerr << "zerdix-pack: make-image " << data::image::SyntheticKindName(imageSpec.kind)
              << " needs --size\n";
    return tools::kExitFailed;
  }
  return tools::RunMakeImage(imageSpec, imageOutput, std::cout, std::cerr);
}
