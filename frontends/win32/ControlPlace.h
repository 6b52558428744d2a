// SPDX-License-Identifier: MIT
#pragma once

#include <windows.h>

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
