// SPDX-License-Identifier: MIT
#pragma once

// What every window of the Windows front-end shares: texts between UTF-8 and the wide strings of
// the system, a control's text read and written, the views' text colours, fonts by name and the
// registration of the program's window classes.

#include <windows.h>

#include <algorithm>
#include <string>

#include "platform/Ui.h"

namespace zerdix::frontends::win32 {

// UTF-8 to UTF-16 and back.
[[nodiscard]] inline std::wstring Wide(const std::string& text) {
  if (text.empty()) return {};
  const int length = ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                           nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(std::max(length, 0)), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), length);
  return wide;
}

[[nodiscard]] inline std::string Narrow(const std::wstring& text) {
  if (text.empty()) return {};
  const int length = ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                           nullptr, 0, nullptr, nullptr);
  std::string narrow(static_cast<std::size_t>(std::max(length, 0)), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), narrow.data(),
                        length, nullptr, nullptr);
  return narrow;
}

// Text controls take "\r\n" as their line break.
[[nodiscard]] inline std::wstring WithBreaks(const std::string& text) {
  std::wstring out;
  for (wchar_t c : Wide(text)) {
    if (c == L'\n') out += L'\r';
    out += c;
  }
  return out;
}

[[nodiscard]] inline std::wstring WindowText(HWND window) {
  const int length = ::GetWindowTextLengthW(window);
  std::wstring text(static_cast<std::size_t>(std::max(length, 0)) + 1, L'\0');
  const int copied = ::GetWindowTextW(window, text.data(), length + 1);
  text.resize(static_cast<std::size_t>(std::max(copied, 0)));
  return text;
}

// Sets the text only when it changes, so that an unchanged view does not repaint the control.
inline void SetText(HWND window, const std::wstring& text) {
  if (WindowText(window) != text) ::SetWindowTextW(window, text.c_str());
}

[[nodiscard]] inline COLORREF ColourOf(platform::TextColour colour) {
  switch (colour) {
    case platform::TextColour::kMaroon:
      return RGB(128, 0, 0);
    case platform::TextColour::kNavy:
      return RGB(0, 0, 128);
    case platform::TextColour::kBlack:
      break;
  }
  return RGB(0, 0, 0);
}

// A font `height` device pixels high (cell height, as the layouts give it).
[[nodiscard]] inline HFONT MakeFont(int height, bool bold, const wchar_t* face, BYTE charset) {
  return ::CreateFontW(-height, 0, 0, 0, bold ? FW_BOLD : FW_NORMAL, FALSE, FALSE, FALSE, charset,
                       OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                       DEFAULT_PITCH | FF_DONTCARE, face);
}

// The face the system really draws `font` with (its replacement when the named face is absent).
[[nodiscard]] inline std::wstring FaceDrawn(HFONT font) {
  wchar_t face[LF_FACESIZE] = {};
  HDC screen = ::GetDC(nullptr);
  if (screen == nullptr) return {};
  HGDIOBJ old = ::SelectObject(screen, font);
  ::GetTextFaceW(screen, static_cast<int>(std::size(face)), face);
  ::SelectObject(screen, old);
  ::ReleaseDC(nullptr, screen);
  return face;
}

// Registers the window class `name` of this program once: a class already registered (by an
// earlier window of the same kind) is kept. The arrow cursor, the program's icon.
inline void RegisterWindowClass(const wchar_t* name, WNDPROC proc, int background) {
  HINSTANCE instance = ::GetModuleHandleW(nullptr);
  WNDCLASSEXW windowClass{};
  windowClass.cbSize = sizeof(windowClass);
  if (::GetClassInfoExW(instance, name, &windowClass) != 0) return;
  windowClass = {};
  windowClass.cbSize = sizeof(windowClass);
  windowClass.hInstance = instance;
  windowClass.hCursor = ::LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));  // the arrow
  windowClass.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<INT_PTR>(background + 1));
  windowClass.hIcon = ::LoadIconW(instance, MAKEINTRESOURCEW(1));
  windowClass.hIconSm = windowClass.hIcon;
  windowClass.lpfnWndProc = proc;
  windowClass.lpszClassName = name;
  ::RegisterClassExW(&windowClass);
}

}  // namespace zerdix::frontends::win32
