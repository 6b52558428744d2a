// SPDX-License-Identifier: MIT
// A stand-in for the port library, built by this project for the tests: the five functions of
// the real one (reads answer 0xA5 / 0xA5A5, writes do nothing, the state is 0), and a trace of
// every load. Each time a copy is loaded it appends its own full path to the file named by the
// environment variable ZERDIX_PORT_LIBRARY_TRACE, so a test sees which copy the program took.
#include <windows.h>

namespace {

void TraceLoad(HINSTANCE self) {
  char file[MAX_PATH] = {};
  const DWORD fileLength = ::GetEnvironmentVariableA("ZERDIX_PORT_LIBRARY_TRACE", file, MAX_PATH);
  if (fileLength == 0 || fileLength >= MAX_PATH) return;
  char path[MAX_PATH] = {};
  const DWORD pathLength = ::GetModuleFileNameA(self, path, MAX_PATH);
  HANDLE trace = ::CreateFileA(file, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                               OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (trace == INVALID_HANDLE_VALUE) return;
  DWORD written = 0;
  ::WriteFile(trace, path, pathLength, &written, nullptr);
  ::WriteFile(trace, "\n", 1, &written, nullptr);
  ::CloseHandle(trace);
}

}  // namespace

extern "C" {

BOOL WINAPI DllMain(HINSTANCE self, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) TraceLoad(self);
  return TRUE;
}

__declspec(dllexport) DWORD WINAPI Inport(DWORD) { return 0xA5; }
__declspec(dllexport) void WINAPI Outport(DWORD, DWORD) {}
__declspec(dllexport) DWORD WINAPI InportW(DWORD) { return 0xA5A5; }
__declspec(dllexport) void WINAPI OutportW(DWORD, DWORD) {}
__declspec(dllexport) DWORD WINAPI GetLastState(char* text) {
  if (text != nullptr) text[0] = '\0';
  return 0;
}

}  // extern "C"
