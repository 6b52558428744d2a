// SPDX-License-Identifier: MIT
// The program's dialogs drawn from their models as real windows: each control where the model puts
// it, in the model's font and character set, and each button answering as the model does.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cwctype>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/EditionRules.h"
#include "frontends/win32/DialogWindow.h"
#include "frontends/win32/Win32Ui.h"
#include "tests/win32/WindowCheck.h"
#include "ui/Dialogs.h"

namespace zerdix::frontends::win32 {
namespace {

using namespace std::chrono_literals;
using platform::ButtonAction;

constexpr int kTolerance = 2;  // pixels
constexpr int kEnglish = 0;
constexpr int kJapanese = 2;

struct Control {
  int id = 0;
  std::wstring kind;
  std::wstring text;
  RECT rect{};  // in the dialog's client area
  LONG style = 0;
  LOGFONTW font{};
};

std::wstring Lower(std::wstring text) {
  for (auto& c : text) c = static_cast<wchar_t>(std::towlower(c));
  return text;
}

std::vector<Control> ChildrenOf(HWND dialog) {
  struct Walk {
    HWND dialog;
    std::vector<Control> found;
  } walk{dialog, {}};
  ::EnumChildWindows(
      dialog,
      [](HWND child, LPARAM data) -> BOOL {
        auto* w = reinterpret_cast<Walk*>(data);
        Control c;
        c.id = ::GetDlgCtrlID(child);
        wchar_t buffer[512] = {};
        ::GetClassNameW(child, buffer, static_cast<int>(std::size(buffer)));
        c.kind = Lower(buffer);
        ::GetWindowTextW(child, buffer, static_cast<int>(std::size(buffer)));
        c.text = buffer;
        ::GetWindowRect(child, &c.rect);
        ::MapWindowPoints(nullptr, w->dialog, reinterpret_cast<POINT*>(&c.rect), 2);
        c.style = ::GetWindowLongW(child, GWL_STYLE);
        ::GetObjectW(reinterpret_cast<HFONT>(::SendMessageW(child, WM_GETFONT, 0, 0)),
                     sizeof(c.font), &c.font);
        w->found.push_back(c);
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&walk));
  return walk.found;
}

const Control* Find(const std::vector<Control>& controls, int id) {
  for (const auto& c : controls)
    if (c.id == id) return &c;
  return nullptr;
}

int Dpi() {
  HDC screen = ::GetDC(nullptr);
  const int dpi = std::max(96, ::GetDeviceCaps(screen, LOGPIXELSY));
  ::ReleaseDC(nullptr, screen);
  return dpi;
}

int Scale(int pixels) { return ::MulDiv(pixels, Dpi(), 96); }

void ExpectFont(const LOGFONTW& actual, const platform::DialogFont& wanted, const std::string& who) {
  EXPECT_EQ(Narrow(actual.lfFaceName), wanted.name) << who;
  EXPECT_EQ(actual.lfCharSet, wanted.charset) << who;
  const int height = wanted.height > 0 ? Scale(wanted.height) : ::MulDiv(wanted.size, Dpi(), 72);
  EXPECT_EQ(actual.lfHeight, -height) << who;
  EXPECT_EQ(actual.lfWeight >= FW_BOLD, wanted.bold) << who;
  EXPECT_EQ(actual.lfUnderline != 0, wanted.underline) << who;
}

// Checks the open window `dialog` against its model's request.
void ExpectLayout(HWND dialog, const platform::DialogRequest& request) {
  const std::string who = request.className + " (language " + std::to_string(request.language) + ")";
  check::ExpectPainted(dialog, who);
  check::ExpectTextsFit(dialog, who);
  const LONG style = ::GetWindowLongW(dialog, GWL_STYLE);
  const LONG exStyle = ::GetWindowLongW(dialog, GWL_EXSTYLE);
  EXPECT_EQ((exStyle & WS_EX_TOPMOST) != 0, request.topmost);
  EXPECT_EQ((style & WS_SYSMENU) != 0, request.titleBarButtons);
  RECT client{};
  ::GetClientRect(dialog, &client);
  // A window of the model's width is wider by as much as its widest text needs beyond the model's
  // estimate, and its buttons placed by the model move by half of that.
  const int growth = request.width > 0 ? client.right - Scale(request.width) : 0;
  EXPECT_GE(growth, -kTolerance);
  int textGrowth = 0;

  const std::vector<Control> controls = ChildrenOf(dialog);
  int previousBottom = -1;
  int boxTop = -1;
  int boxBottom = -1;
  struct Cell {
    int row, column;
    RECT rect;
  };
  std::vector<Cell> boxLabels;
  for (std::size_t index = 0; index < request.labels.size(); ++index) {
    const auto& label = request.labels[index];
    const Control* c = Find(controls, kIdDialogLabel + static_cast<int>(index));
    ASSERT_NE(c, nullptr) << label.name;
    EXPECT_EQ(c->kind, L"static") << label.name;
    EXPECT_EQ(c->text, Wide(label.text)) << label.name;
    EXPECT_EQ((c->style & WS_VISIBLE) != 0, label.visible) << label.name;
    ExpectFont(c->font, label.font, label.name);
    if (!label.visible) continue;
    if (label.left > 0) {
      EXPECT_NEAR(c->rect.left, Scale(label.left), kTolerance) << label.name;
    }
    const int width = c->rect.right - c->rect.left;
    if (label.width > 0) {
      EXPECT_GE(width, Scale(label.width) - kTolerance) << label.name;
      textGrowth = std::max(textGrowth, width - Scale(label.width));
    } else {
      EXPECT_GE(width, Scale(ui::TextWidth(label.text, label.font)) - kTolerance) << label.name;
    }
    // A text that is not word-wrapped shows each of its lines whole, none broken in two.
    if (!label.wordWrap) {
      const auto lines = 1 + std::count(label.text.begin(), label.text.end(), '\n');
      EXPECT_EQ(check::LinesDrawn(::GetDlgItem(dialog, kIdDialogLabel + static_cast<int>(index))),
                lines)
          << label.name;
    }
    EXPECT_GE(c->rect.left, 0) << label.name;
    EXPECT_LE(c->rect.right, client.right) << label.name;
    if (label.row >= 0) {
      // In the group box: below the texts before the box, in its row and column.
      EXPECT_GE(c->rect.top, boxTop) << label.name;
      boxBottom = std::max<int>(boxBottom, c->rect.bottom);
      boxLabels.push_back({label.row, label.column, c->rect});
      continue;
    }
    // Top to bottom in the model's order, none over another, all inside the window.
    EXPECT_GE(c->rect.top, previousBottom) << label.name;
    previousBottom = c->rect.bottom;
    boxTop = previousBottom;
  }
  // The group box's rows side by side: the labels of a row share their top, its columns run left to
  // right without overlapping, and each column's labels share their left edge.
  for (const auto& a : boxLabels) {
    for (const auto& b : boxLabels) {
      if (a.row == b.row && a.column < b.column) {
        EXPECT_NEAR(a.rect.top, b.rect.top, kTolerance);
        EXPECT_LE(a.rect.right, b.rect.left) << "row " << a.row;
      }
      if (a.column == b.column) {
        EXPECT_NEAR(a.rect.left, b.rect.left, kTolerance);
      }
      if (a.row < b.row) {
        EXPECT_LE(a.rect.bottom, b.rect.top) << "column " << b.column;
      }
    }
  }
  previousBottom = std::max(previousBottom, boxBottom);
  // A model's two revisions stand side by side, the current one left of the new one.
  const auto named = [&](const char* name) -> const Control* {
    for (std::size_t index = 0; index < request.labels.size(); ++index) {
      if (request.labels[index].name == name) {
        return Find(controls, kIdDialogLabel + static_cast<int>(index));
      }
    }
    return nullptr;
  };
  const Control* oldRevision = named("lblOldFW");
  const Control* newRevision = named("lblNewFW");
  if (oldRevision != nullptr && newRevision != nullptr) {
    EXPECT_NEAR(oldRevision->rect.top, newRevision->rect.top, kTolerance) << "revisions stacked";
    EXPECT_LT(oldRevision->rect.right, newRevision->rect.left);
  }
  if (request.width > 0) {
    EXPECT_LE(growth, textGrowth + kTolerance);
  }
  for (std::size_t index = 0; index < request.buttonRow.size(); ++index) {
    const auto& button = request.buttonRow[index];
    const Control* c = Find(controls, kIdDialogButton + static_cast<int>(index));
    ASSERT_NE(c, nullptr) << button.name;
    EXPECT_EQ(c->kind, L"button") << button.name;
    EXPECT_EQ(c->text, Wide(button.caption)) << button.name;
    EXPECT_EQ((c->style & 0x0F) == BS_DEFPUSHBUTTON, button.isDefault) << button.name;
    ExpectFont(c->font, button.font, button.name);
    if (button.left > 0) {
      EXPECT_NEAR(c->rect.left, Scale(button.left) + growth / 2, kTolerance) << button.name;
    }
    // As wide as the model says, wider only where its caption needs it (ExpectTextsFit).
    EXPECT_GE(c->rect.right - c->rect.left, Scale(button.width) - kTolerance) << button.name;
    EXPECT_GE(c->rect.top, previousBottom) << button.name << " sits below the texts";
    EXPECT_GE(c->rect.left, 0) << button.name;
    EXPECT_LE(c->rect.right, client.right) << button.name;
    EXPECT_LE(c->rect.bottom, client.bottom) << button.name;
  }
}

struct Case {
  const char* name;
  int language;
  std::function<std::unique_ptr<ui::DialogModel>(int)> make;
};

const Case kCases[] = {
    {"TUpdateCfm", kEnglish,
     [](int language) {
       auto dialog = std::make_unique<ui::TUpdateCfm>("1.10", "1.20");
       dialog->SetLanguage(language);
       return std::unique_ptr<ui::DialogModel>(std::move(dialog));
     }},
    {"TShowMsg", kEnglish,
     [](int language) {
       auto dialog = std::make_unique<ui::TShowMsg>();
       dialog->SetMessage(language, app::ShowMsgEditionOf(app::EditionRuleFor(0)));
       return std::unique_ptr<ui::DialogModel>(std::move(dialog));
     }},
    {"TReboot", kEnglish,
     [](int language) {
       auto dialog = std::make_unique<ui::TReboot>();
       dialog->SetLanguage(language);
       return std::unique_ptr<ui::DialogModel>(std::move(dialog));
     }},
};

// Shows `model` through `ui`; `act` runs once its window is open. Returns ShowModal's result.
bool ShowAndAct(Win32Ui& ui, ui::DialogModel& model, std::function<void(HWND)> act) {
  const platform::DialogRequest request = model.Request();
  bool acted = false;
  ui.StartTimer(platform::TimerId::kTmrCloseMsg, 50ms, [&] {
    HWND dialog = ::FindWindowW(Wide(request.className).c_str(), Wide(request.caption).c_str());
    if (dialog == nullptr || acted) return;
    acted = true;
    ui.StopTimer(platform::TimerId::kTmrCloseMsg);
    act(dialog);
  });
  const bool result = ui::ShowModal(ui, model);
  EXPECT_TRUE(acted) << request.className;
  return result;
}

TEST(Win32Dialog, ControlsFollowTheModelAndEachButtonAnswersAsTheModelDoes) {
  for (const Case& c : kCases) {
    for (int language : {kEnglish, kJapanese}) {
      SCOPED_TRACE(std::string(c.name) + (language == kJapanese ? " Japanese" : " English"));
      const std::size_t buttons = c.make(language)->Request().buttonRow.size();
      for (std::size_t index = 0; index < buttons; ++index) {
        Win32Ui ui(false);
        auto shown = c.make(language);
        std::uint8_t shownAnswer = 0x55;
        shown->SetAnswer(&shownAnswer);
        const std::string name = shown->Request().buttonRow[index].name;
        SCOPED_TRACE(name);
        const bool result = ShowAndAct(ui, *shown, [&](HWND dialog) {
          if (index == 0) {
            ExpectLayout(dialog, shown->Request());
            check::SaveScreenshot(dialog, std::string(c.name) +
                                              (language == kJapanese ? "-ja" : "-en"));
          }
          ::SendMessageW(::GetDlgItem(dialog, kIdDialogButton + static_cast<int>(index)), BM_CLICK,
                         0, 0);
        });

        // The same button pressed on the model itself.
        auto direct = c.make(language);
        std::uint8_t directAnswer = 0x55;
        direct->SetAnswer(&directAnswer);
        const ButtonAction action = direct->Press(name);
        EXPECT_EQ(result, action == ButtonAction::kAffirmative || action == ButtonAction::kRestart);
        EXPECT_EQ(shownAnswer, directAnswer);
        EXPECT_EQ(shown->Closed(), direct->Closed());
      }
    }
  }
}

// Closed instead of answered (its close message, the close command of its system menu, Alt+F4), a
// dialog gives the answer of its negative button, as if that had been pressed: never a Yes, never
// a restart. A dialog without title-bar buttons closes only through its own buttons: the close
// command and Alt+F4 leave it open (only the close timer's message ends it).
TEST(Win32Dialog, ClosingTheWindowAnswersAsItsNegativeButton) {
  struct Way {
    const char* name;
    void (*close)(HWND);
  };
  const Way ways[] = {
      {"WM_CLOSE", [](HWND dialog) { ::PostMessageW(dialog, WM_CLOSE, 0, 0); }},
      {"close command", [](HWND dialog) { ::PostMessageW(dialog, WM_SYSCOMMAND, SC_CLOSE, 0); }},
      {"Alt+F4",
       [](HWND dialog) {
         ::PostMessageW(dialog, WM_SYSKEYDOWN, VK_F4, static_cast<LPARAM>(KF_ALTDOWN) << 16);
       }},
  };
  for (const Case& c : kCases) {
    for (const Way& way : ways) {
      SCOPED_TRACE(std::string(c.name) + " closed by " + way.name);
      Win32Ui ui(false);
      auto shown = c.make(kEnglish);
      std::uint8_t shownAnswer = 0x55;
      shown->SetAnswer(&shownAnswer);
      const bool byButtonsOnly =
          !shown->Request().titleBarButtons && std::string(way.name) != "WM_CLOSE";
      bool stayed = false;
      std::size_t negativeIndex = 0;
      const auto& row = shown->Request().buttonRow;
      while (negativeIndex < row.size() &&
             (row[negativeIndex].action == ButtonAction::kAffirmative ||
              row[negativeIndex].action == ButtonAction::kRestart)) {
        ++negativeIndex;
      }
      const bool result = ShowAndAct(ui, *shown, [&](HWND dialog) {
        way.close(dialog);
        if (!byButtonsOnly) return;
        // Still running a moment later (its loop ends when it closes): then its button ends it.
        ui.StartTimer(platform::TimerId::kTmr, 300ms, [&ui, dialog, &stayed, negativeIndex] {
          ui.StopTimer(platform::TimerId::kTmr);
          stayed = ::IsWindowVisible(dialog) != 0;
          ::SendMessageW(::GetDlgItem(dialog, kIdDialogButton + static_cast<int>(negativeIndex)),
                         BM_CLICK, 0, 0);
        });
      });
      ui.StopTimer(platform::TimerId::kTmr);
      EXPECT_FALSE(result);
      EXPECT_EQ(stayed, byButtonsOnly);

      // The negative button pressed on the model itself.
      auto direct = c.make(kEnglish);
      std::uint8_t directAnswer = 0x55;
      direct->SetAnswer(&directAnswer);
      std::string negative;
      for (const auto& button : direct->Request().buttonRow) {
        if (button.visible && button.action != ButtonAction::kAffirmative &&
            button.action != ButtonAction::kRestart) {
          negative = button.name;
          break;
        }
      }
      ASSERT_FALSE(negative.empty());
      static_cast<void>(direct->Press(negative));
      EXPECT_EQ(shownAnswer, directAnswer);
      EXPECT_NE(shownAnswer, 1);
      EXPECT_EQ(shown->Closed(), direct->Closed());
    }
  }
}

TEST(Win32Dialog, EnterAndEscapePressOnlyTheButtonsTheModelNames) {
  // TShowMsg: Enter is Yes, Escape is No.
  for (const auto& [key, expected] : {std::pair{VK_RETURN, true}, std::pair{VK_ESCAPE, false}}) {
    Win32Ui ui(false);
    ui::TShowMsg prompt;
    prompt.SetMessage(kEnglish, app::ShowMsgEditionOf(app::EditionRuleFor(0)));
    std::uint8_t answer = 0x55;
    prompt.SetAnswer(&answer);
    const bool result = ShowAndAct(ui, prompt, [key = key](HWND dialog) {
      ::PostMessageW(::GetFocus() != nullptr ? ::GetFocus() : dialog, WM_KEYDOWN, key, 0);
    });
    EXPECT_EQ(result, expected);
    EXPECT_EQ(answer, expected ? 1 : 0);
  }

  // TUpdateCfm names neither: Escape leaves it open and unanswered until a button is pressed.
  Win32Ui ui(false);
  ui::TUpdateCfm confirm("1.10", "1.20");
  std::uint8_t answer = 0x55;
  confirm.SetAnswer(&answer);
  bool stillOpen = false;
  const bool result = ShowAndAct(ui, confirm, [&](HWND dialog) {
    ::PostMessageW(::GetFocus() != nullptr ? ::GetFocus() : dialog, WM_KEYDOWN, VK_ESCAPE, 0);
    ui.Post([&ui, dialog, &stillOpen] {
      ui.ProcessPending();
      stillOpen = ::IsWindowVisible(dialog) != 0;
      ::SendMessageW(::GetDlgItem(dialog, kIdDialogButton + 0), BM_CLICK, 0, 0);
    });
  });
  EXPECT_TRUE(stillOpen);
  EXPECT_TRUE(result);
  EXPECT_EQ(answer, 1);
}

// Tab moves the focus through the buttons in their order and round again; Enter presses the button
// that has the focus, whichever the model's default is.
TEST(Win32Dialog, TabMovesThroughTheButtonsAndEnterPressesTheFocusedOne) {
  // Enter at once presses the button that has the focus when the dialog opens (the default one,
  // or the first).
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::string(c.name) + ", Enter at once");
    Win32Ui ui(false);
    auto shown = c.make(kEnglish);
    std::uint8_t answer = 0x55;
    shown->SetAnswer(&answer);
    int focused = 0;
    const bool result = ShowAndAct(ui, *shown, [&](HWND dialog) {
      HWND focus = ::GetFocus();
      focused = focus != nullptr && ::GetParent(focus) == dialog ? ::GetDlgCtrlID(focus) : 0;
      ::PostMessageW(focus != nullptr ? focus : dialog, WM_KEYDOWN, VK_RETURN, 0);
      ui.StartTimer(platform::TimerId::kTmr, 3s, [&ui, dialog] {
        ui.StopTimer(platform::TimerId::kTmr);
        ADD_FAILURE() << "Enter pressed no button";
        ::SendMessageW(::GetDlgItem(dialog, kIdDialogButton + 1), BM_CLICK, 0, 0);
      });
    });
    ui.StopTimer(platform::TimerId::kTmr);
    const auto& row = shown->Request().buttonRow;
    ASSERT_GE(focused, kIdDialogButton);
    const ButtonAction action = row[static_cast<std::size_t>(focused - kIdDialogButton)].action;
    EXPECT_EQ(result, action == ButtonAction::kAffirmative || action == ButtonAction::kRestart);
  }
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    Win32Ui ui(false);
    auto shown = c.make(kEnglish);
    std::uint8_t answer = 0x55;
    shown->SetAnswer(&answer);
    const auto& row = shown->Request().buttonRow;
    std::vector<int> focusOrder;
    const bool result = ShowAndAct(ui, *shown, [&](HWND dialog) {
      // The focus starts on a button; Tab goes through every visible one and back to the first.
      const auto focused = [dialog] {
        HWND focus = ::GetFocus();
        return focus != nullptr && ::GetParent(focus) == dialog ? ::GetDlgCtrlID(focus) : 0;
      };
      focusOrder.push_back(focused());
      std::size_t visible = 0;
      for (const auto& button : row) visible += button.visible ? 1 : 0;
      for (std::size_t step = 0; step < visible; ++step) {
        HWND focus = ::GetFocus();
        ::PostMessageW(focus != nullptr ? focus : dialog, WM_KEYDOWN, VK_TAB, 0);
        ui.ProcessPending();
        focusOrder.push_back(focused());
      }
      // Then to the last button and Enter.
      for (std::size_t step = 1; step < visible; ++step) {
        ::PostMessageW(::GetFocus(), WM_KEYDOWN, VK_TAB, 0);
        ui.ProcessPending();
      }
      ::PostMessageW(::GetFocus(), WM_KEYDOWN, VK_RETURN, 0);
      // Enter that pressed nothing leaves the dialog open: its first button then ends it.
      ui.StartTimer(platform::TimerId::kTmr, 3s, [&ui, dialog] {
        ui.StopTimer(platform::TimerId::kTmr);
        ADD_FAILURE() << "Enter pressed no button";
        ::SendMessageW(::GetDlgItem(dialog, kIdDialogButton), BM_CLICK, 0, 0);
      });
    });
    ui.StopTimer(platform::TimerId::kTmr);
    std::vector<int> expected;
    int last = 0;
    for (std::size_t index = 0; index < row.size(); ++index) {
      if (!row[index].visible) continue;
      expected.push_back(kIdDialogButton + static_cast<int>(index));
      last = static_cast<int>(index);
    }
    expected.push_back(expected.front());
    // The focus starts on the default button, or the first.
    const auto start = std::find(expected.begin(), expected.end() - 1,
                                 focusOrder.empty() ? 0 : focusOrder.front());
    ASSERT_NE(start, expected.end() - 1) << "no button has the focus at first";
    std::vector<int> fromStart(start, expected.end() - 1);
    fromStart.insert(fromStart.end(), expected.begin(), start + 1);
    EXPECT_EQ(focusOrder, fromStart);
    // Enter pressed the button the focus stood on after its last Tab: the one before the start.
    const auto pressedIndex =
        static_cast<std::size_t>(fromStart[fromStart.size() - 2] - kIdDialogButton);
    const ButtonAction action = row[pressedIndex].action;
    EXPECT_EQ(result, action == ButtonAction::kAffirmative || action == ButtonAction::kRestart)
        << row[pressedIndex].name;
    static_cast<void>(last);
  }
}

TEST(Win32Dialog, WindowNotModalStaysUntilClosedByKind) {
  Win32Ui ui(false);
  ui::ShowPleaseWait(ui);
  ui::TShortMsg wait;
  const platform::DialogRequest& request = wait.Request();
  HWND dialog = ::FindWindowW(Wide(request.className).c_str(), Wide(request.caption).c_str());
  ASSERT_NE(dialog, nullptr);
  ExpectLayout(dialog, request);
  ::SendMessageW(dialog, WM_CLOSE, 0, 0);  // only its owner closes it
  EXPECT_TRUE(::IsWindow(dialog));
  ui::HidePleaseWait(ui);
  EXPECT_FALSE(::IsWindow(dialog));
}

}  // namespace
}  // namespace zerdix::frontends::win32
