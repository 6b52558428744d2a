// SPDX-License-Identifier: MIT
#pragma once

// What the window tests share: a window's controls as another program sees them, their places
// checked against an expected layout within a tolerance, and the picture of a window saved for the
// screenshot script.

#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace zerdix::frontends::win32::check {

inline constexpr int kTolerance = 2;  // pixels

// One child control of a window: its class (lower case), text, place in the window's client area,
// visibility (its own style bit) and whether it is enabled. Works for windows of other processes.
struct Shown {
  HWND handle = nullptr;
  int id = 0;
  std::wstring kind;
  std::wstring text;
  RECT rect{};
  bool visible = false;
  bool enabled = false;
};

[[nodiscard]] std::wstring TextOf(HWND window);
[[nodiscard]] std::vector<Shown> ChildrenOf(HWND window);
[[nodiscard]] const Shown* Find(const std::vector<Shown>& controls, int id);

// The screen's dots per inch and `pixels` (at 96) scaled to it, as the program scales its layout.
[[nodiscard]] int Dpi();
[[nodiscard]] int Scale(int pixels);

// How many lines the text of `control` (a text control of this process: it is measured in the
// control's own font) takes when broken at the control's width, as the control draws it.
[[nodiscard]] int LinesDrawn(HWND control);

// Where a control should be, at 96 dots per inch. A negative x or y and a width or height of 0 are
// not checked (a drop-down list's height is that of its closed box, not the one it was created
// with; some labels are placed by their texts).
struct Place {
  int id;
  const wchar_t* kind;
  int x, y, width, height;
};

// Checks that every control of `expected` exists with its class and within kTolerance of its
// place, and that every visible control lies inside the client area. `who` names the window.
void ExpectLayout(HWND window, std::span<const Place> expected, const std::string& who);

// What the screen shows of `window`, frame included: 24-bit rows, bottom row first, `stride` bytes
// apart (empty when the screen could not be read). With `settle` it first gives the window's thread
// time to paint (pumping this thread's messages); without it the window is only repainted, by a
// sent message that goes before the work already posted to it.
struct Picture {
  int width = 0;
  int height = 0;
  std::size_t stride = 0;
  std::vector<std::uint8_t> bgr;
};
[[nodiscard]] Picture Capture(HWND window, bool settle);
// The share of pure-black pixels in `picture`.
[[nodiscard]] double BlackShare(const Picture& picture);

// No large area of `window` left unpainted: an area no one paints shows pure black on this display,
// and the windows draw no black but their texts' strokes, which take less than this share.
inline constexpr double kMostBlack = 0.06;
void ExpectPainted(HWND window, const std::string& who);

// Every visible text of `window`'s controls fits its control in the control's own font, as the
// control lays it out: a label's lines inside it (none cut by an ellipsis), a button's caption
// inside its edges, a closed drop-down list's line left of its arrow. Only for windows of this
// process (the fonts are measured here).
void ExpectTextsFit(HWND window, const std::string& who);

// With ZERDIX_SCREENSHOT_DIR set (the screenshot script sets it), repaints `window` and saves what
// the screen shows of it, frame included, as <dir>/<name>.bmp (a folder of this machine or,
// starting with "/", of the machine Wine runs on); a failed save fails the test. Without it nothing
// happens. With `settle` it first gives the window's thread time to paint (pumping this thread's
// messages); without it the window is only repainted, by a sent message that goes before the work
// already posted to it.
void SaveScreenshot(HWND window, const std::string& name, bool settle = true);
// Removes the picture `name` saved before (it turned out to show something else).
void DropScreenshot(const std::string& name);

}  // namespace zerdix::frontends::win32::check
