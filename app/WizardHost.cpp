// SPDX-License-Identifier: MIT
// The OEM wizard's hold on the main window: it opens the wizard in place of the window, forwards
// the wizard's buttons and timer, and answers what the wizard asks of the window and the machine.
#include "app/ZerdixMain.h"
#include "services/OSInfo.h"

namespace zerdix::app {

namespace {

constexpr char kRunOnceKey[] = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\RunOnce";
constexpr std::chrono::seconds kWizardTick{1};

}  // namespace

void TZerdixMain::OpenWizard() {
  // Only a window someone looks at becomes the wizard: a silent run never waits on it, and a
  // front-end that cannot draw it keeps the plain window.
  if (wizard_ || !view_.visible || options_.silent || !machine_.ui.RendersWizard()) return;
  view_.visible = false;
  Render();
  ui::WizardHost& host = *this;
  wizard_ = std::make_unique<ui::TMainKV>(host, arguments_);
  RenderWizard();
}

void TZerdixMain::RenderWizard() {
  if (wizard_) machine_.ui.RenderWizard(wizard_->View());
}

void TZerdixMain::WizardClicked(platform::WizardButton button) {
  if (!wizard_) return;
  switch (button) {
    case platform::WizardButton::kBack:
      wizard_->Back();
      break;
    case platform::WizardButton::kNext:
      wizard_->Next();
      break;
    case platform::WizardButton::kCancel:
      wizard_->Cancel();
      break;
  }
  RenderWizard();
}

void TZerdixMain::WizardRowChosen(int row) {
  if (!wizard_) return;
  wizard_->DriveChosen(row);
  RenderWizard();
}

platform::MessageAnswer TZerdixMain::WizardMessage(const platform::MessageRequest& request) {
  return machine_.ui.ShowMessage(request);
}

bool TZerdixMain::RestartComputer() {
  return services::OSInfo(machine_.system, machine_.files).RestartWindows() != 0;
}

bool TZerdixMain::WriteRunOnce(const std::string& name, const std::string& command) {
  const auto hive = platform::RegistryHive::kLocalMachine;
  return machine_.registry.CreateKey(hive, kRunOnceKey) &&
         machine_.registry.WriteString(hive, kRunOnceKey, name, command);
}

std::string TZerdixMain::ProgramPath() const {
  return machine_.system.ProgramPath();
}

void TZerdixMain::StartWizardTimer() {
  machine_.ui.StartTimer(platform::TimerId::kTmrT1,
                         std::chrono::duration_cast<std::chrono::milliseconds>(kWizardTick), [this] {
                           if (!wizard_) return;
                           wizard_->Timer();
                           RenderWizard();
                         });
}

}  // namespace zerdix::app
