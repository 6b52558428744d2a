// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>

#include "sim/SimMachine.h"

namespace zerdix::sim {
namespace {

// Parses the text as JSON and hands it to ReadMachineScenario with "." as the base folder.
// nlohmann::json::parse throws on malformed text rather than returning false, so every scenario
// passed here must be well-formed JSON.
bool Read(const std::string& text, MachineScenario& out, std::string& error) {
  return ReadMachineScenario(nlohmann::json::parse(text), ".", out, error);
}

// Each case is valid JSON with exactly one mistake. The reader must return false, and its error
// must contain the given fragment, which for node and registry mistakes includes the place, such
// as deviceTree.nodes[0].
TEST(DeviceTreeScenario, MistakesAreReportedWithTheirPlace) {
  struct Case {
    const char* scenario;
    const char* error;
  };
  const Case cases[] = {
      {R"({"deviceTree": {"nodes": [{"id": "A", "clas": "hdc"}]}})",
       "deviceTree.nodes[0]: unknown key \"clas\""},
      {R"({"deviceTree": {"nodes": [{"parent": "A"}]}})", "deviceTree.nodes[0]: needs an \"id\""},
      {R"({"deviceTree": {"nodes": [{"id": "A", "class": "{1234}"}]}})", "deviceTree.nodes[0].class"},
      {R"({"deviceTree": {"nodes": [{"id": "A", "resources": [{"io": [1]}]}]}})",
       "a range is [base, end]"},
      {R"({"deviceTree": {"nodes": [{"id": "A", "missingProperties": ["COLOUR"]}]}})",
       "unknown property \"COLOUR\""},
      {R"({"deviceTree": {"missingEntryPoints": ["CM_Get_Everything"]}})",
       "unknown entry point \"CM_Get_Everything\""},
      {R"({"deviceTree": {"registry": [{"key": "K", "values": {"V": "x"}}]}})",
       "deviceTree.registry[0].values: not a number"},
  };
  // A fragment is matched with find rather than equality, so the reader may add detail around it.
  // The io case fails because a range needs both base and end, and [1] gives only one.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.scenario);
    MachineScenario scenario;
    std::string error;
    EXPECT_FALSE(Read(c.scenario, scenario, error));
    EXPECT_NE(error.find(c.error), std::string::npos) << error;
  }
}

TEST(DeviceTreeScenario, NodesResourcesAndFaultsAreRead) {
  MachineScenario scenario;
  std::string error;
  // Numbers may come as hex strings ("0x170", "0x10") or plain integers (4096). Both "address":
  // "none" and "tempFolder": null read as empty optionals, as checked below.
  ASSERT_TRUE(Read(R"({"deviceTree": {
      "computerName": "LAB-7", "tempFolder": null, "reenumerationFails": true,
      "missingEntryPoints": ["CM_Connect_MachineA"],
      "nodes": [{"id": "PCI\\VEN_1\\0", "class": "{4D36E97B-E325-11CE-BFC1-08002BE10318}",
                 "uiNumber": 2, "resources": [{"io": ["0x170", "0x177"]},
                 {"memory": [4096, 8191], "flags": 1}],
                 "cdrom": {"path": "\\\\?\\x", "address": "none", "busType": 7},
                 "missingProperties": ["FRIENDLYNAME"], "removalRefused": true}],
      "registry": [{"key": "SYSTEM\\K", "values": {"V": "0x10"}}]}})",
                   scenario, error))
      << error;
  ASSERT_TRUE(scenario.deviceTree);
  const SimDeviceTreeSetup& tree = *scenario.deviceTree;
  EXPECT_EQ(tree.computerName, "LAB-7");
  EXPECT_FALSE(tree.tempFolder);
  EXPECT_TRUE(tree.reenumerationFails);
  // Entry-point names such as "CM_Connect_MachineA" map to DeviceTreeEntry values, and property
  // names such as "FRIENDLYNAME" map to kSpdrp constants.
  EXPECT_TRUE(tree.missingEntries.contains(platform::DeviceTreeEntry::kCM_Connect_MachineA));
  ASSERT_EQ(tree.nodes.size(), 1u);
  const SimDeviceNode& node = tree.nodes[0];
  EXPECT_EQ(node.classGuid, platform::kScsiAdapterSetupClass);
  EXPECT_EQ(node.uiNumber, 2u);
  ASSERT_EQ(node.resources.size(), 2u);
  // The io resource takes its base, 0x170, from the first element of its range and has memory
  // false. The memory resource has memory true and keeps its flags value of 1.
  EXPECT_EQ(node.resources[0].base, 0x170u);
  EXPECT_FALSE(node.resources[0].memory);
  EXPECT_TRUE(node.resources[1].memory);
  EXPECT_EQ(node.resources[1].flags, 1u);
  ASSERT_TRUE(node.cdrom);
  EXPECT_FALSE(node.cdrom->address);
  EXPECT_EQ(node.cdrom->busType, 7u);
  EXPECT_TRUE(node.missingProperties.contains(platform::kSpdrpFriendlyName));
  EXPECT_TRUE(node.removalRefused);
  EXPECT_EQ(tree.registry.at("SYSTEM\\K").at("V"), 0x10u);
}

}  // namespace
}  // namespace zerdix::sim
