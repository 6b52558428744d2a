// SPDX-License-Identifier: MIT
#include "tools/pack/PackageDump.h"

#include <ostream>
#include <vector>

#include "app/OptionTables.h"
#include "app/Package.h"
#include "data/ImageFormats.h"
#include "data/ImageScramble.h"
#include "services/Sha256.h"

namespace zerdix::tools {
namespace {

namespace pkg = data::package;
using OrderedJson = nlohmann::ordered_json;

// A placeholder slot prints only its lowestRevision, under the key "placeholder". A real slot
// prints all five fields, and "otherModel" is added only when true, so ordinary slots stay without
// it.
OrderedJson SlotJson(const app::SlotRecordView& slot) {
  if (slot.placeholder) {
    return OrderedJson{{"placeholder", slot.lowestRevision}};
  }
  OrderedJson json{{"lowestRevision", slot.lowestRevision},
                   {"highestRevision", slot.highestRevision},
                   {"vendor", slot.vendor},
                   {"product", slot.product},
                   {"attachment", slot.attachment}};
  if (slot.otherModel) json["otherModel"] = true;
  return json;
}

// `row` is zero-based; the caller passes n - 1 for image n. The row counts as legacy when any
// non-placeholder slot's product contains kLegacyModelProduct anywhere in it, not just as the
// whole string.
bool RowNamesLegacyModel(const app::Package& package, std::size_t row) {
  for (std::size_t column = 0; column < pkg::kSlotColumns; ++column) {
    const app::SlotRecordView slot = package.Slot(row, column);
    if (!slot.placeholder &&
        slot.product.find(data::image::kLegacyModelProduct) != std::string::npos) {
      return true;
    }
  }
  return false;
}

// Objects and arrays end the current line and print each child one level deeper, adding two spaces
// per level. Array items are numbered from 1. Strings print without quotes; numbers, booleans and
// null print as JSON text through dump(). For example, "images" holding one object with start 512
// prints "images:", then "  [1]:", then "    start: 512".
void PrintValue(const OrderedJson& value, const std::string& indent, std::ostream& out) {
  if (value.is_object()) {
    out << "\n";
    for (const auto& [key, item] : value.items()) {
      out << indent << key << ":";
      PrintValue(item, indent + "  ", out);
    }
  } else if (value.is_array()) {
    out << "\n";
    for (std::size_t i = 0; i < value.size(); ++i) {
      out << indent << "[" << i + 1 << "]:";
      PrintValue(value[i], indent + "  ", out);
    }
  } else if (value.is_string()) {
    out << " " << value.get<std::string>() << "\n";
  } else {
    out << " " << value.dump() << "\n";
  }
}

}  // namespace

bool DumpPackage(std::span<const std::uint8_t, pkg::kStoredSize> block,
                 std::optional<std::size_t> blockOffset, OrderedJson& dump, std::string& error) {
  // The reader changes the block in place (normalising, deciphering): work on a copy.
  std::vector<std::uint8_t> copy(block.begin(), block.end());
  // This wrapper pays for one full kStoredSize copy per call, so the caller's bytes are never
  // normalised or deciphered.
  return DumpPackageInPlace(std::span<std::uint8_t, pkg::kStoredSize>(copy.data(), pkg::kStoredSize),
                            blockOffset, dump, error);
}

bool DumpPackageInPlace(std::span<std::uint8_t, pkg::kStoredSize> block,
                        std::optional<std::size_t> blockOffset, OrderedJson& dump,
                        std::string& error) {
  // The order matters. ReadHeader fills `options` and checks the seal against the bytes as stored;
  // then the slot table is normalised; then images 1 to imageCount are deciphered in place.
  // Normalising first would change the stored bytes before the seal is checked against them.
  app::Package package(block);
  app::RunOptions options;
  app::PackageStatus status;
  // The seal is checked against the block as stored, before the slot table is normalised.
  if (!package.ReadHeader(options, status)) {
    error = status.detail;
    return false;
  }
  package.NormaliseSlotTable(options);
  // Image numbers are 1-based throughout: DecipherImages, ImageBytes, Markers and the other
  // per-image calls take n from 1 to imageCount.
  if (!package.DecipherImages(options, 1, options.imageCount, status)) {
    error = status.detail;
    return false;
  }

  dump = OrderedJson::object();
  dump["blockOffset"] = blockOffset ? OrderedJson(*blockOffset) : OrderedJson(nullptr);
  dump["signature"] = package.SignatureText();
  dump["signatureFlag"] = package.SignatureFlag();
  dump["version"] = package.VersionText();
  dump["phone"] = package.PhoneText();
  dump["title"] = package.Title();
  dump["date"] = package.DateText();
  dump["networkAddress"] = package.NetworkAddress();
  dump["displayName"] = package.DisplayName();
  dump["caption"] = package.Caption();
  dump["chunkSize"] = *package.ChunkSize();
  dump["trayCycles"] = options.trayCycles;
  dump["edition"] = options.editionCode;
  dump["flagByte"] = package.FlagByte();
  std::string digits;
  // The option digits are concatenated in digit order 1 to kOptionDigitCount into one string,
  // alongside the per-name values below.
  for (std::size_t n = 1; n <= pkg::kOptionDigitCount; ++n) {
    digits.push_back(package.OptionDigit(n));
  }
  dump["optionDigits"] = digits;
  OrderedJson optionValues = OrderedJson::object();
  for (const app::OptionDigitRule& rule : app::OptionDigitRules()) {
    // The digit character minus '0' gives its value, so '3' becomes 3. A boolean rule prints true
    // for any nonzero digit, not only for '1'.
    const int value = package.OptionDigit(static_cast<std::size_t>(rule.digit)) - '0';
    optionValues[std::string(rule.name)] =
        rule.kind == app::DigitKind::kBoolean ? OrderedJson(value != 0) : OrderedJson(value);
  }
  dump["options"] = optionValues;
  OrderedJson flags = OrderedJson::array();
  // Each rule names a bool member of RunOptions through a pointer-to-member. Only the set flags
  // are listed, so an empty array means that no flag rule is set.
  for (const app::FlagBitRule& rule : app::FlagBitRules()) {
    if (options.*rule.field) {
      flags.push_back(std::string(rule.name));
    }
  }
  dump["flags"] = flags;
  dump["longRevisions"] = options.longRevisions;

  OrderedJson images = OrderedJson::array();
  for (std::size_t n = 1; n <= options.imageCount; ++n) {
    const auto bytes = package.ImageBytes(n);
    // The image is copied out of the block, so unscrambling it for the digest leaves the package's
    // deciphered bytes as they are.
    std::vector<std::uint8_t> image(bytes.begin(), bytes.end());
    const auto markers = package.Markers(n);
    // These conditions feed WorkerUnscrambles, which decides whether this image is unscrambled.
    // imageFromFile is false because the image comes from the package. The legacy check uses row n
    // - 1, the slot row of image n.
    const data::scramble::UnscrambleConditions conditions{
        .imageSize = image.size(),
        .platformFamilyImage = data::image::IsPlatformFamilyImage(image),
        .legacyModel = RowNamesLegacyModel(package, n - 1),
        .usePortIoPath = options.usePortIoPath,
        .bootContinuation = options.bootContinuation,
        .imageFromFile = false,
        .narvImage = package.NarvImage(n),
    };
    const bool scrambled = data::scramble::WorkerUnscrambles(conditions);
    // The scramble byte comes from the raw bytes of image n's new-revision field, read straight
    // from the block at NewRevisionValue(n).offset. The SHA-256 below is therefore taken after
    // unscrambling only when `scrambled` is true.
    if (scrambled) {
      const auto revisionField = std::span<const std::uint8_t>(block).subspan(
          pkg::NewRevisionValue(n).offset, pkg::kRevisionValueSize);
      data::scramble::ApplyScramble(image, package.ScrambleBlock(n),
                                    data::scramble::ScrambleByte(revisionField));
    }
    OrderedJson slots = OrderedJson::array();
    for (std::size_t column = 0; column < pkg::kSlotColumns; ++column) {
      slots.push_back(SlotJson(package.Slot(n - 1, column)));
    }
    // Start and size are dereferenced without a check; markers one and ten are shown as
    // one-character strings. "enciphered" is the package-wide option, so it is the same for every
    // image.
    images.push_back(OrderedJson{{"start", *package.ImageStart(n)},
                          {"size", *package.ImageSize(n)},
                          {"marker1", std::string(1, markers.first)},
                          {"marker10", std::string(1, markers.tenth)},
                          {"newRevision", package.NewRevision(n)},
                          {"newBootRevision", package.NewBootRevision(n)},
                          {"enciphered", options.imageEnciphered},
                          {"scrambled", scrambled},
                          {"sha256", services::Sha256Hex(image)},
                          {"slots", slots}});
  }
  dump["images"] = images;

  OrderedJson bootPrograms = OrderedJson::object();
  // Sizes are keyed by the names in the boot-slot and copy-tool tables. A size of 0 still appears
  // here, unlike the carried files below.
  for (std::size_t i = 0; i < pkg::kBootSlotCount; ++i) {
    bootPrograms[std::string(pkg::kBootSlotTable[i].name)] = package.BootProgram(i).size();
  }
  dump["bootProgramSizes"] = bootPrograms;
  OrderedJson copyTools = OrderedJson::object();
  for (std::size_t i = 0; i < pkg::kCopyToolCount; ++i) {
    copyTools[std::string(pkg::kCopyToolTable[i].name)] = package.CopyTool(i).size();
  }
  dump["copyToolSizes"] = copyTools;
  // The files the program installs: size and SHA-256 as carried (what the program writes out).
  OrderedJson driverFiles = OrderedJson::object();
  for (std::size_t i = 0; i < pkg::kCarriedFileCount; ++i) {
    const auto file = package.CarriedFile(i);
    // Empty carried files are skipped, so "driverFiles" lists only the files that are present.
    if (file.empty()) continue;
    driverFiles[std::string(pkg::kCarriedFileTable[i].name)] =
        OrderedJson{{"file", pkg::kCarriedFileTable[i].fileName},
                    {"size", file.size()},
                    {"sha256", services::Sha256Hex(file)}};
  }
  dump["driverFiles"] = driverFiles;
  return true;
}

// Top-level keys are printed without indent and their children at two spaces. A scalar value stays
// on the key's line after the colon.
void PrintDumpText(const OrderedJson& dump, std::ostream& out) {
  for (const auto& [key, value] : dump.items()) {
    out << key << ":";
    PrintValue(value, "  ", out);
  }
}

}  // namespace zerdix::tools
