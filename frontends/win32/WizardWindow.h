// SPDX-License-Identifier: MIT
#pragma once

#include <windows.h>

#include <string>

#include "platform/Ui.h"

namespace zerdix::frontends::win32 {

// The wizard window and its controls, which other programs (the UI automation test) use to find the
// window and its controls.
inline constexpr wchar_t kWizardClass[] = L"TMainKV";
inline constexpr int kIdWizardMessage = 400;  // lblMessage
inline constexpr int kIdWizardVersion = 401;  // lblVersion
inline constexpr int kIdWizardDrives = 402;   // cboDrives
inline constexpr int kIdWizardOldFw = 403;    // lblOldFW
inline constexpr int kIdWizardNewFw = 404;    // lblNewFW
inline constexpr int kIdWizardProgress = 405;  // pbar
inline constexpr int kIdWizardMemo = 406;      // memShowMsg
inline constexpr int kIdWizardCheck = 407;     // imgCheck
inline constexpr int kIdWizardRedx = 408;      // imgRedx
inline constexpr int kIdWizardRule = 410;      // the rule above the buttons
inline constexpr int kIdWizardBack = 411;
inline constexpr int kIdWizardNext = 412;
inline constexpr int kIdWizardCancel = 413;
// The picture column on the left (panLogo), at 96 dots per inch: painted by the window itself.
inline constexpr RECT kWizardPanel = {8, 8, 136, 284};

// The wizard's pages as a real window in place of the main window: fixed size, no title-bar
// buttons. Its buttons and drive list report to the events given; closing it (Alt+F4) is pressing
// Cancel where Cancel asks, and closing the program where the update is over.
class WizardWindow {
 public:
  explicit WizardWindow(int dpi);
  ~WizardWindow();
  WizardWindow(const WizardWindow&) = delete;
  WizardWindow& operator=(const WizardWindow&) = delete;

  [[nodiscard]] HWND Handle() const { return window_; }
  void SetEvents(platform::MainWindowEvents* events) { events_ = events; }
  void Render(const platform::WizardView& view);

 private:
  static LRESULT CALLBACK Proc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  LRESULT Handle(UINT message, WPARAM wParam, LPARAM lParam);
  void Paint();
  [[nodiscard]] int Scale(int pixels) const { return ::MulDiv(pixels, dpi_, 96); }

  HWND window_ = nullptr;
  int dpi_ = 96;
  HFONT font_ = nullptr;      // labels and buttons
  HFONT listFont_ = nullptr;  // the drive list
  platform::WizardView view_;
  bool rendered_ = false;
  platform::MainWindowEvents* events_ = nullptr;
};

}  // namespace zerdix::frontends::win32
