// SPDX-License-Identifier: MIT
#pragma once

#include <windows.h>

#include <iterator>

namespace zerdix::frontends::win32 {

// A child control of one of the program's windows: its identifier, window class, style and place
// in the client area at 96 dots per inch.
struct ControlPlace {
  int id;
  const wchar_t* kind;
  DWORD style;
  int x, y, width, height;
};

// Creates the control `place` describes in `parent`, scaled to `dpi`, with `extraStyle` added to
// its own style (WS_VISIBLE, say); null when it could not be made.
inline HWND CreateControl(HWND parent, const ControlPlace& place, int dpi, DWORD extraStyle) {
  return ::CreateWindowExW(0, place.kind, L"", WS_CHILD | extraStyle | place.style,
                           ::MulDiv(place.x, dpi, 96), ::MulDiv(place.y, dpi, 96),
                           ::MulDiv(place.width, dpi, 96), ::MulDiv(place.height, dpi, 96), parent,
                           reinterpret_cast<HMENU>(static_cast<INT_PTR>(place.id)),
                           ::GetModuleHandleW(nullptr), nullptr);
}

}  // namespace zerdix::frontends::win32

namespace zerdix::frontends::win32 {

// The dialog manager's request to move the keyboard focus (WM_NEXTDLGCTL: Tab, Shift+Tab) in a
// window that is not a dialog box: to the next or previous control that takes it, or to the one
// named.
inline void MoveFocus(HWND window, WPARAM wParam, LPARAM lParam) {
  HWND focus = ::GetFocus();
  if (focus != nullptr && !::IsChild(window, focus)) focus = nullptr;
  HWND target = LOWORD(lParam) != 0 ? reinterpret_cast<HWND>(wParam)
                                    : ::GetNextDlgTabItem(window, focus, wParam != 0 ? TRUE : FALSE);
  if (target != nullptr) ::SetFocus(target);
}

// The identifier of the push button of `window` that has the keyboard focus (Enter presses it, as
// in a dialog box); 0 when the focus is elsewhere.
inline int FocusedButton(HWND window) {
  HWND focus = ::GetFocus();
  if (focus == nullptr || ::GetParent(focus) != window) return 0;
  wchar_t kind[16] = {};
  ::GetClassNameW(focus, kind, static_cast<int>(std::size(kind)));
  if (_wcsicmp(kind, L"Button") != 0) return 0;
  const LONG type = ::GetWindowLongW(focus, GWL_STYLE) & BS_TYPEMASK;
  return type == BS_PUSHBUTTON || type == BS_DEFPUSHBUTTON ? ::GetDlgCtrlID(focus) : 0;
}

// Puts the keyboard focus on the first control of `window` that takes it, when no control of the
// window has it (a window just shown, or a control just hidden or disabled).
inline void FocusFirstControl(HWND window) {
  HWND focus = ::GetFocus();
  if (focus != nullptr && ::IsChild(window, focus) && ::IsWindowVisible(focus) &&
      ::IsWindowEnabled(focus)) {
    return;
  }
  if (::GetActiveWindow() != window) return;
  HWND first = ::GetNextDlgTabItem(window, nullptr, FALSE);
  if (first != nullptr) ::SetFocus(first);
}

}  // namespace zerdix::frontends::win32
