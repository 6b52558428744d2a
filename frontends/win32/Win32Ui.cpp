// SPDX-License-Identifier: MIT
#include "frontends/win32/Win32Ui.h"

#include "frontends/win32/ControlPlace.h"
#include "frontends/win32/DialogWindow.h"

#include <commctrl.h>

#include <algorithm>
#include <utility>
#include <vector>

#include "platform/Clock.h"
#include "ui/Texts.h"

namespace zerdix::frontends::win32 {

namespace {

using platform::MessageAnswer;
using platform::MessageButtons;

// Posted to the main window: run the posted work; wake the loop.
constexpr UINT kWmRunPosted = WM_APP + 1;
// Quit posts this so that a wait in Run's loop returns and the loop sees quit_; HandleMain does
// nothing else with it.
constexpr UINT kWmWake = WM_APP + 2;
// The notice window's own timer; it is set on each notice window, not on the main window, so it
// cannot meet a main-window timer set by StartTimer.
constexpr UINT_PTR kNoticeTimer = 1;

// The main window's client area and its controls at 96 dots per inch.
constexpr int kMainWidth = 494;
// The client height with no extra lines; LayOut adds the revision row's and the status line's
// growth to it.
constexpr int kMainHeight = 140;
// The revision row's labels are placed by their texts (PlaceRevisionRow); these are their starts.
constexpr int kRowLeft = 8;
constexpr int kRowTop = 58;
constexpr int kRowHeight = 16;
constexpr int kRowRight = 384;  // 8 pixels left of the buttons
constexpr int kMainLine = 16;
// Tab order: the drive list, Update, Close. The frame around the status line is painted.
constexpr ControlPlace kPlaces[] = {
    {kIdLabel1, L"STATIC", SS_LEFT | SS_NOPREFIX, 8, 8, 374, 16},
    {kIdDrives, L"COMBOBOX", CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP, 8, 28, 374, 200},
    {kIdUpdate, L"BUTTON", BS_PUSHBUTTON | WS_TABSTOP, 392, 8, 94, 28},
    {kIdClose, L"BUTTON", BS_PUSHBUTTON | WS_TABSTOP, 392, 42, 94, 28},
    {kIdUpdateMsg, L"STATIC", SS_LEFT | SS_NOPREFIX, 8, 58, 170, 16},
    {kIdOldFw, L"STATIC", SS_LEFT | SS_NOPREFIX, 180, 58, 70, 16},
    {kIdTo, L"STATIC", SS_CENTER | SS_NOPREFIX, 252, 58, 30, 16},
    {kIdNewFw, L"STATIC", SS_LEFT | SS_NOPREFIX, 284, 58, 70, 16},
    {kIdMsg, L"STATIC", SS_LEFT | SS_NOPREFIX, 16, 86, 462, 16},
    {kIdProgress, PROGRESS_CLASSW, PBS_SMOOTH, 16, 106, 404, 18},
    {kIdPercent, L"STATIC", SS_RIGHT | SS_NOPREFIX, 424, 108, 54, 16},
};

// The height of `control`'s text in its own font, broken at `width` as the control breaks it.
int TextHeight(HWND control, int width) {
  // Measures the text the control holds now, so callers must set the text before they lay the
  // control out.
  const std::wstring text = WindowText(control);
  HDC context = ::GetDC(control);
  if (context == nullptr) return 0;
  HGDIOBJ old =
      ::SelectObject(context, reinterpret_cast<HFONT>(::SendMessageW(control, WM_GETFONT, 0, 0)));
  RECT box{0, 0, width, 0};
  // An empty text is measured as one space, so an empty control still counts as one line high
  // rather than zero.
  const std::wstring drawn = text.empty() ? L" " : text;
  ::DrawTextW(context, drawn.c_str(), static_cast<int>(drawn.size()), &box,
              DT_CALCRECT | DT_WORDBREAK | DT_EXPANDTABS | DT_NOPREFIX);
  ::SelectObject(context, old);
  ::ReleaseDC(control, context);
  // DT_CALCRECT keeps the given width and moves the bottom down, so the height is the wrapped
  // text's height at that width.
  return box.bottom - box.top;
}

// The width of `control`'s text on one line in its own font.
int TextWidth(HWND control) {
  // No wrapping here: the extent of the whole text on one line, used to size the revision row's
  // labels to their texts.
  const std::wstring text = WindowText(control);
  SIZE extent{0, 0};
  HDC context = ::GetDC(control);
  if (context == nullptr) return 0;
  HGDIOBJ old =
      ::SelectObject(context, reinterpret_cast<HFONT>(::SendMessageW(control, WM_GETFONT, 0, 0)));
  ::GetTextExtentPoint32W(context, text.c_str(), static_cast<int>(text.size()), &extent);
  ::SelectObject(context, old);
  ::ReleaseDC(control, context);
  return extent.cx;
}

// kNone and any unlisted value give 0, which is a message box with no icon.
UINT IconFlags(platform::MessageIcon icon) {
  switch (icon) {
    case platform::MessageIcon::kInformation:
      return MB_ICONINFORMATION;
    case platform::MessageIcon::kWarning:
      return MB_ICONWARNING;
    case platform::MessageIcon::kError:
      return MB_ICONERROR;
    case platform::MessageIcon::kQuestion:
      return MB_ICONQUESTION;
    case platform::MessageIcon::kNone:
      break;
  }
  return 0;
}

// A value outside the three cases falls back to a box with only OK.
UINT ButtonFlags(MessageButtons buttons) {
  switch (buttons) {
    case MessageButtons::kOk:
      return MB_OK;
    case MessageButtons::kOkCancel:
      return MB_OKCANCEL;
    case MessageButtons::kYesNo:
      return MB_YESNO;
  }
  return MB_OK;
}

// Each entry is set to null after it is deleted, so a later call on the same array skips it
// instead of deleting the handle twice.
void DeleteFonts(HFONT* fonts, std::size_t count) {
  for (std::size_t index = 0; index < count; ++index) {
    if (fonts[index] != nullptr) ::DeleteObject(fonts[index]);
    fonts[index] = nullptr;
  }
}

}  // namespace

// The order matters: the common controls must be set up before the progress bar is created, the
// classes registered before any window uses them, and dpi_ read before any font is made, since
// Scale uses it.
Win32Ui::Win32Ui(bool simulatedTime) : simulatedTime_(simulatedTime) {
  INITCOMMONCONTROLSEX controls{sizeof(controls), ICC_PROGRESS_CLASS | ICC_STANDARD_CLASSES};
  ::InitCommonControlsEx(&controls);
  RegisterWindowClass(kMainWindowClass, &Win32Ui::MainProc, COLOR_BTNFACE);
  RegisterWindowClass(kDialogClass, &Win32Ui::DialogProc, COLOR_BTNFACE);
  RegisterWindowClass(kNoticeClass, &Win32Ui::NoticeProc, COLOR_INFOBK);
  HDC screen = ::GetDC(nullptr);
  if (screen != nullptr) {
    // Never below 96, so the layout is never shrunk; at 144 dots per inch Scale(12) is 18 pixels.
    dpi_ = std::max(96, ::GetDeviceCaps(screen, LOGPIXELSY));
    ::ReleaseDC(nullptr, screen);
  }
  // Dialog fonts are kept apart from the main window's set, because a dialog's font follows its
  // own language, not the main view's.
  dialogFonts_[0] = MakeFont(Scale(12), false, L"Tahoma", DEFAULT_CHARSET);
  dialogFonts_[1] = MakeFont(Scale(12), false, L"MS Gothic", SHIFTJIS_CHARSET);
  CreateMainWindow();
}

Win32Ui::~Win32Ui() {
  // Model dialogs and the wizard go first, while the main window that may own them still exists;
  // their destructors destroy their own windows.
  modelDialogs_.clear();
  wizard_.reset();
  for (auto& [kind, dialog] : openDialogs_) ::DestroyWindow(dialog);
  if (window_ != nullptr) ::DestroyWindow(window_);
  // Fonts are deleted only after every window that might use them is gone.
  HFONT fonts[] = {fonts_.label, fonts_.list, fonts_.bold, fonts_.normal};
  DeleteFonts(fonts, std::size(fonts));
  DeleteFonts(dialogFonts_, std::size(dialogFonts_));
}

// MulDiv rounds to the nearest pixel: at 120 dots per inch, 13 becomes 16.
int Win32Ui::Scale(int pixels) const { return ::MulDiv(pixels, dpi_, 96); }

void Win32Ui::CreateMainWindow() {
  // A single border with the system menu only.
  const DWORD style = WS_CAPTION | WS_SYSMENU | WS_CLIPCHILDREN;
  const DWORD exStyle = WS_EX_TOPMOST | WS_EX_DLGMODALFRAME;
  // The requested size is the client area; AdjustWindowRectEx adds the caption and frame for this
  // style, so the controls' places stay exact.
  RECT frame{0, 0, Scale(kMainWidth), Scale(kMainHeight)};
  ::AdjustWindowRectEx(&frame, style, FALSE, exStyle);
  const int width = frame.right - frame.left;
  const int height = frame.bottom - frame.top;
  // Centred on the primary screen, clamped at zero so a window larger than the screen keeps its
  // caption on screen.
  const int x = std::max(0, (::GetSystemMetrics(SM_CXSCREEN) - width) / 2);
  const int y = std::max(0, (::GetSystemMetrics(SM_CYSCREEN) - height) / 2);
  HINSTANCE instance = ::GetModuleHandleW(nullptr);
  // `this` goes in as the creation parameter; MainProc stores it at WM_NCCREATE and uses it from
  // then on.
  window_ = ::CreateWindowExW(exStyle, kMainWindowClass, L"Zerdix Beta1", style, x, y, width,
                              height, nullptr, nullptr, instance, this);
  for (const ControlPlace& place : kPlaces) {
    HWND control = CreateControl(window_, place, dpi_, WS_VISIBLE);
    // The range 0 to 100 matches Render, which clamps the view's percentage to it.
    if (place.id == kIdProgress) ::SendMessageW(control, PBM_SETRANGE32, 0, 100);
  }
  // The controls are created without fonts; these two calls give them their first set.
  MakeFonts(false);
  ApplyFonts();
}

// The old handles are saved first and deleted only after the new set exists; on the first call
// they are all null and DeleteFonts skips them.
void Win32Ui::MakeFonts(bool japanese) {
  HFONT old[] = {fonts_.label, fonts_.list, fonts_.bold, fonts_.normal};
  if (japanese) {
    // Japanese texts: one Gothic face with the Shift-JIS character set, no bold.
    fonts_.label = MakeFont(Scale(12), false, L"MS Gothic", SHIFTJIS_CHARSET);
    fonts_.list = MakeFont(Scale(13), false, L"MS Gothic", SHIFTJIS_CHARSET);
    fonts_.bold = MakeFont(Scale(12), false, L"MS Gothic", SHIFTJIS_CHARSET);
    fonts_.normal = MakeFont(Scale(12), false, L"MS Gothic", SHIFTJIS_CHARSET);
  } else {
    fonts_.label = MakeFont(Scale(13), false, L"Arial", DEFAULT_CHARSET);
    fonts_.list = MakeFont(Scale(13), false, L"Courier New", DEFAULT_CHARSET);
    fonts_.bold = MakeFont(Scale(12), true, L"Tahoma", DEFAULT_CHARSET);
    fonts_.normal = MakeFont(Scale(12), false, L"Tahoma", DEFAULT_CHARSET);
  }
  // Render compares this with the view's flag, so fonts are rebuilt only when the language of the
  // texts changes.
  fontsJapanese_ = japanese;
  DeleteFonts(old, std::size(old));
}

// Every control in kPlaces gets a font: the label and the list their own, the buttons and revision
// texts the bold one, everything else (the progress bar included) the normal one.
void Win32Ui::ApplyFonts() {
  for (const ControlPlace& place : kPlaces) {
    HFONT font = fonts_.normal;
    if (place.id == kIdLabel1) font = fonts_.label;
    if (place.id == kIdDrives) font = fonts_.list;
    if (place.id == kIdUpdate || place.id == kIdClose || place.id == kIdOldFw ||
        place.id == kIdNewFw || place.id == kIdMsg) {
      font = fonts_.bold;
    }
    ::SendMessageW(::GetDlgItem(window_, place.id), WM_SETFONT, reinterpret_cast<WPARAM>(font),
                   TRUE);
  }
}

// --- The window's view ---------------------------------------------------------------------------

void Win32Ui::SetLabel(int id, const platform::LabelView& label) {
  // SetText skips an unchanged text, so the invalidation below is what makes a changed colour
  // show.
  HWND control = ::GetDlgItem(window_, id);
  SetText(control, Wide(label.text));
  // WM_CTLCOLORSTATIC reads this map to colour the label's text.
  colours_[id] = ColourOf(label.colour);
  ::ShowWindow(control, label.visible ? SW_SHOWNA : SW_HIDE);
  ::InvalidateRect(control, nullptr, TRUE);
}

void Win32Ui::Render(const platform::MainWindowView& view) {
  // A copy of the last view, taken before it is overwritten, so the checks below can tell which
  // parts changed.
  const platform::MainWindowView previous = view_;
  view_ = view;
  // On the first render everything is applied, whatever the flags say.
  if (!viewRendered_ || view.japaneseFont != fontsJapanese_) {
    MakeFonts(view.japaneseFont);
    ApplyFonts();
  }
  SetText(window_, Wide(view.caption));

  SetLabel(kIdLabel1, view.label1);
  HWND drives = ::GetDlgItem(window_, kIdDrives);
  // The list is refilled only when its rows change, so a render does not reset an open list or its
  // scroll position.
  if (!viewRendered_ || previous.driveRows != view.driveRows) {
    ::SendMessageW(drives, CB_RESETCONTENT, 0, 0);
    for (const auto& row : view.driveRows) {
      const std::wstring text = Wide(row);
      ::SendMessageW(drives, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text.c_str()));
    }
  }
  // A selected row of -1 sent with CB_SETCURSEL clears the selection.
  if (::SendMessageW(drives, CB_GETCURSEL, 0, 0) != view.selectedRow) {
    ::SendMessageW(drives, CB_SETCURSEL, static_cast<WPARAM>(view.selectedRow), 0);
  }
  ::EnableWindow(drives, view.driveListEnabled ? TRUE : FALSE);
  // The two buttons and the views that drive them, handled alike.
  const std::pair<int, const platform::ButtonView*> buttons[] = {{kIdUpdate, &view.cmdUpdate},
                                                                 {kIdClose, &view.cmdClose}};
  for (const auto& [id, button] : buttons) {
    HWND control = ::GetDlgItem(window_, id);
    SetText(control, Wide(button->caption));
    ::EnableWindow(control, button->enabled ? TRUE : FALSE);
  }
  // The labels are set before LayOut, which measures the texts the controls then hold.
  SetLabel(kIdUpdateMsg, view.lblUpdateMsg);
  SetLabel(kIdOldFw, view.lblOldFW);
  SetLabel(kIdTo, view.lblTo);
  SetLabel(kIdNewFw, view.lblNewFW);
  SetLabel(kIdMsg, view.lblMsg);
  SetLabel(kIdPercent, view.lblPercent);
  LayOut();
  ::SendMessageW(::GetDlgItem(window_, kIdProgress), PBM_SETPOS,
                 static_cast<WPARAM>(std::clamp(view.progressPercent, 0, 100)), 0);

  // The close command of the system menu: removed while nothing may stop the update.
  if (!viewRendered_ || previous.closeCommandRemoved != view.closeCommandRemoved) {
    ::GetSystemMenu(window_, TRUE);  // back to the standard menu
    // GetSystemMenu with TRUE has just restored the standard menu, so the command is removed again
    // each time the flag turns on, and comes back when it turns off.
    if (view.closeCommandRemoved) {
      ::DeleteMenu(::GetSystemMenu(window_, FALSE), SC_CLOSE, MF_BYCOMMAND);
    }
    ::DrawMenuBar(window_);
  }
  // Swapping the caption and system menu for WS_POPUP changes the frame; SWP_FRAMECHANGED makes
  // the system recompute it without moving or resizing the window.
  if (!viewRendered_ || previous.borderless != view.borderless) {
    LONG_PTR style = ::GetWindowLongPtrW(window_, GWL_STYLE);
    // Borderless drops WS_CAPTION and WS_SYSMENU and adds WS_POPUP; the other case undoes exactly
    // that.
    style = view.borderless ? (style & ~static_cast<LONG_PTR>(WS_CAPTION | WS_SYSMENU)) | WS_POPUP
                            : (style & ~static_cast<LONG_PTR>(WS_POPUP)) | WS_CAPTION | WS_SYSMENU;
    ::SetWindowLongPtrW(window_, GWL_STYLE, style);
    ::SetWindowPos(window_, nullptr, 0, 0, 0, 0,
                   SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
  }
  // Set before the focus check, so every later render compares with this one.
  viewRendered_ = true;
  // A render may have disabled or hidden the focused control; the focus then moves to the first
  // control that takes it.
  FocusFirstControl(window_);
  // Before Run the window stays hidden whatever the view says; Run shows it when the loop starts.
  if (running_) {
    if (!view.visible) {
      ::ShowWindow(window_, SW_HIDE);
    } else if (view.minimised) {
      ::ShowWindow(window_, SW_SHOWMINNOACTIVE);
    } else if (!::IsWindowVisible(window_)) {
      ::ShowWindow(window_, SW_SHOW);
    }
  }
}

// The revision row: lblUpdateMsg as wide as its text, then the old revision, "to" and the new one,
// each 10 pixels right of the one before, so that a longer text (the Japanese one) pushes the
// revisions on instead of running under them. A message standing alone that is wider than the room
// left of the buttons takes a second line there rather than running under the Close button.
int Win32Ui::PlaceRevisionRow() {
  // With the row starting at 8 and 10 between controls at 96 dots per inch, a message 150 pixels
  // wide is placed 152 wide and the old revision starts at 170.
  constexpr int kGap = 10;
  // The width from the row's start to the buttons: 376 pixels at 96 dots per inch.
  const int room = Scale(kRowRight - kRowLeft);
  // Taken from the view's flags, not from the controls, so it is right even before SetLabel's
  // ShowWindow calls take effect.
  const bool alone = !view_.lblOldFW.visible && !view_.lblTo.visible && !view_.lblNewFW.visible;
  int left = Scale(kRowLeft);
  int extra = 0;
  for (int id : {kIdUpdateMsg, kIdOldFw, kIdTo, kIdNewFw}) {
    HWND control = ::GetDlgItem(window_, id);
    // Each control is as wide as its text plus 2, but never reaches past kRowRight; once the row
    // is full the width clamps to zero.
    int width = std::min(TextWidth(control) + Scale(2), std::max(0, Scale(kRowRight) - left));
    int height = Scale(kRowHeight);
    // Only the message standing alone is wrapped; alongside the revisions it is cut at the row's
    // end instead.
    if (id == kIdUpdateMsg && alone && TextWidth(control) + Scale(2) > room) {
      width = room;
      height = std::max(height, TextHeight(control, width));
      // The growth below the row: a message that takes two lines of 16 pixels gives an extra of
      // 16.
      extra = height - Scale(kRowHeight);
    }
    ::SetWindowPos(control, nullptr, left, Scale(kRowTop), width, height,
                   SWP_NOZORDER | SWP_NOACTIVATE);
    left += width + Scale(kGap);
  }
  // Zero whenever the row stays one line, so everything below keeps its place.
  return extra;
}

// Everything under the revision row follows it down; the status line takes as many lines as its
// text needs, the progress bar and the percentage under it; the frame and the window grow with them.
void Win32Ui::LayOut() {
  // Both extras are stored because PaintMain shifts and stretches the frame by them.
  rowExtra_ = PlaceRevisionRow();
  HWND status = ::GetDlgItem(window_, kIdMsg);
  // The status line is wrapped at its fixed width of 462 and is at least one line high.
  const int statusHeight = std::max(Scale(kMainLine), TextHeight(status, Scale(462)));
  statusExtra_ = statusHeight - Scale(kMainLine);
  // The progress bar and percentage move down by both the row's growth and the status line's
  // growth.
  const int below = rowExtra_ + statusExtra_;
  ::SetWindowPos(status, nullptr, Scale(16), Scale(86) + rowExtra_, Scale(462), statusHeight,
                 SWP_NOZORDER | SWP_NOACTIVATE);
  ::SetWindowPos(::GetDlgItem(window_, kIdProgress), nullptr, Scale(16), Scale(106) + below, 0, 0,
                 SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  ::SetWindowPos(::GetDlgItem(window_, kIdPercent), nullptr, Scale(424), Scale(108) + below, 0, 0,
                 SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  // The window is resized only when the total growth changes, not on every render.
  if (below == extraHeight_) return;
  // With a row extra of 16 and a status extra of 16, the client area becomes 140 plus 32, that is
  // 172 pixels high.
  extraHeight_ = below;
  // The frame is computed from the window's current styles, so a borderless window gets the right
  // outer size.
  RECT frame{0, 0, Scale(kMainWidth), Scale(kMainHeight) + below};
  ::AdjustWindowRectEx(&frame, static_cast<DWORD>(::GetWindowLongPtrW(window_, GWL_STYLE)), FALSE,
                       static_cast<DWORD>(::GetWindowLongPtrW(window_, GWL_EXSTYLE)));
  ::SetWindowPos(window_, nullptr, 0, 0, frame.right - frame.left, frame.bottom - frame.top,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  ::InvalidateRect(window_, nullptr, TRUE);
}

// Bevel1: an etched frame around the status line, the progress bar and the percentage.
void Win32Ui::PaintMain() {
  // BeginPaint is called even when nothing is drawn, so the update region is validated and
  // WM_PAINT stops coming.
  PAINTSTRUCT paint{};
  HDC context = ::BeginPaint(window_, &paint);
  if (context == nullptr) return;
  // The frame's top moves down with the revision row and its bottom also with the status line, so
  // it stays around the status line, the bar and the percentage.
  RECT bevel{Scale(kMainBevel.left), Scale(kMainBevel.top) + rowExtra_, Scale(kMainBevel.right),
             Scale(kMainBevel.bottom) + rowExtra_ + statusExtra_};
  ::DrawEdge(context, &bevel, EDGE_ETCHED, BF_RECT);
  ::EndPaint(window_, &paint);
}

// --- The main window's messages ------------------------------------------------------------------

LRESULT CALLBACK Win32Ui::MainProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_NCCREATE) {
    const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lParam);
    ::SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
  }
  auto* self = reinterpret_cast<Win32Ui*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
  // Until CreateWindowExW has returned and set window_, this check fails, so messages sent during
  // creation take the default handling instead of reaching HandleMain.
  if (self == nullptr || self->window_ != window) {
    return ::DefWindowProcW(window, message, wParam, lParam);
  }
  return self->HandleMain(message, wParam, lParam);
}

LRESULT Win32Ui::HandleMain(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case kWmRunPosted:
      RunPosted();
      return 0;
    case kWmWake:
      return 0;
    case WM_TIMER: {
      for (const auto& [id, onTick] : timers_) {
        // Windows timer ids are the platform ids plus one, as StartTimer sets them.
        if (static_cast<UINT_PTR>(id) + 1 != wParam) continue;
        // The handler is copied because it may call StopTimer, which erases the map entry and
        // would destroy the function while it runs.
        const auto tick = onTick;  // the handler may stop or restart its timer
        if (tick) tick();
        // The loop stops at once: the handler may have changed the map, so its iterator cannot be
        // used any further.
        break;
      }
      return 0;
    }
    case WM_COMMAND: {
      if (events_ == nullptr) return 0;
      const int id = LOWORD(wParam);
      const int code = HIWORD(wParam);
      HWND control = ::GetDlgItem(window_, id);
      // A disabled control gives no command, whoever sends it.
      if (control == nullptr || !::IsWindowEnabled(control)) return 0;
      if (id == kIdDrives && code == CBN_SELCHANGE) {
        // CB_GETCURSEL gives -1 when no row is selected, and that is passed on as it is.
        events_->DriveRowChosen(static_cast<int>(::SendMessageW(control, CB_GETCURSEL, 0, 0)));
      } else if (id == kIdUpdate && code == BN_CLICKED) {
        events_->UpdateClicked();
      } else if (id == kIdClose && code == BN_CLICKED) {
        events_->CloseClicked();
      }
      return 0;
    }
    case WM_CTLCOLORSTATIC: {
      HDC context = reinterpret_cast<HDC>(wParam);
      const int id = ::GetDlgCtrlID(reinterpret_cast<HWND>(lParam));
      // Controls with no colour recorded by SetLabel are drawn in black.
      const auto colour = colours_.find(id);
      ::SetTextColor(context, colour != colours_.end() ? colour->second : RGB(0, 0, 0));
      ::SetBkMode(context, TRANSPARENT);
      // A system colour brush belongs to the system and is never deleted; the transparent mode
      // lets the face colour show behind the text.
      return reinterpret_cast<LRESULT>(::GetSysColorBrush(COLOR_BTNFACE));
    }
    case WM_PAINT:
      PaintMain();
      return 0;
    case WM_NEXTDLGCTL:
      MoveFocus(window_, wParam, lParam);
      return 0;
    case DM_GETDEFID: {
      // Enter presses the focused button; the window has no default button of its own.
      const int focused = FocusedButton(window_);
      return focused != 0 ? MAKELRESULT(focused, DC_HASDEFID) : 0;
    }
    case WM_CLOSE:
      // The window never destroys itself: the application agrees (and ends the loop) or refuses,
      // as it does while drives are being flashed.
      if (events_ != nullptr) static_cast<void>(events_->CloseQuery());
      return 0;
    case WM_QUERYENDSESSION:
      // FALSE asks the system not to end the session while the application's work runs.
      return events_ != nullptr && events_->WorkRunning() ? FALSE : TRUE;
    case WM_POWERBROADCAST:
      // The event's code goes to the application, and its answer is returned; with no events
      // attached the broadcast is granted.
      return events_ != nullptr ? static_cast<LRESULT>(events_->PowerBroadcast(
                                      static_cast<std::uint32_t>(wParam)))
                                : TRUE;
    default:
      break;
  }
  return ::DefWindowProcW(window_, message, wParam, lParam);
}

// --- Loop, posted work, waits --------------------------------------------------------------------

void Win32Ui::Post(std::function<void()> task) {
  {
    // Post may be called from other threads, so the queue is guarded; the lock is released before
    // the message is posted.
    std::lock_guard lock(postedMutex_);
    // Several posts may leave several messages in the queue; the first drains every task, and the
    // later ones find the queue empty.
    posted_.push_back(std::move(task));
  }
  ::PostMessageW(window_, kWmRunPosted, 0, 0);
}

// Runs on the window's thread only, from HandleMain, ProcessPending and ModalLoop.
void Win32Ui::RunPosted() {
  for (;;) {
    std::function<void()> task;
    {
      // The lock is held only to take a task, not while it runs, so a task may post more work
      // without deadlock; that work runs in this same drain.
      std::lock_guard lock(postedMutex_);
      if (posted_.empty()) return;
      task = std::move(posted_.front());
      posted_.pop_front();
    }
    task();
  }
}

// Run's loop checks quit_ after each pass; the wake message ends its wait at once.
void Win32Ui::Quit() {
  quit_ = true;
  ::PostMessageW(window_, kWmWake, 0, 0);
}

void Win32Ui::ProcessPending() {
  MSG message;
  while (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
    if (message.message == WM_QUIT) {
      // WM_QUIT only records the request; the rest of the queue is still dispatched.
      quit_ = true;
      continue;
    }
    // Keyboard navigation of every window (Tab, Enter, Escape), the main window's too.
    HWND root = ::GetAncestor(message.hwnd, GA_ROOT);
    // IsDialogMessageW on the top-level window gives plain windows Tab, Enter and Escape, through
    // their WM_NEXTDLGCTL and DM_GETDEFID handling.
    if (root != nullptr && ::IsDialogMessageW(root, &message)) continue;
    ::TranslateMessage(&message);
    ::DispatchMessageW(&message);
  }
  // Posted work runs after all waiting messages, even without its own message.
  RunPosted();
}

void Win32Ui::WaitForMessage(platform::Clock& clock, std::chrono::nanoseconds timeout) {
  {
    std::lock_guard lock(postedMutex_);
    // Work already posted is not made to wait for the timeout.
    if (!posted_.empty()) return;
  }
  if (simulatedTime_) {
    // Simulated time passes on the machine's clock without anyone waiting for real.
    clock.Sleep(timeout);
    return;
  }
  // Rounded up, so that half a millisecond waits one rather than zero.
  const auto ms = std::chrono::ceil<std::chrono::milliseconds>(timeout).count();
  // Capped just below INFINITE, so no timeout ever turns into an endless wait.
  const DWORD wait = ms <= 0 ? 0 : static_cast<DWORD>(std::min<long long>(ms, 0x7FFFFFFE));
  ::MsgWaitForMultipleObjectsEx(0, nullptr, wait, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
}

void Win32Ui::Run(platform::MainWindowEvents& events) {
  // Set before anything is shown, so commands and the first FormShow reach the application.
  events_ = &events;
  if (wizard_ != nullptr) wizard_->SetEvents(&events);
  // A Quit before Run ends it at once, and the window is never shown.
  if (quit_) return;
  // From here Render may show, hide or minimise the window.
  running_ = true;
  if (view_.visible) {
    ::ShowWindow(window_, view_.minimised ? SW_SHOWMINNOACTIVE : SW_SHOW);
    ::UpdateWindow(window_);
    FocusFirstControl(window_);
    events.FormShow();
  }
  // Each pass drains the queue and posted work, then sleeps until input arrives; Quit's wake
  // message ends the sleep.
  while (!quit_) {
    ProcessPending();
    if (quit_) break;
    ::MsgWaitForMultipleObjectsEx(0, nullptr, INFINITE, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
  }
  // Cleared before hiding, so a render after Run no longer shows the window.
  running_ = false;
  ::ShowWindow(window_, SW_HIDE);
  if (wizard_ != nullptr) ::ShowWindow(wizard_->Handle(), SW_HIDE);
}

void Win32Ui::RenderWizard(const platform::WizardView& view) {
  if (wizard_ == nullptr) {
    // The wizard window is made only when a visible view first arrives; a hidden view before that
    // is ignored.
    if (!view.visible) return;
    wizard_ = std::make_unique<WizardWindow>(dpi_);
    // The events may still be null if Run has not started; Run passes them on later.
    wizard_->SetEvents(events_);
  }
  wizard_->Render(view);
}

// --- Timers ----------------------------------------------------------------------------------------

void Win32Ui::StartTimer(platform::TimerId id, std::chrono::milliseconds interval,
                         std::function<void()> onTick) {
  // Platform id 0 becomes Windows timer 1; HandleMain undoes the offset.
  const UINT_PTR timer = static_cast<UINT_PTR>(id) + 1;
  ::KillTimer(window_, timer);
  // The timer is killed first so a restart begins a new interval; the handler is stored even for a
  // 0 ms interval, which then never ticks.
  timers_[id] = std::move(onTick);
  // A timer of 0 ms does not run.
  if (interval.count() > 0) {
    ::SetTimer(window_, timer, static_cast<UINT>(std::min<long long>(interval.count(), 0x7FFFFFFF)),
               nullptr);
  }
}

void Win32Ui::StopTimer(platform::TimerId id) {
  ::KillTimer(window_, static_cast<UINT_PTR>(id) + 1);
  // StopTimer on a timer that does not run does nothing harmful: both calls accept a missing id.
  timers_.erase(id);
}

// --- Message boxes and dialogs ---------------------------------------------------------------------

MessageAnswer Win32Ui::ShowMessage(const platform::MessageRequest& request) {
  const std::wstring text = Wide(request.text);
  const std::wstring caption = Wide(request.caption);
  // The request's icon and button set become the box's flags.
  UINT flags = IconFlags(request.icon) | ButtonFlags(request.buttons);
  if (request.topmost) flags |= MB_TOPMOST;
  HWND owner = running_ && ::IsWindowVisible(window_) ? window_ : nullptr;
  // Without a visible owner the box is task-modal, so the thread's top-level windows are disabled
  // while it shows.
  if (owner == nullptr) flags |= MB_TASKMODAL;
  const int answer = ::MessageBoxW(owner, text.c_str(), caption.c_str(), flags);
  switch (answer) {
    case IDYES:
      return MessageAnswer::kYes;
    case IDNO:
      return MessageAnswer::kNo;
    case IDCANCEL: {
      // Closed instead of answered: OK for a box with only OK, Cancel for OK/Cancel. A Yes/No box
      // offers no close command, but a system that closes it anyway (Wine does, on WM_CLOSE) gets
      // No: a question closed is never a Yes.
      MessageAnswer closing = MessageAnswer::kNo;
      // ClosingAnswer decides from the button set; whenever it yields none, the answer is No.
      return platform::ClosingAnswer(request.buttons, closing) ? closing : MessageAnswer::kNo;
    }
    default:
      // IDOK, and any other result, counts as OK.
      return MessageAnswer::kOk;
  }
}

// Serves the dialogs that have no labels in their model; a modal one carries a DialogState, an
// open one none.
LRESULT CALLBACK Win32Ui::DialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_NCCREATE) {
    const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lParam);
    ::SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
  }
  // Null for dialogs opened by OpenDialog, so their buttons and close requests change nothing
  // here.
  auto* state = reinterpret_cast<DialogState*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
  switch (message) {
    case WM_COMMAND:
      if (state != nullptr && HIWORD(wParam) == BN_CLICKED &&
          (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDYES || LOWORD(wParam) == IDCANCEL ||
           LOWORD(wParam) == IDNO)) {
        // GetDlgItem gives null when the dialog has no button of that id; the command then counts,
        // as Escape without a Cancel button does.
        HWND button = ::GetDlgItem(window, LOWORD(wParam));
        // Escape sends IDCANCEL even to a dialog without that button: it then counts as closing.
        if (button != nullptr && !::IsWindowVisible(button)) return 0;
        // Only OK and Yes confirm; Cancel and No both end the dialog unconfirmed.
        state->confirmed = LOWORD(wParam) == IDOK || LOWORD(wParam) == IDYES;
        state->done = true;
        return 0;
      }
      break;
    case WM_NEXTDLGCTL:
      MoveFocus(window, wParam, lParam);
      return 0;
    // Returning without DefWindowProc keeps the window; ShowDialog or CloseDialog destroys it.
    case WM_CLOSE:
      // Closed instead of answered: not confirmed. A non-modal dialog only closes on request.
      if (state != nullptr) {
        state->confirmed = false;
        state->done = true;
      }
      return 0;
    case WM_CTLCOLORSTATIC:
      ::SetBkMode(reinterpret_cast<HDC>(wParam), TRANSPARENT);
      return reinterpret_cast<LRESULT>(::GetSysColorBrush(COLOR_BTNFACE));
    default:
      break;
  }
  return ::DefWindowProcW(window, message, wParam, lParam);
}

HWND Win32Ui::CreateDialogWindow(const platform::DialogRequest& request, DialogState* state,
                                 bool modal) {
  // The layout in pixels at 96 dots per inch, scaled when the controls are placed.
  constexpr int kWidth = 420;
  constexpr int kMargin = 12;
  constexpr int kLineHeight = 18;
  constexpr int kButtonWidth = 88;
  constexpr int kButtonHeight = 26;
  HINSTANCE instance = ::GetModuleHandleW(nullptr);
  // Lines as the dialog shows them: each request line may hold line breaks of its own.
  std::vector<std::wstring> lines;
  for (const auto& line : request.lines) {
    std::size_t start = 0;
    for (;;) {
      // A line "a\nb" gives two lines, and a line ending in a break gives an empty last line.
      const std::size_t end = line.find('\n', start);
      lines.push_back(Wide(line.substr(start, end == std::string::npos ? end : end - start)));
      if (end == std::string::npos) break;
      start = end + 1;
    }
  }
  // Open dialogs, and those whose buttons are hidden, get no button row at all.
  const bool buttons = modal && !request.buttonsHidden;
  const int textHeight = static_cast<int>(lines.size()) * kLineHeight;
  // Three lines with buttons give 12 + 54 + 12 + 26 + 12, that is 116 pixels.
  const int clientHeight =
      kMargin + textHeight + (buttons ? kMargin + kButtonHeight : 0) + kMargin;
  // A dialog model without title-bar buttons closes only through its own buttons.
  const DWORD style =
      WS_CAPTION | (request.titleBarButtons ? WS_SYSMENU : 0) | WS_POPUP | WS_CLIPCHILDREN;
  const DWORD exStyle = (request.topmost ? WS_EX_TOPMOST : 0) | WS_EX_DLGMODALFRAME;
  RECT frame{0, 0, Scale(kWidth), Scale(clientHeight)};
  ::AdjustWindowRectEx(&frame, style, FALSE, exStyle);
  const int width = frame.right - frame.left;
  const int height = frame.bottom - frame.top;
  const int x = std::max(0, (::GetSystemMetrics(SM_CXSCREEN) - width) / 2);
  const int y = std::max(0, (::GetSystemMetrics(SM_CYSCREEN) - height) / 2);
  // A visible main window owns the dialog, so the dialog stays above it.
  HWND owner = running_ && ::IsWindowVisible(window_) ? window_ : nullptr;
  const std::wstring caption = Wide(request.caption);
  HWND dialog = ::CreateWindowExW(exStyle, kDialogClass, caption.c_str(), style, x, y, width, height,
                                  owner, nullptr, instance, state);
  // Without a window no controls are made, and the caller gets null.
  if (dialog == nullptr) return nullptr;
  // The dialog's own language decides its font, whatever the main window shows.
  const bool japanese = request.language == static_cast<int>(ui::Language::kJapanese);
  HFONT font = dialogFonts_[japanese ? 1 : 0];
  for (std::size_t index = 0; index < lines.size(); ++index) {
    HWND line = ::CreateWindowExW(
        0, L"STATIC", lines[index].c_str(), WS_CHILD | WS_VISIBLE | SS_LEFT | SS_NOPREFIX,
        Scale(kMargin), Scale(kMargin + static_cast<int>(index) * kLineHeight),
        Scale(kWidth - 2 * kMargin), Scale(kLineHeight), dialog,
        reinterpret_cast<HMENU>(static_cast<INT_PTR>(kIdDialogLine + static_cast<int>(index))),
        instance, nullptr);
    ::SendMessageW(line, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
  }
  if (buttons) {
    std::vector<std::pair<int, std::wstring>> offered;
    switch (request.buttons) {
      case MessageButtons::kOk:
        offered = {{IDOK, L"OK"}};
        break;
      case MessageButtons::kOkCancel:
        offered = {{IDOK, L"OK"}, {IDCANCEL, L"Cancel"}};
        break;
      case MessageButtons::kYesNo:
        offered = {{IDYES, L"&Yes"}, {IDNO, L"&No"}};
        break;
    }
    // A dialog model names its own buttons: the affirmative (or restarting) one answers as the
    // first of the set, any other as the second.
    if (!request.buttonRow.empty()) {
      // The first and last ids of the standard set; for OK alone both are IDOK.
      const int yes = offered.front().first;
      const int no = offered.back().first;
      offered.clear();
      for (const auto& button : request.buttonRow) {
        if (!button.visible) continue;
        const bool affirmative = button.action == platform::ButtonAction::kAffirmative ||
                                 button.action == platform::ButtonAction::kRestart;
        // When the set has one id, every button that does not affirm gets IDCANCEL, so it still
        // ends the dialog unconfirmed.
        offered.emplace_back(affirmative ? yes : (no == yes ? IDCANCEL : no),
                             Wide(button.caption));
      }
    }
    const int count = static_cast<int>(offered.size());
    // The row is centred: two buttons start at (420 - 176 - 12) / 2, that is 116 pixels.
    int left = (kWidth - count * kButtonWidth - (count - 1) * kMargin) / 2;
    for (const auto& [id, text] : offered) {
      HWND button = ::CreateWindowExW(
          0, L"BUTTON", text.c_str(),
          WS_CHILD | WS_VISIBLE | WS_TABSTOP | (id == offered.front().first ? BS_DEFPUSHBUTTON : 0),
          Scale(left), Scale(kMargin + textHeight + kMargin), Scale(kButtonWidth),
          Scale(kButtonHeight), dialog, reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), instance,
          nullptr);
      ::SendMessageW(button, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
      left += kButtonWidth + kMargin;
    }
  }
  ::ShowWindow(dialog, SW_SHOW);
  ::UpdateWindow(dialog);
  return dialog;
}

void Win32Ui::ModalLoop(HWND dialog, const std::function<bool()>& done) {
  // A modal loop of its own; timers and posted work run meanwhile. The program's end request does
  // not end it: only an answer or a close does.
  while (!done()) {
    MSG message;
    // done() is checked before each message, so nothing more is taken from the queue once the
    // dialog has its answer.
    while (!done() && ::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
      if (message.message == WM_QUIT) {
        // The end request is only recorded here; Run's loop acts on it after the dialog ends.
        quit_ = true;
        continue;
      }
      // Keyboard navigation goes to the dialog only; other windows' messages are dispatched as
      // usual.
      if (::IsDialogMessageW(dialog, &message)) continue;
      ::TranslateMessage(&message);
      ::DispatchMessageW(&message);
    }
    // Posted work and timers keep running while the dialog waits.
    RunPosted();
    if (done()) break;
    ::MsgWaitForMultipleObjectsEx(0, nullptr, INFINITE, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
  }
}

bool Win32Ui::ShowDialog(const platform::DialogRequest& request) {
  HWND owner = running_ && ::IsWindowVisible(window_) ? window_ : nullptr;
  if (!request.labels.empty()) {
    // Drawn from its model; a dialog that is not modal leaves its owner usable meanwhile.
    DialogWindow dialog(request, owner, dpi_, true);
    if (dialog.Handle() == nullptr) return false;
    const bool disable = owner != nullptr && request.modal;
    // The owner is enabled again before it is brought forward, so it can take the activation back.
    if (disable) ::EnableWindow(owner, FALSE);
    ModalLoop(dialog.Handle(), [&dialog] { return dialog.Done(); });
    if (disable) ::EnableWindow(owner, TRUE);
    if (owner != nullptr) ::SetForegroundWindow(owner);
    // A dialog whose buttons are hidden never confirms, whatever was pressed.
    return dialog.Affirmative() && !request.buttonsHidden;
  }
  DialogState state;
  // The state lives on this stack frame and outlives the window: the window is destroyed before
  // the function returns.
  state.window = CreateDialogWindow(request, &state, true);
  if (state.window == nullptr) return false;
  // The owner is disabled for the whole wait, so the main window takes no input meanwhile.
  if (owner != nullptr) ::EnableWindow(owner, FALSE);
  ModalLoop(state.window, [&state] { return state.done; });
  if (owner != nullptr) ::EnableWindow(owner, TRUE);
  ::SetWindowLongPtrW(state.window, GWLP_USERDATA, 0);
  ::DestroyWindow(state.window);
  if (owner != nullptr) ::SetForegroundWindow(owner);
  return state.confirmed && !request.buttonsHidden;
}

void Win32Ui::OpenDialog(const platform::DialogRequest& request) {
  // At most one dialog of each kind is open: an older one of the same kind is closed first,
  // whichever form it had.
  CloseDialog(request.kind);
  if (!request.labels.empty()) {
    HWND owner = running_ && ::IsWindowVisible(window_) ? window_ : nullptr;
    auto dialog = std::make_unique<DialogWindow>(request, owner, dpi_, false);
    // Only a dialog whose window was made is kept; otherwise the object is freed here.
    if (dialog->Handle() != nullptr) modelDialogs_[request.kind] = std::move(dialog);
    return;
  }
  // No state: its buttons and close requests are ignored, and only CloseDialog ends it.
  HWND dialog = CreateDialogWindow(request, nullptr, false);
  if (dialog != nullptr) openDialogs_[request.kind] = dialog;
}

void Win32Ui::CloseDialog(platform::DialogKind kind) {
  // Erasing destroys a model dialog's window through its destructor; a kind with nothing open
  // changes nothing.
  modelDialogs_.erase(kind);
  const auto open = openDialogs_.find(kind);
  if (open == openDialogs_.end()) return;
  ::DestroyWindow(open->second);
  // The entry is erased after the window is destroyed, so no stale handle stays in the map.
  openDialogs_.erase(open);
}

namespace {

// The search of CloseWindowTitled: a visible window of this thread, not the main window, whose
// caption is `caption`.
struct TitleSearch {
  // The wanted caption, already wide.
  std::wstring caption;
  // The main window, which is never matched.
  HWND main;
  // The first window that matched; null when none did.
  HWND found;
};

BOOL CALLBACK MatchTitle(HWND window, LPARAM data) {
  auto* search = reinterpret_cast<TitleSearch*>(data);
  // TRUE continues the enumeration; the main window and hidden windows are passed over.
  if (window == search->main || !::IsWindowVisible(window)) return TRUE;
  // A drop-down list's own window is part of its control, never a window to close by title.
  wchar_t kind[16] = {};
  ::GetClassNameW(window, kind, static_cast<int>(std::size(kind)));
  if (_wcsicmp(kind, L"ComboLBox") == 0) return TRUE;
  if (WindowText(window) != search->caption) return TRUE;
  search->found = window;
  // FALSE stops at the first match, so only one window is closed per call.
  return FALSE;
}

}  // namespace

void Win32Ui::CloseWindowTitled(const std::string& caption) {
  // Only this thread's own windows: another program's window of the same title is left alone.
  if (caption.empty()) return;  // no title names nothing
  // EnumThreadWindows walks the thread's top-level windows only, so child controls are never
  // matched.
  TitleSearch search{Wide(caption), window_, nullptr};
  ::EnumThreadWindows(::GetCurrentThreadId(), &MatchTitle, reinterpret_cast<LPARAM>(&search));
  // The window gets a close request, not destruction, so its own handler decides: a legacy dialog,
  // for instance, ends unconfirmed.
  if (search.found != nullptr) ::PostMessageW(search.found, WM_CLOSE, 0, 0);
}

// --- The pop-up notice ---------------------------------------------------------------------------

LRESULT CALLBACK Win32Ui::NoticeProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_TIMER:
      // The notice removes itself after its time, or when it is clicked; nothing else keeps its
      // handle.
      if (wParam == kNoticeTimer) ::DestroyWindow(window);
      return 0;
    case WM_LBUTTONDOWN:
      ::DestroyWindow(window);
      return 0;
    case WM_CTLCOLORSTATIC:
      ::SetTextColor(reinterpret_cast<HDC>(wParam), RGB(0, 0, 128));
      ::SetBkMode(reinterpret_cast<HDC>(wParam), TRANSPARENT);
      return reinterpret_cast<LRESULT>(::GetSysColorBrush(COLOR_INFOBK));
    default:
      break;
  }
  return ::DefWindowProcW(window, message, wParam, lParam);
}

void Win32Ui::ShowNotice(const std::string& text) {
  // The size at 96 dots per inch; the notice sits 8 pixels from the work area's corner.
  constexpr int kWidth = 260;
  constexpr int kHeight = 110;
  // The whole screen, in case no work area is obtained.
  RECT work{0, 0, ::GetSystemMetrics(SM_CXSCREEN), ::GetSystemMetrics(SM_CYSCREEN)};
  ::SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
  HINSTANCE instance = ::GetModuleHandleW(nullptr);
  // A topmost tool window with no owner sits in the lower right corner of the work area, clear of
  // the taskbar.
  HWND notice = ::CreateWindowExW(
      WS_EX_TOPMOST | WS_EX_TOOLWINDOW, kNoticeClass, L"", WS_POPUP | WS_BORDER,
      work.right - Scale(kWidth) - 8, work.bottom - Scale(kHeight) - 8, Scale(kWidth),
      Scale(kHeight), nullptr, nullptr, instance, nullptr);
  // Without a window nothing else is made, and no timer is set.
  if (notice == nullptr) return;
  HWND body = ::CreateWindowExW(0, L"STATIC", Wide(text).c_str(),
                                WS_CHILD | WS_VISIBLE | SS_LEFT | SS_NOPREFIX | SS_NOTIFY,
                                Scale(8), Scale(8), Scale(kWidth - 16), Scale(kHeight - 16), notice,
                                nullptr, instance, nullptr);
  ::SendMessageW(body, WM_SETFONT, reinterpret_cast<WPARAM>(fonts_.bold), FALSE);
  ::SetTimer(notice, kNoticeTimer, 7000, nullptr);
  ::ShowWindow(notice, SW_SHOWNOACTIVATE);
}

// Finds the program's main window in another process by its class, preferring the one with the
// given caption, and brings it forward.
void Win32Ui::ActivateOtherInstance(const std::string& title) {
  const std::wstring wanted = Wide(title);
  // FindWindowW searches the top-level windows of every process for this class and exact caption.
  HWND other = ::FindWindowW(kMainWindowClass, wanted.c_str());
  // This program's own window never counts.
  if (other == window_) other = nullptr;
  if (other == nullptr) {
    // With no exact caption found, any other window of the main class is taken.
    for (HWND candidate = ::FindWindowExW(nullptr, nullptr, kMainWindowClass, nullptr);
         candidate != nullptr;
         candidate = ::FindWindowExW(nullptr, candidate, kMainWindowClass, nullptr)) {
      if (candidate != window_) {
        other = candidate;
        break;
      }
    }
  }
  if (other == nullptr) return;
  // A minimised window is restored first, so bringing it forward also shows it.
  if (::IsIconic(other)) ::ShowWindow(other, SW_RESTORE);
  ::SetForegroundWindow(other);
}

}  // namespace zerdix::frontends::win32
