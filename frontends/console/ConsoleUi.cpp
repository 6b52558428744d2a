// SPDX-License-Identifier: MIT
#include "frontends/console/ConsoleUi.h"

#include <algorithm>
#include <cctype>
#include <iostream>
#include <utility>

#include "platform/AsciiText.h"

namespace zerdix::frontends {

namespace {

using platform::MessageAnswer;
using platform::MessageButtons;

constexpr int kBarWidth = 20;

// The answer word of an input line: lower case, without blanks at its ends.
std::string Lower(std::string_view line) {
  return std::string(platform::Trim(platform::LowerCase(line), " \t\r"));
}

const char* IconName(platform::MessageIcon icon) {
  switch (icon) {
    case platform::MessageIcon::kInformation:
      return "Information";
    case platform::MessageIcon::kWarning:
      return "Warning";
    case platform::MessageIcon::kError:
      return "Error";
    case platform::MessageIcon::kQuestion:
      return "Question";
    case platform::MessageIcon::kNone:
      break;
  }
  return "";
}

const char* ButtonsPrompt(MessageButtons buttons) {
  switch (buttons) {
    case MessageButtons::kOk:
      return "[OK]";
    case MessageButtons::kOkCancel:
      return "[OK] / Cancel (o/c)";
    case MessageButtons::kYesNo:
      return "[Yes] / No (y/n)";
  }
  return "";
}

// The answer a line gives to a box with `buttons`; none when the line is no answer. An empty line
// is the first (default) button.
std::optional<MessageAnswer> AnswerOf(const std::string& line, MessageButtons buttons) {
  const std::string word = Lower(line);
  switch (buttons) {
    case MessageButtons::kOk:
      return MessageAnswer::kOk;
    case MessageButtons::kOkCancel:
      if (word.empty() || word == "o" || word == "ok") return MessageAnswer::kOk;
      if (word == "c" || word == "cancel") return MessageAnswer::kCancel;
      break;
    case MessageButtons::kYesNo:
      if (word.empty() || word == "y" || word == "yes") return MessageAnswer::kYes;
      if (word == "n" || word == "no") return MessageAnswer::kNo;
      break;
  }
  return std::nullopt;
}

const char* AnswerName(MessageAnswer answer) {
  switch (answer) {
    case MessageAnswer::kOk:
      return "OK";
    case MessageAnswer::kCancel:
      return "Cancel";
    case MessageAnswer::kYes:
      return "Yes";
    case MessageAnswer::kNo:
      return "No";
  }
  return "";
}

}  // namespace

LineRead ReadBoundedLine(std::istream& in, std::string& line) {
  line.clear();
  // The sentry is built with noskipws set, so blanks at the start stay in the line; it fails,
  // giving kEnded, once an earlier call left eofbit or failbit set.
  std::istream::sentry ready(in, true);
  if (!ready) return LineRead::kEnded;
  std::streambuf& buffer = *in.rdbuf();
  for (;;) {
    const auto next = buffer.sbumpc();
    if (next == std::char_traits<char>::eof()) {
      in.setstate(std::ios::eofbit);
      // A last line without a newline still counts as a line; the eofbit set here makes the next
      // call end at its sentry.
      return line.empty() ? LineRead::kEnded : LineRead::kLine;
    }
    if (next == '\n') return LineRead::kLine;
    // The newline is tested before the length, so exactly kMaxInputLine characters followed by a
    // newline are accepted; only one more character before the newline gives kTooLong.
    if (line.size() == kMaxInputLine) {
      // No answer is this long: what comes is no typed input (a device, a stray file), and the
      // reader stops rather than hold it.
      in.setstate(std::ios::failbit);
      line.clear();
      return LineRead::kTooLong;
    }
    line.push_back(static_cast<char>(next));
  }
}

// The inbox is held by shared_ptr so a detached reader thread can keep pushing into it after this
// object is gone.
ConsoleUi::ConsoleUi(std::istream& in, std::ostream& out, std::ostream& err, bool terminal)
    : out_(out), err_(err), terminal_(terminal), inbox_(std::make_shared<Inbox>()) {
  // Lines are read on a thread of their own, so timers and posted work run while the user thinks.
  reader_ = std::thread([inbox = inbox_, &in] {
    std::string line;
    // Both kEnded and kTooLong stop the loop, so an overlong line ends the input just as its end
    // does.
    while (ReadBoundedLine(in, line) == LineRead::kLine) {
      std::lock_guard lock(inbox->mutex);
      inbox->lines.push_back(line);
      inbox->changed.notify_all();
    }
    std::lock_guard lock(inbox->mutex);
    // Set under the lock and announced, so a NextLine waiting on the condition variable wakes and
    // returns kEnded once the queued lines are used up.
    inbox->inputEnded = true;
    inbox->changed.notify_all();
  });
  // The process's standard input may stay open for ever; the thread holds only the shared inbox
  // and std::cin then. Any other stream belongs to the caller and ends before the UI does.
  if (&in == &std::cin) reader_.detach();
}

ConsoleUi::~ConsoleUi() {
  EndProgressLine();
  // For a stream other than std::cin the join waits until the reader thread meets that stream's
  // end or an overlong line.
  if (reader_.joinable()) reader_.join();
}

// --- The window ----------------------------------------------------------------------------------

void ConsoleUi::Render(const platform::MainWindowView& view) {
  // True when, among the fields compared, the new view differs from the last one only in the
  // status text, percent label and progress; then only the status line is redrawn, not the whole
  // window.
  const bool statusOnly = [&] {
    platform::MainWindowView a = view_;
    platform::MainWindowView b = view;
    a.lblMsg = b.lblMsg;
    a.lblPercent = b.lblPercent;
    a.progressPercent = b.progressPercent;
    return a.caption == b.caption && a.driveRows == b.driveRows && a.selectedRow == b.selectedRow &&
           a.cmdUpdate.caption == b.cmdUpdate.caption &&
           a.cmdUpdate.enabled == b.cmdUpdate.enabled &&
           a.lblUpdateMsg.text == b.lblUpdateMsg.text &&
           a.lblUpdateMsg.visible == b.lblUpdateMsg.visible && a.lblOldFW.text == b.lblOldFW.text &&
           a.lblOldFW.visible == b.lblOldFW.visible && a.lblNewFW.text == b.lblNewFW.text &&
           a.lblNewFW.visible == b.lblNewFW.visible && a.visible == b.visible;
  }();
  view_ = view;
  if (!statusOnly) windowDirty_ = true;
  // Before Run starts nothing is printed; Run prints the whole window itself when it begins.
  if (running_ && view_.visible) PrintStatus();
}

void ConsoleUi::PrintWindow() {
  EndProgressLine();
  windowDirty_ = false;
  out_ << "\n== " << view_.caption << " ==\n";
  out_ << view_.label1.text << "\n";
  if (view_.driveRows.empty()) out_ << "   (no drive)\n";
  for (std::size_t row = 0; row < view_.driveRows.size(); ++row) {
    out_ << (static_cast<int>(row) == view_.selectedRow ? " > " : "   ") << row + 1 << ". "
         << view_.driveRows[row] << "\n";
  }
  if (view_.lblUpdateMsg.visible) {
    out_ << view_.lblUpdateMsg.text;
    if (view_.lblOldFW.visible) out_ << " " << view_.lblOldFW.text;
    if (view_.lblTo.visible && view_.lblNewFW.visible) {
      out_ << " " << view_.lblTo.text << " " << view_.lblNewFW.text;
    }
    out_ << "\n";
  }
  out_ << "[" << view_.cmdUpdate.caption << (view_.cmdUpdate.enabled ? "" : ": disabled") << "]  ["
       << view_.cmdClose.caption << (view_.cmdClose.enabled ? "" : ": disabled") << "]\n";
  // Clearing the last status forces PrintStatus to print the status line under the fresh window
  // even when it has not changed.
  lastStatus_.clear();
  PrintStatus();
  out_.flush();
}

void ConsoleUi::PrintStatus() {
  const int percent = std::clamp(view_.progressPercent, 0, 100);
  // Example: 37 % gives 37 * 20 / 100 = 7 '#' and 13 blanks; the clamp keeps negative or over-100
  // values inside the bar.
  const int filled = percent * kBarWidth / 100;
  std::string status = view_.lblMsg.text;
  if (!status.empty()) status += " ";
  status += "[" + std::string(static_cast<std::size_t>(filled), '#') +
            std::string(static_cast<std::size_t>(kBarWidth - filled), ' ') + "] " +
            view_.lblPercent.text;
  // An unchanged status prints nothing, so repeated renders at the same progress add no duplicate
  // lines to a non-terminal output.
  if (status == lastStatus_) return;
  if (terminal_) {
    // Redraw in place: carriage return, the line, and blanks over what a longer line left.
    const std::size_t width = std::max(status.size(), lastStatus_.size());
    // Example: after a 30-character status a 25-character one is followed by 5 blanks, so none of
    // the old text stays visible.
    out_ << "\r" << status << std::string(width - status.size(), ' ');
    // The cursor now stays on this line; EndProgressLine ends it before any other output.
    progressLineOpen_ = true;
  } else {
    out_ << status << "\n";
  }
  lastStatus_ = status;
  out_.flush();
}

void ConsoleUi::EndProgressLine() {
  // Only a line left open by an in-place redraw needs the newline; on a non-terminal every status
  // already ended with one.
  if (!progressLineOpen_) return;
  out_ << "\n";
  progressLineOpen_ = false;
}

void ConsoleUi::Run(platform::MainWindowEvents& events) {
  // A Quit before the loop starts leaves the window unprinted and FormShow uncalled.
  if (quit_) return;
  running_ = true;
  if (view_.visible) {
    PrintWindow();
    events.FormShow();
  }
  while (!quit_) {
    // Posted work and due timers run before each prompt and may set quit_, so the loop checks it
    // again before asking.
    ProcessPending();
    if (quit_) break;
    // The wizard takes input only while the main window is hidden, no work runs and at least one
    // of its three buttons is enabled; otherwise the loop goes on to wait or to the window's
    // prompt.
    if (wizard_.visible && !view_.visible && !events.WorkRunning() &&
        (wizard_.btnBack.enabled || wizard_.btnNext.enabled || wizard_.btnCancel.enabled)) {
      // The wizard replaces the window: its buttons and drive list take the input.
      EndProgressLine();
      out_ << "Choose b (Back), n (Next), c (Cancel)"
           << (wizard_.driveListVisible ? " or a row number" : "") << ": ";
      out_.flush();
      std::string line;
      // The end of the input closes the window as if Close was chosen and leaves the loop.
      if (NextLine(line, nullptr) == LineResult::kEnded) {
        out_ << "\n";
        events.CloseClicked();
        break;
      }
      out_ << "\n";
      const std::string word = Lower(line);
      if (word == "b" || word == "back") {
        events.WizardClicked(platform::WizardButton::kBack);
      } else if (word == "n" || word == "next") {
        events.WizardClicked(platform::WizardButton::kNext);
      } else if (word == "c" || word == "cancel") {
        events.WizardClicked(platform::WizardButton::kCancel);
      } else if (!word.empty() && word.size() < 6 &&
                 std::all_of(word.begin(), word.end(),
                             [](unsigned char c) { return std::isdigit(c) != 0; })) {
        events.WizardRowChosen(std::stoi(word) - 1);
      } else if (!word.empty()) {
        out_ << "(unknown choice \"" << line << "\")\n";
      }
      // An empty line asks again and sends nothing.
      continue;
    }
    if (!view_.visible || events.WorkRunning()) {
      // A window that is not shown takes no input, nor does one whose controls are disabled while
      // drives are being flashed: it waits for its work to post or tick.
      WaitForWork();
      continue;
    }
    // The window is reprinted before the prompt only when something other than the status changed,
    // e.g. after a row was chosen.
    if (windowDirty_) PrintWindow();
    EndProgressLine();
    out_ << "Choose a row number, u (" << view_.cmdUpdate.caption << ") or c ("
         << view_.cmdClose.caption << "): ";
    out_.flush();
    std::string line;
    if (NextLine(line, nullptr) == LineResult::kEnded) {
      out_ << "\n";
      events.CloseClicked();
      break;
    }
    out_ << "\n";
    const std::string word = Lower(line);
    if (word == "c" || word == "close" || word == "q") {
      events.CloseClicked();
    } else if (word == "u" || word == "update" || word == "start") {
      // The enabled state is checked here, so UpdateClicked is sent only while the button is
      // enabled.
      if (view_.cmdUpdate.enabled) {
        events.UpdateClicked();
      } else {
        out_ << "(" << view_.cmdUpdate.caption << " is disabled)\n";
      }
    } else if (!word.empty() && std::all_of(word.begin(), word.end(),
                                            [](unsigned char c) { return std::isdigit(c) != 0; })) {
      // Only the first six digits are read so std::stoi stays within int; "2" picks index 1, while
      // "0" or a number past the last row is reported as no row.
      const int row = std::stoi(word.substr(0, 6)) - 1;
      if (row >= 0 && row < static_cast<int>(view_.driveRows.size())) {
        events.DriveRowChosen(row);
        // Marked dirty so the next prompt reprints the list with the new selection marker.
        windowDirty_ = true;
      } else {
        out_ << "(no row " << word << ")\n";
      }
    } else if (!word.empty()) {
      out_ << "(unknown choice \"" << line << "\")\n";
    }
  }
  EndProgressLine();
  running_ = false;
  out_.flush();
}

// --- Dialogs ------------------------------------------------------------------------------------

MessageAnswer ConsoleUi::ShowMessage(const platform::MessageRequest& request) {
  EndProgressLine();
  out_ << "\n-- " << request.caption;
  if (request.icon != platform::MessageIcon::kNone) out_ << " (" << IconName(request.icon) << ")";
  out_ << " --\n" << request.text;
  if (request.text.empty() || request.text.back() != '\n') out_ << "\n";
  // Each open box is pushed with a closed flag; a deque keeps the flag's address valid while
  // nested boxes, opened by timers or posted work during NextLine, are pushed and popped behind
  // it.
  openBoxes_.emplace_back(request.caption, false);
  MessageAnswer closing = MessageAnswer::kNo;
  // Only when ClosingAnswer reports the box as closable is its flag handed to NextLine, so
  // CloseWindowTitled can end it; `closing` is also the result when the box is closed or the input
  // ends.
  const bool closable = platform::ClosingAnswer(request.buttons, closing);
  MessageAnswer answer = closing;
  for (;;) {
    out_ << ButtonsPrompt(request.buttons) << " ";
    out_.flush();
    std::string line;
    const LineResult result = NextLine(line, closable ? &openBoxes_.back().second : nullptr);
    if (result == LineResult::kClosed) {
      out_ << "\n(closed)\n";
      break;
    }
    if (result == LineResult::kEnded) {
      // Nobody is left to answer: the box ends as if closed, a question as if refused, and the
      // window is closing from now on (it closes once its work is done), so that no question is
      // asked again for ever.
      out_ << "\n(no answer: " << AnswerName(closing) << ")\n";
      inputEnded_ = true;
      break;
    }
    // A line that is no answer, e.g. "maybe" for a Yes/No box, is reported and the prompt repeats;
    // for a kOk box every line is an answer.
    if (const auto given = AnswerOf(line, request.buttons)) {
      answer = *given;
      out_ << AnswerName(answer) << "\n";
      break;
    }
    out_ << "(not an answer: \"" << line << "\")\n";
  }
  openBoxes_.pop_back();
  out_.flush();
  return answer;
}

namespace {

// The buttons a dialog model shows, by caption ("&" marks dropped), or nothing without a model.
std::string ButtonRow(const platform::DialogRequest& request) {
  std::string row;
  for (const auto& button : request.buttonRow) {
    if (!button.visible) continue;
    std::string caption;
    for (const char c : button.caption)
      if (c != '&') caption += c;
    // Example: visible buttons "&OK" and "&Cancel" give "[OK] [Cancel]" followed by a newline.
    row += (row.empty() ? "[" : " [") + caption + "]";
  }
  return row.empty() ? row : row + "\n";
}

}  // namespace

namespace {

std::string WizardButtonText(const platform::WizardButtonView& button) {
  if (!button.visible) return "";
  std::string caption;
  for (const char c : button.caption)
    if (c != '&') caption += c;
  // Enabled buttons are shown in brackets, disabled ones in parentheses, each followed by a blank;
  // a hidden one adds nothing.
  return button.enabled ? "[" + caption + "] " : "(" + caption + ") ";
}

// The wizard's page as text: its message, the controls the page shows, and its buttons (a
// disabled one in parentheses).
std::string WizardText(const platform::WizardView& view) {
  std::string text = "\n== " + view.caption + " ==\n";
  if (view.lblVersion.visible) text += view.lblVersion.text + "\n";
  if (view.checkVisible) text += "[OK] ";
  if (view.redxVisible) text += "[X] ";
  text += view.lblMessage.text + "\n";
  if (view.driveListVisible) {
    for (std::size_t row = 0; row < view.driveRows.size(); ++row) {
      text += (static_cast<int>(row) == view.selectedRow ? " > " : "   ") +
              std::to_string(row + 1) + ". " + view.driveRows[row] + "\n";
    }
  }
  if (view.lblOldFW.visible || view.lblNewFW.visible) {
    text += "   " + view.lblOldFW.text + " -> " + view.lblNewFW.text + "\n";
  }
  if (view.memoVisible) {
    for (const auto& line : view.memo) text += "   " + line + "\n";
  }
  if (view.progressVisible) text += "   " + std::to_string(view.progressPercent) + " %\n";
  const std::string buttons =
      WizardButtonText(view.btnBack) + WizardButtonText(view.btnNext) + WizardButtonText(view.btnCancel);
  if (!buttons.empty()) text += buttons + "\n";
  return text;
}

}  // namespace

void ConsoleUi::RenderWizard(const platform::WizardView& view) {
  // The model is kept even when hidden, so Run sees that the wizard is not visible and stops
  // offering its buttons.
  wizard_ = view;
  if (!view.visible) return;
  const std::string text = WizardText(view);
  // A render that changes nothing the text shows prints nothing.
  if (text == wizardShown_) return;
  EndProgressLine();
  out_ << text;
  out_.flush();
  wizardShown_ = text;
}

bool ConsoleUi::ShowDialog(const platform::DialogRequest& request) {
  platform::MessageRequest box;
  box.caption = request.caption;
  // Each dialog line ends with a newline, so the button row starts on a line of its own.
  for (const auto& line : request.lines) box.text += line + "\n";
  box.text += ButtonRow(request);
  if (request.buttonsHidden) {
    // No buttons: only the close timer ends it, and a closed dialog was not confirmed.
    box.text += "(this window closes by itself)\n";
    // Shown with a single OK button whose answer is ignored: the result is false however the box
    // ends.
    box.buttons = MessageButtons::kOk;
    static_cast<void>(ShowMessage(box));
    return false;
  }
  box.buttons = request.buttons;
  const MessageAnswer answer = ShowMessage(box);
  // A closed or refused box returns its closing answer from ShowMessage, which counts as confirmed
  // only when it is OK or Yes.
  return answer == MessageAnswer::kOk || answer == MessageAnswer::kYes;
}

void ConsoleUi::ShowNotice(const std::string& text) {
  EndProgressLine();
  out_ << "\n-- notice --\n" << text << "\n";
  out_.flush();
}

void ConsoleUi::OpenDialog(const platform::DialogRequest& request) {
  EndProgressLine();
  out_ << "\n-- " << request.caption << " --\n";
  for (const auto& line : request.lines) out_ << line << "\n";
  out_.flush();
}

// Nothing to take down: the text OpenDialog printed stays in the output.
void ConsoleUi::CloseDialog(platform::DialogKind) {}

void ConsoleUi::ActivateOtherInstance(const std::string& title) {
  // There is no other window to bring forward on a console: say why this one ends.
  err_ << "zerdix: " << title << " is already running; this instance ends.\n";
}

// --- Timers, posted work, input -----------------------------------------------------------------

void ConsoleUi::StartTimer(platform::TimerId id, std::chrono::milliseconds interval,
                           std::function<void()> onTick) {
  // Starting an id that already runs replaces its interval and handler; the first tick comes one
  // interval from now.
  timers_[id] = Timer{interval, std::chrono::steady_clock::now() + interval, std::move(onTick)};
}

void ConsoleUi::StopTimer(platform::TimerId id) {
  // Stopping an id that is not running does nothing.
  timers_.erase(id);
}

void ConsoleUi::CloseWindowTitled(const std::string& caption) {
  // Searched from the newest box, so with several boxes of the same caption only the innermost one
  // is closed.
  for (auto box = openBoxes_.rbegin(); box != openBoxes_.rend(); ++box) {
    if (box->first == caption) {
      box->second = true;
      // The notification is made under the inbox lock, so a NextLine waiting on the condition
      // variable sees the flag in its wake check.
      std::lock_guard lock(inbox_->mutex);
      inbox_->changed.notify_all();
      return;
    }
  }
}

void ConsoleUi::Post(std::function<void()> task) {
  std::lock_guard lock(inbox_->mutex);
  inbox_->posted.push_back(std::move(task));
  // Notifying wakes NextLine, WaitForMessage or WaitForWork, each of which wakes on posted work.
  inbox_->changed.notify_all();
}

std::optional<ConsoleUi::SteadyTime> ConsoleUi::NextDue() const {
  std::optional<SteadyTime> next;
  for (const auto& [id, timer] : timers_) {
    if (timer.interval.count() <= 0) continue;  // a timer of 0 ms never fires
    if (!next || timer.due < *next) next = timer.due;
  }
  return next;
}

void ConsoleUi::RunDueTimers() {
  const auto now = std::chrono::steady_clock::now();
  // One timer fires per pass and the scan starts over, because a handler may add or erase timers
  // and so invalidate the map iteration.
  for (bool fired = true; fired;) {
    fired = false;
    for (auto& [id, timer] : timers_) {
      if (timer.interval.count() <= 0 || timer.due > now) continue;
      // Due moves on by whole intervals against the fixed `now`, so a late timer catches up: with
      // 100 ms interval and due 250 ms ago it fires three times in this call and is left due 50 ms
      // from now.
      timer.due += timer.interval;
      const auto onTick = timer.onTick;  // the handler may stop the timer
      if (onTick) onTick();
      fired = true;
      break;
    }
  }
}

void ConsoleUi::RunPosted() {
  for (;;) {
    std::function<void()> task;
    {
      std::lock_guard lock(inbox_->mutex);
      if (inbox_->posted.empty()) return;
      task = std::move(inbox_->posted.front());
      inbox_->posted.pop_front();
    }
    // The task runs outside the lock, so it may Post more work, which this loop then runs too
    // before returning.
    task();
  }
}

void ConsoleUi::ProcessPending() {
  // Posted work runs before the timers, so a timer sees the state that work left.
  RunPosted();
  RunDueTimers();
}

void ConsoleUi::WaitForMessage(platform::Clock& clock, std::chrono::nanoseconds timeout) {
  {
    std::lock_guard lock(inbox_->mutex);
    // Pending posted work ends the wait at once; it is not run here.
    if (!inbox_->posted.empty()) return;
  }
  if (&clock != &platform::RealClock()) {
    // Simulated time: the wait passes on the machine's clock without anyone waiting for real.
    clock.Sleep(timeout);
    return;
  }
  auto until = std::chrono::steady_clock::now() + timeout;
  // The wait ends early at the next timer due, but it runs neither timers nor posted work; the
  // caller does.
  if (const auto due = NextDue(); due && *due < until) until = *due;
  std::unique_lock lock(inbox_->mutex);
  inbox_->changed.wait_until(lock, until, [&] { return !inbox_->posted.empty(); });
}

void ConsoleUi::WaitForWork() {
  // The wait is capped so Run rechecks visibility and WorkRunning even when no work is posted and
  // no timer is due.
  constexpr auto kLongestNap = std::chrono::milliseconds(100);
  auto until = std::chrono::steady_clock::now() + kLongestNap;
  if (const auto due = NextDue(); due && *due < until) until = *due;
  std::unique_lock lock(inbox_->mutex);
  inbox_->changed.wait_until(lock, until, [&] { return !inbox_->posted.empty(); });
}

ConsoleUi::LineResult ConsoleUi::NextLine(std::string& line, const bool* closed) {
  for (;;) {
    RunPosted();
    RunDueTimers();
    // Checked after the timers ran, since a close timer's handler is what sets the flag.
    if (closed != nullptr && *closed) return LineResult::kClosed;
    std::unique_lock lock(inbox_->mutex);
    // Queued lines are handed out before the end of input is reported, so every line read before
    // the end is still answered.
    if (!inbox_->lines.empty()) {
      line = std::move(inbox_->lines.front());
      inbox_->lines.pop_front();
      return LineResult::kLine;
    }
    if (inbox_->inputEnded) return LineResult::kEnded;
    // Work posted after RunPosted released its lock is run by looping instead of waiting.
    if (!inbox_->posted.empty()) continue;
    const auto wake = [&] {
      return !inbox_->lines.empty() || inbox_->inputEnded || !inbox_->posted.empty() ||
             (closed != nullptr && *closed);
    };
    // With a timer running the wait ends at its due time so it fires then; without one it waits
    // only for a line, the end of input, posted work or the close flag.
    if (const auto due = NextDue()) {
      inbox_->changed.wait_until(lock, *due, wake);
    } else {
      inbox_->changed.wait(lock, wake);
    }
  }
}

}  // namespace zerdix::frontends
