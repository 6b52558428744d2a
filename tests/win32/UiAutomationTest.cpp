// SPDX-License-Identifier: MIT
// The packed demo zerdix.exe on the simulated PC, driven like a user would through window messages
// from another process: choose the drive, press Update, answer every box, try to close the window
// and to suspend the system while the drive is flashed, press Close. A batch file starts the
// program, so the exit code is the one a Windows caller sees in %ERRORLEVEL%. The same demo packed
// in Japanese, and packed for the edition whose wizard replaces the window, run the same way; each
// window met is checked against its expected layout (and saved as a picture for the screenshot
// script).
#include <windows.h>
#include <commctrl.h>
#include <tlhelp32.h>

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <iostream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "frontends/win32/Win32Ui.h"
#include "tests/win32/WindowCheck.h"
#include "ui/Texts.h"

namespace zerdix::frontends::win32 {
namespace {

using namespace std::chrono_literals;

constexpr LRESULT kBroadcastQueryDeny = 0x424D5144;
constexpr WPARAM kPowerQuerySuspend = 0;

// The packed demos scripts/build-windows.sh leaves: each package's folder under the demo folder.
struct Demo {
  const char* tag;  // names its screenshots
  const char* folder;
  ui::Language language;
};
constexpr Demo kDemos[] = {{"en", "", ui::Language::kEnglish},
                           {"ja", "ja/", ui::Language::kJapanese}};
constexpr Demo kWizardDemos[] = {{"en", "wizard/", ui::Language::kEnglish},
                                 {"ja", "wizard-ja/", ui::Language::kJapanese}};

// A path of the build machine as Wine's Z: drive shows it.
std::string WindowsPath(std::string path) {
  if (!path.empty() && path.front() == '/') path = "Z:" + path;
  for (char& c : path) {
    if (c == '/') c = '\\';
  }
  return path;
}

using check::TextOf;

std::wstring ClassOf(HWND window) {
  wchar_t name[256] = {};
  const int length = ::GetClassNameW(window, name, static_cast<int>(std::size(name)));
  return std::wstring(name, static_cast<std::size_t>(std::max(length, 0)));
}

LRESULT Send(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  DWORD_PTR result = 0;
  ::SendMessageTimeoutW(window, message, wParam, lParam, SMTO_ABORTIFHUNG, 5000, &result);
  return static_cast<LRESULT>(result);
}

// The visible top-level windows of process `process`.
std::vector<HWND> WindowsOf(DWORD process) {
  struct Search {
    DWORD process;
    std::vector<HWND> found;
  } search{process, {}};
  ::EnumWindows(
      [](HWND window, LPARAM data) -> BOOL {
        auto* s = reinterpret_cast<Search*>(data);
        DWORD owner = 0;
        ::GetWindowThreadProcessId(window, &owner);
        if (owner == s->process && ::IsWindowVisible(window)) s->found.push_back(window);
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&search));
  return search.found;
}

// The texts of a box's static controls, one per line.
std::wstring BoxText(HWND box) {
  std::wstring text;
  for (HWND child = ::GetWindow(box, GW_CHILD); child != nullptr;
       child = ::GetWindow(child, GW_HWNDNEXT)) {
    if (_wcsicmp(ClassOf(child).c_str(), L"Static") == 0) text += TextOf(child) + L"\n";
  }
  return text;
}

// Presses `id` of a box by the command its button sends.
bool Press(HWND box, int id) {
  HWND button = ::GetDlgItem(box, id);
  if (button == nullptr || !::IsWindowVisible(button)) return false;
  ::PostMessageW(box, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(button));
  return true;
}

// A click of the left mouse button at `point` of the screen, through the system's input as a
// user's click: the window under the point gets it, as it gets the user's.
void ClickAt(POINT point) {
  const int width = ::GetSystemMetrics(SM_CXSCREEN);
  const int height = ::GetSystemMetrics(SM_CYSCREEN);
  INPUT inputs[3] = {};
  for (INPUT& input : inputs) input.type = INPUT_MOUSE;
  inputs[0].mi.dx = ::MulDiv(point.x, 65535, width - 1);
  inputs[0].mi.dy = ::MulDiv(point.y, 65535, height - 1);
  inputs[0].mi.dwFlags = MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE;
  inputs[1].mi.dwFlags = MOUSEEVENTF_LEFTDOWN;
  inputs[2].mi.dwFlags = MOUSEEVENTF_LEFTUP;
  ::SendInput(3, inputs, sizeof(INPUT));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
}

// A mouse click on the middle of control `id` of `window`.
void ClickControl(HWND window, int id) {
  RECT rect{};
  ::GetWindowRect(::GetDlgItem(window, id), &rect);
  ClickAt({(rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2});
}

void Click(HWND window, int id) {
  ::PostMessageW(window, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED),
                 reinterpret_cast<LPARAM>(::GetDlgItem(window, id)));
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}


// The demo PC, its drive with the old firmware flashing for real: 100 ms per 64 KiB, about 1.6 s
// for the demo's image, so that the progress bar (a tick a tenth of a second, 1 % in four) is seen
// partway. Written into `folder`; returns its path.
std::string PacedScenario(const std::string& folder) {
  nlohmann::json scenario = nlohmann::json::parse(ReadFile(ZERDIX_DEMO_SCENARIO));
  scenario["drives"][0]["timing"] = {{"flashMsPer64KiB", 100}, {"realTime", true}};
  const std::string path = folder + "\\scenario.json";
  std::ofstream(path) << scenario.dump(2);
  return path;
}

// zerdix.exe started by a batch file that prints the exit code as a Windows caller sees it, in a
// scratch folder of its own. A run that is still going at the end is ended, with its caller.
class Caller {
 public:
  // With `flashTakesTime` the drive to be updated takes real time over its flash (see
  // PacedScenario).
  Caller(const std::string& program, bool simulated, bool flashTakesTime = false) {
    char tempFolder[MAX_PATH] = {};
    ::GetTempPathA(MAX_PATH, tempFolder);
    static int runs = 0;
    folder = std::string(tempFolder) + "zerdix-ui-" + std::to_string(::GetCurrentProcessId()) +
             "-" + std::to_string(++runs);
    ::CreateDirectoryA(folder.c_str(), nullptr);
    state = folder + "\\state.json";
    output = folder + "\\caller.txt";
    const std::string batch = folder + "\\caller.bat";
    {
      std::ofstream file(batch);
      file << "@echo off\r\n\"" << program << "\" /LOG\r\necho exit=%ERRORLEVEL%\r\n";
    }
    const std::string scenario =
        flashTakesTime ? PacedScenario(folder) : WindowsPath(ZERDIX_DEMO_SCENARIO);
    ::SetEnvironmentVariableA("ZERDIX_SIMULATION", simulated ? scenario.c_str() : nullptr);
    ::SetEnvironmentVariableA("ZERDIX_SIMULATION_STATE", simulated ? state.c_str() : nullptr);
    SECURITY_ATTRIBUTES inherit{sizeof(inherit), nullptr, TRUE};
    HANDLE out = ::CreateFileA(output.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit,
                               CREATE_ALWAYS, 0, nullptr);
    HANDLE nothing = ::CreateFileA("NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                   &inherit, OPEN_EXISTING, 0, nullptr);
    STARTUPINFOA startup{};
    startup.cb = sizeof(startup);
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdOutput = out;
    startup.hStdError = out;
    startup.hStdInput = nothing;
    std::string commandLine = "cmd.exe /c \"" + batch + "\"";
    started_ = out != INVALID_HANDLE_VALUE &&
               ::CreateProcessA(nullptr, commandLine.data(), nullptr, nullptr, TRUE,
                                CREATE_NO_WINDOW, nullptr, folder.c_str(), &startup, &process) != 0;
    if (out != INVALID_HANDLE_VALUE) ::CloseHandle(out);
    if (nothing != INVALID_HANDLE_VALUE) ::CloseHandle(nothing);
    if (started_) ::CloseHandle(process.hThread);
  }
  ~Caller() {
    if (!started_) return;
    if (::WaitForSingleObject(process.hProcess, 0) == WAIT_TIMEOUT) {
      if (HANDLE program = ::OpenProcess(PROCESS_TERMINATE, FALSE, zerdixProcess)) {
        ::TerminateProcess(program, 99);
        ::CloseHandle(program);
      }
      ::TerminateProcess(process.hProcess, 99);
    }
    ::CloseHandle(process.hProcess);
  }
  Caller(const Caller&) = delete;
  Caller& operator=(const Caller&) = delete;
  [[nodiscard]] bool Started() const { return started_; }
  // The program the batch file started (0 until it runs): other tests running beside this one have
  // windows of the same classes, so every window looked for is one of this process.
  DWORD Program() {
    if (zerdixProcess != 0 || !started_) return zerdixProcess;
    HANDLE snapshot = ::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE) return 0;
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof(entry);
    for (BOOL more = ::Process32FirstW(snapshot, &entry); more != 0;
         more = ::Process32NextW(snapshot, &entry)) {
      if (entry.th32ParentProcessID == process.dwProcessId &&
          _wcsicmp(entry.szExeFile, L"zerdix.exe") == 0) {
        zerdixProcess = entry.th32ProcessID;
      }
    }
    ::CloseHandle(snapshot);
    return zerdixProcess;
  }
  // The first visible window of class `kind` of the program; null when there is none.
  HWND Window(const wchar_t* kind) {
    for (HWND window : WindowsOf(Program())) {
      if (ClassOf(window) == kind) return window;
    }
    return nullptr;
  }

  std::string folder;
  std::string state;
  std::string output;
  PROCESS_INFORMATION process{};
  DWORD zerdixProcess = 0;

 private:
  bool started_ = false;
};

std::string ProgramOf(const Demo& demo) {
  return WindowsPath(std::string(ZERDIX_DEMO_FOLDER) + "/" + demo.folder + "zerdix.exe");
}

// The main window at 96 dots per inch, when every text takes one line. The revision row's labels
// follow their texts: only their row is fixed. A message of the row that needs a second line moves
// the status line, the progress bar and the percentage down by as much (CheckMainWindow).
constexpr check::Place kMainPlaces[] = {
    {kIdLabel1, L"static", 8, 8, 374, 16},
    {kIdDrives, L"combobox", 8, 28, 374, 0},
    {kIdUpdate, L"button", 392, 8, 94, 28},
    {kIdClose, L"button", 392, 42, 94, 28},
    {kIdUpdateMsg, L"static", 8, 58, 0, 16},
    {kIdOldFw, L"static", -1, 58, 0, 16},
    {kIdTo, L"static", -1, 58, 0, 16},
    {kIdNewFw, L"static", -1, 58, 0, 16},
    {kIdMsg, L"static", 16, 86, 462, 16},
    {kIdProgress, L"msctls_progress32", 16, 106, 404, 18},
    {kIdPercent, L"static", 424, 108, 54, 16},
};

const check::Shown& Control(const std::vector<check::Shown>& controls, int id) {
  static const check::Shown kMissing;
  const check::Shown* shown = check::Find(controls, id);
  if (shown == nullptr) ADD_FAILURE() << "no control " << id;
  return shown != nullptr ? *shown : kMissing;
}

// The main window against its layout and the package's language; its picture is saved as
// main-<state>-<language>.
void CheckMainWindow(HWND window, const Demo& demo, const std::string& state) {
  const std::string who = "main window " + state + " (" + demo.tag + ")";
  const auto controls = check::ChildrenOf(window);
  // Growth at 96 dots per inch of a control beyond one line.
  const auto growth = [&controls](int id) {
    const RECT rect = Control(controls, id).rect;
    return ::MulDiv(std::max<int>(0, rect.bottom - rect.top - check::Scale(16)), 96, check::Dpi());
  };
  const int rowGrowth = growth(kIdUpdateMsg);
  const int statusGrowth = growth(kIdMsg);
  std::vector<check::Place> places(std::begin(kMainPlaces), std::end(kMainPlaces));
  for (check::Place& place : places) {
    if (place.y > 58) place.y += rowGrowth;
    if (place.id == kIdProgress || place.id == kIdPercent) place.y += statusGrowth;
    if (place.id == kIdUpdateMsg || place.id == kIdMsg) place.height = 0;
  }
  check::ExpectLayout(window, places, who);
  check::ExpectPainted(window, who);
  const ui::MainWindowTexts texts = ui::MainWindowCaptions(demo.language, false);
  EXPECT_EQ(Narrow(Control(controls, kIdLabel1).text), texts.label1) << who;
  EXPECT_EQ(Narrow(Control(controls, kIdUpdate).text), texts.cmdUpdate) << who;
  EXPECT_EQ(Narrow(Control(controls, kIdClose).text), texts.cmdClose) << who;
  // The revision row: its visible labels one after another, none over the next, all left of the
  // buttons.
  int right = 0;
  for (int id : {kIdUpdateMsg, kIdOldFw, kIdTo, kIdNewFw}) {
    const check::Shown& label = Control(controls, id);
    if (!label.visible) continue;
    EXPECT_GE(label.rect.left, right) << who << " control " << id;
    right = label.rect.right;
  }
  EXPECT_LE(right, Control(controls, kIdUpdate).rect.left) << who;
  check::SaveScreenshot(window, "main-" + state + "-" + demo.tag);
}

// A message box: its text and its buttons inside it.
void CheckMessageBox(HWND box, const Demo& demo) {
  const std::string who = std::string("message box (") + demo.tag + ")";
  check::ExpectLayout(box, {}, who);
  bool text = false;
  int buttons = 0;
  for (const auto& control : check::ChildrenOf(box)) {
    if (!control.visible) continue;
    text = text || (control.kind == L"static" && !control.text.empty());
    if (control.kind == L"button") ++buttons;
  }
  EXPECT_TRUE(text) << who;
  EXPECT_GE(buttons, 1) << who;
  check::ExpectPainted(box, who);
  check::SaveScreenshot(box, std::string("messagebox-") + demo.tag);
}

struct Seen {
  std::vector<std::string> boxes;  // caption and text of every box answered
  bool closeRefused = false;
  bool closeTried = false;
  bool suspendRefused = false;
  int highestPercent = 0;
  bool boxChecked = false;
  bool duringChecked = false;
  bool listOpensAfter = false;
};

void RunDemoUpdate(const Demo& demo) {
  const std::string program = ProgramOf(demo);
  if (::GetFileAttributesA(program.c_str()) == INVALID_FILE_ATTRIBUTES) {
    GTEST_SKIP() << program << " is missing: scripts/build-windows.sh packs it";
  }
  Caller run(program, true, true);
  ASSERT_TRUE(run.Started());
  PROCESS_INFORMATION& caller = run.process;
  DWORD& zerdixProcess = run.zerdixProcess;
  const std::string state = run.state;
  const std::string output = run.output;

  // The main window, found by its class among the windows of any process.
  HWND window = nullptr;
  const auto start = std::chrono::steady_clock::now();
  while (window == nullptr && std::chrono::steady_clock::now() - start < 60s) {
    window = run.Window(kMainWindowClass);
    if (window == nullptr) std::this_thread::sleep_for(100ms);
  }
  ASSERT_NE(window, nullptr) << "no main window appeared";
  EXPECT_NE(TextOf(window).find(L"[simulated PC]"), std::wstring::npos);

  // The drive list: choose the drive that has the old firmware.
  HWND drives = ::GetDlgItem(window, kIdDrives);
  ASSERT_NE(drives, nullptr);
  const auto rows = static_cast<int>(Send(drives, CB_GETCOUNT, 0, 0));
  ASSERT_EQ(rows, 3) << "the demo PC lists its three drives";
  int oldRow = -1;
  for (int row = 0; row < rows; ++row) {
    wchar_t text[256] = {};
    if (Send(drives, CB_GETLBTEXTLEN, static_cast<WPARAM>(row), 0) < 255) {
      Send(drives, CB_GETLBTEXT, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(text));
    }
    if (std::wstring(text).find(L"D:") != std::wstring::npos) oldRow = row;
  }
  ASSERT_GE(oldRow, 0);
  Send(drives, CB_SETCURSEL, static_cast<WPARAM>(oldRow), 0);
  Send(window, WM_COMMAND, MAKEWPARAM(kIdDrives, CBN_SELCHANGE), reinterpret_cast<LPARAM>(drives));
  EXPECT_EQ(TextOf(::GetDlgItem(window, kIdOldFw)), L"1.10");
  EXPECT_EQ(TextOf(::GetDlgItem(window, kIdNewFw)), L"1.20");
  EXPECT_EQ(Narrow(TextOf(::GetDlgItem(window, kIdUpdateMsg))),
            ui::Text(ui::TextId::kWillBeUpdatedFrom, demo.language));
  ASSERT_TRUE(::IsWindowEnabled(::GetDlgItem(window, kIdUpdate)));
  CheckMainWindow(window, demo, "before");
  // Update, sent (not posted) so that it has started the flash when the call returns; the close
  // request and the suspend query that follow reach the window while the drive is being flashed,
  // before the worker's completion that is posted to it.
  Send(window, WM_COMMAND, MAKEWPARAM(kIdUpdate, BN_CLICKED),
       reinterpret_cast<LPARAM>(::GetDlgItem(window, kIdUpdate)));
  Seen seen;
  seen.closeTried = !::IsWindowEnabled(::GetDlgItem(window, kIdClose)) &&
                    !::IsWindowEnabled(::GetDlgItem(window, kIdUpdate));
  Send(window, WM_CLOSE, 0, 0);
  seen.suspendRefused =
      Send(window, WM_POWERBROADCAST, kPowerQuerySuspend, 0) == kBroadcastQueryDeny;
  // The window while the drive is flashed, once its progress bar stands partway; the look counts
  // only if the flash was still running after it.
  const auto stillFlashing = [window] {
    return !::IsWindowEnabled(::GetDlgItem(window, kIdClose)) &&
           !::IsWindowEnabled(::GetDlgItem(window, kIdUpdate));
  };
  const auto position = [window] {
    return static_cast<int>(Send(::GetDlgItem(window, kIdProgress), PBM_GETPOS, 0, 0));
  };
  const auto flashStart = std::chrono::steady_clock::now();
  while (seen.closeTried && stillFlashing() &&
         std::chrono::steady_clock::now() - flashStart < 30s) {
    const int percent = position();
    if (percent >= 1 && percent <= 99) {
      CheckMainWindow(window, demo, "during");
      seen.duringChecked = stillFlashing() && position() < 100;
      break;
    }
    std::this_thread::sleep_for(50ms);
  }
  std::this_thread::sleep_for(100ms);
  seen.closeRefused = ::IsWindow(window) && ::IsWindowVisible(window) &&
                      ::WaitForSingleObject(caller.hProcess, 0) == WAIT_TIMEOUT;

  bool closePressed = false;
  auto lastReport = std::chrono::steady_clock::now();
  const auto updateStart = std::chrono::steady_clock::now();
  while (::WaitForSingleObject(caller.hProcess, 100) == WAIT_TIMEOUT) {
    ASSERT_LT(std::chrono::steady_clock::now() - updateStart, 120s) << "the run did not end";
    const int percent = static_cast<int>(Send(::GetDlgItem(window, kIdProgress), PBM_GETPOS, 0, 0));
    seen.highestPercent = std::max(seen.highestPercent, percent);
    const bool flashing = !::IsWindowEnabled(::GetDlgItem(window, kIdClose)) &&
                          !::IsWindowEnabled(::GetDlgItem(window, kIdUpdate));
    bool answered = false;
    for (HWND box : WindowsOf(zerdixProcess)) {
      const std::wstring kind = ClassOf(box);
      if (box == window || (kind != L"#32770" && kind != kDialogClass)) continue;
      if (kind == L"#32770" && !seen.boxChecked) {
        seen.boxChecked = true;
        CheckMessageBox(box, demo);
      }
      const std::string record = Narrow(TextOf(box)) + ": " + Narrow(BoxText(box));
      if (Press(box, IDYES) || Press(box, IDOK)) {
        std::cout << "answered " << record << std::endl;
        seen.boxes.push_back(record);
        answered = true;
      }
    }
    if (answered) {
      std::this_thread::sleep_for(300ms);
      continue;
    }
    if (std::chrono::steady_clock::now() - lastReport > 5s) {
      lastReport = std::chrono::steady_clock::now();
      std::cout << "status: \"" << Narrow(TextOf(::GetDlgItem(window, kIdMsg))) << "\" " << percent
                << " %, flashing " << flashing << ", windows";
      for (HWND other : WindowsOf(zerdixProcess)) {
        std::cout << " [" << Narrow(ClassOf(other)) << " \"" << Narrow(TextOf(other)) << "\"]";
      }
      std::cout << std::endl;
    }
    if (!flashing && !seen.boxes.empty() && !closePressed &&
        ::IsWindowEnabled(::GetDlgItem(window, kIdClose))) {
      closePressed = true;
      // The close refused during the flash left the drive list whole: its lines, and it opens.
      EXPECT_EQ(Send(drives, CB_GETCOUNT, 0, 0), rows) << "the drive list lost its lines";
      Send(drives, CB_SHOWDROPDOWN, TRUE, 0);
      seen.listOpensAfter = Send(drives, CB_GETDROPPEDSTATE, 0, 0) != 0;
      Send(drives, CB_SHOWDROPDOWN, FALSE, 0);
      CheckMainWindow(window, demo, "after");
      Click(window, kIdClose);
    }
  }

  std::string boxes;
  for (const auto& box : seen.boxes) boxes += box + "\n";
  EXPECT_TRUE(seen.closeTried) << "the buttons were not disabled for the flash";
  EXPECT_TRUE(seen.closeRefused);
  EXPECT_TRUE(seen.suspendRefused);
  EXPECT_GT(seen.highestPercent, 0) << "the progress bar never moved";
  EXPECT_TRUE(seen.duringChecked) << "the window was never seen partway through the flash";
  EXPECT_TRUE(seen.boxChecked) << "no message box was seen";
  EXPECT_TRUE(closePressed);
  EXPECT_TRUE(seen.listOpensAfter) << "the drive list does not open after the refused close";
  EXPECT_NE(boxes.find(ui::Text(ui::TextId::kUpdatedSuccessfully, demo.language)),
            std::string::npos)
      << boxes;
  EXPECT_NE(ReadFile(output).find("exit=0"), std::string::npos) << ReadFile(output);

  const nlohmann::json final = nlohmann::json::parse(ReadFile(state), nullptr, false);
  ASSERT_FALSE(final.is_discarded()) << "no state file at " << state;
  EXPECT_EQ(final["exitCode"], 0);
  EXPECT_EQ(final["drives"][0]["revision"], "1.20");
  EXPECT_EQ(final["drives"][1]["revision"], "1.20");
  std::cout << "boxes answered:\n" << boxes << "caller printed: " << ReadFile(output);
}

TEST(Win32UiAutomation, DemoUpdateThroughTheWindow) {
  for (const Demo& demo : kDemos) {
    SCOPED_TRACE(demo.tag);
    RunDemoUpdate(demo);
  }
}

// --- The wizard ---------------------------------------------------------------------------------

// As a text control shows a text: "\r\n" line breaks.
std::wstring Shown(std::string_view text) {
  std::wstring out;
  for (wchar_t c : Wide(std::string(text))) {
    if (c == L'\n') out += L'\r';
    out += c;
  }
  return out;
}

// A page of the wizard: its text, where that text starts (at 96 dots per inch, beside the picture
// column) and which controls it shows.
struct WizardPage {
  const char* name;
  ui::TextId text;
  int messageTop;
  bool back, next, cancel, drives, progress;
};
constexpr int kWizardMessageLeft = 146;
constexpr WizardPage kWelcome{"welcome", ui::TextId::kWizardWelcome, 55,
                              true, true, true, false, false};
constexpr WizardPage kSelect{"select", ui::TextId::kWizardSelect, 30,
                             true, true, true, true, false};
constexpr WizardPage kWaiting{"waiting", ui::TextId::kWizardWaiting, 55,
                              false, false, false, false, true};
constexpr WizardPage kComplete{"complete", ui::TextId::kWizardComplete, 55,
                               false, false, true, false, true};

// The wizard shows `page`: its text, and its buttons, which the window sets last.
bool OnPage(HWND wizard, const WizardPage& page) {
  const auto shown = [wizard](int id) {
    return (::GetWindowLongW(::GetDlgItem(wizard, id), GWL_STYLE) & WS_VISIBLE) != 0;
  };
  return ::IsWindowVisible(wizard) &&
         TextOf(::GetDlgItem(wizard, kIdWizardMessage)) == Shown(ui::English(page.text)) &&
         shown(kIdWizardBack) == page.back && shown(kIdWizardCancel) == page.cancel;
}

// Checks the page the wizard shows and saves its picture; false when the wizard moved on to its next
// page while it was being looked at (the waiting page ends by itself), and then nothing is checked.
bool CheckWizardPage(HWND wizard, const WizardPage& page, const Demo& demo) {
  const std::string who = std::string("wizard page ") + page.name + " (" + demo.tag + ")";
  const auto controls = check::ChildrenOf(wizard);
  // Still on the page after the look: the look saw this page only (a page's text changes first and
  // its buttons last).
  if (!OnPage(wizard, page)) return false;
  std::vector<check::Place> places = {
      {kIdWizardMessage, L"static", kWizardMessageLeft, page.messageTop, 0, 0},
      {kIdWizardBack, L"button", 262, 298, 75, 23},
      {kIdWizardNext, L"button", 337, 298, 75, 23},
      {kIdWizardCancel, L"button", 437, 298, 75, 23},
      {kIdWizardProgress, L"msctls_progress32", kWizardMessageLeft, 250, 340, 18},
  };
  // The drive list sits in the blank lines under the page text's first line.
  if (page.drives) {
    places.push_back(
        {kIdWizardDrives, L"combobox", kWizardMessageLeft, page.messageTop + 26, 340, 0});
  }
  check::ExpectLayout(wizard, places, who);
  check::ExpectPainted(wizard, who);
  const std::pair<int, bool> shown[] = {
      {kIdWizardBack, page.back},     {kIdWizardNext, page.next},
      {kIdWizardCancel, page.cancel}, {kIdWizardDrives, page.drives},
      {kIdWizardProgress, page.progress}};
  for (const auto& [id, visible] : shown) {
    EXPECT_EQ(Control(controls, id).visible, visible) << who << " control " << id;
  }
  const std::string picture = std::string("wizard-") + page.name + "-" + demo.tag;
  check::SaveScreenshot(wizard, picture);
  // A picture counts only if the page was still shown after it was taken.
  if (!OnPage(wizard, page)) {
    check::DropScreenshot(picture);
    return false;
  }
  return true;
}

void RunWizard(const Demo& demo) {
  const std::string program = ProgramOf(demo);
  if (::GetFileAttributesA(program.c_str()) == INVALID_FILE_ATTRIBUTES) {
    GTEST_SKIP() << program << " is missing: scripts/build-windows.sh packs it";
  }
  // The flash takes real time, so that the waiting page is seen (and its picture taken) before
  // the update ends.
  Caller run(program, true, true);
  ASSERT_TRUE(run.Started());
  std::vector<std::string> pages;
  std::vector<std::string> boxes;
  bool mainWindowWithWizard = false;
  HWND wizard = nullptr;
  const auto start = std::chrono::steady_clock::now();
  while (::WaitForSingleObject(run.process.hProcess, 100) == WAIT_TIMEOUT) {
    ASSERT_LT(std::chrono::steady_clock::now() - start, 120s) << "the run did not end";
    if (wizard == nullptr) wizard = run.Window(kWizardClass);
    // Boxes come before the wizard too.
    bool answered = false;
    for (HWND box : WindowsOf(run.Program())) {
      if (ClassOf(box) != L"#32770") continue;
      const std::string record = Narrow(TextOf(box)) + ": " + Narrow(BoxText(box));
      if (Press(box, IDYES) || Press(box, IDOK)) {
        boxes.push_back(record);
        answered = true;
      }
    }
    if (answered || wizard == nullptr) continue;
    if (::IsWindowVisible(wizard)) {
      mainWindowWithWizard = mainWindowWithWizard || run.Window(kMainWindowClass) != nullptr;
    }
    const std::string last = pages.empty() ? "" : pages.back();
    if (last.empty() && OnPage(wizard, kWelcome)) {
      pages.push_back(kWelcome.name);
      EXPECT_TRUE(CheckWizardPage(wizard, kWelcome, demo));
      EXPECT_EQ(Narrow(TextOf(wizard)).rfind("Flash Program for ZX DVD-RW ZX-100", 0), 0u);
      ClickControl(wizard, kIdWizardNext);  // the mouse, as a user
    } else if (last == kWelcome.name && OnPage(wizard, kSelect)) {
      pages.push_back(kSelect.name);
      // The drive chosen first cannot be updated: no revisions stand in the sentence.
      EXPECT_FALSE(::IsWindowVisible(::GetDlgItem(wizard, kIdWizardOldFw)));
      EXPECT_FALSE(::IsWindowVisible(::GetDlgItem(wizard, kIdWizardNewFw)));
      // The drive with the old firmware, chosen with the mouse: the list opens on a click and the
      // line is clicked in it.
      HWND drives = ::GetDlgItem(wizard, kIdWizardDrives);
      const auto rows = static_cast<int>(Send(drives, CB_GETCOUNT, 0, 0));
      int oldRow = -1;
      for (int row = 0; row < rows; ++row) {
        wchar_t text[256] = {};
        if (Send(drives, CB_GETLBTEXTLEN, static_cast<WPARAM>(row), 0) < 255) {
          Send(drives, CB_GETLBTEXT, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(text));
        }
        if (std::wstring(text).find(L"D:") != std::wstring::npos) oldRow = row;
      }
      ASSERT_GE(oldRow, 0);
      ClickControl(wizard, kIdWizardDrives);
      const bool opened = Send(drives, CB_GETDROPPEDSTATE, 0, 0) != 0;
      EXPECT_TRUE(opened) << "the drive list does not open with the mouse";
      if (opened) {
        RECT box{};
        ::GetWindowRect(drives, &box);
        const int itemHeight = static_cast<int>(Send(drives, CB_GETITEMHEIGHT, 0, 0));
        ClickAt({(box.left + box.right) / 2,
                 box.bottom + 1 + oldRow * itemHeight + itemHeight / 2});
      }
      EXPECT_EQ(Send(drives, CB_GETCURSEL, 0, 0), oldRow);
      EXPECT_EQ(TextOf(::GetDlgItem(wizard, kIdWizardOldFw)), L"1.10");
      EXPECT_EQ(TextOf(::GetDlgItem(wizard, kIdWizardNewFw)), L"1.20");
      EXPECT_TRUE(CheckWizardPage(wizard, kSelect, demo));
      ClickControl(wizard, kIdWizardNext);
    } else if (last == kSelect.name && OnPage(wizard, kWaiting)) {
      pages.push_back(CheckWizardPage(wizard, kWaiting, demo) ? kWaiting.name : "waiting, left");
    } else if (last != kWelcome.name && !last.empty() && OnPage(wizard, kComplete)) {
      pages.push_back(kComplete.name);
      EXPECT_TRUE(CheckWizardPage(wizard, kComplete, demo));
      EXPECT_EQ(TextOf(::GetDlgItem(wizard, kIdWizardCancel)), L"&Shut Down");
      Click(wizard, kIdWizardCancel);  // the computer restarts (on the simulated PC: recorded)
      ::PostMessageW(wizard, WM_CLOSE, 0, 0);
    }
  }
  std::string answered;
  for (const auto& box : boxes) answered += box + "\n";
  std::cout << "boxes answered:\n" << answered;
  EXPECT_FALSE(mainWindowWithWizard) << "the wizard replaces the main window";
  // The waiting page lasts until the wizard's one-second timer sees the update done: a slow look
  // (the screenshot script's) may see it end; it was seen all the same.
  if (pages.size() == 4 && pages[2] == "waiting, left") pages[2] = kWaiting.name;
  EXPECT_EQ(pages, (std::vector<std::string>{"welcome", "select", "waiting", "complete"}));

  const nlohmann::json final = nlohmann::json::parse(ReadFile(run.state), nullptr, false);
  ASSERT_FALSE(final.is_discarded()) << "no state file at " << run.state;
  EXPECT_EQ(final["drives"][0]["revision"], "1.20");
  EXPECT_EQ(final["restartRequested"], true);
  EXPECT_NE(final["registry"].dump().find("/KVCHECK"), std::string::npos) << final["registry"];
}

// The package of the edition with the wizard: the packed program shows the wizard in place of the
// main window, and its pages take the update through to the restart.
TEST(Win32UiAutomation, WizardPackageRunsTheWizard) {
  for (const Demo& demo : kWizardDemos) {
    SCOPED_TRACE(demo.tag);
    RunWizard(demo);
  }
}

}  // namespace
}  // namespace zerdix::frontends::win32

namespace zerdix::frontends::win32 {
namespace {

// On this machine (Wine: no optical drive), the real program says so in a box and ends with the
// exit code of a run that found no drive.
TEST(Win32UiAutomation, RealMachineWithoutDrivesSaysSoAndEndsWithOne) {
  const std::string program = ProgramOf(kDemos[0]);
  if (::GetFileAttributesA(program.c_str()) == INVALID_FILE_ATTRIBUTES) {
    GTEST_SKIP() << program << " is missing: scripts/build-windows.sh packs it";
  }
  Caller run(program, false);
  ASSERT_TRUE(run.Started());
  std::vector<std::string> boxes;
  const auto start = std::chrono::steady_clock::now();
  while (::WaitForSingleObject(run.process.hProcess, 100) == WAIT_TIMEOUT) {
    ASSERT_LT(std::chrono::steady_clock::now() - start, 60s) << "the run did not end";
    for (HWND box : WindowsOf(run.Program())) {
      const std::wstring kind = ClassOf(box);
      if (kind != L"#32770" && kind != kDialogClass) continue;
      const std::string record = Narrow(TextOf(box)) + ": " + Narrow(BoxText(box));
      if (Press(box, IDYES) || Press(box, IDOK)) boxes.push_back(record);
    }
  }
  std::string seen;
  for (const auto& box : boxes) seen += box + "\n";
  std::cout << "boxes answered:\n" << seen << "caller printed: " << ReadFile(run.output);
  ASSERT_FALSE(boxes.empty()) << "the run ended without a word";
  EXPECT_NE(seen.find("Error"), std::string::npos) << seen;
  EXPECT_NE(ReadFile(run.output).find("exit=1"), std::string::npos) << ReadFile(run.output);
}

}  // namespace
}  // namespace zerdix::frontends::win32
