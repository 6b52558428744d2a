// SPDX-License-Identifier: MIT
// The wizard window: the pages of the wizard's view drawn as real controls, its buttons and drive
// list reported to the application.
#include "frontends/win32/Win32Ui.h"

#include "frontends/win32/ControlPlace.h"

#include <commctrl.h>

#include <algorithm>
#include <string>

namespace zerdix::frontends::win32 {

namespace {

// The window's client area at 96 dots per inch: a picture panel on the left, the page's texts
// right of it, a rule and the button row at the bottom.
constexpr int kClientWidth = 520;
constexpr int kClientHeight = 330;
// Left edge of the page texts: the panel starts at x 8 and is 128 wide, so it ends at 136, and the
// texts begin 10 units to its right at 146.
constexpr int kPageLeft = 146;
// One line of page text. PlaceRevisions divides vertical offsets by it to find a line index, and
// RenderWizard multiplies the page text's line count by it to size that text's control.
constexpr int kLineHeight = 13;
// The rule sits at y 290 and is 2 tall, ending at 292; the buttons run from 298 to 321, which
// leaves 9 units below them inside the 330-unit client area.
constexpr int kButtonTop = 298;
constexpr int kButtonWidth = 75;
constexpr int kButtonHeight = 23;
// These two ids are used only inside this file. CreateWizardWindow shows both controls once, and
// RenderWizard never shows or hides them.
constexpr int kIdPanel = 409;
constexpr int kIdRule = 410;

// The controls that do not move from page to page; lblMessage, the list and the revisions follow
// the page's own positions.
constexpr ControlPlace kWizardPlaces[] = {
    {kIdPanel, L"STATIC", SS_ETCHEDFRAME, 8, 8, 128, 276},
    {kIdWizardVersion, L"STATIC", SS_LEFT | SS_NOPREFIX, kPageLeft, 10, 200, kLineHeight},
    {kIdWizardMessage, L"STATIC", SS_LEFT | SS_NOPREFIX, kPageLeft, 30, 366, 200},
    {kIdWizardDrives, L"COMBOBOX", CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP, kPageLeft, 56, 340,
     200},
    {kIdWizardOldFw, L"STATIC", SS_LEFT | SS_NOPREFIX, kPageLeft + 44, 108, 60, kLineHeight},
    {kIdWizardNewFw, L"STATIC", SS_LEFT | SS_NOPREFIX, kPageLeft + 146, 108, 60, kLineHeight},
    {kIdWizardProgress, PROGRESS_CLASSW, PBS_SMOOTH, kPageLeft, 250, 340, 18},
    {kIdWizardMemo, L"EDIT", ES_MULTILINE | ES_READONLY | WS_BORDER | WS_VSCROLL, 195, 80, 300, 150},
    {kIdWizardCheck, L"STATIC", SS_ICON, kPageLeft, 30, 32, 32},
    {kIdWizardRedx, L"STATIC", SS_ICON, kPageLeft, 30, 32, 32},
    {kIdRule, L"STATIC", SS_ETCHEDHORZ, 8, 290, kClientWidth - 16, 2},
    {kIdWizardBack, L"BUTTON", BS_PUSHBUTTON | WS_TABSTOP, 262, kButtonTop, kButtonWidth,
     kButtonHeight},
    {kIdWizardNext, L"BUTTON", BS_DEFPUSHBUTTON | WS_TABSTOP, 337, kButtonTop, kButtonWidth,
     kButtonHeight},
    {kIdWizardCancel, L"BUTTON", BS_PUSHBUTTON | WS_TABSTOP, 437, kButtonTop, kButtonWidth,
     kButtonHeight},
};

// One more than the number of '\n' characters: empty text counts as 1 line, "a\nb" as 2, and a
// trailing newline adds an empty last line.
int Lines(const std::string& text) {
  return 1 + static_cast<int>(std::count(text.begin(), text.end(), '\n'));
}

// Text controls take "\r\n" as their line break.
std::wstring WithBreaks(const std::string& text) {
  std::wstring out;
  for (wchar_t c : Wide(text)) {
    if (c == L'\n') out += L'\r';
    out += c;
  }
  return out;
}

// Reads the control's current text and calls SetWindowTextW only when it differs, so rendering the
// same view again does not reset or redraw unchanged controls. The buffer holds length + 1
// characters for the terminator and is then cut to the count actually copied; a negative result
// counts as 0.
void SetText(HWND control, const std::wstring& text) {
  const int length = ::GetWindowTextLengthW(control);
  std::wstring now(static_cast<std::size_t>(std::max(length, 0)) + 1, L'\0');
  now.resize(static_cast<std::size_t>(std::max(::GetWindowTextW(control, now.data(), length + 1), 0)));
  if (now != text) ::SetWindowTextW(control, text.c_str());
}

// SW_SHOWNA shows the control without activating it, so rendering does not move activation.
void Show(HWND control, bool visible) { ::ShowWindow(control, visible ? SW_SHOWNA : SW_HIDE); }

// Both rectangles are in the wizard window's client pixels, already scaled, so RenderWizard moves
// the labels to them unchanged.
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
  const int row = std::max(0, (view.revisionTop - view.messageTop) / kLineHeight);
  std::size_t lineStart = 0;
  // Steps past `row` newlines. If the text has fewer lines, lineStart becomes npos, and the next
  // line moves it to the end of the text, so `line` is empty.
  for (int line = 0; line < row && lineStart != std::wstring::npos; ++line) {
    lineStart = text.find(L'\n', lineStart);
    if (lineStart != std::wstring::npos) ++lineStart;
  }
  if (lineStart == std::wstring::npos) lineStart = text.size();
  // From lineStart up to the next '\n', or to the end when there is none, since substr clamps an
  // oversized count.
  const std::wstring line = text.substr(lineStart, text.find(L'\n', lineStart) - lineStart);
  // All text above the line, without the newline that ends it. It is empty when the revisions are
  // on the first line.
  const std::wstring before = text.substr(0, lineStart > 0 ? lineStart - 1 : 0);

  // The client width is the width the static control wraps at. The window rectangle, mapped from
  // the screen to the parent, is the control's offset in the wizard.
  RECT client{};
  ::GetClientRect(message, &client);
  RECT box{};
  ::GetWindowRect(message, &box);
  ::MapWindowPoints(nullptr, ::GetParent(message), reinterpret_cast<POINT*>(&box), 2);
  // The control's DC with the page font selected. The old font is put back and the DC released
  // before any result is built.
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
  // The height of the earlier lines as DrawTextW wraps them at the control's width. Lines that
  // wrap therefore move the revisions down further than a plain newline count would.
  if (lineStart > 0) {
    RECT above{0, 0, client.right, 0};
    ::DrawTextW(dc, before.c_str(), static_cast<int>(before.size()), &above,
                DT_CALCRECT | DT_WORDBREAK | DT_EXPANDTABS | DT_NOPREFIX);
    top = above.bottom;
  }
  // wordEnd is the index of the first space, or the line's length if it has none. gapEnd is the
  // first non-space after it, which is the start of the second word.
  const std::size_t wordEnd = std::min(line.find(L' '), line.size());
  const std::size_t gapEnd = std::min(line.find_first_not_of(L' ', wordEnd), line.size());
  const int space = width(L" ");
  // For "version      to version" the old revision starts one space width after "version". It ends
  // at its own text width or one space before "to", whichever comes first. When the gap is too
  // narrow, the max below keeps the width at 0 rather than negative.
  const int oldLeft = width(line.substr(0, wordEnd)) + space;
  const int oldRight = std::min(oldLeft + width(Wide(view.lblOldFW.text)),
                                width(line.substr(0, gapEnd)) - space);
  // The new revision starts one space width after the whole line.
  const int newLeft = width(line) + space;
  const int newRight = newLeft + width(Wide(view.lblNewFW.text));
  ::SelectObject(dc, old);
  ::ReleaseDC(message, dc);

  // At least one pixel tall, even if no metrics were returned.
  const int height = std::max<int>(metrics.tmHeight, 1);
  RevisionPlaces places{};
  places.oldRevision = {box.left + oldLeft, box.top + top, box.left + std::max(oldLeft, oldRight),
                        box.top + top + height};
  places.newRevision = {box.left + newLeft, box.top + top, box.left + newRight,
                        box.top + top + height};
  return places;
}

}  // namespace

void Win32Ui::CreateWizardWindow() {
  // Registration happens once per process. The flag is set before RegisterClassExW, so a failed
  // registration is not retried.
  static bool registered = false;
  HINSTANCE instance = ::GetModuleHandleW(nullptr);
  if (!registered) {
    registered = true;
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof(windowClass);
    windowClass.hInstance = instance;
    windowClass.hCursor = ::LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));  // the arrow
    windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    windowClass.hIcon = ::LoadIconW(instance, MAKEINTRESOURCEW(1));
    windowClass.lpfnWndProc = &Win32Ui::WizardProc;
    windowClass.lpszClassName = kWizardClass;
    ::RegisterClassExW(&windowClass);
  }
  const DWORD style = WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | WS_CLIPCHILDREN;
  const DWORD exStyle = WS_EX_DLGMODALFRAME;
  // The client size is scaled first. AdjustWindowRectEx then grows it to the outer size that these
  // styles need.
  RECT frame{0, 0, Scale(kClientWidth), Scale(kClientHeight)};
  ::AdjustWindowRectEx(&frame, style, FALSE, exStyle);
  const int width = frame.right - frame.left;
  const int height = frame.bottom - frame.top;
  // Centred on the primary screen, clamped to 0 when the window is larger than the screen.
  const int x = std::max(0, (::GetSystemMetrics(SM_CXSCREEN) - width) / 2);
  const int y = std::max(0, (::GetSystemMetrics(SM_CYSCREEN) - height) / 2);
  // `this` goes in as the creation parameter, which WizardProc stores at WM_NCCREATE.
  wizard_ = ::CreateWindowExW(exStyle, kWizardClass, L"", style, x, y, width, height, nullptr,
                              nullptr, instance, this);
  if (wizard_ == nullptr) return;
  // A negative height asks for a character height in pixels. The font handle is kept in
  // wizardFont_ and is given to every control and to PlaceRevisions.
  wizardFont_ = ::CreateFontW(-Scale(11), 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET,
                              OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                              DEFAULT_PITCH | FF_DONTCARE, L"Tahoma");
  for (const ControlPlace& place : kWizardPlaces) {
    HWND control = CreateControl(wizard_, place, dpi_, 0);
    ::SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(wizardFont_), FALSE);
    // The bar's 0 to 100 range matches the clamp RenderWizard applies to progressPercent.
    if (place.id == kIdWizardProgress) ::SendMessageW(control, PBM_SETRANGE32, 0, 100);
    // The panel and the rule are shown here because RenderWizard never shows them.
    if (place.id == kIdPanel || place.id == kIdRule) ::ShowWindow(control, SW_SHOWNA);
  }
  ::SendDlgItemMessageW(wizard_, kIdWizardCheck, STM_SETICON,
                        reinterpret_cast<WPARAM>(::LoadIconW(nullptr, MAKEINTRESOURCEW(32516))), 0);
  ::SendDlgItemMessageW(wizard_, kIdWizardRedx, STM_SETICON,
                        reinterpret_cast<WPARAM>(::LoadIconW(nullptr, MAKEINTRESOURCEW(32513))), 0);
}

// The window is created on the first visible view; a hidden view that arrives before then does
// nothing. The previous view is copied so that the drive rows and the hourglass are updated only
// when they change.
void Win32Ui::RenderWizard(const platform::WizardView& view) {
  if (wizard_ == nullptr) {
    if (!view.visible) return;
    CreateWizardWindow();
    if (wizard_ == nullptr) return;
  }
  const platform::WizardView previous = wizardView_;
  wizardView_ = view;
  SetText(wizard_, Wide(view.caption));
  const auto item = [this](int id) { return ::GetDlgItem(wizard_, id); };

  SetText(item(kIdWizardVersion), Wide(view.lblVersion.text));
  Show(item(kIdWizardVersion), view.lblVersion.visible);
  // The page text where the page puts it, as many 13-pixel lines tall as it has.
  HWND message = item(kIdWizardMessage);
  // The control reaches to 8 units short of the right edge and is Lines × 13 + 2 units tall; for
  // example, 3 lines give 41 units before scaling.
  SetText(message, WithBreaks(view.lblMessage.text));
  ::MoveWindow(message, Scale(view.messageLeft), Scale(view.messageTop),
               Scale(kClientWidth - 8 - view.messageLeft),
               Scale(Lines(view.lblMessage.text) * kLineHeight + 2), TRUE);
  Show(message, view.lblMessage.visible);

  HWND drives = item(kIdWizardDrives);
  // The list is refilled only on the first render or when its rows change, so re-rendering does
  // not clear the user's choice.
  if (!wizardRendered_ || previous.driveRows != view.driveRows) {
    ::SendMessageW(drives, CB_RESETCONTENT, 0, 0);
    for (const auto& row : view.driveRows) {
      ::SendMessageW(drives, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(Wide(row).c_str()));
    }
  }
  // CB_GETCURSEL gives -1 when nothing is selected, so a selectedRow of -1 matches it and needs no
  // call.
  if (::SendMessageW(drives, CB_GETCURSEL, 0, 0) != view.selectedRow) {
    ::SendMessageW(drives, CB_SETCURSEL, static_cast<WPARAM>(view.selectedRow), 0);
  }
  // The list sits in the blank lines under the page text's first line.
  ::MoveWindow(drives, Scale(view.messageLeft), Scale(view.messageTop + 2 * kLineHeight),
               Scale(340), Scale(200), TRUE);
  Show(drives, view.driveListVisible);
  // This must run after the page text is moved, because PlaceRevisions reads the control's new
  // rectangle and width.
  const RevisionPlaces places = PlaceRevisions(view, message, wizardFont_);
  const std::pair<int, const platform::LabelView*> revisions[] = {
      {kIdWizardOldFw, &view.lblOldFW}, {kIdWizardNewFw, &view.lblNewFW}};
  for (const auto& [id, label] : revisions) {
    HWND control = item(id);
    SetText(control, Wide(label->text));
    const RECT& place = id == kIdWizardOldFw ? places.oldRevision : places.newRevision;
    ::MoveWindow(control, place.left, place.top, place.right - place.left,
                 place.bottom - place.top, TRUE);
    Show(control, label->visible);
  }

  ::SendMessageW(item(kIdWizardProgress), PBM_SETPOS,
                 static_cast<WPARAM>(std::clamp(view.progressPercent, 0, 100)), 0);
  Show(item(kIdWizardProgress), view.progressVisible);
  // The memo lines are joined with '\n' and the last one removed, so no empty line trails the
  // text.
  std::string memo;
  for (const auto& line : view.memo) memo += line + "\n";
  if (!memo.empty()) memo.pop_back();
  SetText(item(kIdWizardMemo), WithBreaks(memo));
  Show(item(kIdWizardMemo), view.memoVisible);
  Show(item(kIdWizardCheck), view.checkVisible);
  Show(item(kIdWizardRedx), view.redxVisible);

  const std::pair<int, const platform::WizardButtonView*> buttons[] = {
      {kIdWizardBack, &view.btnBack}, {kIdWizardNext, &view.btnNext},
      {kIdWizardCancel, &view.btnCancel}};
  for (const auto& [id, button] : buttons) {
    HWND control = item(id);
    SetText(control, Wide(button->caption));
    ::EnableWindow(control, button->enabled ? TRUE : FALSE);
    Show(control, button->visible);
  }
  // The cursor is changed at once only when the hourglass state flips; afterwards WM_SETCURSOR
  // keeps it.
  if (view.hourglass != previous.hourglass) {
    ::SetCursor(::LoadCursorW(nullptr, MAKEINTRESOURCEW(view.hourglass ? 32514 : 32512)));
  }

  // The window is shown or hidden only when its state differs from the view. UpdateWindow paints a
  // newly shown window straight away.
  if (view.visible && !::IsWindowVisible(wizard_)) {
    ::ShowWindow(wizard_, SW_SHOW);
    ::UpdateWindow(wizard_);
  } else if (!view.visible && ::IsWindowVisible(wizard_)) {
    ::ShowWindow(wizard_, SW_HIDE);
  }
  wizardRendered_ = true;
}

// Messages before WM_NCCREATE find no pointer and go to DefWindowProcW. wizard_ is set here
// because CreateWindowExW has not returned yet while creation messages arrive.
LRESULT CALLBACK Win32Ui::WizardProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_NCCREATE) {
    const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lParam);
    ::SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
  }
  auto* self = reinterpret_cast<Win32Ui*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
  if (self == nullptr) return ::DefWindowProcW(window, message, wParam, lParam);
  if (self->wizard_ == nullptr) self->wizard_ = window;
  return self->HandleWizard(message, wParam, lParam);
}

LRESULT Win32Ui::HandleWizard(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_COMMAND: {
      // With no events_ set, every command is dropped.
      if (events_ == nullptr) return 0;
      const int id = LOWORD(wParam);
      const int code = HIWORD(wParam);
      HWND control = ::GetDlgItem(wizard_, id);
      // A hidden or disabled control gives no command, whoever sends it.
      if (control == nullptr || !::IsWindowEnabled(control) || !::IsWindowVisible(control)) {
        return 0;
      }
      // The index that CB_GETCURSEL returns is passed on as is, including -1.
      if (id == kIdWizardDrives && code == CBN_SELCHANGE) {
        events_->WizardRowChosen(static_cast<int>(::SendMessageW(control, CB_GETCURSEL, 0, 0)));
      } else if (code == BN_CLICKED && id == kIdWizardBack) {
        events_->WizardClicked(platform::WizardButton::kBack);
      } else if (code == BN_CLICKED && id == kIdWizardNext) {
        events_->WizardClicked(platform::WizardButton::kNext);
      } else if (code == BN_CLICKED && id == kIdWizardCancel) {
        events_->WizardClicked(platform::WizardButton::kCancel);
      }
      return 0;
    }
    case WM_SETCURSOR:
      // Only over the client area; the frame keeps its usual cursors.
      if (wizardView_.hourglass && LOWORD(lParam) == HTCLIENT) {
        ::SetCursor(::LoadCursorW(nullptr, MAKEINTRESOURCEW(32514)));  // the hourglass
        return TRUE;
      }
      break;
    // Static controls draw their text transparently over the button-face brush, matching the class
    // background.
    case WM_CTLCOLORSTATIC:
      ::SetBkMode(reinterpret_cast<HDC>(wParam), TRANSPARENT);
      return reinterpret_cast<LRESULT>(::GetSysColorBrush(COLOR_BTNFACE));
    // Returns 0 without calling DefWindowProcW, so the window is not destroyed here; the result of
    // CloseQuery is ignored.
    case WM_CLOSE:
      // Closing the wizard is closing the program's window: the application agrees or refuses.
      if (events_ != nullptr) static_cast<void>(events_->CloseQuery());
      return 0;
    default:
      break;
  }
  return ::DefWindowProcW(wizard_, message, wParam, lParam);
}

}  // namespace zerdix::frontends::win32
