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

// Appends the bytes of `value` lowest first, as the BMP headers store them, whatever the host's
// byte order; Put<std::uint16_t>(out, 24) appends 0x18, 0x00. A negative signed value is
// sign-extended by the cast to std::uint64_t, so its two's-complement bytes are written.
template <typename T>
void Put(std::vector<std::uint8_t>& out, T value) {
  for (std::size_t i = 0; i < sizeof(T); ++i) {
    out.push_back(static_cast<std::uint8_t>(static_cast<std::uint64_t>(value) >> (8 * i)));
  }
}

}  // namespace

// Uses SendMessageTimeoutW rather than SendMessageW so that a hung window, possibly of another
// process, cannot stall the test: on a hung target or after 2000 ms the result is an empty string.
// Texts longer than 2047 characters are cut to that length.
std::wstring TextOf(HWND window) {
  wchar_t text[2048] = {};
  DWORD_PTR copied = 0;
  if (::SendMessageTimeoutW(window, WM_GETTEXT, std::size(text), reinterpret_cast<LPARAM>(text),
                            SMTO_ABORTIFHUNG, 2000, &copied) == 0) {
    return {};
  }
  // `copied` is the count WM_GETTEXT reports, without the terminating null; the min keeps the
  // string within the buffer even if the reply reports more.
  return std::wstring(text, std::min<std::size_t>(copied, std::size(text) - 1));
}

// EnumChildWindows visits every descendant, so the callback keeps only direct children; each rect
// is the child's screen rect mapped into the parent's client coordinates, and the list keeps the
// enumeration order.
std::vector<Shown> ChildrenOf(HWND window) {
  struct Walk {
    HWND window;
    std::vector<Shown> found;
  } walk{window, {}};
  ::EnumChildWindows(
      window,
      [](HWND child, LPARAM data) -> BOOL {
        auto* w = reinterpret_cast<Walk*>(data);
        // Grandchildren are skipped.
        if (::GetParent(child) != w->window) return TRUE;  // a combo box's own edit, say
        Shown shown;
        shown.handle = child;
        shown.id = ::GetDlgCtrlID(child);
        wchar_t kind[256] = {};
        ::GetClassNameW(child, kind, static_cast<int>(std::size(kind)));
        // Class names are lowered so "Button" and "BUTTON" both compare equal to L"button"; a
        // Place's kind must therefore be written in lower case.
        for (wchar_t* c = kind; *c != 0; ++c) *c = static_cast<wchar_t>(std::towlower(*c));
        shown.kind = kind;
        shown.text = TextOf(child);
        ::GetWindowRect(child, &shown.rect);
        ::MapWindowPoints(nullptr, w->window, reinterpret_cast<POINT*>(&shown.rect), 2);
        // Reads the control's own WS_VISIBLE bit instead of IsWindowVisible, so a control counts
        // as visible even while its parent is hidden.
        shown.visible = (::GetWindowLongW(child, GWL_STYLE) & WS_VISIBLE) != 0;
        shown.enabled = ::IsWindowEnabled(child) != 0;
        w->found.push_back(shown);
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&walk));
  return walk.found;
}

// Returns the first control with that id (duplicates after it are ignored) or nullptr. The pointer
// points into `controls` and is valid only while that vector lives unchanged.
const Shown* Find(const std::vector<Shown>& controls, int id) {
  for (const auto& control : controls) {
    if (control.id == id) return &control;
  }
  return nullptr;
}

// Lets DrawTextW compute, with DT_CALCRECT, the height of the text broken at the client width,
// then divides by the font's line height; the integer division truncates, so a 48-pixel box at
// tmHeight 16 gives 3 lines, and a zero tmHeight gives 0.
int LinesDrawn(HWND control) {
  const std::wstring text = TextOf(control);
  RECT client{};
  ::GetClientRect(control, &client);
  HDC dc = ::GetDC(control);
  // The previous font is kept so it can be put back before the DC is released.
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

// Never returns less than 96, even if the screen DC reports a lower LOGPIXELSY.
int Dpi() {
  HDC screen = ::GetDC(nullptr);
  const int dpi = std::max(96, ::GetDeviceCaps(screen, LOGPIXELSY));
  ::ReleaseDC(nullptr, screen);
  return dpi;
}

// MulDiv rounds to the nearest integer: at 144 dpi Scale(10) is 15, and at 120 dpi Scale(7) is 9
// (8.75 rounded). The DPI is read again on every call.
int Scale(int pixels) {
  return ::MulDiv(pixels, Dpi(), 96);
}

// ASSERT_NE returns from this function, so a missing control stops the remaining places and the
// client-area check.
void ExpectLayout(HWND window, std::span<const Place> expected, const std::string& who) {
  const std::vector<Shown> controls = ChildrenOf(window);
  for (const Place& place : expected) {
    const Shown* shown = Find(controls, place.id);
    ASSERT_NE(shown, nullptr) << who << ": no control " << place.id;
    const std::string name = who + " control " + std::to_string(place.id);
    EXPECT_EQ(shown->kind, place.kind) << name;
    // x and y are checked from 0 up, while a width or height is checked only above 0.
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
  // GetClientRect gives left and top of 0, so only right and bottom bound the controls.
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

// RDW_UPDATENOW paints the window synchronously; with `settle`, five rounds of pumping and 60 ms
// sleeps add at least 300 ms before the copy. The copy reads the screen, so anything covering the
// window's rectangle is captured too.
Picture Capture(HWND window, bool settle) {
  ::RedrawWindow(window, nullptr, nullptr,
                 RDW_INVALIDATE | RDW_ERASE | RDW_FRAME | RDW_ALLCHILDREN | RDW_UPDATENOW);
  // The window's own thread may be another process's: give it and the display time to paint.
  for (int round = 0; settle && round < 5; ++round) {
    MSG message;
    // Drains every message of this thread, for any of its windows.
    while (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
      ::TranslateMessage(&message);
      ::DispatchMessageW(&message);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
  }
  ::GdiFlush();

  Picture picture;
  RECT frame{};
  // A failed GetWindowRect or an empty frame leaves width at 0, which the callers report as an
  // unreadable screen.
  if (::GetWindowRect(window, &frame) == 0) return picture;
  const int width = frame.right - frame.left;
  const int height = frame.bottom - frame.top;
  if (width <= 0 || height <= 0) return picture;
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
  HBITMAP bitmap = ::CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  // Selecting the DIB section into the memory DC makes BitBlt write straight into `bits`.
  HGDIOBJ old = ::SelectObject(memory, bitmap);
  const BOOL copied =
      ::BitBlt(memory, 0, 0, width, height, screen, frame.left, frame.top, SRCCOPY | CAPTUREBLT);
  ::GdiFlush();
  // BMP rows are padded to a multiple of 4 bytes: a width of 101 gives 303 bytes, rounded up to
  // 304.
  const std::size_t stride = (static_cast<std::size_t>(width) * 3 + 3) & ~std::size_t{3};
  // If BitBlt failed, the picture stays empty.
  if (copied != 0 && bits != nullptr) {
    const auto* pixels = static_cast<const std::uint8_t*>(bits);
    picture.width = width;
    picture.height = height;
    picture.stride = stride;
    // The rows are copied out because the bitmap that owns `bits` is deleted below.
    picture.bgr.assign(pixels, pixels + stride * static_cast<std::size_t>(height));
  }
  ::SelectObject(memory, old);
  ::DeleteObject(bitmap);
  ::DeleteDC(memory);
  ::ReleaseDC(nullptr, screen);
  return picture;
}

// Looks only at the first 3 * width bytes of each row, so the padding bytes never count as black
// pixels.
double BlackShare(const Picture& picture) {
  std::size_t black = 0;
  for (int y = 0; y < picture.height; ++y) {
    const std::uint8_t* row = picture.bgr.data() + static_cast<std::size_t>(y) * picture.stride;
    for (int x = 0; x < picture.width; ++x) {
      if (row[3 * x] == 0 && row[3 * x + 1] == 0 && row[3 * x + 2] == 0) ++black;
    }
  }
  const auto pixels = static_cast<double>(picture.width) * picture.height;
  // An empty picture counts as wholly black (1.0).
  return pixels > 0 ? static_cast<double>(black) / pixels : 1.0;
}

// With a kMostBlack of 0.06, a 100 by 100 capture with 700 pure-black pixels (0.07) fails.
void ExpectPainted(HWND window, const std::string& who) {
  const Picture picture = Capture(window, true);
  ASSERT_GT(picture.width, 0) << who << ": the screen could not be read";
  EXPECT_LT(BlackShare(picture), kMostBlack)
      << who << ": part of the window is left unpainted (pure black)";
}

namespace {

// The size `text` takes in `font`, laid out with `format` in a box `width` wide.
SIZE Drawn(HWND control, HFONT font, const std::wstring& text, int width, UINT format) {
  HDC dc = ::GetDC(control);
  HGDIOBJ old = ::SelectObject(dc, font);
  // The box starts 0 high and DT_CALCRECT grows it; with DT_SINGLELINE and a width of 0 the right
  // edge grows to the text's width. With DT_WORDBREAK a word wider than the box still widens it,
  // so cx can exceed `width`, which the label check relies on.
  RECT box{0, 0, width, 0};
  ::DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &box, DT_CALCRECT | format);
  ::SelectObject(dc, old);
  ::ReleaseDC(control, dc);
  return SIZE{box.right - box.left, box.bottom - box.top};
}

}  // namespace

// Only labels, push buttons and combo boxes are measured; check boxes, radio buttons (whose BS_
// types lie above BS_DEFPUSHBUTTON) and edits are passed over.
void ExpectTextsFit(HWND window, const std::string& who) {
  for (const Shown& shown : ChildrenOf(window)) {
    if (!shown.visible || shown.text.empty()) continue;
    RECT client{};
    ::GetClientRect(shown.handle, &client);
    HFONT font = reinterpret_cast<HFONT>(::SendMessageW(shown.handle, WM_GETFONT, 0, 0));
    const LONG style = ::GetWindowLongW(shown.handle, GWL_STYLE);
    const std::string name =
        who + " control " + std::to_string(shown.id) + " \"" + Narrow(shown.text) + "\"";
    // SS_LEFT, SS_CENTER and SS_RIGHT are the types 0 to 2; icons, bitmaps, frames, SS_SIMPLE and
    // SS_LEFTNOWORDWRAP are not measured.
    if (shown.kind == L"static" && (style & SS_TYPEMASK) <= SS_RIGHT) {
      // Without SS_NOPREFIX the control treats '&' as a mnemonic marker, so the text is measured
      // the same way.
      const UINT prefix = (style & SS_NOPREFIX) != 0 ? DT_NOPREFIX : 0;
      if ((style & SS_ELLIPSISMASK) != 0) {
        // An ellipsis style draws one line and cuts what does not fit.
        const SIZE drawn = Drawn(shown.handle, font, shown.text, 0, DT_SINGLELINE | prefix);
        EXPECT_LE(drawn.cx, client.right) << name << ": cut at its end";
        continue;
      }
      // As the control breaks its lines: every line inside it, none below its bottom.
      const SIZE drawn = Drawn(shown.handle, font, shown.text, client.right,
                               DT_WORDBREAK | DT_EXPANDTABS | prefix);
      EXPECT_LE(drawn.cx, client.right) << name << ": wider than its control";
      EXPECT_LE(drawn.cy, client.bottom) << name << ": lines below its control's bottom";
    } else if (shown.kind == L"button" &&
               (style & BS_TYPEMASK) <= BS_DEFPUSHBUTTON) {
      // A push button's caption on one line, inside its edges.
      const SIZE drawn = Drawn(shown.handle, font, shown.text, 0, DT_SINGLELINE);
      // One edge width on each side is added to the caption.
      EXPECT_LE(drawn.cx + 2 * ::GetSystemMetrics(SM_CXEDGE), client.right) << name;
      EXPECT_LE(drawn.cy, client.bottom) << name;
    } else if (shown.kind == L"combobox") {
      // The chosen line in the closed box, left of the arrow.
      const SIZE drawn = Drawn(shown.handle, font, shown.text, 0, DT_SINGLELINE | DT_NOPREFIX);
      // The vertical scroll bar's width is used as the width of the arrow.
      EXPECT_LE(drawn.cx, client.right - ::GetSystemMetrics(SM_CXVSCROLL)) << name << ": cut";
    }
  }
}

// Writes a 54-byte header (14 file plus 40 info bytes) and then the captured rows unchanged, since
// Capture already holds bottom-up, 4-byte-padded 24-bit rows. A 101 by 50 window gives 15200 image
// bytes and a file size of 15254.
void SaveScreenshot(HWND window, const std::string& name, bool settle) {
  const char* folder = std::getenv("ZERDIX_SCREENSHOT_DIR");
  if (folder == nullptr || *folder == '\0') return;
  const Picture picture = Capture(window, settle);
  ASSERT_GT(picture.width, 0) << name << ": the screen could not be read";
  const int width = picture.width;
  const int height = picture.height;
  const std::size_t imageBytes = picture.bgr.size();
  std::vector<std::uint8_t> file;
  constexpr std::uint32_t kHeaderBytes = 14 + 40;
  file.push_back('B');
  file.push_back('M');
  Put<std::uint32_t>(file, kHeaderBytes + static_cast<std::uint32_t>(imageBytes));
  // Two reserved 16-bit fields, both 0.
  Put<std::uint32_t>(file, 0);
  // The pixels start right after the two headers.
  Put<std::uint32_t>(file, kHeaderBytes);
  Put<std::uint32_t>(file, 40);
  Put<std::int32_t>(file, width);
  // A positive height marks the rows as bottom-up, matching Capture.
  Put<std::int32_t>(file, height);
  Put<std::uint16_t>(file, 1);
  Put<std::uint16_t>(file, 24);
  Put<std::uint32_t>(file, 0);  // BI_RGB
  Put<std::uint32_t>(file, static_cast<std::uint32_t>(imageBytes));
  Put<std::int32_t>(file, 3780);  // 96 dots per inch in dots per metre
  Put<std::int32_t>(file, 3780);
  // Colours used and important: none, as a 24-bit image has no palette.
  Put<std::uint32_t>(file, 0);
  Put<std::uint32_t>(file, 0);
  file.insert(file.end(), picture.bgr.begin(), picture.bgr.end());

  // A folder of the build machine is reached through Wine's Z: drive.
  const std::string path =
      (folder[0] == '/' ? "Z:" : "") + std::string(folder) + "/" + name + ".bmp";
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
  // ASSERT_TRUE fails the test if the file could not be opened or written.
  ASSERT_TRUE(out.good()) << "cannot write " << path;
  std::cout << "screenshot " << path << std::endl;
}

// Builds the path by the same rule as SaveScreenshot; the result of DeleteFileA is ignored, so a
// missing file is not an error, and the line is printed either way.
void DropScreenshot(const std::string& name) {
  const char* folder = std::getenv("ZERDIX_SCREENSHOT_DIR");
  if (folder == nullptr || *folder == '\0') return;
  const std::string path =
      (folder[0] == '/' ? "Z:" : "") + std::string(folder) + "/" + name + ".bmp";
  ::DeleteFileA(path.c_str());
  std::cout << "dropped " << path << std::endl;
}

}  // namespace zerdix::frontends::win32::check
