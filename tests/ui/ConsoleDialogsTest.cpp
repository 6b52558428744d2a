// SPDX-License-Identifier: MIT
// The console front-end renders the dialog models and the wizard as text: every dialog in each
// language answered from a scripted input, and a whole wizard run of the console program.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <sstream>

#include "../app/AppTestSupport.h"
#include "app/EditionRules.h"
#include "data/SyntheticImage.h"
#include "frontends/console/ConsoleProgram.h"
#include "frontends/console/ConsoleUi.h"
#include "tests/support/ScratchDir.h"
#include "ui/Dialogs.h"

namespace zerdix::frontends {
namespace {

struct Shown {
  std::function<std::unique_ptr<ui::DialogModel>(int language)> make;
  const char* answer;  // the line typed
  bool affirmative;    // what the dialog then reports
};

template <class Dialog, class... Args>
std::function<std::unique_ptr<ui::DialogModel>(int)> Make(Args... args) {
  return [=](int language) {
    auto dialog = std::make_unique<Dialog>(args...);
    if constexpr (requires { dialog->SetLanguage(language); }) dialog->SetLanguage(language);
    return dialog;
  };
}

// One console per language shows every dialog in turn; the output holds each caption, label and
// button, and each answer reaches the dialog's answer byte.
TEST(ConsoleDialogs, EveryDialogInEachLanguage) {
  const Shown dialogs[] = {
      {Make<ui::TUpdateCfm>("1.02", "1.05"), "ok", true},
      {[](int language) {
         auto prompt = std::make_unique<ui::TShowMsg>();
         prompt->SetMessage(language, app::ShowMsgEditionOf(app::EditionRuleFor(0)));
         return prompt;
       },
       "n", false},
      {Make<ui::TNoProperDrive>("Owner"), "", false},
      {Make<ui::TInvalidUser>("Owner"), "", false},
      {Make<ui::TMostUpdate>("Owner"), "", false},
      {Make<ui::TEjectDisc>("Owner"), "cancel", false},
      {Make<ui::TfrmWarning>(), "ok", true},
      {Make<ui::TReboot>(), "n", false},
      {Make<ui::TRebootZEPH>(), "", true},
      {Make<ui::TfrmRestart>(), "y", true},
      {Make<ui::TfrmKvWebSilent>("FW can NOT be updated, please contact Korvane"), "", false},
  };
  for (const int language : {0, 1, 2}) {
    SCOPED_TRACE(language);
    std::string input;
    for (const Shown& shown : dialogs) input += std::string(shown.answer) + "\n";
    std::istringstream in(input);
    std::ostringstream out;
    std::ostringstream err;
    ConsoleUi console(in, out, err, false);
    for (const Shown& shown : dialogs) {
      auto dialog = shown.make(language);
      std::uint8_t answer = 9;
      dialog->SetAnswer(&answer);
      const platform::DialogRequest request = dialog->Request();
      SCOPED_TRACE(request.className);
      const std::size_t before = out.str().size();
      const bool affirmative = ui::ShowModal(console, *dialog);
      const std::string text = out.str().substr(before);
      EXPECT_NE(text.find("-- " + request.caption), std::string::npos) << text;
      for (const auto& line : request.lines) EXPECT_NE(text.find(line), std::string::npos) << text;
      for (const auto& button : request.buttonRow) {
        std::string caption;
        for (const char c : button.caption)
          if (c != '&') caption += c;
        EXPECT_NE(text.find("[" + caption + "]"), std::string::npos) << text;
      }
      EXPECT_EQ(affirmative, shown.affirmative);
      const bool asks = request.buttonRow.size() == 2 &&
                        request.buttonRow[1].action == platform::ButtonAction::kNegative;
      if (asks) {
        EXPECT_EQ(answer, shown.affirmative ? 1 : 0);
      }
    }
  }
}

// The "please wait" window appears at once, without waiting for an answer.
TEST(ConsoleDialogs, PleaseWaitShowsWithoutBlocking) {
  std::istringstream in("");
  std::ostringstream out;
  std::ostringstream err;
  ConsoleUi console(in, out, err, false);
  ui::ShowPleaseWait(console);
  ui::HidePleaseWait(console);
  EXPECT_EQ(out.str(),
            "\n-- Please wait... --\nCreating service and scanning port, please wait ...\n");
}

// The PC with the drive at `revision`.
std::string Scenario(const std::string& revision) {
  return R"({
  "name": "wizard PC",
  "system": {"os": "xp", "administrator": true, "programFolder": "C:\\Program Files\\Zerdix"},
  "drives": [
    {"root": "D:\\", "address": {"adapter": 1, "path": 0, "target": 0, "lun": 0},
     "vendor": "ZX", "product": "DVD-RW ZX-100", "revision": ")" + revision + R"(",
     "vendorFirmware": {"probeVariant": true},
     "extendedIdentification": {"chipId": "BF D6 00 01"},
     "readiness": {"restartsAfterDownload": true}}
  ]
})";
}

// The console program of the wizard's edition: Welcome, Select, the confirmation, Waiting,
// Complete and Shut Down, all typed in; then the check run of the command it left.
TEST(ConsoleDialogs, WizardPagesOnTheConsole) {
  const auto scratch = std::make_unique<test_support::ScratchDir>("zerdix-wizard");
  std::ofstream(scratch->path() / "pc.json") << Scenario("1.02");
  auto contents = testing::ZxPackage(2);
  data::image::SyntheticImageSpec imageSpec;
  imageSpec.kind = data::image::SyntheticKind::kW1;
  imageSpec.sizeBytes = 0x40000;
  imageSpec.revision = "1.05";
  std::string error;
  ASSERT_TRUE(data::image::MakeSyntheticImage(imageSpec, contents.images[0].bytes, error)) << error;
  contents.images[0].newRevision = "1.05";
  const auto run = [&](const std::string& input, std::vector<std::string> arguments) {
    std::vector<std::uint8_t> block = testing::WriteBlock(contents);
    app::Package package(testing::AsBlock(block));
    std::istringstream in(input);
    std::ostringstream out;
    std::ostringstream err;
    const ProgramEnvironment environment{in,
                                         out,
                                         err,
                                         false,
                                         (scratch->path() / "pc.json").string(),
                                         (scratch->path() / "state.json").string()};
    static_cast<void>(RunConsoleProgram(arguments, package, environment));
    return out.str();
  };

  const std::string first = run("n\n1\nn\ny\nc\n", {});
  std::size_t at = 0;
  for (const char* expected :
       {"Welcome to the Korvane-Delamar firmware update program.", "(<Back) [Next>] [Cancel]",
        "Select the supported Korvane-Delamar drive to be updated.", "1.02 -> 1.05",
        "will now be updated to version 1.05.", "Waiting for the update operation to complete.",
        "Firmware update complete.", "[Shut Down]"}) {
    const std::size_t found = first.find(expected, at);
    EXPECT_NE(found, std::string::npos) << expected << "\n" << first;
    if (found != std::string::npos) at = found;
  }

  // The run left its check command and asked for the restart; the drive has its new firmware.
  std::ifstream stateFile(scratch->path() / "state.json");
  const auto state = nlohmann::json::parse(stateFile, nullptr, false);
  ASSERT_FALSE(state.is_discarded());
  EXPECT_TRUE(state["restartRequested"].get<bool>());
  const std::string revision = state["drives"][0]["revision"].get<std::string>();
  EXPECT_EQ(revision, "1.05");
  std::string command;
  for (const auto& entry : state["registry"]) {
    if (entry["key"] == "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\RunOnce") {
      command = entry["values"]["KVFWUpdate"].get<std::string>();
    }
  }
  EXPECT_EQ(command, "\"C:\\Program Files\\Zerdix\\zerdix.exe\" /KVCHECK 0 1.05");

  // After the restart the command starts the check, which the drive passes.
  std::ofstream(scratch->path() / "pc.json", std::ios::trunc) << Scenario(revision);
  const std::string second = run("", {"/KVCHECK", "0", "1.05"});
  EXPECT_NE(second.find("[OK] The firmware update was successful."), std::string::npos) << second;
  EXPECT_NE(second.find("[<Back] [Finished] (Cancel)"), std::string::npos) << second;
}

}  // namespace
}  // namespace zerdix::frontends
