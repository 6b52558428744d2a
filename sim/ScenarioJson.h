// SPDX-License-Identifier: MIT
#pragma once

// Reading scenario files: the checks and conversions the scenario readers share, and the one frame
// that reads a scenario file, parses it and reports its errors. A reading failure is thrown as
// ScenarioError inside a reader and turned into its error text there.

#include <cstdint>
#include <exception>
#include <filesystem>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <limits>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

namespace zerdix::sim::scenario_json {

using nlohmann::json;

// A reading failure: where and what.
struct ScenarioError {
  std::string message;
};

[[noreturn]] inline void Fail(const std::string& where, const std::string& what) {
  throw ScenarioError{where + ": " + what};
}

// An object whose keys are all among `allowed`: a misspelt key is an error, not ignored.
inline void CheckKeys(const json& object, const std::string& where,
                      std::initializer_list<std::string_view> allowed) {
  if (!object.is_object()) Fail(where, "must be an object");
  for (const auto& item : object.items()) {
    bool known = false;
    for (std::string_view key : allowed) known = known || key == item.key();
    if (!known) Fail(where, "unknown key \"" + item.key() + "\"");
  }
}

// A non-negative number up to `max`, given as a number or as a text ("0x1F" allowed).
inline std::uint64_t Number(const json& value, const std::string& where, std::uint64_t max) {
  std::uint64_t number = 0;
  if (value.is_number_unsigned()) {
    number = value.get<std::uint64_t>();
  } else if (value.is_number_integer() && value.get<std::int64_t>() >= 0) {
    number = static_cast<std::uint64_t>(value.get<std::int64_t>());
  } else if (value.is_string()) {
    const std::string text = value.get<std::string>();
    std::size_t used = 0;
    try {
      number = std::stoull(text, &used, 0);
    } catch (const std::exception&) {
      used = 0;
    }
    if (used == 0 || used != text.size()) Fail(where, "not a number: \"" + text + "\"");
  } else {
    Fail(where, "must be a non-negative number");
  }
  if (number > max) Fail(where, "out of range");
  return number;
}

template <typename T>
T NumberAs(const json& value, const std::string& where) {
  return static_cast<T>(Number(value, where, std::numeric_limits<T>::max()));
}

// The longest time a scenario may give (a delay, a latency, a not-ready period): one day. Longer
// values are mistakes, and the simulated clock adds them to its time.
inline constexpr std::uint64_t kLongestMilliseconds = 24ull * 60 * 60 * 1000;

// Seconds (a number >= 0, fractions allowed) of at most one day, as whole milliseconds.
inline std::int64_t Milliseconds(const json& seconds, const std::string& where) {
  constexpr double kLongestSeconds = static_cast<double>(kLongestMilliseconds) / 1000.0;
  if (!seconds.is_number() || !(seconds.get<double>() >= 0)) {
    Fail(where, "must be seconds (>= 0)");
  }
  if (seconds.get<double>() > kLongestSeconds) Fail(where, "out of range (at most one day)");
  return static_cast<std::int64_t>(seconds.get<double>() * 1000.0 + 0.5);
}

// Largest scenario file, and largest file a scenario puts on the simulated PC.
inline constexpr std::uintmax_t kMaxScenarioBytes = 16u * 1024 * 1024;
inline constexpr std::uintmax_t kMaxScenarioFileBytes = 64u * 1024 * 1024;

// The bytes of the regular file `path` when it has at most `maxBytes`; empty with `error` saying
// why not, without the path: "is not a regular file" (a folder or a device), "cannot be read"
// (missing or unreadable), "has <n> bytes (at most <max>)".
inline std::optional<std::string> ReadRegularFile(const std::filesystem::path& path,
                                                  std::uintmax_t maxBytes, std::string& error) {
  std::error_code code;
  if (!std::filesystem::is_regular_file(path, code)) {
    error = std::filesystem::exists(path, code) ? "is not a regular file" : "cannot be read";
    return std::nullopt;
  }
  const std::uintmax_t size = std::filesystem::file_size(path, code);
  if (code) {
    error = "cannot be read";
    return std::nullopt;
  }
  if (size > maxBytes) {
    error = "has " + std::to_string(size) + " bytes (at most " + std::to_string(maxBytes) + ")";
    return std::nullopt;
  }
  std::ifstream in(path, std::ios::binary);
  std::string bytes(static_cast<std::size_t>(size), '\0');
  if (!in || !in.read(bytes.data(), static_cast<std::streamsize>(size))) {
    error = "cannot be read";
    return std::nullopt;
  }
  return bytes;
}

// Reads a parsed scenario into its output; false with `error` saying where and what.
using ScenarioReader = std::function<bool(const json& scenario, std::string& error)>;

// The frame every scenario reader shares: `text` parsed as JSON and handed to `read`. False with
// `what` on a failure: "not valid JSON" (and `notJson` set), or the reader's error, which names its
// place inside the scenario.
inline bool ReadScenarioJson(std::string_view text, const ScenarioReader& read, std::string& what,
                             bool& notJson) {
  const json scenario = json::parse(text, nullptr, false);
  notJson = scenario.is_discarded();
  if (notJson) {
    what = "not valid JSON";
    return false;
  }
  try {
    return read(scenario, what);
  } catch (const ScenarioError& failure) {
    what = failure.message;
  } catch (const json::exception& failure) {
    what = failure.what();
  }
  return false;
}

// A scenario given as text: its reader's errors as they are, a text that is no JSON as
// "scenario: not valid JSON".
inline bool ParseScenarioText(std::string_view text, const ScenarioReader& read,
                              std::string& error) {
  bool notJson = false;
  if (ReadScenarioJson(text, read, error, notJson)) return true;
  if (notJson) error = "scenario: " + error;
  return false;
}

// A scenario file: outside input, so it is read only when it is a regular file of at most
// kMaxScenarioBytes. Every failure reads "<path>: <what>".
inline bool LoadScenarioFile(const std::string& path, const ScenarioReader& read,
                             std::string& error) {
  std::string what;
  const auto text = ReadRegularFile(path, kMaxScenarioBytes, what);
  if (!text) {
    error = path + ": " + what;
    return false;
  }
  bool notJson = false;
  if (ReadScenarioJson(*text, read, what, notJson)) return true;
  error = path + ": " + what;
  return false;
}

inline std::string Text(const json& value, const std::string& where) {
  if (!value.is_string()) Fail(where, "must be a text");
  return value.get<std::string>();
}

inline bool Flag(const json& value, const std::string& where) {
  if (!value.is_boolean()) Fail(where, "must be true or false");
  return value.get<bool>();
}

}  // namespace zerdix::sim::scenario_json
