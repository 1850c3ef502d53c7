// SPDX-License-Identifier: Apache-2.0
// Failures in the system's application log.
#include "metrics/system_log_sink.h"

#include "metrics/prometheus_writer.h"

namespace travix::metrics {
namespace {

// Turns failed requests into system log entries, keeping one run of failures per network.
// RequestServed builds a text from the outcome, function and message; a text equal to the
// network's stored one only raises its count, while a different one is written and stored. An
// outcome outside the three failures closes the run, if there is one, with an entry and removes
// it.
const char* OutcomeText(Outcome outcome) {
  switch (outcome) {
    case Outcome::kServiceUnreachable: return "servico inacessivel";
    case Outcome::kAnswerUnreadable: return "resposta ilegivel";
    case Outcome::kRefusedByTravix: return "solicitacao recusada pelo travix";
    default: return "";
  }
}

}  // namespace

void SystemLogSink::RequestServed(const RequestReport& report) {
  const std::string network = NetworkLabel(report.network);
  const bool failed = report.outcome == Outcome::kServiceUnreachable ||
                      report.outcome == Outcome::kAnswerUnreadable || report.outcome == Outcome::kRefusedByTravix;
  auto run = runs_.find(network);
  if (!failed) {
    if (run == runs_.end()) return;
    // Written before the erase because it reads the run: three equal failures give one entry, then
    // this one with the count 3.
    write_(platform::SystemLogKind::kInformation,
           "Rede " + network + " atendida de novo, depois de " + std::to_string(run->second.count) +
               " solicitacao(oes) com falha: " + run->second.failure);
    runs_.erase(run);
    return;
  }
  const std::string failure = std::string(OutcomeText(report.outcome)) + " (" +
                              FunctionLabel(network, report.function) + "): " + report.message;
  if (run != runs_.end() && run->second.failure == failure) {
    ++run->second.count;
    return;
  }
  // A refused request is the point of sale's matter: a warning; the rest an error.
  write_(report.outcome == Outcome::kRefusedByTravix ? platform::SystemLogKind::kWarning
                                                     : platform::SystemLogKind::kError,
         "Rede " + network + ": " + failure);
  // Starts a run or replaces the network's earlier one, counting again from 1 for the request just
  // written.
  runs_[network] = Run{failure, 1};
}

}  // namespace travix::metrics
