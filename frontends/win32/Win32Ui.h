// SPDX-License-Identifier: MIT
#pragma once

#include <windows.h>

#include <chrono>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "frontends/win32/TextAndColour.h"
#include "frontends/win32/WizardWindow.h"
#include "platform/Ui.h"

namespace zerdix::frontends::win32 {

class DialogWindow;

// Window classes and control identifiers, which other programs (the UI automation test) use to
// find the window and its controls.
inline constexpr wchar_t kMainWindowClass[] = L"TZerdixMain";
inline constexpr wchar_t kDialogClass[] = L"TZerdixDialog";
inline constexpr wchar_t kNoticeClass[] = L"TZerdixNotice";
inline constexpr int kIdLabel1 = 100;
inline constexpr int kIdDrives = 101;
inline constexpr int kIdUpdate = 102;
inline constexpr int kIdClose = 103;
inline constexpr int kIdUpdateMsg = 104;
inline constexpr int kIdOldFw = 105;
inline constexpr int kIdTo = 106;
inline constexpr int kIdNewFw = 107;
inline constexpr int kIdMsg = 108;
inline constexpr int kIdProgress = 109;
inline constexpr int kIdPercent = 110;
inline constexpr int kIdDialogLine = 200;  // the lines of a dialog without a model: 200, 201, ...
// The frame (Bevel1) around the status line, the progress bar and the percentage, at 96 dots per
// inch when no text needs a second line: painted by the window itself.
inline constexpr RECT kMainBevel = {8, 80, 486, 132};

// The main window and its dialogs as real windows. Everything runs on the thread that created the
// object; Post() may be called from any thread. Waits of the program pump this thread's messages
// and block in MsgWaitForMultipleObjects; with `simulatedTime` they pass on the machine's clock
// instead, while messages are still handled.
class Win32Ui final : public platform::Ui {
 public:
  explicit Win32Ui(bool simulatedTime);
  ~Win32Ui() override;
  Win32Ui(const Win32Ui&) = delete;
  Win32Ui& operator=(const Win32Ui&) = delete;

  void Render(const platform::MainWindowView& view) override;
  platform::MessageAnswer ShowMessage(const platform::MessageRequest& request) override;
  bool ShowDialog(const platform::DialogRequest& request) override;
  void OpenDialog(const platform::DialogRequest& request) override;
  void CloseDialog(platform::DialogKind kind) override;
  void StartTimer(platform::TimerId id, std::chrono::milliseconds interval,
                  std::function<void()> onTick) override;
  void StopTimer(platform::TimerId id) override;
  void CloseWindowTitled(const std::string& caption) override;
  void ShowNotice(const std::string& text) override;
  void Post(std::function<void()> task) override;
  void Quit() override;
  [[nodiscard]] bool QuitRequested() const override { return quit_; }
  void Run(platform::MainWindowEvents& events) override;
  void ActivateOtherInstance(const std::string& title) override;

  // The wizard as a real window in place of the main window; its buttons and drive list report to
  // the events given to Run.
  [[nodiscard]] bool RendersWizard() const override { return true; }
  void RenderWizard(const platform::WizardView& view) override;
  [[nodiscard]] HWND WizardHandle() const { return wizard_ != nullptr ? wizard_->Handle() : nullptr; }

  void ProcessPending() override;
  void WaitForMessage(platform::Clock& clock, std::chrono::nanoseconds timeout) override;

  [[nodiscard]] HWND MainWindow() const { return window_; }

 private:
  struct Fonts {
    HFONT label = nullptr;   // Label1
    HFONT list = nullptr;    // the drive list
    HFONT bold = nullptr;    // buttons, revisions, status
    HFONT normal = nullptr;  // the other labels and dialog lines
  };
  struct DialogState {
    HWND window = nullptr;
    bool done = false;
    bool confirmed = false;
  };

  static LRESULT CALLBACK MainProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  static LRESULT CALLBACK DialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  static LRESULT CALLBACK NoticeProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  LRESULT HandleMain(UINT message, WPARAM wParam, LPARAM lParam);
  void PaintMain();

  void CreateMainWindow();
  void MakeFonts(bool japanese);
  void ApplyFonts();
  [[nodiscard]] int Scale(int pixels) const;
  HWND CreateDialogWindow(const platform::DialogRequest& request, DialogState* state,
                          bool modal);
  void RunPosted();
  // Pumps messages for the modal window `dialog` until `done` holds.
  void ModalLoop(HWND dialog, const std::function<bool()>& done);
  void SetLabel(int id, const platform::LabelView& label);
  // Places the revision row by its texts and gives the row's message and the status line as many
  // lines as their texts need, the frame and the window growing with them; returns the extra height.
  int PlaceRevisionRow();
  void LayOut();

  bool simulatedTime_;
  HWND window_ = nullptr;
  int dpi_ = 96;
  Fonts fonts_;
  bool fontsJapanese_ = false;
  HFONT dialogFonts_[2] = {nullptr, nullptr};  // Latin, Japanese
  platform::MainWindowView view_;
  bool viewRendered_ = false;
  std::map<int, COLORREF> colours_;  // control id -> text colour
  platform::MainWindowEvents* events_ = nullptr;
  bool running_ = false;
  bool quit_ = false;
  std::map<platform::TimerId, std::function<void()>> timers_;
  std::map<platform::DialogKind, HWND> openDialogs_;
  std::map<platform::DialogKind, std::unique_ptr<DialogWindow>> modelDialogs_;
  int rowExtra_ = 0;     // the revision row's second line
  int statusExtra_ = 0;  // the status line's further lines
  int extraHeight_ = 0;  // the window's growth for texts of more than one line
  std::unique_ptr<WizardWindow> wizard_;
  std::mutex postedMutex_;
  std::deque<std::function<void()>> posted_;
};

}  // namespace zerdix::frontends::win32
