// SPDX-License-Identifier: MIT
#include "app/RunResult.h"

#include "platform/ScsiDevice.h"

#include <algorithm>
#include <cstdio>
#include <span>

#include "app/Package.h"
#include "app/RunEnd.h"
#include "app/RunOptions.h"
#include "platform/TextCodePage.h"

#ifndef ZERDIX_PROGRAM_VERSION
#error "ZERDIX_PROGRAM_VERSION is set by the build"
#endif

namespace zerdix::app {

std::string_view ProgramVersion() {
  return ZERDIX_PROGRAM_VERSION;
}

// The switch names every enumerator; the return after it is reached only for a value outside them,
// such as one cast from a raw byte.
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
    // The unsigned copy matters where char is signed: there a byte 0x80 or above would be negative
    // and slip past the >= 0x7F test.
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

namespace {

// UTF-8 text as a JSON string literal: characters outside ASCII stay as they are (the file is
// UTF-8), quotes, backslashes and control characters are escaped.
std::string JsonUtf8String(std::string_view utf8) {
  std::string out = "\"";
  for (const char c : utf8) {
    // Bytes from 0x80 up belong to multibyte UTF-8 sequences and pass through unchanged; each
    // ASCII byte is escaped by JsonString on its own.
    if (static_cast<unsigned char>(c) >= 0x80) {
      out += c;
    } else {
      const std::string escaped = JsonString(std::string_view(&c, 1));
      // Appending from index 1 with size minus 2 characters drops the two quotes JsonString put
      // around the single character, so a quote becomes \" only.
      out.append(escaped, 1, escaped.size() - 2);
    }
  }
  return out + "\"";
}

}  // namespace

unsigned TextCodePage(int language) {
  switch (language) {
    case 1:
      return platform::kCodePageBig5;
    case 2:
      return platform::kCodePageShiftJis;
    default:
      return platform::kCodePageWestern;
  }
}

std::string JsonTextMember(std::string_view name, std::string_view text, unsigned codePage) {
  const std::string member = JsonString(name) + ": ";
  // Text with no byte from 0x80 up is escaped directly, without the code-page conversion.
  const bool ascii = std::all_of(text.begin(), text.end(),
                                 [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  if (ascii) return member + JsonString(text);
  // If the conversion fails, control falls through to the fallback below, which keeps every raw
  // byte.
  if (const auto utf8 = platform::CodePageToUtf8(text, codePage)) {
    return member + JsonUtf8String(*utf8);
  }
  std::string shown;
  std::string bytes;
  // Example: bytes 41 93 FA give "A" followed by two U+FFFD marks, and a second member
  // "nameBytes": "41 93 FA"; ASCII bytes are listed in hex too.
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    shown += byte < 0x80 ? std::string(1, c) : std::string("\xEF\xBF\xBD");  // U+FFFD
    char hex[4];
    // hex holds two hex digits and the terminator.
    std::snprintf(hex, sizeof hex, "%02X", static_cast<unsigned>(byte));
    if (!bytes.empty()) bytes += ' ';
    bytes += hex;
  }
  return member + JsonUtf8String(shown) + ", " + JsonString(std::string(name) + "Bytes") + ": " +
         JsonString(bytes);
}

std::string RunResultJson(const RunResult& result) {
  // value is written as it stands, so it must already be valid JSON (a literal, a number or null);
  // last leaves out the comma for an object's final member.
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
  // text always appends a comma, so a member written through field always closes the object after
  // it.
  const auto text = [&out, &result](std::string_view indent, std::string_view name,
                                    std::string_view value) {
    out += indent;
    out += JsonTextMember(name, value, result.codePage);
    out += ",\n";
  };
  text("    ", "title", result.packageTitle);
  text("    ", "version", result.packageVersion);
  text("    ", "displayName", result.packageDisplayName);
  field(out, "    ", "edition", std::to_string(result.edition), true);
  out += "  },\n";
  out += "  \"drives\": [";
  for (std::size_t i = 0; i < result.drives.size(); ++i) {
    const DriveResult& drive = result.drives[i];
    // The first drive opens the array with a line feed; each later one first closes the previous
    // object with a comma.
    out += i == 0 ? "\n" : ",\n";
    out += "    {\n";
    field(out, "      ", "address", JsonString(drive.address));
    field(out, "      ", "root", JsonString(drive.root));
    text("      ", "vendor", drive.vendor);
    text("      ", "product", drive.product);
    text("      ", "revisionBefore", drive.revisionBefore);
    text("      ", "revisionAfter", drive.revisionAfter);
    // An empty imageModel is left out of the object, not written as an empty string.
    if (!drive.imageModel.empty()) text("      ", "imageModel", drive.imageModel);
    field(out, "      ", "outcome", JsonString(OutcomeName(drive.outcome)));
    field(out, "      ", "resultCode",
          drive.resultCode ? std::to_string(*drive.resultCode) : std::string("null"));
    field(out, "      ", "verified",
          drive.verified ? std::string(*drive.verified ? "true" : "false") : std::string("null"));
    // reason closes the drive object only when there is no plan; otherwise the check member
    // follows as the last one.
    field(out, "      ", "reason", drive.reason.empty() ? std::string("null") : JsonString(drive.reason),
          !drive.plan);
    if (drive.plan) {
      out += "      \"check\": {\"wouldUpdate\": ";
      out += drive.plan->wouldUpdate ? "true" : "false";
      out += ", \"path\": " + (drive.plan->path.empty() ? std::string("null") : JsonString(drive.plan->path));
      out += ", " + JsonTextMember("fromRevision", drive.revisionBefore, result.codePage);
      out += ", " + (drive.plan->toRevision.empty()
                         ? std::string("\"toRevision\": null")
                         : JsonTextMember("toRevision", drive.plan->toRevision, result.codePage));
      // The estimate's members appear only when a method was set.
      if (!drive.plan->method.empty()) {
        out += ", \"method\": " + JsonString(drive.plan->method);
        out += ", \"commands\": " + std::to_string(drive.plan->commands);
        out += ", \"chipOperations\": " + std::to_string(drive.plan->chipOperations);
        out += ", \"estimatedSeconds\": " + std::to_string(drive.plan->seconds);
      }
      out += "}\n";
    }
    out += "    }";
  }
  // With no drives the array closes straight after "[", giving [] with nothing inside.
  out += result.drives.empty() ? "],\n" : "\n  ],\n";
  field(out, "  ", "exitCode", std::to_string(result.exitCode));
  field(out, "  ", "exitCodeMeaning", JsonString(ExitCodeMeaning(result.exitCode)), true);
  out += "}\n";
  return out;
}

std::string OpenFailureReason(std::uint32_t systemError) {
  // A busy drive gets a readable explanation; any other error is given only by its number.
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
  RunOptions options;
  PackageStatus status;
  // The local RunOptions is filled only to learn the language; if the header cannot be read,
  // codePage keeps RunResult's default 1252, and drives stays empty.
  if (package.ReadHeader(options, status)) result.codePage = TextCodePage(options.language);
  result.simulation = std::string(simulation);
  result.exitCode = exitCode;
  return result;
}

bool WriteRunResult(platform::FileSystem& files, const std::string& path,
                    const RunResult& result) {
  // The result is whatever the file system's WriteAll reports.
  const std::string text = RunResultJson(result);
  // The file system's whole-file write goes through a temporary file and a rename.
  return files.WriteAll(path, std::span(reinterpret_cast<const std::uint8_t*>(text.data()),
                                        text.size()));
}

}  // namespace zerdix::app
