// SPDX-License-Identifier: MIT
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <istream>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <thread>

#include "platform/Clock.h"
#include "platform/Ui.h"

namespace zerdix::frontends {

// The longest input line the console takes: a choice or an answer is a few characters.
inline constexpr std::size_t kMaxInputLine = 4096;
enum class LineRead { kLine, kEnded, kTooLong };
// Reads one line (without its newline) of at most kMaxInputLine bytes. kEnded at the end of the
// input with nothing read; kTooLong when no newline comes within the limit: the rest is left
// unread and the stream is failed, so the reader stops there.
[[nodiscard]] LineRead ReadBoundedLine(std::istream& in, std::string& line);

// The main window and its dialogs as text on a console. It prints the window's model (caption,
// drive rows, the version line, the buttons and their state, status and progress) and reads the
// user's choices, one per line: a row number, "u" (Update) or "c" (Close), and the answers of
// message boxes ("y", "n", "o", "c" or an empty line for the first button). Standard input may be a
// pipe: lines are taken as they come, and its end (or a line longer than kMaxInputLine) closes open
// boxes as refused and then the window. On a terminal
// the progress line redraws in place. It prints only what the program shows: a silent run that
// shows nothing prints nothing.
class ConsoleUi final : public platform::Ui {
 public:
  ConsoleUi(std::istream& in, std::ostream& out, std::ostream& err, bool terminal);
  ~ConsoleUi() override;
  ConsoleUi(const ConsoleUi&) = delete;
  ConsoleUi& operator=(const ConsoleUi&) = delete;

  void Render(const platform::MainWindowView& view) override;
  platform::MessageAnswer ShowMessage(const platform::MessageRequest& request) override;
  bool ShowDialog(const platform::DialogRequest& request) override;
  [[nodiscard]] bool RendersWizard() const override { return true; }
  void RenderWizard(const platform::WizardView& view) override;
  void OpenDialog(const platform::DialogRequest& request) override;
  void CloseDialog(platform::DialogKind kind) override;
  void StartTimer(platform::TimerId id, std::chrono::milliseconds interval,
                  std::function<void()> onTick) override;
  void StopTimer(platform::TimerId id) override;
  void CloseWindowTitled(const std::string& caption) override;
  void ShowNotice(const std::string& text) override;
  void Post(std::function<void()> task) override;
  void Quit() override { quit_ = true; }
  // Also once a box found the input at its end: the window is closing then.
  [[nodiscard]] bool QuitRequested() const override { return quit_ || inputEnded_; }
  void Run(platform::MainWindowEvents& events) override;
  void ActivateOtherInstance(const std::string& title) override;

  void ProcessPending() override;
  void WaitForMessage(platform::Clock& clock, std::chrono::nanoseconds timeout) override;

 private:
  using SteadyTime = std::chrono::steady_clock::time_point;
  struct Timer {
    std::chrono::milliseconds interval{0};
    SteadyTime due;
    std::function<void()> onTick;
  };
  // What the reader thread and Post() hand to the main thread.
  struct Inbox {
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<std::string> lines;
    bool inputEnded = false;
    std::deque<std::function<void()>> posted;
  };
  enum class LineResult { kLine, kEnded, kClosed };

  // Waits for the next input line while timers and posted work run; kClosed when `closed` became
  // true meanwhile (a box closed by its timer).
  LineResult NextLine(std::string& line, const bool* closed);
  // Waits until work is posted or a timer is due (at most a short while).
  void WaitForWork();
  void RunDueTimers();
  void RunPosted();
  [[nodiscard]] std::optional<SteadyTime> NextDue() const;
  void PrintWindow();
  void PrintStatus();
  void EndProgressLine();

  std::ostream& out_;
  std::ostream& err_;
  bool terminal_;
  std::shared_ptr<Inbox> inbox_;
  std::thread reader_;
  platform::MainWindowView view_;
  bool running_ = false;      // the message loop runs: the window is on screen
  bool windowDirty_ = false;  // something other than the status changed since it was printed
  std::string lastStatus_;
  bool progressLineOpen_ = false;
  std::map<platform::TimerId, Timer> timers_;
  std::deque<std::pair<std::string, bool>> openBoxes_;  // caption, closed
  bool quit_ = false;
  bool inputEnded_ = false;  // a box met the end of the input
  platform::WizardView wizard_;
  std::string wizardShown_;  // the wizard as last printed
};

}  // namespace zerdix::frontends
