// SPDX-License-Identifier: Apache-2.0
// Status lines on a terminal or in a log.
#include "app/console_status.h"

#include "platform/console.h"

namespace travix {
namespace {
const std::string kIdleLine = "Verificando Arquivo de Solicita\xE7\xE3o...";
}  // namespace

const char* FailurePriority(const std::string& line) {
  static constexpr const char* kError = "<3>";
  static constexpr const char* kWarning = "<4>";
  // The status lines by which the cycle, the dispatch and the network clients report failures.
  if (line.rfind("*** ", 0) == 0) return kError;  // "*** Erro na Solicitação ***", "*** ERRO *** "
  if (line == "Erro Desconhecido" || line == "Erro ao Renomear Para Arquivo Temporario" || line == "Sem Resposta") {
    return kError;
  }
  if (line == "Rede Invalida" || line == "Arquivo de Solicitacao Invalido") return kWarning;
  if (line.rfind("Resposta pendente", 0) == 0) return kWarning;
  // Trace entries that could not be written, with their count so far.
  if (line.rfind("Log de rastreamento nao gravado", 0) == 0) return kError;
  if (line.rfind("Solicitacao anterior nao enviada", 0) == 0 || line.rfind("Solicitacao aguardando", 0) == 0) return kWarning;
  return nullptr;
}

ConsoleStatus::ConsoleStatus(bool terminal, Writer write, std::function<std::string()> clock, bool journal)
    : terminal_(terminal), journal_(journal && !terminal), write_(std::move(write)), clock_(std::move(clock)) {}

void ConsoleStatus::StatusCleared() {
  CycleEnded();
  lines_in_cycle_ = 0;
}

void ConsoleStatus::StatusAdded(const std::string& line) {
  ++lines_in_cycle_;
  if (lines_in_cycle_ == 1 && line == kIdleLine) {
    held_ = line;
    if (terminal_) {
      // Refreshed in place with the time, so the screen shows the program is alive.
      write_("\r\033[K" + platform::ConsoleText(line) + " " + clock_().substr(11));
      idle_drawn_ = true;
    }
    return;
  }
  if (lines_in_cycle_ == 2 && !held_.empty()) {
    Emit(held_);  // a request is being served: its block starts with the search line
    held_.clear();
  }
  Emit(line);
}

void ConsoleStatus::CycleEnded() {
  if (held_.empty()) return;
  // An idle cycle: shown once after a request, not every second.
  if (!terminal_ && !idle_shown_) write_(Stamp() + platform::ConsoleText(held_) + "\n");
  idle_shown_ = true;
  held_.clear();
}

void ConsoleStatus::EndIdleLine() {
  if (idle_drawn_) {
    write_("\r\033[K");
    idle_drawn_ = false;
  }
}

void ConsoleStatus::Emit(const std::string& line) {
  EndIdleLine();
  idle_shown_ = false;
  std::string prefix;
  if (journal_) {
    // The indented reason under a failure's headline ("*** Erro na Solicitação ***",
    // "*** ERRO *** ") belongs to it: `journalctl -p` shows the two together.
    const bool reason = carried_priority_ && line.rfind("   ", 0) == 0;
    const char* priority = reason ? carried_priority_ : FailurePriority(line);
    carried_priority_ = line.rfind("*** ", 0) == 0 ? priority : nullptr;
    if (priority) prefix = priority;
  }
  write_(prefix + Stamp() + platform::ConsoleText(line) + "\n");
}

std::string ConsoleStatus::Stamp() const {
  // The journal stamps every line itself.
  return journal_ ? std::string() : "[" + clock_() + "] ";
}

}  // namespace travix
