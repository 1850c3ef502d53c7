// SPDX-License-Identifier: Apache-2.0
// The console on Windows, for the console build of the program (the tray program has none).
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include "platform/console.h"
#include "platform/platform.h"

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

void UseUtf8Console() { ::SetConsoleOutputCP(CP_UTF8); }

bool StdoutIsTerminal() {
  DWORD mode = 0;
  return ::GetConsoleMode(::GetStdHandle(STD_OUTPUT_HANDLE), &mode) != 0;
}

bool StderrIsTerminal() {
  DWORD mode = 0;
  return ::GetConsoleMode(::GetStdHandle(STD_ERROR_HANDLE), &mode) != 0;
}

// No journal on Windows: failures go to the event log instead.
bool StdoutIsJournal() { return false; }

void WriteSystemLog(SystemLogKind kind, const std::string& text) {
  // The source is registered by the installer, with TRAVIX.exe's message table ("%1": the text
  // as it is). Unregistered (a copy run without installing), Windows still logs the text.
  const HANDLE source = ::RegisterEventSourceA(nullptr, "travix");
  if (source == nullptr) return;
  const WORD type = kind == SystemLogKind::kError     ? EVENTLOG_ERROR_TYPE
                    : kind == SystemLogKind::kWarning ? EVENTLOG_WARNING_TYPE
                                                      : EVENTLOG_INFORMATION_TYPE;
  const char* strings[] = {text.c_str()};
  ::ReportEventA(source, type, 0, 1, nullptr, 1, 0, strings, nullptr);
  ::DeregisterEventSource(source);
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

// Windows writes no core file; what could leave this process's memory on the disk is Windows
// Error Reporting's crash report, and the fault dialog that goes with it. Both are turned off for
// this process (and inherited by any it starts).
void DisableCoreDumps() {
  ::SetErrorMode(::GetErrorMode() | SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX);
}

Wake WaitBetweenCycles(std::uint32_t milliseconds, FolderWatch* watch, std::vector<std::string>* arrived) {
  if (watch == nullptr) return WaitForExitSignal(milliseconds) ? Wake::kExit : Wake::kTimer;
  const HANDLE handles[2] = {ExitEvent(), reinterpret_cast<HANDLE>(watch->Handle())};
  const DWORD start = ::GetTickCount();
  for (;;) {
    const DWORD passed = ::GetTickCount() - start;
    const DWORD left = passed >= milliseconds ? 0 : milliseconds - passed;
    // The exit event comes first: when both are set, the wait reports it.
    switch (::WaitForMultipleObjects(2, handles, FALSE, left)) {
      case WAIT_OBJECT_0:
        ::ResetEvent(ExitEvent());
        return Wake::kExit;
      case WAIT_OBJECT_0 + 1: {
        auto names = watch->Drain();
        if (!names.empty()) {
          if (arrived) arrived->insert(arrived->end(), names.begin(), names.end());
          return Wake::kFolder;
        }
        break;
      }
      case WAIT_TIMEOUT:
        return Wake::kTimer;
      default:
        // A watch that broke: the rest of the interval as if there were none.
        return WaitForExitSignal(left) ? Wake::kExit : Wake::kTimer;
    }
    if (left == 0) return Wake::kTimer;
  }
}

}  // namespace travix::platform
