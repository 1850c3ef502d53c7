// SPDX-License-Identifier: Apache-2.0
// The status display on a terminal or in a service manager's log. A served request shows as its
// block of status lines; the idle line ("Verificando Arquivo de Solicitação...") is not repeated
// every second: on a terminal it stays as one line refreshed in place, elsewhere it is written
// once after each request.
#pragma once

#include <functional>
#include <string>

#include "exchange/status.h"

namespace travix {

class ConsoleStatus : public StatusListener {
 public:
  using Writer = std::function<void(const std::string& text)>;
  // `terminal`: whether the output is a terminal; `write` receives output text (already in the
  // console's character set); `clock` gives the time stamp "DD/MM/YYYY HH:MM:SS".
  // `journal`: the output is the system journal's stream (systemd's JOURNAL_STREAM), where the
  // lines that report a failure, and the indented reason under a failure's headline, start with
  // their syslog priority ("<3>" error, "<4>" warning), so that `journalctl -p warning` shows
  // exactly the failures and why; and where lines carry no time stamp of their own, since the
  // journal stamps each.
  ConsoleStatus(bool terminal, Writer write, std::function<std::string()> clock, bool journal = false);

  void StatusAdded(const std::string& line) override;
  void StatusCleared() override;
  // Ends the cycle's output (an idle cycle is decided only now).
  void CycleEnded();

 private:
  void Emit(const std::string& line);
  void EndIdleLine();
  // "[DD/MM/YYYY HH:MM:SS] " before a line; nothing in the journal.
  std::string Stamp() const;

  bool terminal_;
  bool journal_;
  const char* carried_priority_ = nullptr;  // a failure's headline gives its priority to its reason
  Writer write_;
  std::function<std::string()> clock_;
  int lines_in_cycle_ = 0;
  std::string held_;          // the cycle's first line, until the cycle shows whether it is idle
  bool idle_shown_ = false;   // the idle line is what the output shows last
  bool idle_drawn_ = false;   // terminal: the idle line is drawn without a line end
};

// The syslog priority prefix of a status line that reports a failure ("<3>" an error of the
// request, "<4>" a refused request or a response still waiting); nullptr for any other line.
const char* FailurePriority(const std::string& line);

}  // namespace travix
