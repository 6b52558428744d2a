// SPDX-License-Identifier: MIT
// The console's input lines: any bytes on standard input answer the message boxes of every button
// kind and drive the window (row numbers, Update, Close) until they end; lines past the limit end
// the input. Nothing waits for ever: the input always ends.

#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>

#include "frontends/console/ConsoleUi.h"

namespace {

namespace platform = zerdix::platform;

class Window final : public platform::MainWindowEvents {
 public:
  explicit Window(zerdix::frontends::ConsoleUi& ui) : ui_(ui) {}
  void FormShow() override {}
  void DriveRowChosen(int row) override {
    if (row < 0 || row >= 3) __builtin_trap();
    // A choice that asks a question, as a drive of another model does.
    if (row == 2) static_cast<void>(ui_.ShowMessage({"Question", "Sure?",
                                                      platform::MessageIcon::kQuestion,
                                                      platform::MessageButtons::kYesNo}));
  }
  void UpdateClicked() override {}
  void CloseClicked() override { ui_.Quit(); }

 private:
  zerdix::frontends::ConsoleUi& ui_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
  std::ostringstream out;
  std::ostringstream err;
  {
    zerdix::frontends::ConsoleUi ui(in, out, err, size % 2 == 0);
    for (const auto buttons : {platform::MessageButtons::kOk, platform::MessageButtons::kOkCancel,
                               platform::MessageButtons::kYesNo}) {
      static_cast<void>(
          ui.ShowMessage({"Caption", "Text", platform::MessageIcon::kInformation, buttons}));
    }
    platform::MainWindowView view;
    view.caption = "Fuzz";
    view.driveRows = {"1-0-0-0 D:ZX", "1-0-1-0 E:ZX", "2-0-0-0 F:ZX"};
    view.cmdUpdate.enabled = true;
    ui.Render(view);
    Window window(ui);
    ui.Run(window);
  }
  return 0;
}
