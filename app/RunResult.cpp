// SPDX-License-Identifier: MIT
#include "app/RunResult.h"

#include "platform/ScsiDevice.h"

#include <cstdio>
#include <span>

#include "app/Package.h"
#include "app/RunEnd.h"

#ifndef ZERDIX_PROGRAM_VERSION
#error "ZERDIX_PROGRAM_VERSION is set by the build"
#endif

namespace zerdix::app {

std::string_view ProgramVersion() {
  return ZERDIX_PROGRAM_VERSION;
}

std::string_view OutcomeName(DriveOutcome outcome) {
  switch (outcome) {
    case DriveOutcome::kUpdated:
      return "updated";
    case DriveOutcome::kFailed:
      return "failed";
    case DriveOutcome::kRefused:
      return "refused";
    case DriveOutcome::kNotChosen:
      return "not chosen";
    case DriveOutcome::kNotSupported:
      return "not supported";
    case DriveOutcome::kInUse:
      return "in use";
  }
  return "unknown";
}

std::string JsonString(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  out += '"';
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    switch (c) {
      case '"':
        out += "\\\"";
        continue;
      case '\\':
        out += "\\\\";
        continue;
      case '\n':
        out += "\\n";
        continue;
      case '\r':
        out += "\\r";
        continue;
      case '\t':
        out += "\\t";
        continue;
      default:
        break;
    }
    if (byte < 0x20 || byte >= 0x7F) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned>(byte));
      out += escaped;
    } else {
      out += c;
    }
  }
  out += '"';
  return out;
}

std::string RunResultJson(const RunResult& result) {
  const auto field = [](std::string& out, std::string_view indent, std::string_view name,
                        const std::string& value, bool last = false) {
    out += indent;
    out += JsonString(name);
    out += ": ";
    out += value;
    out += last ? "\n" : ",\n";
  };
  std::string out = "{\n";
  field(out, "  ", "program", JsonString("zerdix"));
  field(out, "  ", "programVersion", JsonString(result.programVersion));
  field(out, "  ", "simulatedPc",
        result.simulation.empty() ? std::string("null") : JsonString(result.simulation));
  out += "  \"package\": {\n";
  field(out, "    ", "title", JsonString(result.packageTitle));
  field(out, "    ", "version", JsonString(result.packageVersion));
  field(out, "    ", "displayName", JsonString(result.packageDisplayName));
  field(out, "    ", "edition", std::to_string(result.edition), true);
  out += "  },\n";
  out += "  \"drives\": [";
  for (std::size_t i = 0; i < result.drives.size(); ++i) {
    const DriveResult& drive = result.drives[i];
    out += i == 0 ? "\n" : ",\n";
    out += "    {\n";
    field(out, "      ", "address", JsonString(drive.address));
    field(out, "      ", "root", JsonString(drive.root));
    field(out, "      ", "vendor", JsonString(drive.vendor));
    field(out, "      ", "product", JsonString(drive.product));
    field(out, "      ", "revisionBefore", JsonString(drive.revisionBefore));
    field(out, "      ", "revisionAfter", JsonString(drive.revisionAfter));
    if (!drive.imageModel.empty()) field(out, "      ", "imageModel", JsonString(drive.imageModel));
    field(out, "      ", "outcome", JsonString(OutcomeName(drive.outcome)));
    field(out, "      ", "resultCode",
          drive.resultCode ? std::to_string(*drive.resultCode) : std::string("null"));
    field(out, "      ", "verified",
          drive.verified ? std::string(*drive.verified ? "true" : "false") : std::string("null"));
    field(out, "      ", "reason", drive.reason.empty() ? std::string("null") : JsonString(drive.reason),
          !drive.plan);
    if (drive.plan) {
      out += "      \"check\": {\"wouldUpdate\": ";
      out += drive.plan->wouldUpdate ? "true" : "false";
      out += ", \"path\": " + (drive.plan->path.empty() ? std::string("null") : JsonString(drive.plan->path));
      out += ", \"fromRevision\": " + JsonString(drive.revisionBefore);
      out += ", \"toRevision\": " +
             (drive.plan->toRevision.empty() ? std::string("null") : JsonString(drive.plan->toRevision));
      out += "}\n";
    }
    out += "    }";
  }
  out += result.drives.empty() ? "],\n" : "\n  ],\n";
  field(out, "  ", "exitCode", std::to_string(result.exitCode));
  field(out, "  ", "exitCodeMeaning", JsonString(ExitCodeMeaning(result.exitCode)), true);
  out += "}\n";
  return out;
}

std::string OpenFailureReason(std::uint32_t systemError) {
  if (systemError == platform::kErrorBusy) {
    return "the drive could not be opened for the update: it is in use by another program "
           "(or its disc is mounted)";
  }
  return "the drive could not be opened for the update (system error " +
         std::to_string(systemError) + ")";
}

std::string DriveInUseReason() {
  return "the drive could not be opened: it is in use by another program (or its disc is "
         "mounted); nothing was sent to it";
}

RunResult RunResultBeforeWindow(const Package& package, std::string_view simulation,
                                int exitCode) {
  RunResult result;
  result.programVersion = std::string(ProgramVersion());
  result.packageTitle = package.Title();
  result.packageVersion = package.VersionText();
  result.packageDisplayName = package.DisplayName();
  result.edition = package.EditionByte();
  result.simulation = std::string(simulation);
  result.exitCode = exitCode;
  return result;
}

bool WriteRunResult(platform::FileSystem& files, const std::string& path,
                    const RunResult& result) {
  const std::string text = RunResultJson(result);
  // The file system's whole-file write goes through a temporary file and a rename.
  return files.WriteAll(path, std::span(reinterpret_cast<const std::uint8_t*>(text.data()),
                                        text.size()));
}

}  // namespace zerdix::app
