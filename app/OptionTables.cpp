// SPDX-License-Identifier: MIT
#include "app/OptionTables.h"

#include <algorithm>

namespace zerdix::app {
namespace {

// Each row ties an option digit's 1-based position in the package header to a RunOptions field.
// ReadHeader reads the digit at that position, turns it into a value from 0 to 9 and passes it to
// `store`. Boolean rows set their field for any digit but '0'. Integer rows take the digit's value
// as it is, so imageCount can only be 0 to 9 here. The lambdas capture nothing, so they convert to
// plain function pointers and the table can stay constexpr.
constexpr OptionDigitRule kOptionDigitRules[] = {
    {1, "language", DigitKind::kInteger, [](RunOptions& o, int v) { o.language = v; }},
    {3, "allowDowngrade", DigitKind::kBoolean,
     [](RunOptions& o, int v) { o.allowDowngrade = v != 0; }},
    {4, "checkDiscAndTray", DigitKind::kBoolean,
     [](RunOptions& o, int v) { o.checkDiscAndTray = v != 0; }},
    {5, "updateBootFirmware", DigitKind::kBoolean,
     [](RunOptions& o, int v) { o.updateBootFirmware = v != 0; }},
    {6, "restartAfterUpdate", DigitKind::kBoolean,
     [](RunOptions& o, int v) { o.restartAfterUpdate = v != 0; }},
    {7, "autoStart", DigitKind::kBoolean, [](RunOptions& o, int v) { o.autoStart = v != 0; }},
    {8, "closeWhenDone", DigitKind::kBoolean,
     [](RunOptions& o, int v) { o.closeWhenDone = v != 0; }},
    {9, "noticeLevel", DigitKind::kInteger, [](RunOptions& o, int v) { o.noticeLevel = v; }},
    {10, "imageCount", DigitKind::kInteger,
     [](RunOptions& o, int v) { o.imageCount = static_cast<std::uint16_t>(v); }},
    {11, "useKernelDriverPath", DigitKind::kBoolean,
     [](RunOptions& o, int v) { o.useKernelDriverPath = v != 0; }},
    {12, "listOnlyAllowed", DigitKind::kBoolean,
     [](RunOptions& o, int v) { o.listOnlyAllowed = v != 0; }},
    {13, "showSuccessMessage", DigitKind::kBoolean,
     [](RunOptions& o, int v) { o.showSuccessMessage = v != 0; }},
    {14, "showRebootDialog", DigitKind::kBoolean,
     [](RunOptions& o, int v) { o.showRebootDialog = v != 0; }},
    {16, "askOnSameVersion", DigitKind::kBoolean,
     [](RunOptions& o, int v) { o.askOnSameVersion = v != 0; }},
    {17, "refuseSameVersion", DigitKind::kBoolean,
     [](RunOptions& o, int v) { o.refuseSameVersion = v != 0; }},
    {18, "verifyAfterFlash", DigitKind::kBoolean,
     [](RunOptions& o, int v) { o.verifyAfterFlash = v != 0; }},
    {19, "checkBattery", DigitKind::kBoolean,
     [](RunOptions& o, int v) { o.checkBattery = v != 0; }},
    {20, "usePortIoPath", DigitKind::kBoolean,
     [](RunOptions& o, int v) { o.usePortIoPath = v != 0; }},
    {21, "checkTavoDrives", DigitKind::kBoolean,
     [](RunOptions& o, int v) { o.checkTavoDrives = v != 0; }},
    {22, "skipAdminCheck", DigitKind::kBoolean,
     [](RunOptions& o, int v) { o.skipAdminCheck = v != 0; }},
    {23, "recheckRevision", DigitKind::kBoolean,
     [](RunOptions& o, int v) { o.recheckRevision = v != 0; }},
    {25, "unattendedMessages", DigitKind::kBoolean,
     [](RunOptions& o, int v) { o.unattendedMessages = v != 0; }},
    {26, "forceFlash", DigitKind::kBoolean, [](RunOptions& o, int v) { o.forceFlash = v != 0; }},
    {27, "messagesInSilent", DigitKind::kBoolean,
     [](RunOptions& o, int v) { o.messagesInSilent = v != 0; }},
    {28, "autoCloseSeconds", DigitKind::kInteger,
     [](RunOptions& o, int v) { o.autoCloseSeconds = v; }},
    {29, "imageEnciphered", DigitKind::kBoolean,
     [](RunOptions& o, int v) { o.imageEnciphered = v != 0; }},
};

// Each row names one bit of the header's flag byte and the bool member it sets. ReadHeader writes
// every listed field from its bit, so a clear bit sets the field false rather than leaving it
// alone. For a flag byte of 0x48 only bits 3 and 6 are set: bootContinuation and
// rescanDevicesAfterUpdate become true, and the other five listed fields become false.
constexpr FlagBitRule kFlagBitRules[] = {
    {0, "postFlashResetA", &RunOptions::postFlashResetA},
    {1, "postFlashResetB", &RunOptions::postFlashResetB},
    {3, "bootContinuation", &RunOptions::bootContinuation},
    {4, "skipCustomerRule", &RunOptions::skipCustomerRule},
    {5, "quietAccessDenied", &RunOptions::quietAccessDenied},
    {6, "rescanDevicesAfterUpdate", &RunOptions::rescanDevicesAfterUpdate},
    {7, "ejectTrayBeforeFlash", &RunOptions::ejectTrayBeforeFlash},
};

}  // namespace

// The spans view the static tables, so they stay valid for the whole run and callers may keep
// them.
std::span<const OptionDigitRule> OptionDigitRules() {
  return kOptionDigitRules;
}
std::span<const FlagBitRule> FlagBitRules() {
  return kFlagBitRules;
}

// A linear search by exact, case-sensitive name, returning null when no row has it. The pointer
// points into the static table, so it never dangles.
const OptionDigitRule* FindOptionDigit(std::string_view name) {
  const auto rules = OptionDigitRules();
  const auto it = std::find_if(rules.begin(), rules.end(),
                               [&](const OptionDigitRule& rule) { return rule.name == name; });
  return it == rules.end() ? nullptr : &*it;
}

// The same lookup over the flag-bit rows: the first row whose name matches exactly, or null.
const FlagBitRule* FindFlagBit(std::string_view name) {
  const auto rules = FlagBitRules();
  const auto it = std::find_if(rules.begin(), rules.end(),
                               [&](const FlagBitRule& rule) { return rule.name == name; });
  return it == rules.end() ? nullptr : &*it;
}

}  // namespace zerdix::app
