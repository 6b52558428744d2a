// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/FileSystem.h"

namespace zerdix::app {

class Package;

// What became of one drive in a run.
enum class DriveOutcome : std::uint8_t {
  kUpdated,       // flashed, and the worker reported success
  kFailed,        // flashed (or started to be), and the worker reported a failure
  kRefused,       // the automatic choice refused it: same revision or a newer one than the package's
  kNotChosen,     // the package may update it, but this run did not
  kNotSupported,  // the package has no image for it
  kInUse,         // another program held it open at start-up: unknown, and sent nothing
};

struct DriveResult {
  std::string address;  // adapter-path-target-lun, "1-0-0-0"
  std::string root;     // "D:\"
  std::string vendor;
  std::string product;
  std::string revisionBefore;
  std::string revisionAfter;
  DriveOutcome outcome = DriveOutcome::kNotChosen;
  std::optional<int> resultCode;  // the worker's result; none when no worker ran for the drive
  // For an updated drive: whether the flash was read back and found equal to the image. False for
  // an update the package ran with the verify off. None for a drive that was not updated.
  std::optional<bool> verified;
  // Why a chosen drive was not updated, where the program knows it better than the result code
  // says (the drive could not be opened for the update); empty otherwise.
  std::string reason;
  // The image's own model ("VENDOR PRODUCT") when it is not the drive's: written because a sealed
  // slot record allowed it, or refused. Empty (and left out of the file) otherwise.
  std::string imageModel;
  // Inventory runs only: what an update would do to this drive.
  struct Plan {
    bool wouldUpdate = false;
    std::string path;        // "command" (the drive's download protocol), "port-io", "kernel-driver"
    std::string toRevision;  // the package's revision for this drive
    // For a drive an update would reach: the estimate (UpdatePlan). Zero counts are left out.
    std::string method;
    std::uint64_t commands = 0;
    std::uint64_t chipOperations = 0;
    std::int64_t seconds = 0;
  };
  std::optional<Plan> plan = std::nullopt;
};

// The machine-readable account of one run for deployment tools.
struct RunResult {
  std::string programVersion;
  std::string packageTitle;
  std::string packageVersion;
  std::string packageDisplayName;
  int edition = 0;
  // The Windows code page of the package's texts and of the drives' texts (the package's
  // language's: TextCodePage); the file gives them as UTF-8.
  unsigned codePage = 1252;
  std::string simulation;  // the simulated PC's name; empty on a real machine
  std::vector<DriveResult> drives;
  int exitCode = 0;
};

// The result file's reason for a drive the update could not open (`systemError` as the
// pass-through reported it).
[[nodiscard]] std::string OpenFailureReason(std::uint32_t systemError);
// The result file's reason for a drive another program held open at start-up.
[[nodiscard]] std::string DriveInUseReason();
// This program's version ("0.1.0").
[[nodiscard]] std::string_view ProgramVersion();
[[nodiscard]] std::string_view OutcomeName(DriveOutcome outcome);
// `text` as a JSON string literal, quotes included. Bytes outside printable ASCII are escaped; a
// byte of 0x80 or above becomes \u00XX (the byte read as Latin-1), so the result is valid JSON
// whatever code page the drive's or the package's texts are in.
[[nodiscard]] std::string JsonString(std::string_view text);
// The Windows code page of a package language (the `language` option): Big5 for Traditional
// Chinese, Shift-JIS for Japanese, the Western code page for English.
[[nodiscard]] unsigned TextCodePage(int language);
// The JSON member `name` for `text` (8-bit, in `codePage`): `"name": "<UTF-8>"`. Where the text
// cannot be converted, bytes outside ASCII read U+FFFD and the raw bytes follow in a member of
// their own: `"name": "...", "nameBytes": "93 FA"`.
[[nodiscard]] std::string JsonTextMember(std::string_view name, std::string_view text,
                                         unsigned codePage);
// The result as a JSON document (UTF-8, one object, ending with a line feed).
[[nodiscard]] std::string RunResultJson(const RunResult& result);
// Writes the document to `path` through a temporary file renamed over it, so a reader sees the
// previous file or the whole new one, never part of it. 1 on success, 0 when it cannot be written.
// The account of a run that ended before its window opened (no CD/DVD drive, no rights, a
// simulated PC that could not be made): the package, no drives, `exitCode`.
[[nodiscard]] RunResult RunResultBeforeWindow(const Package& package, std::string_view simulation,
                                              int exitCode);

[[nodiscard]] bool WriteRunResult(platform::FileSystem& files, const std::string& path,
                                  const RunResult& result);

}  // namespace zerdix::app
