// SPDX-License-Identifier: MIT
// The wizard as a real window: its pages follow the model's view, its buttons and drive list are
// driven by window messages, and its one-second timer moves it on once the update has finished.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "frontends/win32/Win32Ui.h"
#include "tests/win32/WindowCheck.h"
#include "ui/Texts.h"
#include "ui/Wizard.h"

namespace zerdix::frontends::win32 {
namespace {

using namespace std::chrono_literals;
using platform::MessageAnswer;

std::wstring TextOf(HWND window) {
  wchar_t text[2048] = {};
  ::GetWindowTextW(window, text, static_cast<int>(std::size(text)));
  return text;
}

// As a text control shows it: "\r\n" line breaks.
std::wstring Shown(std::string_view text) {
  std::wstring out;
  for (wchar_t c : Wide(std::string(text))) {
    if (c == L'\n') out += L'\r';
    out += c;
  }
  return out;
}

bool Visible(HWND wizard, int id) {
  return (::GetWindowLongW(::GetDlgItem(wizard, id), GWL_STYLE) & WS_VISIBLE) != 0;
}

RECT PlaceOf(HWND wizard, int id) {
  RECT rect{};
  ::GetWindowRect(::GetDlgItem(wizard, id), &rect);
  ::MapWindowPoints(nullptr, wizard, reinterpret_cast<POINT*>(&rect), 2);
  return rect;
}

// The select page's revisions stand on the last line of its text ("version             to
// version"), measured in the font the text is drawn in: the old one in the gap between the words,
// the new one after them, neither over a word.
void ExpectRevisionsBesideTheWords(HWND wizard) {
  HWND message = ::GetDlgItem(wizard, kIdWizardMessage);
  const std::wstring text = TextOf(message);
  const std::wstring line = text.substr(text.rfind(L'\n') + 1);
  const std::size_t firstWord = line.find(L' ');
  const std::size_t secondWord = line.find_first_not_of(L' ', firstWord);
  ASSERT_NE(secondWord, std::wstring::npos) << Narrow(line);
  HDC dc = ::GetDC(message);
  HGDIOBJ old = ::SelectObject(dc, reinterpret_cast<HFONT>(::SendMessageW(message, WM_GETFONT, 0, 0)));
  const auto width = [dc](const std::wstring& part) {
    SIZE size{0, 0};
    ::GetTextExtentPoint32W(dc, part.c_str(), static_cast<int>(part.size()), &size);
    return static_cast<int>(size.cx);
  };
  TEXTMETRICW metrics{};
  ::GetTextMetricsW(dc, &metrics);
  const RECT words = PlaceOf(wizard, kIdWizardMessage);
  const int firstWordEnd = words.left + width(line.substr(0, firstWord));
  const int secondWordStart = words.left + width(line.substr(0, secondWord));
  const int lineEnd = words.left + width(line);
  const int revisionWidth = width(L"1.20");
  ::SelectObject(dc, old);
  ::ReleaseDC(message, dc);
  const int lineTop = words.top + (check::LinesDrawn(message) - 1) * metrics.tmHeight;

  const RECT oldFw = PlaceOf(wizard, kIdWizardOldFw);
  const RECT newFw = PlaceOf(wizard, kIdWizardNewFw);
  EXPECT_GE(oldFw.left, firstWordEnd);
  EXPECT_LE(oldFw.right, secondWordStart);
  EXPECT_GE(newFw.left, lineEnd);
  EXPECT_LE(newFw.right, PlaceOf(wizard, kIdWizardMessage).right);
  for (const RECT& revision : {oldFw, newFw}) {
    EXPECT_NEAR(revision.top, lineTop, 1);
    // Wide enough for its text.
    EXPECT_GE(revision.right - revision.left, revisionWidth - 1);
  }
}

// The application's part: it owns the wizard, passes the window's commands on and renders again;
// as the wizard's host it stands for the hidden main window with two drives.
class WizardApp final : public platform::MainWindowEvents, public ui::WizardHost {
 public:
  explicit WizardApp(Win32Ui& ui) : ui_(ui) {}
  void Open() {
    wizard = std::make_unique<ui::TMainKV>(*this, std::vector<std::string>{});
    ui_.RenderWizard(wizard->View());
  }

  void FormShow() override {}
  void DriveRowChosen(int) override {}
  void UpdateClicked() override {}
  void CloseClicked() override {}
  void WizardClicked(platform::WizardButton button) override {
    if (button == platform::WizardButton::kBack) wizard->Back();
    if (button == platform::WizardButton::kNext) wizard->Next();
    if (button == platform::WizardButton::kCancel) wizard->Cancel();
    ui_.RenderWizard(wizard->View());
  }
  void WizardRowChosen(int row) override {
    wizard->DriveChosen(row);
    ui_.RenderWizard(wizard->View());
  }

  std::string MainCaption() const override { return "Flash Program for ZX DVD-RW ZX-100"; }
  std::vector<std::string> MainDriveRows() const override {
    return {"1-0-0-0 D:ZX DVD-RW ZX-100 1.10", "1-0-1-0 E:ZX DVD-RW ZX-100 1.00"};
  }
  int MainSelectedRow() const override { return selected; }
  void MainSelectRow(int row) override { selected = row; }
  std::string MainOldRevision() const override { return selected == 0 ? "1.10" : "1.00"; }
  std::string MainNewRevision() const override { return "1.20"; }
  bool MainRevisionsShown() const override { return true; }
  bool MainUpdateEnabled() const override { return true; }
  void MainUpdateClick() override { updating = true; }
  int MainProgressPercent() const override { return updating ? 100 : 0; }
  bool MainUpdateFinished() const override { return updating; }
  void MainCloseClick() override { ui_.Quit(); }
  MessageAnswer WizardMessage(const platform::MessageRequest& request) override {
    ++questions;
    lastQuestion = request.text;
    return answer;
  }
  bool RestartComputer() override {
    restarted = true;
    ui_.Quit();
    return true;
  }
  bool WriteRunOnce(const std::string&, const std::string& command) override {
    runOnce = command;
    return true;
  }
  std::string ProgramPath() const override { return "C:\\Program Files\\Zerdix\\zerdix.exe"; }
  void StartWizardTimer() override {
    ui_.StartTimer(platform::TimerId::kTmrT1, 1s, [this] {
      ++ticks;
      wizard->Timer();
      ui_.RenderWizard(wizard->View());
    });
  }

  std::unique_ptr<ui::TMainKV> wizard;
  MessageAnswer answer = MessageAnswer::kYes;
  std::string lastQuestion;
  int selected = 0;
  bool updating = false;
  int questions = 0;
  int ticks = 0;
  bool restarted = false;
  std::string runOnce;

 private:
  Win32Ui& ui_;
};

TEST(Win32Wizard, PagesFollowTheViewAndAnswerWindowMessages) {
  Win32Ui ui(false);
  ASSERT_TRUE(ui.RendersWizard());
  platform::MainWindowView hidden;
  hidden.visible = false;
  ui.Render(hidden);
  WizardApp app(ui);
  app.Open();
  HWND wizard = ui.WizardHandle();
  ASSERT_NE(wizard, nullptr);
  const auto click = [wizard](int id) {
    ::SendMessageW(::GetDlgItem(wizard, id), BM_CLICK, 0, 0);
  };

  using Page = ui::TMainKV::Page;
  std::vector<Page> pages;
  bool completeSeen = false;
  ui.StartTimer(platform::TimerId::kTmrCloseMsg, 10s, [&] { ui.Quit(); });  // a stall ends it
  ui.StartTimer(platform::TimerId::kTmr, 50ms, [&] {
    if (!completeSeen && app.wizard->CurrentPage() == Page::kComplete) {
      completeSeen = true;
      pages.push_back(Page::kComplete);
      EXPECT_GE(app.ticks, 1);
      EXPECT_EQ(TextOf(::GetDlgItem(wizard, kIdWizardMessage)),
                Shown(ui::English(ui::TextId::kWizardComplete)));
      EXPECT_FALSE(Visible(wizard, kIdWizardBack));
      EXPECT_FALSE(Visible(wizard, kIdWizardNext));
      EXPECT_TRUE(Visible(wizard, kIdWizardCancel));
      EXPECT_EQ(TextOf(::GetDlgItem(wizard, kIdWizardCancel)), L"&Shut Down");
      check::ExpectTextsFit(wizard, "complete page");
      click(kIdWizardCancel);  // Shut Down: the computer restarts
    }
  });
  ui.Post([&] {
    // Welcome: the version, the page text where the page puts it, Back unavailable.
    EXPECT_TRUE(::IsWindowVisible(wizard));
    EXPECT_EQ(TextOf(wizard), L"Flash Program for ZX DVD-RW ZX-100");
    EXPECT_TRUE(Visible(wizard, kIdWizardVersion));
    EXPECT_EQ(TextOf(::GetDlgItem(wizard, kIdWizardMessage)),
              Shown(ui::English(ui::TextId::kWizardWelcome)));
    RECT message{};
    ::GetWindowRect(::GetDlgItem(wizard, kIdWizardMessage), &message);
    ::MapWindowPoints(nullptr, wizard, reinterpret_cast<POINT*>(&message), 2);
    HDC screen = ::GetDC(nullptr);
    const int dpi = std::max(96, ::GetDeviceCaps(screen, LOGPIXELSY));
    ::ReleaseDC(nullptr, screen);
    EXPECT_NEAR(message.left, ::MulDiv(app.wizard->View().messageLeft, dpi, 96), 2);
    EXPECT_NEAR(message.top, ::MulDiv(app.wizard->View().messageTop, dpi, 96), 2);
    EXPECT_FALSE(::IsWindowEnabled(::GetDlgItem(wizard, kIdWizardBack)));
    EXPECT_FALSE(Visible(wizard, kIdWizardDrives));
    check::ExpectTextsFit(wizard, "welcome page");
    check::ExpectPainted(wizard, "welcome page");
    pages.push_back(app.wizard->CurrentPage());

    // Next: the drive list with the first drive's revisions; Back and Next again.
    click(kIdWizardNext);
    pages.push_back(app.wizard->CurrentPage());
    click(kIdWizardBack);
    pages.push_back(app.wizard->CurrentPage());
    click(kIdWizardNext);
    pages.push_back(app.wizard->CurrentPage());
    HWND drives = ::GetDlgItem(wizard, kIdWizardDrives);
    EXPECT_TRUE(Visible(wizard, kIdWizardDrives));
    EXPECT_EQ(::SendMessageW(drives, CB_GETCOUNT, 0, 0), 2);
    EXPECT_EQ(TextOf(::GetDlgItem(wizard, kIdWizardOldFw)), L"1.10");
    // The second drive chosen in the list.
    ::SendMessageW(drives, CB_SETCURSEL, 1, 0);
    ::SendMessageW(wizard, WM_COMMAND, MAKEWPARAM(kIdWizardDrives, CBN_SELCHANGE),
                   reinterpret_cast<LPARAM>(drives));
    EXPECT_EQ(app.selected, 1);
    EXPECT_EQ(TextOf(::GetDlgItem(wizard, kIdWizardOldFw)), L"1.00");
    EXPECT_EQ(TextOf(::GetDlgItem(wizard, kIdWizardNewFw)), L"1.20");
    ExpectRevisionsBesideTheWords(wizard);
    check::ExpectTextsFit(wizard, "select page");
    check::ExpectPainted(wizard, "select page");

    // Next, confirmed: the update runs, no button is offered, the progress bar shows.
    click(kIdWizardNext);
    pages.push_back(app.wizard->CurrentPage());
    EXPECT_EQ(app.questions, 1);
    EXPECT_TRUE(Visible(wizard, kIdWizardProgress));
    for (int id : {kIdWizardBack, kIdWizardNext, kIdWizardCancel}) {
      EXPECT_FALSE(Visible(wizard, id)) << id;
    }
  });
  ui.Run(app);

  EXPECT_EQ(pages, (std::vector<Page>{Page::kWelcome, Page::kSelect, Page::kWelcome, Page::kSelect,
                                      Page::kWaiting, Page::kComplete}));
  EXPECT_TRUE(app.restarted);
  EXPECT_EQ(app.runOnce, "\"C:\\Program Files\\Zerdix\\zerdix.exe\" /KVCHECK 1 1.20");
}

// The window as the Part draws it: a caption and no title-bar buttons.
TEST(Win32Wizard, WindowHasNoTitleBarButtons) {
  Win32Ui ui(false);
  WizardApp app(ui);
  app.Open();
  const LONG style = ::GetWindowLongW(ui.WizardHandle(), GWL_STYLE);
  EXPECT_NE(style & WS_CAPTION, 0);
  EXPECT_EQ(style & (WS_SYSMENU | WS_MINIMIZEBOX | WS_MAXIMIZEBOX | WS_THICKFRAME), 0);
}

// The keyboard: Tab goes through the buttons the page offers and the drive list, Enter presses the
// focused button (Next by default), Escape is Cancel, which asks first; so is Alt+F4.
TEST(Win32Wizard, KeyboardReachesEveryControlAndClosingAsksFirst) {
  Win32Ui ui(false);
  platform::MainWindowView hidden;
  hidden.visible = false;
  ui.Render(hidden);
  WizardApp app(ui);
  app.answer = MessageAnswer::kNo;
  app.Open();
  HWND wizard = ui.WizardHandle();
  const auto focused = [wizard] {
    HWND focus = ::GetFocus();
    return focus != nullptr && ::GetParent(focus) == wizard ? ::GetDlgCtrlID(focus) : 0;
  };
  const auto press = [&ui, wizard](WPARAM key) {
    HWND focus = ::GetFocus();
    ::PostMessageW(focus != nullptr ? focus : wizard, WM_KEYDOWN, key, 0);
    ui.ProcessPending();
  };
  std::vector<int> welcome;
  std::vector<int> select;
  using Page = ui::TMainKV::Page;
  std::vector<Page> pages;
  ui.Post([&] {
    // Welcome: Back is disabled, so Next and Cancel.
    welcome.push_back(focused());
    for (int step = 0; step < 2; ++step) {
      press(VK_TAB);
      welcome.push_back(focused());
    }
    // Alt+F4 and Escape ask whether to cancel; answered No, the wizard stays.
    ::PostMessageW(wizard, WM_SYSKEYDOWN, VK_F4, static_cast<LPARAM>(KF_ALTDOWN) << 16);
    ui.ProcessPending();
    press(VK_ESCAPE);
    pages.push_back(app.wizard->CurrentPage());
    // Enter on Next: the Select page, the list first in the Tab order.
    press(VK_RETURN);
    pages.push_back(app.wizard->CurrentPage());
    ::SetFocus(::GetDlgItem(wizard, kIdWizardDrives));
    select.push_back(focused());
    for (int step = 0; step < 4; ++step) {
      press(VK_TAB);
      select.push_back(focused());
    }
    // Enter on the focused Back: the Welcome page.
    ::SetFocus(::GetDlgItem(wizard, kIdWizardBack));
    press(VK_RETURN);
    pages.push_back(app.wizard->CurrentPage());
    // Alt+F4 answered Yes: the program ends through the main window's Close.
    app.answer = MessageAnswer::kYes;
    ::PostMessageW(wizard, WM_SYSKEYDOWN, VK_F4, static_cast<LPARAM>(KF_ALTDOWN) << 16);
    ui.ProcessPending();
  });
  ui.StartTimer(platform::TimerId::kTmrCloseMsg, 10s, [&] { ui.Quit(); });  // a stall ends it
  ui.Run(app);
  EXPECT_EQ(welcome, (std::vector<int>{kIdWizardNext, kIdWizardCancel, kIdWizardNext}));
  EXPECT_EQ(select, (std::vector<int>{kIdWizardDrives, kIdWizardBack, kIdWizardNext,
                                      kIdWizardCancel, kIdWizardDrives}));
  EXPECT_EQ(pages, (std::vector<Page>{Page::kWelcome, Page::kSelect, Page::kWelcome}));
  EXPECT_EQ(app.questions, 3);
  EXPECT_EQ(app.lastQuestion, ui::English(ui::TextId::kWizardConfirmCancel));
  EXPECT_TRUE(ui.QuitRequested());
}

}  // namespace
}  // namespace zerdix::frontends::win32
