// SPDX-License-Identifier: Apache-2.0
// The terminal the headless program writes its status lines to.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace travix::platform {

// Whether standard output is a terminal (rather than a file, a pipe or a service manager's log).
bool StdoutIsTerminal();
// Whether standard error is a terminal: someone is watching the start of the program.
bool StderrIsTerminal();

// Whether standard output is the system journal's stream: systemd sets JOURNAL_STREAM to the
// device and inode of the stream it connected, which must still be standard output's (a child
// whose output was redirected elsewhere inherits the variable).
bool StdoutIsJournal();

// An entry of the system's application log, where the operating system keeps one for programs
// (the Windows Application event log, source "travix", registered by the installer). On Linux
// nothing: the journal takes the status lines with their priority instead.
enum class SystemLogKind { kError, kWarning, kInformation };
void WriteSystemLog(SystemLogKind kind, const std::string& text);

// A Windows-1252 text in the character set of the process locale: UTF-8 unless the locale names
// a single-byte Latin set, whose bytes are written as they are.
std::string ConsoleText(const std::string& text);

// Makes the console show UTF-8 text as such (Windows; a Linux terminal does already).
void UseUtf8Console();

// The headless program's "exit" requests (SIGINT, SIGTERM, SIGHUP, SIGQUIT on Linux). Blocked from the start, so
// that they are taken only where the program waits for them, between two cycles; call before any
// thread starts so every thread inherits the block.
void BlockExitSignals();
// Waits up to `milliseconds` for an exit request; true when one came.
bool WaitForExitSignal(std::uint32_t milliseconds);

// No core dump of this process, ever: its memory holds the settings' passwords and customers' data.
void DisableCoreDumps();

class FolderWatch;
// What ended the wait between two cycles.
enum class Wake {
  kTimer,   // the interval passed
  kExit,    // an exit request came
  kFolder,  // the watch saw a request renamed or moved into the folder
};
// Waits up to `milliseconds` for an exit request or, with a watch, for a request renamed or moved
// into the folder, whose names are then added to `arrived` (when given); an exit request wins when
// both are there.
Wake WaitBetweenCycles(std::uint32_t milliseconds, FolderWatch* watch, std::vector<std::string>* arrived = nullptr);

}  // namespace travix::platform
