// SPDX-License-Identifier: MIT
// Whole runs on the simulated PC with a package in each language: the session's status lines,
// message boxes and dialogs speak the package's language.
#include <gtest/gtest.h>

#include "../app/AppTestSupport.h"
#include "data/SyntheticImage.h"

namespace zerdix::app {
namespace {

using platform::DialogKind;
using platform::ExitKind;
using platform::MessageAnswer;
using sim::DriveDefinition;
using testing::Pc;
using testing::SetOption;
using testing::SimulatedRun;
using testing::ZxDrive;
using testing::ZxPackage;

constexpr char kNewRevision[] = "1.05";

DriveDefinition W1Drive(bool disc = false) {
  DriveDefinition drive = ZxDrive("D:\\", "1.02");
  drive.config.extended.present = true;
  drive.config.extended.chipId = {0xBF, 0xD6, 0x00, 0x01};
  drive.config.readiness.restartsAfterDownload = true;
  drive.config.medium.discPresent = disc;
  return drive;
}

data::package::PackageContents W1Package(int edition, int language) {
  auto contents = ZxPackage(edition);
  data::image::SyntheticImageSpec imageSpec;
  imageSpec.kind = data::image::SyntheticKind::kW1;
  imageSpec.sizeBytes = 0x40000;
  imageSpec.revision = kNewRevision;
  imageSpec.seed = 3;
  std::string error;
  EXPECT_TRUE(data::image::MakeSyntheticImage(imageSpec, contents.images[0].bytes, error)) << error;
  contents.images[0].newRevision = kNewRevision;
  SetOption(contents, "language", language);
  return contents;
}

struct LanguageCase {
  int language;
  const char* programming;  // the progress status before its dots
  const char* success;
  const char* confirmCaption;
  const char* rebootCaption;
};

constexpr LanguageCase kLanguages[] = {
    {0, "Programming ", "Firmware has been updated successfully !", "Update Confirm ...",
     "Reboot Warning"},
    {1, "寫入快閃記憶體中 ", "韌體已成功更新 !", "更新確認 ...", "重新開機警告"},
    {2, "ファームウェアをアップデートしています", "ファームウェアのアップデートが正常に終了しました。",
     "ファームウェアの確認", "再起動の警告"},
};

TEST(LocalisedSession, StatusLinesAndSuccessMessageInThePackagesLanguage) {
  for (const LanguageCase& c : kLanguages) {
    SCOPED_TRACE(c.language);
    auto contents = W1Package(0, c.language);
    SetOption(contents, "showSuccessMessage", 1);
    SimulatedRun run(Pc({W1Drive()}), contents);
    run.ui.ClickUpdate();
    EXPECT_EQ(run.Run(), 0);
    ASSERT_FALSE(run.ui.ProgressTicks().empty());
    EXPECT_EQ(run.ui.ProgressTicks()[0].status, std::string(c.programming) + ".");
    ASSERT_FALSE(run.ui.Messages().empty());
    const auto& box = run.ui.Messages().back().request;
    EXPECT_EQ(box.text, c.success);
    EXPECT_EQ(box.caption, "Information");  // English in every language
  }
}

// The edition that confirms with the revisions and ends with the OEM reboot dialog: both appear in
// the package's language, and the reboot button restarts the machine.
TEST(LocalisedSession, ConfirmationAndRebootDialogsInThePackagesLanguage) {
  for (const LanguageCase& c : kLanguages) {
    SCOPED_TRACE(c.language);
    auto contents = W1Package(9, c.language);
    SetOption(contents, "restartAfterUpdate", 1);
    SimulatedRun run(Pc({W1Drive()}), contents);
    run.ui.ClickUpdate();
    run.ui.Answer(MessageAnswer::kOk);   // Update
    run.ui.Answer(MessageAnswer::kYes);  // Reboot
    static_cast<void>(run.Run());
    const auto& dialogs = run.ui.Dialogs();
    ASSERT_EQ(dialogs.size(), 2u);
    EXPECT_EQ(dialogs[0].request.kind, DialogKind::kUpdateConfirm);
    EXPECT_EQ(dialogs[0].request.caption, c.confirmCaption);
    EXPECT_NE(std::find(dialogs[0].request.lines.begin(), dialogs[0].request.lines.end(), "1.02"),
              dialogs[0].request.lines.end());
    EXPECT_EQ(dialogs[1].request.kind, DialogKind::kRebootOem);
    EXPECT_EQ(dialogs[1].request.caption, c.rebootCaption);
    EXPECT_EQ(run.pc.passThrough.Drive(0).config().identity.revision, kNewRevision);
    EXPECT_EQ(run.pc.system.exitRequests, std::vector<ExitKind>{ExitKind::kRestart});
  }
}

// Cancel on the confirmation stores answer 0: nothing is flashed.
TEST(LocalisedSession, CancelOnTheConfirmationFlashesNothing) {
  SimulatedRun run(Pc({W1Drive()}), W1Package(9, 2));
  run.ui.ClickUpdate();
  run.ui.Answer(MessageAnswer::kCancel);
  static_cast<void>(run.Run());
  ASSERT_EQ(run.ui.Dialogs().size(), 1u);
  EXPECT_EQ(run.pc.passThrough.Drive(0).config().identity.revision, "1.02");
}

// A disc in the drive: the eject dialog in the package's language; OK ejects it.
TEST(LocalisedSession, EjectDialogInThePackagesLanguage) {
  const std::pair<int, const char*> cases[] = {
      {0, "Under insert disk"}, {1, "光碟機中有光碟片 !"}, {2, "ディスクが挿入されています。"}};
  for (const auto& [language, line] : cases) {
    SCOPED_TRACE(language);
    auto contents = W1Package(9, language);
    SetOption(contents, "checkDiscAndTray", 1);
    SimulatedRun run(Pc({W1Drive(true)}), contents);
    run.ui.ClickUpdate();
    run.ui.Answer(MessageAnswer::kOk);  // Update
    run.ui.Answer(MessageAnswer::kOk);  // eject
    static_cast<void>(run.Run());
    const auto& dialogs = run.ui.Dialogs();
    ASSERT_GE(dialogs.size(), 2u);
    EXPECT_EQ(dialogs[1].request.kind, DialogKind::kEjectDisc);
    EXPECT_EQ(dialogs[1].request.lines.front(), line);
  }
}

}  // namespace
}  // namespace zerdix::app
