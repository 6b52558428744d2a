// SPDX-License-Identifier: MIT
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/Clock.h"
#include "platform/Ui.h"

namespace zerdix::sim {

using namespace zerdix::platform;  // the seams this PC implements

// The UI of the tests: it records everything the program shows and answers from a script. Timers
// run on the given clock (virtual time), so a self-closing message closes after its interval
// without anyone waiting for real.
class ScriptedUi final : public Ui {
 public:
  // One scripted answer to a message box or a dialog.
  struct Reply {
    enum class Kind : std::uint8_t {
      kAnswer,  // press `answer`
      kWait,    // answer nothing: let time pass until a timer closes the box
    };
    Kind kind = Kind::kAnswer;
    MessageAnswer answer = MessageAnswer::kOk;
  };
  // One scripted action of the user at the main window.
  struct Action {
    enum class Kind : std::uint8_t {
      kChooseRow,
      kUpdate,
      kClose,        // the Close button
      kCloseWindow,  // the window's close box
      kPower,        // the system's power broadcast with event `row`
      kWizard,       // the wizard's button `row` (a WizardButton)
      kWizardRow,    // the wizard's drive list: line `row`
      kWait,         // the user waits: the window's threads end, then `row` ms pass
    };
    Kind kind = Kind::kClose;
    int row = 0;
  };
  // One tick of the progress timer `tmr`: when it was due and what the window showed after it.
  // The first kKeptProgressTicks (over half an hour of them) are kept; later ones still fire but
  // are only counted, so a drive that keeps the host waiting for days of virtual time costs the
  // recording no more than one that keeps it waiting for an hour.
  static constexpr std::size_t kKeptProgressTicks = 20'000;
  struct ProgressTick {
    std::int64_t dueNs = 0;
    std::string percent;
    std::string status;
  };

  struct ShownMessage {
    MessageRequest request;
    MessageAnswer answer = MessageAnswer::kOk;
    bool closedByTimer = false;  // closed through CloseWindowTitled while it was open
    bool stuck = false;          // a wait was scripted but nothing ever closed the box
  };
  struct ShownDialog {
    DialogRequest request;
    bool modal = true;
    bool confirmed = true;
    bool closedByTimer = false;
  };
  struct TimerEvent {
    TimerId id;
    bool started;  // false: stopped
    std::chrono::milliseconds interval{0};
    std::int64_t atNs = 0;
  };

  explicit ScriptedUi(Clock& clock) : clock_(clock) {}

  // --- Script
  void Answer(MessageAnswer answer) { replies_.push_back({Reply::Kind::kAnswer, answer}); }
  void WaitForClose() { replies_.push_back({Reply::Kind::kWait, MessageAnswer::kOk}); }
  void ChooseRow(int row) { actions_.push_back({Action::Kind::kChooseRow, row}); }
  void ClickUpdate() { actions_.push_back({Action::Kind::kUpdate, 0}); }
  void ClickClose() { actions_.push_back({Action::Kind::kClose, 0}); }
  void CloseWindow() { actions_.push_back({Action::Kind::kCloseWindow, 0}); }
  void PowerBroadcast(int event) { actions_.push_back({Action::Kind::kPower, event}); }
  void ClickWizard(WizardButton button) {
    actions_.push_back({Action::Kind::kWizard, static_cast<int>(button)});
  }
  void ChooseWizardRow(int row) { actions_.push_back({Action::Kind::kWizardRow, row}); }
  void Wait(std::chrono::milliseconds time) {
    actions_.push_back({Action::Kind::kWait, static_cast<int>(time.count())});
  }
  // Runs `hook` as each message box appears, before it is answered: a person acting at the
  // machine while the box is up (taking a disc out, say).
  void OnMessage(std::function<void(const MessageRequest&)> hook) { onMessage_ = std::move(hook); }

  // --- What was shown
  [[nodiscard]] const MainWindowView& View() const { return view_; }
  [[nodiscard]] int RenderCount() const { return renders_; }
  [[nodiscard]] const std::vector<ShownMessage>& Messages() const { return messages_; }
  [[nodiscard]] const std::vector<ShownDialog>& Dialogs() const { return dialogs_; }
  [[nodiscard]] const std::vector<TimerEvent>& TimerEvents() const { return timerEvents_; }
  [[nodiscard]] const std::vector<std::string>& Activations() const { return activations_; }
  [[nodiscard]] bool TimerRunning(TimerId id) const;
  [[nodiscard]] bool FormShown() const { return formShown_; }
  [[nodiscard]] const std::vector<std::string>& Notices() const { return notices_; }
  // The wizard as last rendered, and every page it showed, in order.
  [[nodiscard]] const WizardView& Wizard() const { return wizard_; }
  [[nodiscard]] const std::vector<int>& WizardPages() const { return wizardPages_; }
  [[nodiscard]] const std::vector<ProgressTick>& ProgressTicks() const { return ticks_; }
  // Every tick of `tmr`, the kept ones and the ones only counted.
  [[nodiscard]] std::int64_t ProgressTickCount() const { return tickCount_; }
  // The answers of the window to the scripted close requests and power broadcasts, in order.
  [[nodiscard]] const std::vector<bool>& CloseAnswers() const { return closeAnswers_; }
  [[nodiscard]] const std::vector<std::uint32_t>& PowerResults() const { return powerResults_; }

  // --- Ui
  void Render(const MainWindowView& view) override;
  MessageAnswer ShowMessage(const MessageRequest& request) override;
  bool ShowDialog(const DialogRequest& request) override;
  void OpenDialog(const DialogRequest& request) override;
  void CloseDialog(DialogKind kind) override;
  void StartTimer(TimerId id, std::chrono::milliseconds interval,
                  std::function<void()> onTick) override;
  void StopTimer(TimerId id) override;
  void CloseWindowTitled(const std::string& caption) override;
  void ShowNotice(const std::string& text) override { notices_.push_back(text); }
  [[nodiscard]] bool RendersWizard() const override { return true; }
  void RenderWizard(const WizardView& view) override;
  void Post(std::function<void()> task) override;
  void Quit() override { quit_ = true; }
  [[nodiscard]] bool QuitRequested() const override { return quit_; }
  // Shows the window (FormShow) when it is visible, then plays the scripted actions until the
  // program quits or the script ends; while the window's threads work it waits for their posts
  // (the virtual time their waits take fires the timers on the way).
  void Run(MainWindowEvents& events) override;
  void ActivateOtherInstance(const std::string& title) override { activations_.push_back(title); }

  // --- MessagePump
  void ProcessPending() override;
  void WaitForMessage(Clock& clock, std::chrono::nanoseconds timeout) override;

 private:
  struct Timer {
    std::chrono::milliseconds interval{0};
    std::int64_t dueNs = 0;
    std::function<void()> onTick;
  };

  [[nodiscard]] std::int64_t NowNs() { return clock_.FallbackNanoseconds(); }
  // The running timer that fires next; none when no timer can fire.
  [[nodiscard]] std::optional<TimerId> NextTimer() const;
  void FireDueTimers();
  void Fire(TimerId id);
  void RunPosted();
  // Nobody answers the box or dialog on top: timers fire until one closes it. True when closed.
  [[nodiscard]] bool WaitUntilClosed(bool closable);
  // Waits (really, briefly) for posted work while other threads move the virtual time, firing
  // every timer that came due before running what was posted.
  void WaitForWorkers();

  Clock& clock_;
  std::deque<Reply> replies_;
  std::deque<Action> actions_;
  MainWindowView view_;
  int renders_ = 0;
  std::vector<ShownMessage> messages_;
  std::function<void(const MessageRequest&)> onMessage_;
  std::vector<ShownDialog> dialogs_;
  // Unscripted dialogs in a row are confirmed up to this many times.
  static constexpr int kUnscriptedDialogLimit = 16;
  int unscriptedInRow_ = 0;
  std::vector<TimerEvent> timerEvents_;
  std::vector<std::string> activations_;
  std::map<TimerId, Timer> timers_;
  std::mutex postedMutex_;
  std::deque<std::function<void()>> posted_;
  std::condition_variable postedChanged_;
  std::vector<std::string> notices_;
  WizardView wizard_;
  std::vector<int> wizardPages_;
  std::vector<ProgressTick> ticks_;
  std::int64_t tickCount_ = 0;
  std::vector<bool> closeAnswers_;
  std::vector<std::uint32_t> powerResults_;
  // Captions of the message boxes open now, innermost last, and whether each was closed.
  std::vector<std::pair<std::string, bool>> openBoxes_;
  bool quit_ = false;
  bool formShown_ = false;
};

}  // namespace zerdix::sim
