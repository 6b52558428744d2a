// SPDX-License-Identifier: MIT
// The wizard window: the pages of the wizard's view drawn as real controls, its buttons and drive
// list reported to the application.
#include "frontends/win32/WizardWindow.h"

#include "frontends/win32/ControlPlace.h"
#include "frontends/win32/TextAndColour.h"

#include <commctrl.h>

#include <algorithm>
#include <string>

namespace zerdix::frontends::win32 {

namespace {

// The window's client area at 96 dots per inch: a picture panel on the left, the page's texts
// right of it, a rule and the button row at the bottom.
constexpr int kWizardWidth = 520;
constexpr int kWizardHeight = 330;
constexpr int kWizardPageLeft = 146;
constexpr int kWizardLineHeight = 13;
constexpr int kWizardButtonTop = 298;
constexpr int kWizardButtonWidth = 75;
constexpr int kWizardButtonHeight = 23;

// The controls that do not move from page to page; lblMessage, the list and the revisions follow
// the page's own positions.
constexpr ControlPlace kWizardPlaces[] = {
    {kIdWizardVersion, L"STATIC", SS_LEFT | SS_NOPREFIX, kWizardPageLeft, 10, 200, 16},
    {kIdWizardDrives, L"COMBOBOX", CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP, kWizardPageLeft, 56, 340,
     200},
    {kIdWizardOldFw, L"STATIC", SS_LEFT | SS_NOPREFIX, kWizardPageLeft + 44, 108, 60, kWizardLineHeight},
    {kIdWizardNewFw, L"STATIC", SS_LEFT | SS_NOPREFIX, kWizardPageLeft + 146, 108, 60, kWizardLineHeight},
    {kIdWizardProgress, PROGRESS_CLASSW, PBS_SMOOTH, kWizardPageLeft, 250, 340, 18},
    {kIdWizardMemo, L"EDIT", ES_MULTILINE | ES_READONLY | WS_BORDER | WS_VSCROLL, 195, 80, 300, 150},
    {kIdWizardCheck, L"STATIC", SS_ICON, kWizardPageLeft, 30, 32, 32},
    {kIdWizardRedx, L"STATIC", SS_ICON, kWizardPageLeft, 30, 32, 32},
    {kIdWizardRule, L"STATIC", SS_ETCHEDHORZ, 8, 290, kWizardWidth - 16, 2},
    {kIdWizardBack, L"BUTTON", BS_PUSHBUTTON | WS_TABSTOP, 262, kWizardButtonTop, kWizardButtonWidth,
     kWizardButtonHeight},
    {kIdWizardNext, L"BUTTON", BS_DEFPUSHBUTTON | WS_TABSTOP, 337, kWizardButtonTop, kWizardButtonWidth,
     kWizardButtonHeight},
    {kIdWizardCancel, L"BUTTON", BS_PUSHBUTTON | WS_TABSTOP, 437, kWizardButtonTop, kWizardButtonWidth,
     kWizardButtonHeight},
    // Last, under the list and the revisions that stand in its blank lines and gaps.
    {kIdWizardMessage, L"STATIC", SS_LEFT | SS_NOPREFIX | WS_CLIPSIBLINGS, kWizardPageLeft, 30, 366, 200},
};

// The height `text` takes in `control`'s font when broken at the control's width, as it draws it.
int DrawnHeight(HWND control, HFONT font, const std::wstring& text, int width) {
  HDC dc = ::GetDC(control);
  if (dc == nullptr) return 0;
  HGDIOBJ old = ::SelectObject(dc, font);
  RECT box{0, 0, width, 0};
  ::DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &box,
              DT_CALCRECT | DT_WORDBREAK | DT_EXPANDTABS | DT_NOPREFIX);
  ::SelectObject(dc, old);
  ::ReleaseDC(control, dc);
  return box.bottom - box.top;
}

// The font the wizard names, `height` pixels high in the character set it names; where the system
// has no face of that name for that character set, the same name in its own character set, which
// the system draws with the face it puts in place of the named one.
HFONT NamedFont(int height, const wchar_t* face, BYTE charset) {
  HFONT font = MakeFont(height, false, face, charset);
  if (_wcsicmp(FaceDrawn(font).c_str(), face) == 0) return font;
  ::DeleteObject(font);
  return MakeFont(height, false, face, DEFAULT_CHARSET);
}

void ShowControl(HWND control, bool visible) { ::ShowWindow(control, visible ? SW_SHOWNA : SW_HIDE); }

struct RevisionPlaces {
  RECT oldRevision;
  RECT newRevision;
};

// Where the revisions go, in the wizard's client area: on the line of the page text the view puts
// them ("version             to version"), the old one in the gap after its first word and the new
// one after its end, each as wide as its text. The line and the gaps are measured in the font the
// page text is drawn in, as the text control breaks its lines, so that no revision covers a word.
RevisionPlaces PlaceRevisions(const platform::WizardView& view, HWND message, HFONT font) {
  const std::wstring text = Wide(view.lblMessage.text);
  const int row = std::max(0, (view.revisionTop - view.messageTop) / kWizardLineHeight);
  std::size_t lineStart = 0;
  for (int line = 0; line < row && lineStart != std::wstring::npos; ++line) {
    lineStart = text.find(L'\n', lineStart);
    if (lineStart != std::wstring::npos) ++lineStart;
  }
  if (lineStart == std::wstring::npos) lineStart = text.size();
  const std::wstring line = text.substr(lineStart, text.find(L'\n', lineStart) - lineStart);
  const std::wstring before = text.substr(0, lineStart > 0 ? lineStart - 1 : 0);

  RECT client{};
  ::GetClientRect(message, &client);
  RECT box{};
  ::GetWindowRect(message, &box);
  ::MapWindowPoints(nullptr, ::GetParent(message), reinterpret_cast<POINT*>(&box), 2);
  HDC dc = ::GetDC(message);
  HGDIOBJ old = ::SelectObject(dc, font);
  const auto width = [dc](const std::wstring& part) {
    SIZE size{0, 0};
    ::GetTextExtentPoint32W(dc, part.c_str(), static_cast<int>(part.size()), &size);
    return static_cast<int>(size.cx);
  };
  TEXTMETRICW metrics{};
  ::GetTextMetricsW(dc, &metrics);
  int top = 0;
  if (lineStart > 0) {
    RECT above{0, 0, client.right, 0};
    ::DrawTextW(dc, before.c_str(), static_cast<int>(before.size()), &above,
                DT_CALCRECT | DT_WORDBREAK | DT_EXPANDTABS | DT_NOPREFIX);
    top = above.bottom;
  }
  const std::size_t wordEnd = std::min(line.find(L' '), line.size());
  const std::size_t gapEnd = std::min(line.find_first_not_of(L' ', wordEnd), line.size());
  const int space = width(L" ");
  const int oldLeft = width(line.substr(0, wordEnd)) + space;
  const int oldRight = std::min(oldLeft + width(Wide(view.lblOldFW.text)),
                                width(line.substr(0, gapEnd)) - space);
  const int newLeft = width(line) + space;
  const int newRight = newLeft + width(Wide(view.lblNewFW.text));
  ::SelectObject(dc, old);
  ::ReleaseDC(message, dc);

  const int height = std::max<int>(metrics.tmHeight, 1);
  RevisionPlaces places{};
  places.oldRevision = {box.left + oldLeft, box.top + top, box.left + std::max(oldLeft, oldRight),
                        box.top + top + height};
  places.newRevision = {box.left + newLeft, box.top + top, box.left + newRight,
                        box.top + top + height};
  return places;
}

}  // namespace

WizardWindow::WizardWindow(int dpi) : dpi_(dpi) {
  RegisterWindowClass(kWizardClass, &WizardWindow::Proc, COLOR_BTNFACE);
  // Fixed size, a single border and no title-bar buttons.
  const DWORD style = WS_POPUP | WS_CAPTION | WS_CLIPCHILDREN;
  const DWORD exStyle = 0;
  RECT frame{0, 0, Scale(kWizardWidth), Scale(kWizardHeight)};
  ::AdjustWindowRectEx(&frame, style, FALSE, exStyle);
  const int width = frame.right - frame.left;
  const int height = frame.bottom - frame.top;
  const int x = std::max(0, (::GetSystemMetrics(SM_CXSCREEN) - width) / 2);
  const int y = std::max(0, (::GetSystemMetrics(SM_CYSCREEN) - height) / 2);
  window_ = ::CreateWindowExW(exStyle, kWizardClass, L"", style, x, y, width, height, nullptr,
                              nullptr, ::GetModuleHandleW(nullptr), this);
  if (window_ == nullptr) return;
  // Labels, list and buttons in the Traditional Chinese character set; the list in a fixed pitch.
  font_ = NamedFont(Scale(12), L"MS Sans Serif", CHINESEBIG5_CHARSET);
  listFont_ = NamedFont(Scale(12), L"Courier New", CHINESEBIG5_CHARSET);
  for (const ControlPlace& place : kWizardPlaces) {
    HWND control = CreateControl(window_, place, dpi_, 0);
    ::SendMessageW(control, WM_SETFONT,
                   reinterpret_cast<WPARAM>(place.id == kIdWizardDrives ? listFont_ : font_), FALSE);
    if (place.id == kIdWizardProgress) ::SendMessageW(control, PBM_SETRANGE32, 0, 100);
    if (place.id == kIdWizardRule) ::ShowWindow(control, SW_SHOWNA);
  }
  ::SendDlgItemMessageW(window_, kIdWizardCheck, STM_SETICON,
                        reinterpret_cast<WPARAM>(::LoadIconW(nullptr, MAKEINTRESOURCEW(32516))), 0);
  ::SendDlgItemMessageW(window_, kIdWizardRedx, STM_SETICON,
                        reinterpret_cast<WPARAM>(::LoadIconW(nullptr, MAKEINTRESOURCEW(32513))), 0);
}

WizardWindow::~WizardWindow() {
  if (window_ != nullptr) {
    ::SetWindowLongPtrW(window_, GWLP_USERDATA, 0);
    ::DestroyWindow(window_);
  }
  if (font_ != nullptr) ::DeleteObject(font_);
  if (listFont_ != nullptr) ::DeleteObject(listFont_);
}

void WizardWindow::Render(const platform::WizardView& view) {
  if (window_ == nullptr) return;
  const platform::WizardView previous = view_;
  view_ = view;
  SetText(window_, Wide(view.caption));
  const auto item = [this](int id) { return ::GetDlgItem(window_, id); };

  SetText(item(kIdWizardVersion), Wide(view.lblVersion.text));
  ShowControl(item(kIdWizardVersion), view.lblVersion.visible);
  // The page text where the page puts it, as tall as its lines are drawn in the window's font.
  HWND message = item(kIdWizardMessage);
  const std::wstring messageText = WithBreaks(view.lblMessage.text);
  SetText(message, messageText);
  const int messageWidth = Scale(kWizardWidth - 8 - view.messageLeft);
  ::MoveWindow(message, Scale(view.messageLeft), Scale(view.messageTop), messageWidth,
               DrawnHeight(message, font_, messageText, messageWidth) + Scale(2), TRUE);
  ShowControl(message, view.lblMessage.visible);

  HWND drives = item(kIdWizardDrives);
  if (!rendered_ || previous.driveRows != view.driveRows) {
    ::SendMessageW(drives, CB_RESETCONTENT, 0, 0);
    for (const auto& row : view.driveRows) {
      ::SendMessageW(drives, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(Wide(row).c_str()));
    }
  }
  if (::SendMessageW(drives, CB_GETCURSEL, 0, 0) != view.selectedRow) {
    ::SendMessageW(drives, CB_SETCURSEL, static_cast<WPARAM>(view.selectedRow), 0);
  }
  // The list sits in the blank lines under the page text's first line; moved only when its place
  // changes, so that a list the user has just opened stays open.
  RECT listPlace{};
  ::GetWindowRect(drives, &listPlace);
  ::MapWindowPoints(nullptr, window_, reinterpret_cast<POINT*>(&listPlace), 2);
  if (listPlace.left != Scale(view.messageLeft) ||
      listPlace.top != Scale(view.messageTop + 2 * kWizardLineHeight)) {
    ::SetWindowPos(drives, nullptr, Scale(view.messageLeft), Scale(view.messageTop + 2 * kWizardLineHeight),
                   0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  }
  ShowControl(drives, view.driveListVisible);
  const RevisionPlaces places = PlaceRevisions(view, message, font_);
  const std::pair<int, const platform::LabelView*> revisions[] = {
      {kIdWizardOldFw, &view.lblOldFW}, {kIdWizardNewFw, &view.lblNewFW}};
  for (const auto& [id, label] : revisions) {
    HWND control = item(id);
    SetText(control, Wide(label->text));
    const RECT& place = id == kIdWizardOldFw ? places.oldRevision : places.newRevision;
    ::MoveWindow(control, place.left, place.top, place.right - place.left,
                 place.bottom - place.top, TRUE);
    ShowControl(control, label->visible);
  }

  ::SendMessageW(item(kIdWizardProgress), PBM_SETPOS,
                 static_cast<WPARAM>(std::clamp(view.progressPercent, 0, 100)), 0);
  ShowControl(item(kIdWizardProgress), view.progressVisible);
  std::string memo;
  for (const auto& line : view.memo) memo += line + "\n";
  if (!memo.empty()) memo.pop_back();
  SetText(item(kIdWizardMemo), WithBreaks(memo));
  ShowControl(item(kIdWizardMemo), view.memoVisible);
  ShowControl(item(kIdWizardCheck), view.checkVisible);
  ShowControl(item(kIdWizardRedx), view.redxVisible);

  const std::pair<int, const platform::WizardButtonView*> buttons[] = {
      {kIdWizardBack, &view.btnBack}, {kIdWizardNext, &view.btnNext},
      {kIdWizardCancel, &view.btnCancel}};
  for (const auto& [id, button] : buttons) {
    HWND control = item(id);
    SetText(control, Wide(button->caption));
    ::EnableWindow(control, button->enabled ? TRUE : FALSE);
    ShowControl(control, button->visible);
  }
  // The keyboard focus never stays on a control the page hid or disabled.
  FocusFirstControl(window_);
  if (view.hourglass != previous.hourglass) {
    ::SetCursor(::LoadCursorW(nullptr, MAKEINTRESOURCEW(view.hourglass ? 32514 : 32512)));
  }

  if (view.visible && !::IsWindowVisible(window_)) {
    ::ShowWindow(window_, SW_SHOW);
    ::UpdateWindow(window_);
    FocusFirstControl(window_);
  } else if (!view.visible && ::IsWindowVisible(window_)) {
    ::ShowWindow(window_, SW_HIDE);
  }
  rendered_ = true;
}

// The picture column: a white panel with a sunken edge, the program's picture at its top.
void WizardWindow::Paint() {
  PAINTSTRUCT paint{};
  HDC dc = ::BeginPaint(window_, &paint);
  if (dc == nullptr) return;
  RECT panel{Scale(kWizardPanel.left), Scale(kWizardPanel.top), Scale(kWizardPanel.right),
             Scale(kWizardPanel.bottom)};
  ::FillRect(dc, &panel, ::GetSysColorBrush(COLOR_WINDOW));
  ::DrawEdge(dc, &panel, EDGE_SUNKEN, BF_RECT);
  const int size = Scale(32);
  HICON icon = static_cast<HICON>(::LoadImageW(::GetModuleHandleW(nullptr), MAKEINTRESOURCEW(1),
                                               IMAGE_ICON, size, size, LR_SHARED));
  if (icon != nullptr) {
    ::DrawIconEx(dc, (panel.left + panel.right - size) / 2, panel.top + Scale(16), icon, size,
                 size, 0, nullptr, DI_NORMAL);
  }
  ::EndPaint(window_, &paint);
}

LRESULT CALLBACK WizardWindow::Proc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_NCCREATE) {
    const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lParam);
    ::SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
  }
  auto* self = reinterpret_cast<WizardWindow*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
  if (self == nullptr) return ::DefWindowProcW(window, message, wParam, lParam);
  if (self->window_ == nullptr) self->window_ = window;
  return self->Handle(message, wParam, lParam);
}

LRESULT WizardWindow::Handle(UINT message, WPARAM wParam, LPARAM lParam) {
  const auto usable = [this](int id) {
    HWND control = ::GetDlgItem(window_, id);
    return control != nullptr && ::IsWindowEnabled(control) && ::IsWindowVisible(control);
  };
  switch (message) {
    case WM_COMMAND: {
      if (events_ == nullptr) return 0;
      int id = LOWORD(wParam);
      const int code = HIWORD(wParam);
      // Enter and Escape of the dialog manager: Enter presses the focused button, else Next;
      // Escape presses Cancel where it is a cancel (not "Shut Down").
      if (id == IDOK && lParam == 0) {
        id = kIdWizardNext;
      } else if (id == IDCANCEL && lParam == 0) {
        if (view_.page > 3) return 0;
        id = kIdWizardCancel;
      } else if (code != BN_CLICKED && !(id == kIdWizardDrives && code == CBN_SELCHANGE)) {
        return 0;
      }
      // A hidden or disabled control gives no command, whoever sends it.
      if (!usable(id)) return 0;
      if (id == kIdWizardDrives) {
        events_->WizardRowChosen(static_cast<int>(
            ::SendDlgItemMessageW(window_, kIdWizardDrives, CB_GETCURSEL, 0, 0)));
      } else if (id == kIdWizardBack) {
        events_->WizardClicked(platform::WizardButton::kBack);
      } else if (id == kIdWizardNext) {
        events_->WizardClicked(platform::WizardButton::kNext);
      } else if (id == kIdWizardCancel) {
        events_->WizardClicked(platform::WizardButton::kCancel);
      }
      return 0;
    }
    case DM_GETDEFID: {
      // Enter presses the focused button, else Next.
      const int focused = FocusedButton(window_);
      return MAKELRESULT(focused != 0 ? focused : kIdWizardNext, DC_HASDEFID);
    }
    case WM_NEXTDLGCTL:
      MoveFocus(window_, wParam, lParam);
      return 0;
    case WM_PAINT:
      Paint();
      return 0;
    case WM_SETCURSOR:
      if (view_.hourglass && LOWORD(lParam) == HTCLIENT) {
        ::SetCursor(::LoadCursorW(nullptr, MAKEINTRESOURCEW(32514)));  // the hourglass
        return TRUE;
      }
      break;
    case WM_CTLCOLORSTATIC:
      ::SetTextColor(reinterpret_cast<HDC>(wParam), RGB(0, 0, 0));
      ::SetBkMode(reinterpret_cast<HDC>(wParam), TRANSPARENT);
      return reinterpret_cast<LRESULT>(::GetSysColorBrush(COLOR_BTNFACE));
    case WM_CLOSE:
      // Alt+F4. Where Cancel asks whether to stop (before the update), it is Cancel; while the
      // update runs nothing closes; once it is over, closing ends the program as the application
      // agrees.
      if (events_ == nullptr) return 0;
      if (view_.page >= 1 && view_.page <= 3) {
        if (usable(kIdWizardCancel)) events_->WizardClicked(platform::WizardButton::kCancel);
        return 0;
      }
      static_cast<void>(events_->CloseQuery());
      return 0;
    case WM_QUERYENDSESSION:
      return events_ != nullptr && events_->WorkRunning() ? FALSE : TRUE;
    default:
      break;
  }
  return ::DefWindowProcW(window_, message, wParam, lParam);
}

}  // namespace zerdix::frontends::win32
