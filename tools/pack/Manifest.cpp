// SPDX-License-Identifier: MIT
#include "tools/pack/Manifest.h"

#include <fstream>
#include <nlohmann/json.hpp>
#include <random>
#include <set>

#include "app/OptionTables.h"
#include "tools/pack/AtomicFile.h"

namespace zerdix::tools {
namespace {

namespace pkg = data::package;
using Json = nlohmann::json;

// A manifest names files; it is never large.
constexpr std::uintmax_t kMaxManifestBytes = 1024 * 1024;

// Reads a manifest object field by field, remembering the first error.
class Reader {
 public:
  // Stores the folder that every manifest file name is resolved against; error_ starts empty,
  // meaning no failure has been recorded yet.
  explicit Reader(std::filesystem::path folder) : folder_(std::move(folder)) {}

  // Only the first failure is recorded, so later checks along a short-circuited chain cannot
  // overwrite it. Always returns false, so callers can write `return Fail(...)`.
  bool Fail(const std::string& where, const std::string& text) {
    if (error_.empty()) {
      error_ = where + ": " + text;
    }
    return false;
  }
  [[nodiscard]] const std::string& Error() const { return error_; }

  // Every key of `object` must be one of `known`; catches misspelt fields.
  bool OnlyKnownKeys(const Json& object, const std::string& where,
                     std::initializer_list<std::string_view> known) {
    // Stops at the first unknown key and reports it under its full path, for example
    // "images[0].fiel" when the prefix is "images[0]".
    for (const auto& [key, value] : object.items()) {
      if (std::find(known.begin(), known.end(), key) == known.end()) {
        return Fail(where.empty() ? key : where + "." + key, "unknown field");
      }
    }
    return true;
  }

  bool Text(const Json& object, const std::string& where, const char* key, std::string& out) {
    // An absent key is accepted and leaves `out` unchanged, so the caller's default survives.
    if (!object.contains(key)) {
      return true;
    }
    const Json& value = object.at(key);
    if (!value.is_string()) {
      return Fail(Path(where, key), "must be a text");
    }
    out = value.get<std::string>();
    return true;
  }

  bool Character(const Json& object, const std::string& where, const char* key, char& out) {
    // `text` starts out as the current character, so an absent key leaves `out` as it was. A
    // present key must be exactly one character; "" and "AB" both fail.
    std::string text(1, out);
    if (!Text(object, where, key, text)) {
      return false;
    }
    if (text.size() != 1) {
      return Fail(Path(where, key), "must be one character");
    }
    out = text[0];
    return true;
  }

  bool Flag(const Json& object, const std::string& where, const char* key, bool& out) {
    if (!object.contains(key)) {
      return true;
    }
    if (!object.at(key).is_boolean()) {
      return Fail(Path(where, key), "must be true or false");
    }
    out = object.at(key).get<bool>();
    return true;
  }

  template <typename Number>
  bool Integer(const Json& object, const std::string& where, const char* key, std::int64_t low,
               std::int64_t high, Number& out) {
    if (!object.contains(key)) {
      return true;
    }
    const Json& value = object.at(key);
    // The range is checked on the 64-bit value before narrowing to Number, so an out-of-range
    // value is rejected rather than truncated. For "edition", 256 fails the 0–255 check instead of
    // becoming 0 in a byte.
    if (!value.is_number_integer() || value.get<std::int64_t>() < low ||
        value.get<std::int64_t>() > high) {
      return Fail(Path(where, key), "must be a whole number from " + std::to_string(low) + " to " +
                                        std::to_string(high));
    }
    out = static_cast<Number>(value.get<std::int64_t>());
    return true;
  }

  bool File(const Json& value, const std::string& where, std::vector<std::uint8_t>& out) {
    if (!value.is_string()) {
      return Fail(where, "must be a file name");
    }
    std::string readError;
    // The name is joined to folder_ with operator/, so an absolute name replaces the folder. The
    // read uses the default kMaxInputFileBytes limit, and a read error becomes this field's
    // failure.
    auto bytes = ReadWholeFile(folder_ / value.get<std::string>(), readError);
    if (!bytes) {
      return Fail(where, readError);
    }
    out = std::move(*bytes);
    return true;
  }

  static std::string Path(const std::string& where, const char* key) {
    return where.empty() ? std::string(key) : where + "." + key;
  }

 private:
  std::filesystem::path folder_;
  std::string error_;
};

bool ReadOptions(Reader& reader, const Json& options, pkg::PackageContents& contents) {
  if (!options.is_object()) {
    return reader.Fail("options", "must be an object");
  }
  for (const auto& [name, value] : options.items()) {
    const std::string where = "options." + name;
    // imageCount is derived from the images list, so the manifest may not set it directly.
    if (name == "imageCount") {
      return reader.Fail(where, "is set from the list of images");
    }
    const app::OptionDigitRule* rule = app::FindOptionDigit(name);
    if (rule == nullptr) {
      return reader.Fail(where, "unknown option");
    }
    // Option digits are numbered from 1, so rule digit 1 writes optionDigits[0]. FindOptionDigit
    // is expected to return only digits inside the array.
    char& digit = contents.optionDigits[static_cast<std::size_t>(rule->digit - 1)];
    if (rule->kind == app::DigitKind::kBoolean) {
      if (!value.is_boolean()) {
        return reader.Fail(where, "must be true or false");
      }
      // A boolean option stores '1' or '0'. A numeric option below stores its value as a
      // character, so 7 becomes '7'.
      digit = value.get<bool>() ? '1' : '0';
    } else {
      // Read at full width: a narrower read would take 4294967301 for 5.
      if (!value.is_number_integer() || value.get<std::int64_t>() < 0 ||
          value.get<std::int64_t>() > 9) {
        return reader.Fail(where, "must be a whole number from 0 to 9");
      }
      digit = static_cast<char>('0' + value.get<std::int64_t>());
    }
  }
  return true;
}

bool ReadFlags(Reader& reader, const Json& flags, pkg::PackageContents& contents) {
  if (!flags.is_array()) {
    return reader.Fail("flags", "must be a list of flag names");
  }
  for (const Json& flag : flags) {
    if (!flag.is_string()) {
      return reader.Fail("flags", "must be a list of flag names");
    }
    const app::FlagBitRule* rule = app::FindFlagBit(flag.get<std::string>());
    if (rule == nullptr) {
      return reader.Fail("flags", "unknown flag \"" + flag.get<std::string>() + "\"");
    }
    // Each flag sets its bit in flagByte, so a flag with bit 3 ORs in 0x08. A flag that is listed
    // twice has no further effect, and flags set earlier are kept.
    contents.flagByte = static_cast<std::uint8_t>(contents.flagByte | (1u << rule->bit));
  }
  return true;
}

bool ReadSlot(Reader& reader, const Json& slot, const std::string& where,
              pkg::SlotRecordText& record) {
  if (!slot.is_object()) {
    return reader.Fail(where, "must be an object");
  }
  // Checks run left to right and stop at the first failure. Fields that are absent keep the
  // record's defaults.
  return reader.OnlyKnownKeys(
             slot, where,
             {"lowestRevision", "highestRevision", "vendor", "product", "attachment",
              "otherModel"}) &&
         reader.Flag(slot, where, "otherModel", record.otherModel) &&
         reader.Text(slot, where, "lowestRevision", record.lowestRevision) &&
         reader.Text(slot, where, "highestRevision", record.highestRevision) &&
         reader.Text(slot, where, "vendor", record.vendor) &&
         reader.Text(slot, where, "product", record.product) &&
         reader.Text(slot, where, "attachment", record.attachment);
}

bool ReadImage(Reader& reader, const Json& entry, const std::string& where,
               pkg::PackageImage& image) {
  if (!entry.is_object()) {
    return reader.Fail(where, "must be an object");
  }
  if (!reader.OnlyKnownKeys(
          entry, where,
          {"file", "start", "newRevision", "newBootRevision", "marker1", "marker10", "slots"})) {
    return false;
  }
  // "file" and "newRevision" are required. Every other field is optional and keeps its
  // PackageImage default when absent.
  if (!entry.contains("file")) {
    return reader.Fail(where + ".file", "missing");
  }
  if (!entry.contains("newRevision")) {
    return reader.Fail(where + ".newRevision", "missing");
  }
  std::uint32_t start = 0;
  // start is read through a local value and assigned only when present, so image.start keeps its
  // default otherwise. The allowed range is 0 through the size of the image area, inclusive.
  if (entry.contains("start")) {
    if (!reader.Integer(entry, where, "start", 0, pkg::kImageArea.size, start)) {
      return false;
    }
    image.start = start;
  }
  // The image file is read before the text fields are checked, so a bad file name is reported even
  // when a later field is also wrong.
  if (!reader.File(entry.at("file"), where + ".file", image.bytes) ||
      !reader.Text(entry, where, "newRevision", image.newRevision) ||
      !reader.Text(entry, where, "newBootRevision", image.newBootRevision) ||
      !reader.Character(entry, where, "marker1", image.marker1) ||
      !reader.Character(entry, where, "marker10", image.marker10)) {
    return false;
  }
  if (entry.contains("slots")) {
    const Json& slots = entry.at("slots");
    if (!slots.is_array()) {
      return reader.Fail(where + ".slots", "must be a list");
    }
    // Slots are appended in list order. The first bad slot stops the image and is reported with
    // its index.
    for (std::size_t i = 0; i < slots.size(); ++i) {
      pkg::SlotRecordText record;
      if (!ReadSlot(reader, slots[i], where + ".slots[" + std::to_string(i) + "]", record)) {
        return false;
      }
      image.slots.push_back(record);
    }
  }
  return true;
}

// "bootPrograms" or "copyTools": an object from slot name to file name.
template <std::size_t N>
bool ReadPrograms(Reader& reader, const Json& object, const char* where,
                  const std::array<pkg::ProgramSlot, N>& table,
                  std::array<std::vector<std::uint8_t>, N>& programs) {
  if (!object.is_object()) {
    return reader.Fail(where, "must be an object");
  }
  for (const auto& item : object.items()) {
    const std::string name = item.key();
    const Json& file = item.value();
    // The slot name's position in `table` selects which entry of `programs` receives the file, so
    // `table` and `programs` must be in the same order.
    const auto slot = std::find_if(table.begin(), table.end(),
                                   [&](const pkg::ProgramSlot& s) { return s.name == name; });
    if (slot == table.end()) {
      return reader.Fail(std::string(where) + "." + name, "unknown slot");
    }
    if (!reader.File(file, std::string(where) + "." + name,
                     programs[static_cast<std::size_t>(slot - table.begin())])) {
      return false;
    }
  }
  return true;
}

// "driverFiles": an object from carried-file name to file name. Sizes are checked by the writer.
bool ReadCarriedFiles(Reader& reader, const Json& object, pkg::PackageContents& contents) {
  if (!object.is_object()) {
    return reader.Fail("driverFiles", "must be an object");
  }
  for (const auto& item : object.items()) {
    const std::string name = item.key();
    // The carried-file name's position in kCarriedFileTable picks the index into
    // contents.carriedFiles. The sizes of these files are not checked here.
    const auto slot =
        std::find_if(pkg::kCarriedFileTable.begin(), pkg::kCarriedFileTable.end(),
                     [&](const pkg::CarriedFileSlot& s) { return s.name == name; });
    if (slot == pkg::kCarriedFileTable.end()) {
      return reader.Fail("driverFiles." + name, "unknown file");
    }
    if (!reader.File(item.value(), "driverFiles." + name,
                     contents.carriedFiles[static_cast<std::size_t>(
                         slot - pkg::kCarriedFileTable.begin())])) {
      return false;
    }
  }
  return true;
}

}  // namespace

bool LoadManifest(const std::filesystem::path& manifestPath, pkg::PackageContents& contents,
                  std::string& error) {
  std::string readError;
  // A manifest larger than 1 MiB is refused before it is parsed.
  const auto text = ReadWholeFile(manifestPath, readError, kMaxManifestBytes);
  if (!text) {
    error = "cannot open manifest: " + readError;
    return false;
  }
  // The manifest's own folder becomes the base for every file name inside it, so relative names
  // are resolved beside the manifest.
  if (!ParseManifest(std::string_view(reinterpret_cast<const char*>(text->data()), text->size()),
                     manifestPath.parent_path(), contents, error)) {
    // ParseManifest clears `error` and returns false without a message only when the text is not a
    // JSON object, so an empty error here means exactly that case.
    if (error.empty()) {
      error = "manifest \"" + manifestPath.string() + "\" is not a JSON object";
    }
    return false;
  }
  return true;
}

bool ParseManifest(std::string_view text, const std::filesystem::path& folder,
                   pkg::PackageContents& contents, std::string& error) {
  // Cleared so that LoadManifest can tell a JSON syntax failure, which leaves no message, from a
  // field error, which sets one.
  error.clear();
  // With no callback and exceptions turned off, malformed text yields a discarded value instead of
  // throwing.
  const Json manifest = Json::parse(text.begin(), text.end(), nullptr, false);
  if (manifest.is_discarded() || !manifest.is_object()) {
    return false;
  }
  Reader reader(folder);
  // contents is reset first, so no field from an earlier call survives. On failure it may be left
  // partly filled.
  contents = pkg::PackageContents{};
  // Packages are enciphered unless the manifest says otherwise.
  contents.optionDigits[pkg::kImageEncipheredDigit - 1] = '1';
  // The seed is read before the unknown-key check. A bad seed is therefore reported even when the
  // manifest also has a misspelt field.
  std::optional<std::uint32_t> seed;
  std::uint32_t seedValue = 0;
  if (manifest.contains("seed")) {
    if (!reader.Integer(manifest, "", "seed", 0, UINT32_MAX, seedValue)) {
      error = reader.Error();
      return false;
    }
    seed = seedValue;
  }
  // Text fields, flags and numbers are read first, then options, flags, programs and driver files.
  // The chain stops at the first failure, and reader.Error() holds its message.
  const bool ok =
      reader.OnlyKnownKeys(
          manifest, "",
          {"title", "version", "displayName", "phone", "date", "networkAddress", "packager",
           "signatureFlag", "edition", "options", "flags", "trayCycles", "chunkSize", "seed",
           "images", "bootPrograms", "copyTools", "driverFiles"}) &&
      reader.Text(manifest, "", "title", contents.title) &&
      reader.Text(manifest, "", "version", contents.versionText) &&
      reader.Text(manifest, "", "displayName", contents.displayName) &&
      reader.Text(manifest, "", "phone", contents.phoneText) &&
      reader.Text(manifest, "", "date", contents.dateText) &&
      reader.Text(manifest, "", "networkAddress", contents.networkAddress) &&
      reader.Text(manifest, "", "packager", contents.packagerName) &&
      reader.Flag(manifest, "", "signatureFlag", contents.signatureFlag) &&
      reader.Integer(manifest, "", "edition", 0, 255, contents.editionCode) &&
      reader.Integer(manifest, "", "trayCycles", 0, 99, contents.trayCycles) &&
      reader.Integer(manifest, "", "chunkSize", 1, 65536, contents.chunkSize) &&
      (!manifest.contains("options") || ReadOptions(reader, manifest.at("options"), contents)) &&
      (!manifest.contains("flags") || ReadFlags(reader, manifest.at("flags"), contents)) &&
      (!manifest.contains("bootPrograms") ||
       ReadPrograms(reader, manifest.at("bootPrograms"), "bootPrograms", pkg::kBootSlotTable,
                    contents.bootPrograms)) &&
      (!manifest.contains("copyTools") ||
       ReadPrograms(reader, manifest.at("copyTools"), "copyTools", pkg::kCopyToolTable,
                    contents.copyTools)) &&
      (!manifest.contains("driverFiles") ||
       ReadCarriedFiles(reader, manifest.at("driverFiles"), contents));
  if (!ok) {
    error = reader.Error();
    return false;
  }
  // images must be present and must be a list; an empty list passes here.
  if (!manifest.contains("images") || !manifest.at("images").is_array()) {
    error = "images: must be a list of images";
    return false;
  }
  const Json& images = manifest.at("images");
  // The limit comes from kMaxImages; more than that is refused before any image file is read.
  if (images.size() > pkg::kMaxImages) {
    error = "images: a package holds at most 4 images";
    return false;
  }
  for (std::size_t i = 0; i < images.size(); ++i) {
    pkg::PackageImage image;
    if (!ReadImage(reader, images[i], "images[" + std::to_string(i) + "]", image)) {
      error = reader.Error();
      return false;
    }
    contents.images.push_back(std::move(image));
  }

  std::random_device device;
  // The same seed always gives the same keyMaterial and scrambleBlocks. Without a seed,
  // random_device chooses one, so each run differs.
  std::mt19937 generator(seed ? *seed : device());
  // Each byte takes the low 8 bits of one 32-bit output. keyMaterial draws first and
  // scrambleBlocks draw after it, so changing this order, or the size of either, changes every
  // byte produced from a given seed.
  for (auto& byte : contents.keyMaterial) {
    byte = static_cast<std::uint8_t>(generator());
  }
  for (auto& table : contents.scrambleBlocks) {
    for (auto& byte : table) {
      byte = static_cast<std::uint8_t>(generator());
    }
  }
  return true;
}

}  // namespace zerdix::tools
