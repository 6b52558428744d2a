// SPDX-License-Identifier: MIT
#include "sim/ScriptedUi.h"

#include <algorithm>
#include <utility>

namespace zerdix::sim {

using namespace zerdix::platform;  // the seams this PC implements

namespace {

MessageAnswer Affirmative(MessageButtons buttons) {
  return buttons == MessageButtons::kYesNo ? MessageAnswer::kYes : MessageAnswer::kOk;
}

}  // namespace

bool ScriptedUi::TimerRunning(TimerId id) const {
  return timers_.count(id) != 0;
}

void ScriptedUi::Render(const MainWindowView& view) {
  view_ = view;
  ++renders_;
}

MessageAnswer ScriptedUi::ShowMessage(const MessageRequest& request) {
  const std::size_t index = messages_.size();
  messages_.push_back({request, Affirmative(request.buttons), false, false});
  if (onMessage_) onMessage_(request);
  Reply reply{Reply::Kind::kAnswer, Affirmative(request.buttons)};
  if (!replies_.empty()) {
    reply = replies_.front();
    replies_.pop_front();
  }
  if (reply.kind == Reply::Kind::kAnswer) {
    messages_[index].answer = reply.answer;
    return reply.answer;
  }
  // Nobody answers: time passes, timers fire, until one of them closes this box.
  openBoxes_.emplace_back(request.caption, false);
  MessageAnswer closing = MessageAnswer::kOk;
  const bool closable = ClosingAnswer(request.buttons, closing);
  const bool closed = WaitUntilClosed(closable);
  messages_[index].stuck = !closed;
  messages_[index].closedByTimer = closed;
  messages_[index].answer = closing;
  return closing;
}

bool ScriptedUi::WaitUntilClosed(bool closable) {
  bool closed = false;
  for (;;) {
    RunPosted();
    if (openBoxes_.back().second && closable) {
      closed = true;
      break;
    }
    const auto next = NextTimer();
    if (!next) break;
    const std::int64_t due = timers_.at(*next).dueNs;
    if (due > NowNs()) clock_.Sleep(std::chrono::nanoseconds(due - NowNs()));
    Fire(*next);
  }
  openBoxes_.pop_back();
  return closed;
}

bool ScriptedUi::ShowDialog(const DialogRequest& request) {
  bool confirmed = true;
  bool wait = request.buttonsHidden;
  if (!wait && !replies_.empty()) {
    const Reply reply = replies_.front();
    replies_.pop_front();
    wait = reply.kind == Reply::Kind::kWait;
    confirmed = reply.kind == Reply::Kind::kAnswer &&
                (reply.answer == MessageAnswer::kOk || reply.answer == MessageAnswer::kYes);
    unscriptedInRow_ = 0;
  } else if (!wait && ++unscriptedInRow_ > kUnscriptedDialogLimit) {
    // A dialog that keeps coming back (a restart button whose restart fails): the person at the
    // machine gives up confirming it instead of pressing it forever.
    confirmed = false;
  }
  const std::size_t index = dialogs_.size();
  dialogs_.push_back({request, true, confirmed});
  if (wait) {
    // Nobody presses a button: it ends only when a timer closes it, and then it was not confirmed.
    openBoxes_.emplace_back(request.caption, false);
    const bool closed = WaitUntilClosed(true);
    dialogs_[index].confirmed = false;
    dialogs_[index].closedByTimer = closed;
    return false;
  }
  return confirmed;
}

void ScriptedUi::OpenDialog(const DialogRequest& request) {
  dialogs_.push_back({request, false, true});
}

void ScriptedUi::CloseDialog(DialogKind) {}

void ScriptedUi::RenderWizard(const WizardView& view) {
  if (wizardPages_.empty() || wizardPages_.back() != view.page) wizardPages_.push_back(view.page);
  wizard_ = view;
}

void ScriptedUi::StartTimer(TimerId id, std::chrono::milliseconds interval,
                            std::function<void()> onTick) {
  timerEvents_.push_back({id, true, interval, NowNs()});
  timers_[id] =
      Timer{interval, NowNs() + std::chrono::nanoseconds(interval).count(), std::move(onTick)};
}

void ScriptedUi::StopTimer(TimerId id) {
  if (timers_.erase(id) != 0) {
    timerEvents_.push_back({id, false, std::chrono::milliseconds(0), NowNs()});
  }
}

void ScriptedUi::CloseWindowTitled(const std::string& caption) {
  // The innermost open box with that caption, as a search for a top-level window finds the
  // active one first.
  for (auto box = openBoxes_.rbegin(); box != openBoxes_.rend(); ++box) {
    if (box->first == caption) {
      box->second = true;
      return;
    }
  }
}

void ScriptedUi::Post(std::function<void()> task) {
  {
    std::lock_guard lock(postedMutex_);
    posted_.push_back(std::move(task));
  }
  postedChanged_.notify_all();
}

void ScriptedUi::WaitForWorkers() {
  bool posted = false;
  {
    std::unique_lock lock(postedMutex_);
    posted = postedChanged_.wait_for(lock, std::chrono::milliseconds(1),
                                     [this] { return !posted_.empty(); });
  }
  // A worker posts as its very last action: once its post is seen, the virtual time it used has
  // all passed, so every tick due in it fires before the posted work runs.
  FireDueTimers();
  if (posted) RunPosted();
}

void ScriptedUi::Run(MainWindowEvents& events) {
  if (quit_) return;
  if (view_.visible) {
    formShown_ = true;
    events.FormShow();
  }
  for (;;) {
    // A close request or a power broadcast scripted right after another action is already in the
    // window's queue when that action's handler returns: it comes before anything a worker posts
    // later, however fast the worker runs.
    const bool queuedEvent = !actions_.empty() &&
                             (actions_.front().kind == Action::Kind::kCloseWindow ||
                              actions_.front().kind == Action::Kind::kPower);
    if (!queuedEvent) ProcessPending();
    if (quit_) return;
    if (actions_.empty()) {
      if (!events.WorkRunning()) return;
      WaitForWorkers();
      continue;
    }
    const Action action = actions_.front();
    actions_.pop_front();
    switch (action.kind) {
      case Action::Kind::kChooseRow:
        events.DriveRowChosen(action.row);
        break;
      case Action::Kind::kUpdate:
        events.UpdateClicked();
        break;
      case Action::Kind::kClose:
        events.CloseClicked();
        break;
      case Action::Kind::kCloseWindow:
        closeAnswers_.push_back(events.CloseQuery());
        break;
      case Action::Kind::kPower:
        powerResults_.push_back(events.PowerBroadcast(static_cast<std::uint32_t>(action.row)));
        break;
      case Action::Kind::kWizard:
        events.WizardClicked(static_cast<WizardButton>(action.row));
        break;
      case Action::Kind::kWizardRow:
        events.WizardRowChosen(action.row);
        break;
      case Action::Kind::kWait: {
        while (events.WorkRunning() && !quit_) WaitForWorkers();
        const std::int64_t until =
            NowNs() + std::chrono::nanoseconds(std::chrono::milliseconds(action.row)).count();
        for (auto next = NextTimer(); next && timers_.at(*next).dueNs <= until && !quit_;
             next = NextTimer()) {
          const std::int64_t due = timers_.at(*next).dueNs;
          if (due > NowNs()) clock_.Sleep(std::chrono::nanoseconds(due - NowNs()));
          Fire(*next);
          RunPosted();
        }
        if (until > NowNs()) clock_.Sleep(std::chrono::nanoseconds(until - NowNs()));
        break;
      }
    }
  }
}

void ScriptedUi::ProcessPending() {
  // Ticks first: work posted by a worker comes after all the virtual time the worker used, so every
  // tick due by now happened before it (the order a real message queue would show).
  FireDueTimers();
  RunPosted();
}

void ScriptedUi::FireDueTimers() {
  for (auto next = NextTimer(); next && timers_.at(*next).dueNs <= NowNs(); next = NextTimer()) {
    Fire(*next);
  }
}

void ScriptedUi::WaitForMessage(Clock& clock, std::chrono::nanoseconds timeout) {
  {
    std::lock_guard lock(postedMutex_);
    if (!posted_.empty()) return;
  }
  const auto next = NextTimer();
  if (next) {
    const std::int64_t until = timers_.at(*next).dueNs - clock.FallbackNanoseconds();
    if (until < timeout.count()) {
      clock.Sleep(std::chrono::nanoseconds(std::max<std::int64_t>(until, 0)));
      return;
    }
  }
  clock.Sleep(timeout);
}

std::optional<TimerId> ScriptedUi::NextTimer() const {
  std::optional<TimerId> next;
  for (const auto& [id, timer] : timers_) {
    if (timer.interval.count() <= 0) continue;
    if (!next || timer.dueNs < timers_.at(*next).dueNs) next = id;
  }
  return next;
}

void ScriptedUi::Fire(TimerId id) {
  Timer& timer = timers_.at(id);
  const std::int64_t dueNs = timer.dueNs;
  timer.dueNs += std::chrono::nanoseconds(timer.interval).count();
  // The handler may stop or restart the timer: call a copy.
  const auto onTick = timer.onTick;
  if (onTick) onTick();
  if (id != TimerId::kTmr) return;
  ++tickCount_;
  if (ticks_.size() < kKeptProgressTicks) {
    ticks_.push_back({dueNs, view_.lblPercent.text, view_.lblMsg.text});
  }
}

void ScriptedUi::RunPosted() {
  for (;;) {
    std::function<void()> task;
    {
      std::lock_guard lock(postedMutex_);
      if (posted_.empty()) return;
      task = std::move(posted_.front());
      posted_.pop_front();
    }
    task();
  }
}

}  // namespace zerdix::sim
