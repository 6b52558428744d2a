// SPDX-License-Identifier: MIT
// The Windows front-end in-process: what the window shows for a view, its timers, work posted from
// other threads, boxes closed by their title, and the commands it passes on or refuses.
#include "frontends/win32/Win32Ui.h"

#include <commctrl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "platform/Clock.h"
#include "tests/win32/WindowCheck.h"
#include "ui/Texts.h"

namespace zerdix::frontends::win32 {
namespace {

using namespace std::chrono_literals;
using platform::MessageAnswer;
using platform::MessageButtons;

std::wstring TextOf(HWND window) {
  wchar_t text[512] = {};
  ::GetWindowTextW(window, text, static_cast<int>(std::size(text)));
  return text;
}

// Pumps `ui` until `done` holds or two seconds have passed.
template <typename Done>
bool PumpUntil(Win32Ui& ui, Done done) {
  const auto start = std::chrono::steady_clock::now();
  while (!done()) {
    if (std::chrono::steady_clock::now() - start > 2s) return false;
    ui.ProcessPending();
    ui.WaitForMessage(platform::RealClock(), 20ms);
  }
  return true;
}

int Dpi() {
  HDC screen = ::GetDC(nullptr);
  const int dpi = std::max(96, ::GetDeviceCaps(screen, LOGPIXELSY));
  ::ReleaseDC(nullptr, screen);
  return dpi;
}

platform::MainWindowView SampleView() {
  platform::MainWindowView view;
  view.caption = "Flash Program for ZX DVD-RW ZX-100(v1.20)";
  view.label1.text = "Please select target drive :";
  view.driveRows = {"1-0-0-0 D:ZX      DVD-RW ZX-100    1.10",
                    "1-0-1-0 E:ZX      DVD-RW ZX-100    1.20"};
  view.selectedRow = 1;
  view.cmdUpdate = {"&Update", false};
  view.cmdClose = {"&Close", true};
  view.lblUpdateMsg = {"It will be updated from", platform::TextColour::kBlack, true};
  view.lblOldFW = {"1.10", platform::TextColour::kNavy, true};
  view.lblTo = {"to", platform::TextColour::kBlack, false};
  view.lblNewFW = {"1.20", platform::TextColour::kNavy, true};
  view.lblMsg = {"Programming ...", platform::TextColour::kMaroon, true};
  view.progressPercent = 27;
  view.lblPercent = {"27 %", platform::TextColour::kBlack, true};
  view.closeCommandRemoved = true;
  return view;
}

TEST(Win32Ui, WindowShowsTheView) {
  Win32Ui ui(false);
  HWND window = ui.MainWindow();
  ASSERT_NE(window, nullptr);
  platform::MainWindowView view = SampleView();
  ui.Render(view);

  EXPECT_EQ(TextOf(window), L"Flash Program for ZX DVD-RW ZX-100(v1.20)");
  struct Expected {
    int id;
    const wchar_t* text;
    bool visible;
  };
  for (const Expected& e : {Expected{kIdLabel1, L"Please select target drive :", true},
                            Expected{kIdUpdate, L"&Update", true},
                            Expected{kIdClose, L"&Close", true},
                            Expected{kIdUpdateMsg, L"It will be updated from", true},
                            Expected{kIdOldFw, L"1.10", true}, Expected{kIdTo, L"to", false},
                            Expected{kIdNewFw, L"1.20", true},
                            Expected{kIdMsg, L"Programming ...", true},
                            Expected{kIdPercent, L"27 %", true}}) {
    HWND control = ::GetDlgItem(window, e.id);
    ASSERT_NE(control, nullptr) << e.id;
    EXPECT_EQ(TextOf(control), e.text) << e.id;
    EXPECT_EQ((::GetWindowLongW(control, GWL_STYLE) & WS_VISIBLE) != 0, e.visible) << e.id;
  }
  HWND drives = ::GetDlgItem(window, kIdDrives);
  EXPECT_EQ(::SendMessageW(drives, CB_GETCOUNT, 0, 0), 2);
  EXPECT_EQ(::SendMessageW(drives, CB_GETCURSEL, 0, 0), 1);
  EXPECT_FALSE(::IsWindowEnabled(::GetDlgItem(window, kIdUpdate)));
  EXPECT_TRUE(::IsWindowEnabled(::GetDlgItem(window, kIdClose)));
  EXPECT_EQ(::SendMessageW(::GetDlgItem(window, kIdProgress), PBM_GETPOS, 0, 0), 27);
  EXPECT_EQ(::GetMenuState(::GetSystemMenu(window, FALSE), SC_CLOSE, MF_BYCOMMAND),
            static_cast<UINT>(-1))
      << "the close command is removed while flashing";

  // Back to the standard menu, new rows, and the Japanese font for Japanese texts.
  view.closeCommandRemoved = false;
  view.driveRows = {"1-0-0-0 D:ZX      DVD-RW ZX-100    1.10"};
  view.selectedRow = 0;
  view.japaneseFont = true;
  view.label1.text = "\xE5\xAF\xBE\xE8\xB1\xA1\xE3\x83\x89\xE3\x83\xA9\xE3\x82\xA4\xE3\x83\x96";
  ui.Render(view);
  EXPECT_NE(::GetMenuState(::GetSystemMenu(window, FALSE), SC_CLOSE, MF_BYCOMMAND),
            static_cast<UINT>(-1));
  EXPECT_EQ(::SendMessageW(drives, CB_GETCOUNT, 0, 0), 1);
  EXPECT_EQ(TextOf(::GetDlgItem(window, kIdLabel1)), L"\x5BFE\x8C61\x30C9\x30E9\x30A4\x30D6");
  LOGFONTW font{};
  ::GetObjectW(reinterpret_cast<HFONT>(
                   ::SendMessageW(::GetDlgItem(window, kIdLabel1), WM_GETFONT, 0, 0)),
               sizeof(font), &font);
  EXPECT_EQ(std::wstring(font.lfFaceName), L"MS Gothic");
  EXPECT_EQ(font.lfCharSet, SHIFTJIS_CHARSET);
}

// How wide `control`'s text is drawn in its own font.
int DrawnWidth(HWND control) {
  const std::wstring text = TextOf(control);
  HDC context = ::GetDC(control);
  HGDIOBJ old =
      ::SelectObject(context, reinterpret_cast<HFONT>(::SendMessageW(control, WM_GETFONT, 0, 0)));
  SIZE extent{0, 0};
  ::GetTextExtentPoint32W(context, text.c_str(), static_cast<int>(text.size()), &extent);
  ::SelectObject(context, old);
  ::ReleaseDC(control, context);
  return extent.cx;
}

// The revision row: "It will be updated from", the old revision, "to", the new one. Each label is
// as wide as its text and 10 pixels right of the one before, in English and in the longer Japanese
// text; a long message standing alone stops short of the buttons.
TEST(Win32Ui, RevisionRowFollowsItsTexts) {
  struct Case {
    const char* name;
    std::string updateMsg;
    bool japanese;
    bool revisions;
  };
  const Case cases[] = {
      {"English", "It will be updated from", false, true},
      {"Japanese",
       "\xE3\x83\x95\xE3\x82\xA1\xE3\x83\xBC\xE3\x83\xA0\xE3\x82\xA6\xE3\x82\xA7\xE3\x82"
       "\xA2\xE3\x82\x92\xE3\x82\xA2\xE3\x83\x83\xE3\x83\x97\xE3\x83\x87\xE3\x83\xBC\xE3"
       "\x83\x88\xE3\x81\x97\xE3\x81\xBE\xE3\x81\x99\xE3\x80\x82",
       true, true},
      {"long message alone",
       "This drive already has the latest firmware and does not need to be updated.", false,
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Win32Ui ui(false);
    HWND window = ui.MainWindow();
    platform::MainWindowView view = SampleView();
    view.japaneseFont = c.japanese;
    view.lblUpdateMsg.text = c.updateMsg;
    view.lblOldFW.visible = view.lblTo.visible = view.lblNewFW.visible = c.revisions;
    ui.Render(view);
    RECT update{};
    ::GetWindowRect(::GetDlgItem(window, kIdUpdate), &update);
    ::MapWindowPoints(nullptr, window, reinterpret_cast<POINT*>(&update), 2);
    int right = 0;
    for (int id : {kIdUpdateMsg, kIdOldFw, kIdTo, kIdNewFw}) {
      HWND control = ::GetDlgItem(window, id);
      RECT place{};
      ::GetWindowRect(control, &place);
      ::MapWindowPoints(nullptr, window, reinterpret_cast<POINT*>(&place), 2);
      if ((::GetWindowLongW(control, GWL_STYLE) & WS_VISIBLE) == 0) continue;
      if (right > 0) {
        EXPECT_NEAR(place.left - right, ::MulDiv(10, Dpi(), 96), 1) << id;
      }
      if (c.revisions) {
        EXPECT_GE(place.right - place.left, DrawnWidth(control)) << id;
      }
      EXPECT_LE(place.right, update.left) << id << " runs under the buttons";
      right = place.right;
    }
  }
}

TEST(Win32Ui, TimersTickUntilStoppedAndPostedWorkRunsOnTheWindowThread) {
  Win32Ui ui(false);
  int ticks = 0;
  int never = 0;
  ui.StartTimer(platform::TimerId::kTmr, 20ms, [&] { ++ticks; });
  ui.StartTimer(platform::TimerId::kTmrCloseMsg, 0ms, [&] { ++never; });
  ASSERT_TRUE(PumpUntil(ui, [&] { return ticks >= 3; }));
  ui.StopTimer(platform::TimerId::kTmr);
  const int stoppedAt = ticks;
  std::atomic<bool> ran = false;
  DWORD ranOn = 0;
  std::thread worker([&] {
    std::this_thread::sleep_for(100ms);
    ui.Post([&] {
      ranOn = ::GetCurrentThreadId();
      ran = true;
    });
  });
  ASSERT_TRUE(PumpUntil(ui, [&] { return ran.load(); }));
  worker.join();
  EXPECT_EQ(ranOn, ::GetCurrentThreadId());
  EXPECT_EQ(ticks, stoppedAt);
  EXPECT_EQ(never, 0) << "a timer of 0 ms does not run";
}

TEST(Win32Ui, WaitBlocksUntilWorkIsPostedOrItsTimePasses) {
  Win32Ui ui(false);
  ui.ProcessPending();
  auto start = std::chrono::steady_clock::now();
  ui.WaitForMessage(platform::RealClock(), 150ms);
  EXPECT_GE(std::chrono::steady_clock::now() - start, 140ms);

  std::thread worker([&] {
    std::this_thread::sleep_for(50ms);
    ui.Post([] {});
  });
  start = std::chrono::steady_clock::now();
  ui.WaitForMessage(platform::RealClock(), 10s);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s) << "posted work ends the wait";
  worker.join();
}

TEST(Win32Ui, BoxesClosedByTheirTitleAnswerAsClosed) {
  struct Case {
    MessageButtons buttons;
    MessageAnswer closing;
  };
  // A Yes/No box has no close command; closed anyway (Wine lets WM_CLOSE end it), it says No.
  for (const Case& c : {Case{MessageButtons::kOk, MessageAnswer::kOk},
                        Case{MessageButtons::kOkCancel, MessageAnswer::kCancel},
                        Case{MessageButtons::kYesNo, MessageAnswer::kNo}}) {
    Win32Ui ui(false);
    ui.StartTimer(platform::TimerId::kTmrCloseMsg, 100ms, [&] {
      ui.StopTimer(platform::TimerId::kTmrCloseMsg);
      ui.CloseWindowTitled("Warning");
    });
    platform::MessageRequest request{"Warning", "The battery is low.",
                                     platform::MessageIcon::kWarning, c.buttons, false};
    EXPECT_EQ(ui.ShowMessage(request), c.closing);
  }

  // A dialog with its buttons hidden ends only by its timer, and then it was not confirmed.
  Win32Ui ui(false);
  ui.StartTimer(platform::TimerId::kTmrCloseMsg, 100ms, [&] {
    ui.StopTimer(platform::TimerId::kTmrCloseMsg);
    ui.CloseWindowTitled("Warning");
  });
  platform::DialogRequest dialog;
  dialog.kind = platform::DialogKind::kLatestFirmwarePrompt;
  dialog.caption = "Warning";
  dialog.lines = {"The drive already has the latest firmware.", "Continue?"};
  dialog.buttons = MessageButtons::kYesNo;
  dialog.buttonsHidden = true;
  EXPECT_FALSE(ui.ShowDialog(dialog));

  // Answered with its affirmative button, it was confirmed.
  dialog.buttonsHidden = false;
  ui.StartTimer(platform::TimerId::kTmrCloseMsg, 100ms, [&] {
    ui.StopTimer(platform::TimerId::kTmrCloseMsg);
    HWND box = ::FindWindowW(kDialogClass, L"Warning");
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(TextOf(::GetDlgItem(box, kIdDialogLine + 1)), L"Continue?");
    ::PostMessageW(box, WM_COMMAND, MAKEWPARAM(IDYES, BN_CLICKED),
                   reinterpret_cast<LPARAM>(::GetDlgItem(box, IDYES)));
  });
  EXPECT_TRUE(ui.ShowDialog(dialog));
}

class RecordingEvents final : public platform::MainWindowEvents {
 public:
  explicit RecordingEvents(Win32Ui& ui) : ui_(ui) {}
  void FormShow() override { ++shown; }
  void DriveRowChosen(int row) override { chosenRow = row; }
  void UpdateClicked() override { ++updates; }
  void CloseClicked() override { ui_.Quit(); }
  bool CloseQuery() override {
    ++closeQueries;
    if (!agreeToClose) return false;
    ui_.Quit();
    return true;
  }
  std::uint32_t PowerBroadcast(std::uint32_t event) override {
    return event == 0 && !agreeToClose ? 0x424D5144u : 0u;
  }

  int shown = 0;
  int chosenRow = -1;
  int updates = 0;
  int closeQueries = 0;
  bool agreeToClose = false;

 private:
  Win32Ui& ui_;
};

TEST(Win32Ui, CommandsReachTheEventsAndCloseIsRefusedWhileTheyRefuse) {
  Win32Ui ui(false);
  RecordingEvents events(ui);
  platform::MainWindowView view = SampleView();
  ui.Render(view);
  HWND window = ui.MainWindow();
  ui.Post([&] {
    // Update is disabled: its command is ignored whoever sends it.
    ::SendMessageW(window, WM_COMMAND, MAKEWPARAM(kIdUpdate, BN_CLICKED), 0);
    view.cmdUpdate.enabled = true;
    ui.Render(view);
    ::SendMessageW(window, WM_COMMAND, MAKEWPARAM(kIdUpdate, BN_CLICKED), 0);
    ::SendMessageW(::GetDlgItem(window, kIdDrives), CB_SETCURSEL, 0, 0);
    ::SendMessageW(window, WM_COMMAND, MAKEWPARAM(kIdDrives, CBN_SELCHANGE), 0);
    EXPECT_EQ(::SendMessageW(window, WM_POWERBROADCAST, 0, 0), 0x424D5144);
    ::SendMessageW(window, WM_CLOSE, 0, 0);  // refused: the loop goes on
    ui.Post([&] {
      EXPECT_TRUE(::IsWindow(window));
      EXPECT_FALSE(ui.QuitRequested());
      events.agreeToClose = true;
      ::PostMessageW(window, WM_CLOSE, 0, 0);
    });
  });
  ui.Run(events);
  EXPECT_EQ(events.shown, 1);
  EXPECT_EQ(events.updates, 1);
  EXPECT_EQ(events.chosenRow, 0);
  EXPECT_EQ(events.closeQueries, 2);
  EXPECT_TRUE(ui.QuitRequested());
}

}  // namespace
}  // namespace zerdix::frontends::win32

namespace zerdix::frontends::win32 {
namespace {

// The window as the program fills it in English and in Japanese: every text it can show in the
// revision row (with the revisions, or alone as the notes that the drive needs no update or may not
// be updated) and in the status line fits its control in the real font, and nothing is left
// unpainted.
TEST(Win32Ui, EveryTextFitsItsControlAndNoAreaIsLeftUnpainted) {
  for (ui::Language language : {ui::Language::kEnglish, ui::Language::kJapanese}) {
    const std::string tag = language == ui::Language::kJapanese ? "Japanese" : "English";
    const auto say = [language](ui::TextId id) { return std::string(ui::Text(id, language)); };
    const ui::MainWindowTexts texts = ui::MainWindowCaptions(language, false);
    Win32Ui ui(false);
    RecordingEvents events(ui);
    platform::MainWindowView view = SampleView();
    view.japaneseFont = texts.japaneseFont;
    view.label1.text = texts.label1;
    view.cmdUpdate.caption = texts.cmdUpdate;
    view.cmdClose.caption = texts.cmdClose;
    view.lblTo = {texts.lblTo, platform::TextColour::kBlack, true};
    const std::pair<std::string, bool> rows[] = {{say(ui::TextId::kWillBeUpdatedFrom), true},
                                                 {say(ui::TextId::kAlreadyLatestFirmware), false},
                                                 {say(ui::TextId::kNotAllowed), false}};
    const std::string statuses[] = {say(ui::TextId::kProgramming) + " .......",
                                    say(ui::TextId::kCheckDiscAndTray),
                                    say(ui::TextId::kWaitingReady), say(ui::TextId::kInquiry),
                                    say(ui::TextId::kDone)};
    ui.Post([&] {
      for (const auto& [message, revisions] : rows) {
        for (const std::string& status : statuses) {
          view.lblUpdateMsg.text = message;
          view.lblOldFW.visible = view.lblTo.visible = view.lblNewFW.visible = revisions;
          view.lblMsg.text = status;
          ui.Render(view);
          check::ExpectTextsFit(ui.MainWindow(), tag + " row \"" + message + "\", status \"" +
                                                     status + "\"");
        }
        check::ExpectPainted(ui.MainWindow(), tag + " row \"" + message + "\"");
      }
      ui.Quit();
    });
    ui.Run(events);
  }
}

// The window's look as the Part draws it: the system menu and no minimise box.
TEST(Win32Ui, WindowHasTheSystemMenuOnly) {
  Win32Ui ui(false);
  const LONG style = ::GetWindowLongW(ui.MainWindow(), GWL_STYLE);
  EXPECT_NE(style & WS_SYSMENU, 0);
  EXPECT_EQ(style & WS_MINIMIZEBOX, 0);
  EXPECT_EQ(style & WS_MAXIMIZEBOX, 0);
}

// The control of the window that has the keyboard focus (0: none).
int Focused(HWND window) {
  HWND focus = ::GetFocus();
  return focus != nullptr && ::GetParent(focus) == window ? ::GetDlgCtrlID(focus) : 0;
}

// A key pressed on the control with the focus, handled as the program's loop handles it.
void Press(Win32Ui& ui, WPARAM key) {
  HWND focus = ::GetFocus();
  ::PostMessageW(focus != nullptr ? focus : ui.MainWindow(), WM_KEYDOWN, key, 0);
  ui.ProcessPending();
}

// Tab goes from the drive list to Update, Close and round again; Enter presses the focused button;
// Escape does nothing (the window has no cancel button).
TEST(Win32Ui, TabReachesEveryControlAndEnterPressesTheFocusedButton) {
  Win32Ui ui(false);
  RecordingEvents events(ui);
  platform::MainWindowView view = SampleView();
  view.cmdUpdate.enabled = true;
  view.closeCommandRemoved = false;
  ui.Render(view);
  HWND window = ui.MainWindow();
  std::vector<int> order;
  int updatesAfterEnter = -1;
  bool quitAfterEscape = true;
  ui.Post([&] {
    order.push_back(Focused(window));
    for (int step = 0; step < 3; ++step) {
      Press(ui, VK_TAB);
      order.push_back(Focused(window));
    }
    Press(ui, VK_TAB);  // Update
    Press(ui, VK_RETURN);
    updatesAfterEnter = events.updates;
    Press(ui, VK_ESCAPE);
    quitAfterEscape = ui.QuitRequested();
    Press(ui, VK_TAB);  // Close
    Press(ui, VK_RETURN);
  });
  bool stalled = false;
  ui.StartTimer(platform::TimerId::kTmrCloseMsg, 5s, [&] {  // a stall ends it
    stalled = true;
    ui.Quit();
  });
  ui.Run(events);
  EXPECT_FALSE(stalled) << "Enter on Close did not close";
  EXPECT_EQ(order, (std::vector<int>{kIdDrives, kIdUpdate, kIdClose, kIdDrives}));
  EXPECT_EQ(updatesAfterEnter, 1);
  EXPECT_FALSE(quitAfterEscape);
  EXPECT_TRUE(ui.QuitRequested()) << "Enter on Close did not close";
}

// A close refused while drives are flashed (its close message, the close command, Alt+F4) leaves
// every control as it was: once the flash is over the drive list still holds its lines and opens,
// and the buttons and the keyboard work.
TEST(Win32Ui, RefusedCloseLeavesEveryControlWorking) {
  Win32Ui ui(false);
  RecordingEvents events(ui);
  platform::MainWindowView view = SampleView();
  view.driveListEnabled = false;
  view.cmdClose.enabled = false;
  ui.Render(view);
  HWND window = ui.MainWindow();
  HWND drives = ::GetDlgItem(window, kIdDrives);
  bool dropped = false;
  ui.Post([&] {
    ::SendMessageW(window, WM_CLOSE, 0, 0);
    ::SendMessageW(window, WM_SYSCOMMAND, SC_CLOSE, 0);
    ::PostMessageW(window, WM_SYSKEYDOWN, VK_F4, static_cast<LPARAM>(KF_ALTDOWN) << 16);
    ui.ProcessPending();
    EXPECT_FALSE(ui.QuitRequested());
    // The flash is over: the window as after "Done.".
    view.driveListEnabled = true;
    view.cmdClose.enabled = true;
    view.cmdUpdate.enabled = true;
    view.closeCommandRemoved = false;
    view.lblMsg.text = "Done.";
    ui.Render(view);
    EXPECT_EQ(::SendMessageW(drives, CB_GETCOUNT, 0, 0), 2);
    ::SendMessageW(drives, CB_SHOWDROPDOWN, TRUE, 0);
    dropped = ::SendMessageW(drives, CB_GETDROPPEDSTATE, 0, 0) != 0;
    COMBOBOXINFO info{};
    info.cbSize = sizeof(info);
    EXPECT_TRUE(::GetComboBoxInfo(drives, &info));
    EXPECT_TRUE(::IsWindow(info.hwndList)) << "the list's window is gone";
    EXPECT_EQ(::SendMessageW(info.hwndList, LB_GETCOUNT, 0, 0), 2);
    ::SendMessageW(drives, CB_SHOWDROPDOWN, FALSE, 0);
    ::SendMessageW(::GetDlgItem(window, kIdUpdate), BM_CLICK, 0, 0);
    ::SetFocus(drives);
    Press(ui, VK_TAB);
    Press(ui, VK_TAB);  // Close
    Press(ui, VK_RETURN);
  });
  bool stalled = false;
  ui.StartTimer(platform::TimerId::kTmrCloseMsg, 5s, [&] {  // a stall ends it
    stalled = true;
    ui.Quit();
  });
  ui.Run(events);
  EXPECT_FALSE(stalled) << "the keyboard did not reach Close";
  EXPECT_GE(events.closeQueries, 1);
  EXPECT_TRUE(dropped) << "the drive list does not open";
  EXPECT_EQ(events.updates, 1);
  EXPECT_TRUE(ui.QuitRequested());
}

}  // namespace
}  // namespace zerdix::frontends::win32
