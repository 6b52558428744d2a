// SPDX-License-Identifier: MIT
#include "frontends/win32/DialogWindow.h"

#include <algorithm>
#include <set>
#include <string>

#include "frontends/win32/ControlPlace.h"
#include "frontends/win32/TextAndColour.h"
#include "ui/Dialogs.h"

namespace zerdix::frontends::win32 {

namespace {

using platform::ButtonAction;
using platform::DialogBorder;

// The layout in pixels at 96 dots per inch: margins, the gap between labels, the button row.
constexpr int kDialogMargin = 12;
constexpr int kDialogLabelGap = 6;
constexpr int kDialogButtonHeight = 25;
constexpr int kDialogButtonGap = 10;
constexpr int kDialogMinimumWidth = 200;
constexpr int kDialogWrapWidth = 360;  // a word-wrapped label of no given width
constexpr int kDialogColumnGap = 14;   // between the columns of the group box
constexpr int kDialogButtonPadding = 12;  // a button's caption from its edges, both sides

// The window class of a model's window: its class name.
std::wstring ClassFor(const platform::DialogRequest& request, WNDPROC proc) {
  std::wstring name = Wide(request.className.empty() ? "TZerdixForm" : request.className);
  RegisterWindowClass(name.c_str(), proc, COLOR_BTNFACE);
  return name;
}

// The size `text` takes in `font` (device pixels), wrapped at `wrap` when it is above zero.
SIZE Measure(HFONT font, const std::wstring& text, int wrap) {
  SIZE size{0, 0};
  HDC screen = ::GetDC(nullptr);
  if (screen == nullptr) return size;
  HGDIOBJ old = ::SelectObject(screen, font);
  RECT box{0, 0, wrap > 0 ? wrap : 0x4000, 0};
  UINT flags = DT_CALCRECT | DT_NOPREFIX | (wrap > 0 ? DT_WORDBREAK : 0);
  ::DrawTextW(screen, text.c_str(), static_cast<int>(text.size()), &box, flags);
  ::SelectObject(screen, old);
  ::ReleaseDC(nullptr, screen);
  size.cx = box.right - box.left;
  size.cy = box.bottom - box.top;
  return size;
}

}  // namespace

HFONT DialogWindow::FontOf(const platform::DialogFont& font) {
  // Height in pixels when the model gives one, else the size in points on this screen.
  const int height = font.height > 0 ? Scale(font.height) : ::MulDiv(font.size, dpi_, 72);
  HFONT handle = ::CreateFontW(-height, 0, 0, 0, font.bold ? FW_BOLD : FW_NORMAL, FALSE,
                               font.underline ? TRUE : FALSE, FALSE,
                               static_cast<BYTE>(font.charset), OUT_DEFAULT_PRECIS,
                               CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH | FF_DONTCARE,
                               Wide(font.name).c_str());
  fonts_.push_back(handle);
  return handle;
}

DialogWindow::DialogWindow(const platform::DialogRequest& request, HWND owner, int dpi, bool modal)
    : request_(request), dpi_(dpi), modal_(modal) {
  HINSTANCE instance = ::GetModuleHandleW(nullptr);
  const std::wstring className = ClassFor(request_, &DialogWindow::Proc);

  // Widths first: the window is as wide as the model says, or as its widest row needs.
  struct Placed {
    std::wstring text;
    HFONT font;
    int left, top, width, height;
  };
  std::vector<Placed> labels;
  int clientWidth = request_.width > 0 ? Scale(request_.width) : Scale(kDialogMinimumWidth);
  // How much wider than the model says the window must be for its texts: a model's width for a
  // text is its own estimate, and a text drawn in its real font may need more. A text that is not
  // word-wrapped is never broken by the control for lack of width.
  int growth = 0;
  for (const auto& label : request_.labels) {
    Placed placed{Wide(label.text), FontOf(label.font), Scale(label.left > 0 ? label.left : kDialogMargin),
                  0, 0, 0};
    if (label.width > 0) {
      placed.width = Scale(label.width);
      if (!label.wordWrap) {
        const int drawn = Measure(placed.font, placed.text, 0).cx;
        if (label.visible) growth = std::max(growth, drawn - placed.width);
        placed.width = std::max(placed.width, drawn);
      }
    } else {
      const SIZE drawn = Measure(placed.font, placed.text, label.wordWrap ? Scale(kDialogWrapWidth) : 0);
      placed.width = std::max<int>(Scale(ui::TextWidth(label.text, label.font)), drawn.cx);
    }
    const SIZE drawn = Measure(placed.font, placed.text.empty() ? L" " : placed.text,
                               label.wordWrap ? placed.width : 0);
    placed.height = drawn.cy;
    if (request_.width <= 0 && label.visible) {
      clientWidth = std::max(clientWidth, placed.left + placed.width + Scale(kDialogMargin));
    }
    labels.push_back(placed);
  }
  bool modelPlacesButtons = false;
  int rowWidth = 0;
  // Each button as wide as the model says, or as its caption needs in its real font (the prefix
  // mark not counted) with room for its edges.
  std::vector<HFONT> buttonFonts;
  std::vector<int> buttonWidths;
  for (const auto& button : request_.buttonRow) {
    buttonFonts.push_back(FontOf(button.font));
    std::wstring caption = Wide(button.caption);
    caption.erase(std::remove(caption.begin(), caption.end(), L'&'), caption.end());
    buttonWidths.push_back(
        std::max(Scale(button.width), static_cast<int>(Measure(buttonFonts.back(), caption, 0).cx) +
                                          Scale(kDialogButtonPadding)));
  }
  int visibleButtons = 0;
  for (const auto& button : request_.buttonRow) {
    if (!button.visible) continue;
    modelPlacesButtons = modelPlacesButtons || button.left > 0;
    rowWidth += buttonWidths[static_cast<std::size_t>(&button - request_.buttonRow.data())] +
                (visibleButtons > 0 ? Scale(kDialogButtonGap) : 0);
    ++visibleButtons;
  }
  if (request_.width <= 0) clientWidth = std::max(clientWidth, rowWidth + 2 * Scale(kDialogMargin));

  // The group box: its labels in rows and columns, each column as wide as its widest text and
  // each row as tall as its tallest, a margin all round inside the box.
  std::vector<int> columnWidths;
  std::vector<int> rowHeights;
  for (std::size_t index = 0; index < labels.size(); ++index) {
    const auto& label = request_.labels[index];
    if (label.row < 0 || !label.visible) continue;
    const auto row = static_cast<std::size_t>(label.row);
    const auto column = static_cast<std::size_t>(std::max(label.column, 0));
    if (columnWidths.size() <= column) columnWidths.resize(column + 1, 0);
    if (rowHeights.size() <= row) rowHeights.resize(row + 1, 0);
    columnWidths[column] = std::max(columnWidths[column], labels[index].width);
    rowHeights[row] = std::max(rowHeights[row], labels[index].height);
  }
  const auto sum = [](const std::vector<int>& sizes, std::size_t count, int gap) {
    int total = 0;
    for (std::size_t i = 0; i < count && i < sizes.size(); ++i) total += sizes[i] + (i > 0 ? gap : 0);
    return total;
  };
  const int boxPadding = Scale(kDialogMargin);
  const int boxWidth =
      columnWidths.empty()
          ? 0
          : sum(columnWidths, columnWidths.size(), Scale(kDialogColumnGap)) + 2 * boxPadding;
  const int boxHeight =
      rowHeights.empty()
          ? 0
          : sum(rowHeights, rowHeights.size(), Scale(kDialogLabelGap)) + 2 * boxPadding;
  if (boxWidth > 0) {
    if (request_.width <= 0) {
      clientWidth = std::max(clientWidth, boxWidth + 2 * Scale(kDialogMargin));
    } else {
      growth = std::max(growth, boxWidth + 2 * Scale(kDialogMargin) - clientWidth);
    }
  }
  // A window of the model's width grows with its texts; the buttons the model places move by half
  // of that, so that a row centred in the window stays centred.
  if (request_.width <= 0) growth = 0;
  clientWidth += growth;

  // Then top to bottom: the visible labels (the group box where its first label is), then the
  // button row.
  int top = Scale(kDialogMargin);
  bool boxPlaced = false;
  for (std::size_t index = 0; index < labels.size(); ++index) {
    Placed& placed = labels[index];
    const auto& label = request_.labels[index];
    if (label.row >= 0) {
      if (!boxPlaced && boxHeight > 0) {
        boxPlaced = true;
        group_ = {Scale(kDialogMargin), top, Scale(kDialogMargin) + boxWidth, top + boxHeight};
        top += boxHeight + Scale(kDialogLabelGap);
      }
      const auto row = static_cast<std::size_t>(label.row);
      const auto column = static_cast<std::size_t>(std::max(label.column, 0));
      placed.left = group_.left + boxPadding + sum(columnWidths, column, Scale(kDialogColumnGap)) +
                    (column > 0 ? Scale(kDialogColumnGap) : 0);
      placed.top = group_.top + boxPadding + sum(rowHeights, row, Scale(kDialogLabelGap)) +
                   (row > 0 ? Scale(kDialogLabelGap) : 0);
      continue;
    }
    if (label.centred) {
      placed.left = Scale(kDialogMargin);
      placed.width = clientWidth - 2 * Scale(kDialogMargin);
    }
    placed.top = top;
    if (label.visible) top += placed.height + Scale(kDialogLabelGap);
  }
  const int buttonTop = top - Scale(kDialogLabelGap) + Scale(kDialogMargin);
  const int clientHeight =
      (visibleButtons > 0 ? buttonTop + Scale(kDialogButtonHeight) : top - Scale(kDialogLabelGap)) +
      Scale(kDialogMargin);

  // The frame the model asks for.
  DWORD style = WS_POPUP | WS_CLIPCHILDREN;
  DWORD exStyle = request_.topmost ? WS_EX_TOPMOST : 0;
  switch (request_.border) {
    case DialogBorder::kSingle:
      style |= WS_CAPTION;
      break;
    case DialogBorder::kDialog:
      style |= WS_CAPTION;
      exStyle |= WS_EX_DLGMODALFRAME;
      break;
    case DialogBorder::kNormal:
      style |= WS_CAPTION | WS_THICKFRAME | (request_.titleBarButtons ? WS_MINIMIZEBOX : 0);
      break;
    case DialogBorder::kNone:
      break;
  }
  if (request_.titleBarButtons && request_.border != DialogBorder::kNone) style |= WS_SYSMENU;
  RECT frame{0, 0, clientWidth, clientHeight};
  ::AdjustWindowRectEx(&frame, style, FALSE, exStyle);
  const int width = frame.right - frame.left;
  const int height = frame.bottom - frame.top;
  RECT around{0, 0, ::GetSystemMetrics(SM_CXSCREEN), ::GetSystemMetrics(SM_CYSCREEN)};
  if (request_.placement == platform::DialogPlacement::kOwnerCentre && owner != nullptr) {
    ::GetWindowRect(owner, &around);
  }
  const int x = std::max<int>(0, around.left + (around.right - around.left - width) / 2);
  const int y = std::max<int>(0, around.top + (around.bottom - around.top - height) / 2);
  window_ = ::CreateWindowExW(exStyle, className.c_str(), Wide(request_.caption).c_str(), style, x,
                              y, width, height, owner, nullptr, instance, this);
  if (window_ == nullptr) return;

  for (std::size_t index = 0; index < labels.size(); ++index) {
    const Placed& placed = labels[index];
    const auto& label = request_.labels[index];
    const int id = kIdDialogLabel + static_cast<int>(index);
    DWORD labelStyle = WS_CHILD | SS_NOPREFIX | (label.visible ? WS_VISIBLE : 0);
    labelStyle |= label.centred ? SS_CENTER : SS_LEFT;
    HWND control = ::CreateWindowExW(0, L"STATIC", placed.text.c_str(), labelStyle, placed.left,
                                     placed.top, placed.width, placed.height, window_,
                                     reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), instance,
                                     nullptr);
    ::SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(placed.font), FALSE);
    colours_[id] = ColourOf(label.colour);
  }

  int left = (clientWidth - rowWidth) / 2;
  HWND focus = nullptr;
  for (std::size_t index = 0; index < request_.buttonRow.size(); ++index) {
    const auto& button = request_.buttonRow[index];
    const int id = kIdDialogButton + static_cast<int>(index);
    const int buttonLeft = modelPlacesButtons ? Scale(button.left) + growth / 2 : left;
    DWORD buttonStyle = WS_CHILD | WS_TABSTOP | (button.visible ? WS_VISIBLE : 0) |
                        (button.isDefault ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON);
    HWND control = ::CreateWindowExW(0, L"BUTTON", Wide(button.caption).c_str(), buttonStyle,
                                     buttonLeft, buttonTop, buttonWidths[index],
                                     Scale(kDialogButtonHeight), window_,
                                     reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), instance,
                                     nullptr);
    ::SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(buttonFonts[index]), FALSE);
    if (!button.visible) continue;
    if (!modelPlacesButtons) left += buttonWidths[index] + Scale(kDialogButtonGap);
    if (focus == nullptr || button.isDefault) focus = control;
  }
  ::ShowWindow(window_, modal_ ? SW_SHOW : SW_SHOWNOACTIVATE);
  if (focus != nullptr && modal_) ::SetFocus(focus);
  ::UpdateWindow(window_);
}

DialogWindow::~DialogWindow() {
  if (window_ != nullptr) {
    ::SetWindowLongPtrW(window_, GWLP_USERDATA, 0);
    ::DestroyWindow(window_);
  }
  for (HFONT font : fonts_) ::DeleteObject(font);
}

bool DialogWindow::Affirmative() const {
  if (pressed_ < 0) return false;
  const ButtonAction action = request_.buttonRow[static_cast<std::size_t>(pressed_)].action;
  return action == ButtonAction::kAffirmative || action == ButtonAction::kRestart;
}

void DialogWindow::Press(int index) {
  if (index < 0 || index >= static_cast<int>(request_.buttonRow.size())) return;
  // A hidden button cannot be pressed, whoever sends its command.
  if (!request_.buttonRow[static_cast<std::size_t>(index)].visible || done_) return;
  pressed_ = index;
  done_ = true;
}

LRESULT CALLBACK DialogWindow::Proc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_NCCREATE) {
    const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lParam);
    ::SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
  }
  auto* self = reinterpret_cast<DialogWindow*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
  if (self == nullptr) return ::DefWindowProcW(window, message, wParam, lParam);
  self->window_ = window;
  return self->Handle(message, wParam, lParam);
}

LRESULT DialogWindow::Handle(UINT message, WPARAM wParam, LPARAM lParam) {
  const auto find = [this](bool wantDefault) {
    for (std::size_t index = 0; index < request_.buttonRow.size(); ++index) {
      const auto& button = request_.buttonRow[index];
      if (button.visible && (wantDefault ? button.isDefault : button.isCancel)) {
        return static_cast<int>(index);
      }
    }
    return -1;
  };
  switch (message) {
    case DM_GETDEFID: {
      // Enter presses the focused button, else the default button, if the model has one.
      const int focused = FocusedButton(window_);
      if (focused != 0) return MAKELRESULT(focused, DC_HASDEFID);
      const int index = find(true);
      return index < 0 ? 0 : MAKELRESULT(kIdDialogButton + index, DC_HASDEFID);
    }
    case WM_NEXTDLGCTL:
      MoveFocus(window_, wParam, lParam);
      return 0;
    case WM_SYSCOMMAND:
      // A window without title-bar buttons closes only through its own buttons: Alt+F4 does
      // nothing. (The close timer's request, a close message, still ends one whose buttons are
      // hidden.)
      if ((wParam & 0xFFF0) == SC_CLOSE && !request_.titleBarButtons) return 0;
      break;
    case WM_COMMAND: {
      const int id = LOWORD(wParam);
      if (!modal_) return 0;
      if (id == IDCANCEL) {
        // Escape presses the cancel button; without one it does nothing.
        Press(find(false));
      } else if (id == IDOK) {
        Press(find(true));
      } else if (HIWORD(wParam) == BN_CLICKED && id >= kIdDialogButton) {
        Press(id - kIdDialogButton);
      }
      return 0;
    }
    case WM_CLOSE:
      // Closed without a button: no answer. A window that is not modal closes only on request.
      if (modal_ && !done_) {
        pressed_ = -1;
        done_ = true;
      }
      return 0;
    case WM_PAINT: {
      // The group box's etched frame, painted by the window: a control over the labels would
      // leave its inside unpainted.
      PAINTSTRUCT paint{};
      HDC dc = ::BeginPaint(window_, &paint);
      if (dc != nullptr && group_.right > group_.left) {
        RECT frame = group_;
        ::DrawEdge(dc, &frame, EDGE_ETCHED, BF_RECT);
      }
      ::EndPaint(window_, &paint);
      return 0;
    }
    case WM_CTLCOLORSTATIC: {
      HDC dc = reinterpret_cast<HDC>(wParam);
      const auto colour = colours_.find(::GetDlgCtrlID(reinterpret_cast<HWND>(lParam)));
      ::SetTextColor(dc, colour == colours_.end() ? RGB(0, 0, 0) : colour->second);
      ::SetBkMode(dc, TRANSPARENT);
      return reinterpret_cast<LRESULT>(::GetSysColorBrush(COLOR_BTNFACE));
    }
    default:
      break;
  }
  return ::DefWindowProcW(window_, message, wParam, lParam);
}

}  // namespace zerdix::frontends::win32
