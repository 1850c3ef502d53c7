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
  ConsoleStatus(bool terminal, Writer write, std::function<std::string()> clock);

  void StatusAdded(const std::string& line) override;
  void StatusCleared() override;
  // Ends the cycle's output (an idle cycle is decided only now).
  void CycleEnded();

 private:
  void Emit(const std::string& line);
  void EndIdleLine();

  bool terminal_;
  Writer write_;
  std::function<std::string()> clock_;
  int lines_in_cycle_ = 0;
  std::string held_;          // the cycle's first line, until the cycle shows whether it is idle
  bool idle_shown_ = false;   // the idle line is what the output shows last
  bool idle_drawn_ = false;   // terminal: the idle line is drawn without a line end
};

}  // namespace travix
