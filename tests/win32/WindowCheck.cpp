// SPDX-License-Identifier: MIT
#include "tests/win32/WindowCheck.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cwctype>
#include <fstream>
#include <iostream>
#include <thread>

namespace zerdix::frontends::win32::check {

namespace {

std::string Narrow(const std::wstring& text) {
  std::string out;
  for (wchar_t c : text) out += c < 0x80 ? static_cast<char>(c) : '?';
  return out;
}

template <typename T>
void Put(std::vector<std::uint8_t>& out, T value) {
  for (std::size_t i = 0; i < sizeof(T); ++i) {
    out.push_back(static_cast<std::uint8_t>(static_cast<std::uint64_t>(value) >> (8 * i)));
  }
}

}  // namespace

std::wstring TextOf(HWND window) {
  wchar_t text[2048] = {};
  DWORD_PTR copied = 0;
  if (::SendMessageTimeoutW(window, WM_GETTEXT, std::size(text), reinterpret_cast<LPARAM>(text),
                            SMTO_ABORTIFHUNG, 2000, &copied) == 0) {
    return {};
  }
  return std::wstring(text, std::min<std::size_t>(copied, std::size(text) - 1));
}

std::vector<Shown> ChildrenOf(HWND window) {
  struct Walk {
    HWND window;
    std::vector<Shown> found;
  } walk{window, {}};
  ::EnumChildWindows(
      window,
      [](HWND child, LPARAM data) -> BOOL {
        auto* w = reinterpret_cast<Walk*>(data);
        if (::GetParent(child) != w->window) return TRUE;  // a combo box's own edit, say
        Shown shown;
        shown.handle = child;
        shown.id = ::GetDlgCtrlID(child);
        wchar_t kind[256] = {};
        ::GetClassNameW(child, kind, static_cast<int>(std::size(kind)));
        for (wchar_t* c = kind; *c != 0; ++c) *c = static_cast<wchar_t>(std::towlower(*c));
        shown.kind = kind;
        shown.text = TextOf(child);
        ::GetWindowRect(child, &shown.rect);
        ::MapWindowPoints(nullptr, w->window, reinterpret_cast<POINT*>(&shown.rect), 2);
        shown.visible = (::GetWindowLongW(child, GWL_STYLE) & WS_VISIBLE) != 0;
        shown.enabled = ::IsWindowEnabled(child) != 0;
        w->found.push_back(shown);
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&walk));
  return walk.found;
}

const Shown* Find(const std::vector<Shown>& controls, int id) {
  for (const auto& control : controls) {
    if (control.id == id) return &control;
  }
  return nullptr;
}

int LinesDrawn(HWND control) {
  const std::wstring text = TextOf(control);
  RECT client{};
  ::GetClientRect(control, &client);
  HDC dc = ::GetDC(control);
  HGDIOBJ old = ::SelectObject(dc, reinterpret_cast<HFONT>(::SendMessageW(control, WM_GETFONT, 0, 0)));
  TEXTMETRICW metrics{};
  ::GetTextMetricsW(dc, &metrics);
  RECT box{0, 0, client.right, 0};
  ::DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &box,
              DT_CALCRECT | DT_WORDBREAK | DT_EXPANDTABS | DT_NOPREFIX);
  ::SelectObject(dc, old);
  ::ReleaseDC(control, dc);
  return metrics.tmHeight > 0 ? (box.bottom - box.top) / metrics.tmHeight : 0;
}

int Dpi() {
  HDC screen = ::GetDC(nullptr);
  const int dpi = std::max(96, ::GetDeviceCaps(screen, LOGPIXELSY));
  ::ReleaseDC(nullptr, screen);
  return dpi;
}

int Scale(int pixels) {
  return ::MulDiv(pixels, Dpi(), 96);
}

void ExpectLayout(HWND window, std::span<const Place> expected, const std::string& who) {
  const std::vector<Shown> controls = ChildrenOf(window);
  for (const Place& place : expected) {
    const Shown* shown = Find(controls, place.id);
    ASSERT_NE(shown, nullptr) << who << ": no control " << place.id;
    const std::string name = who + " control " + std::to_string(place.id);
    EXPECT_EQ(shown->kind, place.kind) << name;
    if (place.x >= 0) {
      EXPECT_NEAR(shown->rect.left, Scale(place.x), kTolerance) << name;
    }
    if (place.y >= 0) {
      EXPECT_NEAR(shown->rect.top, Scale(place.y), kTolerance) << name;
    }
    if (place.width > 0) {
      EXPECT_NEAR(shown->rect.right - shown->rect.left, Scale(place.width), kTolerance) << name;
    }
    if (place.height > 0) {
      EXPECT_NEAR(shown->rect.bottom - shown->rect.top, Scale(place.height), kTolerance) << name;
    }
  }
  RECT client{};
  ::GetClientRect(window, &client);
  for (const Shown& shown : controls) {
    if (!shown.visible) continue;
    const std::string name =
        who + " control " + std::to_string(shown.id) + " \"" + Narrow(shown.text) + "\"";
    EXPECT_GE(shown.rect.left, 0) << name;
    EXPECT_GE(shown.rect.top, 0) << name;
    EXPECT_LE(shown.rect.right, client.right) << name;
    EXPECT_LE(shown.rect.bottom, client.bottom) << name;
  }
}

void SaveScreenshot(HWND window, const std::string& name, bool settle) {
  const char* folder = std::getenv("ZERDIX_SCREENSHOT_DIR");
  if (folder == nullptr || *folder == '\0') return;
  ::RedrawWindow(window, nullptr, nullptr,
                 RDW_INVALIDATE | RDW_ERASE | RDW_FRAME | RDW_ALLCHILDREN | RDW_UPDATENOW);
  // The window's own thread may be another process's: give it and the display time to paint.
  for (int round = 0; settle && round < 5; ++round) {
    MSG message;
    while (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
      ::TranslateMessage(&message);
      ::DispatchMessageW(&message);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
  }
  ::GdiFlush();

  RECT frame{};
  ASSERT_TRUE(::GetWindowRect(window, &frame)) << name;
  const int width = frame.right - frame.left;
  const int height = frame.bottom - frame.top;
  ASSERT_GT(width, 0) << name;
  ASSERT_GT(height, 0) << name;
  HDC screen = ::GetDC(nullptr);
  HDC memory = ::CreateCompatibleDC(screen);
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(info.bmiHeader);
  info.bmiHeader.biWidth = width;
  info.bmiHeader.biHeight = height;  // bottom-up, as a BMP file stores its rows
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 24;
  info.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  HBITMAP picture = ::CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  HGDIOBJ old = ::SelectObject(memory, picture);
  const BOOL copied =
      ::BitBlt(memory, 0, 0, width, height, screen, frame.left, frame.top, SRCCOPY | CAPTUREBLT);
  ::GdiFlush();
  const std::size_t stride = (static_cast<std::size_t>(width) * 3 + 3) & ~std::size_t{3};
  const std::size_t imageBytes = stride * static_cast<std::size_t>(height);
  std::vector<std::uint8_t> file;
  constexpr std::uint32_t kHeaderBytes = 14 + 40;
  file.push_back('B');
  file.push_back('M');
  Put<std::uint32_t>(file, kHeaderBytes + static_cast<std::uint32_t>(imageBytes));
  Put<std::uint32_t>(file, 0);
  Put<std::uint32_t>(file, kHeaderBytes);
  Put<std::uint32_t>(file, 40);
  Put<std::int32_t>(file, width);
  Put<std::int32_t>(file, height);
  Put<std::uint16_t>(file, 1);
  Put<std::uint16_t>(file, 24);
  Put<std::uint32_t>(file, 0);  // BI_RGB
  Put<std::uint32_t>(file, static_cast<std::uint32_t>(imageBytes));
  Put<std::int32_t>(file, 3780);  // 96 dots per inch in dots per metre
  Put<std::int32_t>(file, 3780);
  Put<std::uint32_t>(file, 0);
  Put<std::uint32_t>(file, 0);
  if (copied != 0 && bits != nullptr) {
    const auto* pixels = static_cast<const std::uint8_t*>(bits);
    file.insert(file.end(), pixels, pixels + imageBytes);
  }
  ::SelectObject(memory, old);
  ::DeleteObject(picture);
  ::DeleteDC(memory);
  ::ReleaseDC(nullptr, screen);
  ASSERT_NE(copied, 0) << name << ": the screen could not be read";

  // A folder of the build machine is reached through Wine's Z: drive.
  const std::string path =
      (folder[0] == '/' ? "Z:" : "") + std::string(folder) + "/" + name + ".bmp";
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
  ASSERT_TRUE(out.good()) << "cannot write " << path;
  std::cout << "screenshot " << path << std::endl;
}

}  // namespace zerdix::frontends::win32::check
