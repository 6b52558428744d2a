// SPDX-License-Identifier: MIT
#include "tools/pack/PackCommands.h"

#include <ostream>
#include <string>
#include <vector>

#include "app/AesImageEncipherer.h"
#include "app/Package.h"
#include "data/PackageWriter.h"
#include "data/StandInFiles.h"
#include "tools/pack/AtomicFile.h"
#include "tools/pack/BlockLocator.h"
#include "tools/pack/ImageChecks.h"
#include "tools/pack/Manifest.h"
#include "tools/pack/PackageDump.h"

namespace zerdix::tools {
namespace {

namespace pkg = data::package;

// Every failing command path goes through here, so each failure writes exactly one "zerdix-pack:
// ..." line to `err` and yields kExitFailed (1) in a single return statement.
int Failed(std::ostream& err, const std::string& message) {
  err << "zerdix-pack: " << message << "\n";
  return kExitFailed;
}

// The block of a packed program, or the whole file when it is a bare block.
std::optional<std::size_t> FindBlock(const std::vector<std::uint8_t>& file, std::string& error) {
  // LocateBlock's message goes into a local so that a successful bare-block fallback leaves the
  // caller's `error` untouched. Only when both tries fail does that message reach the caller.
  std::string locateError;
  const auto offset = LocateBlock(file, locateError);
  if (offset) {
    return offset;
  }
  // A file that LocateBlock cannot place but that is exactly kStoredSize bytes long is taken whole
  // as a bare block at offset 0. A file of any other size fails with LocateBlock's message.
  if (file.size() == pkg::kStoredSize) {
    return 0;
  }
  error = locateError;
  return std::nullopt;
}

}  // namespace

int RunBuild(const BuildRequest& request, std::ostream& out, std::ostream& err) {
  std::string error;
  pkg::PackageContents contents;
  // Any manifest problem stops the build before a block is allocated or any file is touched. The
  // message names the field or file at fault.
  if (!LoadManifest(request.manifest, contents, error)) {
    return Failed(err, error);
  }
  // The block, then its seal: the digests the program checks before it deciphers anything.
  std::vector<std::uint8_t> block(pkg::kStoredSize);
  app::AesImageEncipherer encipherer;
  pkg::PackageWriter writer(encipherer);
  pkg::PackageWriteResult result;
  // Write is handed only the first kBlockSize bytes, while WriteCarriedFiles gets the whole
  // kStoredSize buffer. The || short-circuits, so the carried files are written only after Write
  // succeeded, and either failure reports through result.error.
  if (!writer.Write(contents, std::span(block).first(pkg::kBlockSize), result) ||
      !pkg::PackageWriter::WriteCarriedFiles(contents, block, result)) {
    return Failed(err, result.error);
  }
  // Each image is checked before the seal is written and before any output exists, so a rejected
  // image leaves no file behind. The label names the manifest entry by index, for example
  // "images[2]" for the third image. Warnings are printed and the build goes on; only an error
  // stops it.
  for (std::size_t i = 0; i < contents.images.size(); ++i) {
    const ImageCheckResult checked = CheckImageContents(
        contents.images[i], "images[" + std::to_string(i) + "]", request.allowOtherModel);
    if (!checked.error.empty()) {
      return Failed(err, checked.error);
    }
    for (const std::string& warning : checked.warnings) {
      err << "zerdix-pack: WARNING: " << warning << "\n";
    }
  }
  // The seal goes last, once every byte of the block is final. Any change to `block` after this
  // line would no longer match the digests the program checks.
  app::Package(std::span<std::uint8_t, pkg::kStoredSize>(block)).WriteSeal();

  // With blockOnly the sealed block is written as it is; `program` is never read, and no
  // permissions are passed.
  if (request.blockOnly) {
    if (!WriteFileAtomically(request.output, block, std::nullopt, error)) {
      return Failed(err, error);
    }
    out << "wrote package block with " << result.imageCount << " image(s) to "
        << request.output.string() << "\n";
    return kExitOk;
  }

  // The whole program is held in memory; the package is spliced into this copy and the input file
  // is never written.
  auto program = ReadWholeFile(request.program, error);
  if (!program) {
    return Failed(err, error);
  }
  // The block is located in the program itself, not taken from the manifest, so the same manifest
  // packs into any build that LocateBlock can place.
  const auto offset = LocateBlock(*program, error);
  if (!offset) {
    return Failed(err, request.program.string() + ": " + error);
  }
  // The copy overwrites the kStoredSize bytes at the offset rather than inserting them, so the
  // output has the same length as the input program.
  std::copy(block.begin(), block.end(), program->begin() + static_cast<std::ptrdiff_t>(*offset));
  std::error_code code;
  // The input program's permissions are handed to the output, for example to keep it executable.
  // If status fails, `code` is set and no permissions are passed.
  const auto permissions = std::filesystem::status(request.program, code).permissions();
  if (!WriteFileAtomically(request.output, *program,
                           code ? std::nullopt : std::optional(permissions), error)) {
    return Failed(err, error);
  }
  out << "packed " << result.imageCount << " image(s) into " << request.output.string()
      << " (block at offset " << *offset << ")\n";
  return kExitOk;
}

int RunDump(const std::filesystem::path& file, bool json, std::ostream& out, std::ostream& err) {
  std::string error;
  const auto bytes = ReadWholeFile(file, error);
  if (!bytes) {
    return Failed(err, error);
  }
  // FindBlock accepts both a packed program and a bare block, unlike RunLocate, which only
  // searches.
  const auto offset = FindBlock(*bytes, error);
  if (!offset) {
    return Failed(err, file.string() + ": " + error);
  }
  const std::span<const std::uint8_t, pkg::kStoredSize> block(bytes->data() + *offset,
                                                              pkg::kStoredSize);
  nlohmann::ordered_json dump;
  // The file counts as bare only when it is exactly one stored block and the block sits at 0. Then
  // blockOffset prints as null instead of 0.
  const bool bare = bytes->size() == pkg::kStoredSize && *offset == 0;
  // DumpPackage fails only where the program's own reader rejects the header or the seal, which is
  // why the message speaks of the program refusing it.
  if (!DumpPackage(block, bare ? std::nullopt : offset, dump, error)) {
    return Failed(err, file.string() + ": the program would refuse this package: " + error);
  }
  if (json) {
    out << dump.dump(2) << "\n";
  } else {
    PrintDumpText(dump, out);
  }
  return kExitOk;
}

// Only LocateBlock is tried here, so a bare block file without whatever LocateBlock searches for
// fails, even though RunDump would accept it.
int RunLocate(const std::filesystem::path& file, std::ostream& out, std::ostream& err) {
  std::string error;
  const auto bytes = ReadWholeFile(file, error);
  if (!bytes) {
    return Failed(err, error);
  }
  const auto offset = LocateBlock(*bytes, error);
  if (!offset) {
    return Failed(err, file.string() + ": " + error);
  }
  out << *offset << "\n";
  return kExitOk;
}

int RunMakeImage(const data::image::SyntheticImageSpec& imageSpec,
                 const std::filesystem::path& output, std::ostream& out, std::ostream& err) {
  std::vector<std::uint8_t> image;
  std::string error;
  // The image is built entirely in memory first, so a failed build never creates the output file.
  if (!data::image::MakeSyntheticImage(imageSpec, image, error)) {
    return Failed(err, error);
  }
  if (!WriteFileAtomically(output, image, std::nullopt, error)) {
    return Failed(err, error);
  }
  out << "wrote " << data::image::SyntheticKindName(imageSpec.kind) << " image of " << image.size()
      << " bytes to " << output.string() << "\n";
  return kExitOk;
}

int RunMakeStandIn(const std::string& name, const std::filesystem::path& output,
                   std::ostream& out, std::ostream& err) {
  // The table is searched linearly for an exact, case-sensitive name match, and the first match is
  // written. A name that matches nothing falls out of the loop to the error, which lists the
  // accepted names.
  for (std::size_t i = 0; i < pkg::kCarriedFileCount; ++i) {
    if (pkg::kCarriedFileTable[i].name != name) continue;
    // The file comes from StandInCarriedFile for table index i; the manifest is not read, and no
    // package is involved.
    const std::vector<std::uint8_t> bytes = pkg::StandInCarriedFile(i);
    std::string error;
    if (!WriteFileAtomically(output, bytes, std::nullopt, error)) {
      return Failed(err, error);
    }
    out << "wrote stand-in " << pkg::kCarriedFileTable[i].fileName << " of " << bytes.size()
        << " bytes to " << output.string() << "\n";
    return kExitOk;
  }
  return Failed(err, "unknown carried file \"" + name +
                         "\" (portLibrary, portDriver, flashChipDriver, flashChipDriver9x)");
}

}  // namespace zerdix::tools
