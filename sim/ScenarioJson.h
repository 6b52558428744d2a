// SPDX-License-Identifier: MIT
#pragma once

// Reading scenario files: the checks and conversions the drive and machine scenario readers share.
// A reading failure is thrown as ScenarioError inside a reader and turned into its error text
// there.

#include <cstdint>
#include <exception>
#include <initializer_list>
#include <limits>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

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

inline std::string Text(const json& value, const std::string& where) {
  if (!value.is_string()) Fail(where, "must be a text");
  return value.get<std::string>();
}

inline bool Flag(const json& value, const std::string& where) {
  if (!value.is_boolean()) Fail(where, "must be true or false");
  return value.get<bool>();
}

}  // namespace zerdix::sim::scenario_json
