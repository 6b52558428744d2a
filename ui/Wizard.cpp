// SPDX-License-Identifier: MIT
#include "ui/Wizard.h"

#include <algorithm>
#include <charconv>

#include "platform/AsciiText.h"
#include "ui/Texts.h"

namespace zerdix::ui {

namespace {

using platform::MessageAnswer;
using platform::WizardButtonView;

// Where the page text sits: the first pages beside the picture column, the check's pages lower
// right of it.
constexpr int kMessageLeft = 146;
constexpr int kCheckMessageLeft = 195;
constexpr int kMessageTopHigh = 30;
constexpr int kMessageTopLow = 55;
// One line of the page text in its 12-pixel font.
constexpr int kLineHeight = 13;

std::string Say(TextId id) {
  return std::string(English(id));
}

// Counts newlines plus one, so empty text still counts as one line.
int LineCount(const std::string& text) {
  return 1 + static_cast<int>(std::count(text.begin(), text.end(), '\n'));
}

// The caption is empty and both flags are false. Next, Back and Cancel therefore return at once
// for a hidden button.
WizardButtonView Hidden() {
  return {"", false, false};
}

}  // namespace

std::string TMainKV::CheckCommand(const std::string& programPath, int row,
                                  const std::string& revision) {
  // The revision is not quoted. For example, path C:\A B\x.exe, row 2 and revision 1.02 give "C:\A
  // B\x.exe" /KVCHECK 2 1.02.
  return "\"" + programPath + "\" " + kCheckSwitch + " " + std::to_string(row) + " " + revision;
}

TMainKV::TMainKV(WizardHost& host, const std::vector<std::string>& arguments) : host_(host) {
  view_.visible = true;
  view_.caption = host_.MainCaption();
  host_.StartWizardTimer();
  // Only exactly three arguments whose first equals the switch, case-sensitively, start the check
  // run; anything else starts at Welcome.
  if (arguments.size() == 3 && arguments[0] == kCheckSwitch) {
    const std::string& index = arguments[1];
    int value = -1;
    // The end check rejects trailing characters such as "3x". A parsed negative number still
    // passes here, and Verify then reports the drive gone.
    const auto [end, error] = std::from_chars(index.data(), index.data() + index.size(), value);
    // A number that cannot be read names no drive.
    checkIndex_ = error == std::errc() && end == index.data() + index.size() ? value : -1;
    expectedRevision_ = std::string(platform::Trim(arguments[2]));
    // Opening Verifying runs Verify, which opens Result, so the constructor ends on the Result
    // page.
    Open(Page::kVerifying);
    return;
  }
  Open(Page::kWelcome);
}

void TMainKV::Open(Page page) {
  page_ = page;
  view_.page = static_cast<int>(page);
  // Every optional control is hidden first; each page then shows only what it needs. Page kNone
  // leaves everything hidden.
  view_.lblVersion.visible = false;
  view_.driveListVisible = false;
  view_.lblOldFW.visible = false;
  view_.lblNewFW.visible = false;
  view_.progressVisible = false;
  view_.memoVisible = false;
  view_.checkVisible = false;
  view_.redxVisible = false;
  view_.hourglass = false;
  const WizardButtonView back{Say(TextId::kWizardBack), true, true};
  const WizardButtonView next{Say(TextId::kWizardNext), true, true};
  const WizardButtonView cancel{Say(TextId::kWizardCancel), true, true};
  const auto message = [this](TextId text, int left, int top) {
    view_.lblMessage = {Say(text), platform::TextColour::kBlack, true};
    view_.messageLeft = left;
    view_.messageTop = top;
  };

  switch (page) {
    case Page::kNone:
      break;
    case Page::kWelcome:
      view_.lblVersion = {Say(TextId::kWizardVersion), platform::TextColour::kBlack, true};
      message(TextId::kWizardWelcome, kMessageLeft, kMessageTopLow);
      // On Welcome, Back is shown but disabled.
      view_.btnBack = {back.caption, true, false};
      view_.btnNext = next;
      view_.btnCancel = cancel;
      break;
    case Page::kSelect:
      message(TextId::kWizardSelect, kMessageLeft, kMessageTopHigh);
      view_.driveListVisible = true;
      view_.driveRows = host_.MainDriveRows();
      view_.selectedRow = host_.MainSelectedRow();
      view_.btnBack = back;
      view_.btnNext = next;
      view_.btnCancel = cancel;
      // This must follow message(), because RefreshSelect places the revisions from the message's
      // line count and top.
      RefreshSelect();
      break;
    case Page::kWaiting:
      message(TextId::kWizardWaiting, kMessageLeft, kMessageTopLow);
      view_.progressVisible = true;
      view_.hourglass = true;
      view_.btnBack = Hidden();
      view_.btnNext = Hidden();
      view_.btnCancel = Hidden();
      // The main window's update starts here. Timer then polls progress and opens Complete once
      // the update has finished.
      host_.MainUpdateClick();
      view_.progressPercent = host_.MainProgressPercent();
      break;
    case Page::kComplete:
      message(TextId::kWizardComplete, kMessageLeft, kMessageTopLow);
      view_.progressVisible = true;
      view_.btnBack = Hidden();
      view_.btnNext = Hidden();
      view_.btnCancel = {Say(TextId::kWizardShutDown), true, true};
      // Written once: the timer that brought the page does not write it again.
      runOnce_ = CheckCommand(host_.ProgramPath(), view_.selectedRow, view_.lblNewFW.text);
      host_.WriteRunOnce(kRunOnceValue, runOnce_);
      ++runOnceWrites_;
      break;
    case Page::kVerifying:
      message(TextId::kWizardVerifying, kCheckMessageLeft, kMessageTopHigh);
      // While verifying, all three buttons are visible but disabled.
      view_.btnBack = {back.caption, true, false};
      view_.btnNext = {next.caption, true, false};
      view_.btnCancel = {cancel.caption, true, false};
      Verify();
      break;
    case Page::kResult:
      // The message text is set by ShowResult after this Open.
      view_.lblMessage.visible = true;
      view_.messageLeft = kCheckMessageLeft;
      view_.messageTop = kMessageTopHigh;
      view_.btnBack = back;
      view_.btnNext = {Say(TextId::kWizardFinished), true, true};
      view_.btnCancel = {cancel.caption, true, false};
      break;
  }
}

void TMainKV::RefreshSelect() {
  const int height = LineCount(view_.lblMessage.text) * kLineHeight;
  // The line height is divided before multiplying. For example, 2 lines give 26 pixels, 26 / 7 =
  // 3, and 3 * 6 = 18 below messageTop.
  view_.revisionTop = view_.messageTop + height / 7 * 6;
  view_.lblOldFW.text = host_.MainOldRevision();
  view_.lblNewFW.text = host_.MainNewRevision();
  // A drive the main window will not update shows no revisions there: neither does the wizard
  // (the designed "XXXX" would stand in the sentence).
  view_.lblOldFW.visible = view_.lblNewFW.visible = host_.MainRevisionsShown();
  // Next follows the main window's Update button, so a drive that cannot be updated cannot go on.
  view_.btnNext.enabled = host_.MainUpdateEnabled();
}

void TMainKV::DriveChosen(int row) {
  // Choices outside the Select page or outside the list are ignored.
  if (page_ != Page::kSelect || row < 0 || row >= static_cast<int>(view_.driveRows.size())) return;
  view_.selectedRow = row;
  host_.MainSelectRow(row);
  RefreshSelect();
}

bool TMainKV::Ask(const std::string& text) {
  platform::MessageRequest request;
  request.caption = Say(TextId::kWarningCaption);
  request.text = text;
  request.icon = platform::MessageIcon::kInformation;
  request.buttons = platform::MessageButtons::kYesNo;
  request.topmost = true;
  // Only Yes counts; any other answer gives false.
  return host_.WizardMessage(request) == MessageAnswer::kYes;
}

void TMainKV::Next() {
  if (!view_.btnNext.visible || !view_.btnNext.enabled) return;
  switch (page_) {
    case Page::kWelcome:
      Open(Page::kSelect);
      break;
    case Page::kSelect:
      if (Ask(Filled(TextId::kWizardConfirmUpdate, Language::kEnglish, view_.lblNewFW.text))) {
        Open(Page::kWaiting);
      }
      break;
    case Page::kResult:
      host_.MainCloseClick();
      break;
    default:
      break;
  }
}

void TMainKV::Back() {
  if (!view_.btnBack.visible || !view_.btnBack.enabled) return;
  switch (page_) {
    case Page::kSelect:
      Open(Page::kWelcome);
      break;
    // While Waiting, all buttons are hidden, so the guard returns before this case. From Result,
    // Back returns to Select.
    case Page::kWaiting:
    case Page::kResult:
      Open(Page::kSelect);
      break;
    default:
      break;
  }
}

void TMainKV::Cancel() {
  if (!view_.btnCancel.visible || !view_.btnCancel.enabled) return;
  switch (page_) {
    case Page::kWelcome:
    case Page::kSelect:
    case Page::kWaiting:
      if (Ask(Say(TextId::kWizardConfirmCancel))) host_.MainCloseClick();
      break;
    case Page::kComplete:
      // On Complete the Cancel button is Shut down. If the restart fails, a warning shows and the
      // wizard stays on Complete.
      if (!host_.RestartComputer()) {
        platform::MessageRequest request;
        request.caption = Say(TextId::kWarningCaption);
        request.text = Say(TextId::kWizardCannotReboot);
        request.icon = platform::MessageIcon::kWarning;
        request.buttons = platform::MessageButtons::kOk;
        request.topmost = true;
        static_cast<void>(host_.WizardMessage(request));
      }
      break;
    default:
      break;
  }
}

void TMainKV::Timer() {
  view_.progressPercent = host_.MainProgressPercent();
  // The page check keeps a finished update from reopening Complete and writing the run-once
  // command again on every tick.
  if (host_.MainUpdateFinished() && page_ != Page::kComplete) Open(Page::kComplete);
}

void TMainKV::Verify() {
  const int rows = static_cast<int>(host_.MainDriveRows().size());
  // An index of -1 from an unreadable number, or one past the current list, ends as kDriveGone.
  if (checkIndex_ < 0 || checkIndex_ >= rows) {
    ShowResult(kDriveGone);
    return;
  }
  view_.selectedRow = checkIndex_;
  host_.MainSelectRow(checkIndex_);
  // The revisions must match exactly as strings.
  ShowResult(host_.MainOldRevision() == expectedRevision_ ? kMatch : kMismatch);
}

void TMainKV::ShowResult(int outcome) {
  outcome_ = outcome;
  // Open resets the check, cross and memo visibility; the outcome then turns on its own controls.
  Open(Page::kResult);
  if (outcome == kMatch) {
    view_.checkVisible = true;
    view_.lblMessage.text = Say(TextId::kWizardSuccess);
    view_.memo.clear();
    return;
  }
  view_.redxVisible = true;
  view_.lblMessage.text = Say(TextId::kWizardFailure);
  view_.memo = {Filled(TextId::kWizardMemoLine1, Language::kEnglish, host_.MainOldRevision()),
                Filled(TextId::kWizardMemoLine2, Language::kEnglish, expectedRevision_)};
  // The memo lines are filled for both failures but shown only for a mismatch. When the drive is
  // gone, the old revision is whatever the main window currently shows.
  view_.memoVisible = outcome == kMismatch;
}

}  // namespace zerdix::ui
