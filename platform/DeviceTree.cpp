// SPDX-License-Identifier: MIT
#include "platform/DeviceTree.h"

#include <cstdio>

#include "platform/ByteOrder.h"

namespace zerdix::platform {

namespace {

// Each row pairs an entry with its exported function name; the flag is true for every SetupDi
// function and false for every CM function. If there were fewer rows than kDeviceTreeEntryCount,
// the remaining array slots would be default-initialized.
constexpr std::array<DeviceTreeEntryInfo, kDeviceTreeEntryCount> kEntries{{
    {DeviceTreeEntry::kSetupDiGetClassDevsA, "SetupDiGetClassDevsA", true},
    {DeviceTreeEntry::kSetupDiEnumDeviceInfo, "SetupDiEnumDeviceInfo", true},
    {DeviceTreeEntry::kSetupDiEnumDeviceInterfaces, "SetupDiEnumDeviceInterfaces", true},
    {DeviceTreeEntry::kSetupDiGetDeviceInterfaceDetailA, "SetupDiGetDeviceInterfaceDetailA", true},
    {DeviceTreeEntry::kSetupDiDestroyDeviceInfoList, "SetupDiDestroyDeviceInfoList", true},
    {DeviceTreeEntry::kSetupDiGetDeviceRegistryPropertyA, "SetupDiGetDeviceRegistryPropertyA",
     true},
    {DeviceTreeEntry::kSetupDiGetClassImageIndex, "SetupDiGetClassImageIndex", true},
    {DeviceTreeEntry::kSetupDiCallClassInstaller, "SetupDiCallClassInstaller", true},
    {DeviceTreeEntry::kSetupDiSetClassInstallParamsA, "SetupDiSetClassInstallParamsA", true},
    {DeviceTreeEntry::kSetupDiOpenClassRegKey, "SetupDiOpenClassRegKey", true},
    {DeviceTreeEntry::kSetupDiGetClassImageList, "SetupDiGetClassImageList", true},
    {DeviceTreeEntry::kSetupDiDestroyClassImageList, "SetupDiDestroyClassImageList", true},
    {DeviceTreeEntry::kSetupDiGetDeviceInstanceIdA, "SetupDiGetDeviceInstanceIdA", true},
    {DeviceTreeEntry::kSetupDiGetDeviceInstallParamsA, "SetupDiGetDeviceInstallParamsA", true},
    {DeviceTreeEntry::kCM_Get_Device_IDA, "CM_Get_Device_IDA", false},
    {DeviceTreeEntry::kCM_Get_Child, "CM_Get_Child", false},
    {DeviceTreeEntry::kCM_Get_DevNode_Registry_PropertyA, "CM_Get_DevNode_Registry_PropertyA",
     false},
    {DeviceTreeEntry::kCM_Get_Sibling, "CM_Get_Sibling", false},
    {DeviceTreeEntry::kCM_Get_Parent, "CM_Get_Parent", false},
    {DeviceTreeEntry::kCM_Get_DevNode_Status, "CM_Get_DevNode_Status", false},
    {DeviceTreeEntry::kCM_Locate_DevNodeA, "CM_Locate_DevNodeA", false},
    {DeviceTreeEntry::kCM_Locate_DevNode_ExA, "CM_Locate_DevNode_ExA", false},
    {DeviceTreeEntry::kCM_Reenumerate_DevNode, "CM_Reenumerate_DevNode", false},
    {DeviceTreeEntry::kCM_Reenumerate_DevNode_Ex, "CM_Reenumerate_DevNode_Ex", false},
    {DeviceTreeEntry::kCM_Get_First_Log_Conf, "CM_Get_First_Log_Conf", false},
    {DeviceTreeEntry::kCM_Get_Next_Log_Conf, "CM_Get_Next_Log_Conf", false},
    {DeviceTreeEntry::kCM_Get_Next_Res_Des, "CM_Get_Next_Res_Des", false},
    {DeviceTreeEntry::kCM_Get_Res_Des_Data, "CM_Get_Res_Des_Data", false},
    {DeviceTreeEntry::kCM_Free_Res_Des_Handle, "CM_Free_Res_Des_Handle", false},
    {DeviceTreeEntry::kCM_Free_Log_Conf_Handle, "CM_Free_Log_Conf_Handle", false},
    {DeviceTreeEntry::kCM_Connect_MachineA, "CM_Connect_MachineA", false},
    {DeviceTreeEntry::kCM_Disconnect_Machine, "CM_Disconnect_Machine", false},
}};

// Either letter case is accepted, and any other character gives -1, which Hex treats as failure.
int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Reads `digits` hexadecimal digits at `offset`; false on any other character.
bool Hex(std::string_view text, std::size_t offset, std::size_t digits, std::uint32_t& value) {
  // Each digit shifts the value left four bits, so "1A" gives 0x1A, or 26. Eight digits exactly
  // fill the 32 bits. No bounds check is made, so the caller must ensure that offset plus digits
  // stays within the text.
  value = 0;
  for (std::size_t i = 0; i < digits; ++i) {
    const int digit = HexDigit(text[offset + i]);
    if (digit < 0) return false;
    value = (value << 4) | static_cast<std::uint32_t>(digit);
  }
  return true;
}

}  // namespace

// The span refers to the static table itself, so it stays valid for the whole program.
std::span<const DeviceTreeEntryInfo, kDeviceTreeEntryCount> DeviceTreeEntries() { return kEntries; }

// The formatted text is always 38 characters (braces, 32 uppercase hex digits and four dashes)
// plus the terminator, which fits in 40. The fields are printed as numbers, zero-padded to full
// width, and data4 is printed byte by byte in array order.
std::string GuidText(const Guid& guid) {
  char text[40];
  std::snprintf(text, sizeof text, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}",
                static_cast<unsigned>(guid.data1), guid.data2, guid.data3, guid.data4[0],
                guid.data4[1], guid.data4[2], guid.data4[3], guid.data4[4], guid.data4[5],
                guid.data4[6], guid.data4[7]);
  return text;
}

std::optional<Guid> ParseGuid(std::string_view text) {
  // {xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx} or the same without the braces
  if (text.size() == 38) {
    // A 38-character text must be braced. Once the braces are stripped, it is checked like an
    // unbraced one; texts of any other length fall through to the 36-character check.
    if (text.front() != '{' || text.back() != '}') return std::nullopt;
    text = text.substr(1, 36);
  }
  // The dashes at 8, 13, 18 and 23 split the text into groups of 8, 4, 4, 4 and 12 digits.
  if (text.size() != 36 || text[8] != '-' || text[13] != '-' || text[18] != '-' ||
      text[23] != '-') {
    return std::nullopt;
  }
  Guid guid;
  std::uint32_t value = 0;
  if (!Hex(text, 0, 8, guid.data1)) return std::nullopt;
  // The shared value holds four digits at most, so narrowing it to 16 bits loses nothing.
  if (!Hex(text, 9, 4, value)) return std::nullopt;
  guid.data2 = static_cast<std::uint16_t>(value);
  if (!Hex(text, 14, 4, value)) return std::nullopt;
  guid.data3 = static_cast<std::uint16_t>(value);
  // The last two groups are read as eight separate bytes: two from the fourth group (19, 21) and
  // six from the fifth (24 to 34), skipping the dash at 23.
  constexpr std::size_t kByteOffsets[8] = {19, 21, 24, 26, 28, 30, 32, 34};
  for (std::size_t i = 0; i < 8; ++i) {
    if (!Hex(text, kByteOffsets[i], 2, value)) return std::nullopt;
    guid.data4[i] = static_cast<std::uint8_t>(value);
  }
  return guid;
}

// Fields are written little-endian at fixed 4-byte offsets. Bytes that are not written stay zero,
// because the array is value-initialized.
std::array<std::uint8_t, kPropChangeParamsBytes> PropChangeParams(std::uint32_t stateChange) {
  std::array<std::uint8_t, kPropChangeParamsBytes> params{};
  // The header size is 8 because it counts only the header's two 4-byte fields (this size and the
  // install function code), not the whole block.
  WriteLe(params, 0, 4, 8);  // SP_CLASSINSTALL_HEADER.cbSize
  WriteLe(params, 4, 4, kDifPropertyChange);
  WriteLe(params, 8, 4, stateChange);
  WriteLe(params, 12, 4, kDicsFlagConfigSpecific);
  WriteLe(params, 16, 4, 0);  // hardware profile: the current one
  return params;
}

}  // namespace zerdix::platform
