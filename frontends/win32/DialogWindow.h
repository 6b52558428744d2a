// SPDX-License-Identifier: MIT
#pragma once

#include <windows.h>

#include <map>
#include <vector>

#include "platform/Ui.h"

namespace zerdix::frontends::win32 {

// Control identifiers of a dialog drawn from its model: label i of the request's `labels` is
// kIdDialogLabel + i, button i of its `buttonRow` kIdDialogButton + i (hidden ones included, so
// that the numbers follow the model).
inline constexpr int kIdDialogLabel = 200;
inline constexpr int kIdDialogButton = 300;

// One of the program's dialogs as a real window, drawn from its model: each label at its place in
// its own font and character set, the buttons with their default and cancel roles, the border,
// title-bar buttons and topmost state the model asks for; the labels the model puts in its group box
// in rows and columns inside an etched frame. The window's class is the model's class
// name. It records which button was pressed; the caller runs the loop and destroys it.
class DialogWindow {
 public:
  // `owner` may be null (then the window centres on the screen); `dpi` scales the model's pixels.
  DialogWindow(const platform::DialogRequest& request, HWND owner, int dpi, bool modal);
  ~DialogWindow();
  DialogWindow(const DialogWindow&) = delete;
  DialogWindow& operator=(const DialogWindow&) = delete;

  [[nodiscard]] HWND Handle() const { return window_; }
  // A button was pressed or the window was closed (modal windows only).
  [[nodiscard]] bool Done() const { return done_; }
  // The index in `buttonRow` of the button pressed; -1 when closed without one.
  [[nodiscard]] int Pressed() const { return pressed_; }
  // The pressed button affirms or restarts.
  [[nodiscard]] bool Affirmative() const;

 private:
  static LRESULT CALLBACK Proc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  LRESULT Handle(UINT message, WPARAM wParam, LPARAM lParam);
  void Press(int index);
  [[nodiscard]] int Scale(int pixels) const { return ::MulDiv(pixels, dpi_, 96); }
  HFONT FontOf(const platform::DialogFont& font);

  platform::DialogRequest request_;
  HWND window_ = nullptr;
  int dpi_ = 96;
  bool modal_ = true;
  bool done_ = false;
  int pressed_ = -1;
  std::vector<HFONT> fonts_;
  std::map<int, COLORREF> colours_;  // control id -> text colour
  RECT group_{};                     // the group box's frame, empty without one
};

}  // namespace zerdix::frontends::win32
