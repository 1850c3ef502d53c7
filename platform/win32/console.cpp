// The console on Windows, for the console build of the program (the tray program has none).
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include "platform/console.h"

namespace travix::platform {
namespace {

// Set by Ctrl+C, Ctrl+Break or the console window's closing; waited for between cycles.
HANDLE ExitEvent() {
  static const HANDLE event = ::CreateEventA(nullptr, TRUE, FALSE, nullptr);
  return event;
}

BOOL WINAPI OnConsoleEvent(DWORD) {
  ::SetEvent(ExitEvent());
  return TRUE;  // handled: the program ends itself between cycles
}

}  // namespace

bool StdoutIsTerminal() {
  DWORD mode = 0;
  return ::GetConsoleMode(::GetStdHandle(STD_OUTPUT_HANDLE), &mode) != 0;
}

// The console shows the ANSI code page's bytes as they are.
std::string ConsoleText(const std::string& text) { return text; }

void BlockExitSignals() {
  ExitEvent();
  ::SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
}

bool WaitForExitSignal(std::uint32_t milliseconds) {
  if (::WaitForSingleObject(ExitEvent(), milliseconds) != WAIT_OBJECT_0) return false;
  ::ResetEvent(ExitEvent());
  return true;
}

}  // namespace travix::platform
