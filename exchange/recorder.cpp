// SPDX-License-Identifier: Apache-2.0
// The cycle's reports to the fleet view's recorders.
#include "exchange/recorder.h"

#include <algorithm>
#include <vector>

#include "exchange/layout.h"
#include "exchange/result.h"
#include "util/text.h"

namespace travix {
namespace {

std::vector<Recorder*>& Recorders() {
  static std::vector<Recorder*> recorders;
  return recorders;
}

// What is known of the request claimed in this cycle.
struct Current {
  bool claimed = false;
  bool called = false;
  CallEnd call_end = CallEnd::kAnswered;
  std::uint32_t call_ms = 0;
  Unreachable unreachable = Unreachable::kConnect;
  std::optional<double> certificate_expiry;
};
Current& Request() {
  static Current current;
  return current;
}

template <typename F>
void TellAll(F&& tell) {
  for (Recorder* recorder : Recorders()) {
    try {
      tell(*recorder);
    } catch (...) {
      // A recorder never fails a request, nor keeps the others from being told.
    }
  }
}

// A result code that stands for zero ("0", "00", "000"): the services' approval.
bool ZeroCode(std::string_view code) {
  code = TrimBlanks(code);
  return !code.empty() && std::all_of(code.begin(), code.end(), [](char c) { return c == '0'; });
}

// travix's own codes (-999xxx), never a service's.
bool OwnCode(std::string_view code) { return TrimBlanks(code).starts_with("-999"); }

}  // namespace

void AddRecorder(Recorder* recorder) {
  if (recorder && std::find(Recorders().begin(), Recorders().end(), recorder) == Recorders().end()) {
    Recorders().push_back(recorder);
  }
}

void RemoveRecorder(Recorder* recorder) {
  auto& all = Recorders();
  all.erase(std::remove(all.begin(), all.end(), recorder), all.end());
}

Outcome ClassifyOutcome(bool served_network, bool called, CallEnd call_end, const std::string& result_code) {
  if (!served_network || !called) return Outcome::kRefusedByTravix;
  switch (call_end) {
    case CallEnd::kUnreachable: return Outcome::kServiceUnreachable;
    case CallEnd::kFault: return Outcome::kRefusedByService;
    case CallEnd::kUnreadable: return Outcome::kAnswerUnreadable;
    case CallEnd::kAnswered: break;
  }
  // An answer whose translation ended in one of travix's codes (empty, not XML, unexpected) was
  // not read; otherwise the code is the service's own.
  if (OwnCode(result_code)) return Outcome::kAnswerUnreadable;
  return ZeroCode(result_code) ? Outcome::kApproved : Outcome::kRefusedByService;
}

void RecordRequestClaimed() {
  Request() = Current{};
  Request().claimed = true;
  ResultCodeAsSet() = std::string(kUnset);
}

void RecordClaimRefused(ClaimRefusal reason) {
  Request() = Current{};
  TellAll([reason](Recorder& r) { r.ClaimRefused(reason); });
}

void RecordServiceCall(CallEnd end, std::uint32_t milliseconds, Unreachable reason,
                       std::optional<double> certificate_expiry) {
  Current& current = Request();
  if (!current.claimed) return;
  // A request makes one call; should a client ever make more, the last one tells how it ended
  // and the time is theirs together.
  current.called = true;
  current.call_end = end;
  current.call_ms += milliseconds;
  current.unreachable = reason;
  if (certificate_expiry) current.certificate_expiry = certificate_expiry;
}

void RecordRequestDone() {
  try {
    const Current current = Request();
    Request() = Current{};
    if (!current.claimed || Recorders().empty()) return;
    const TLayOutRec& rec = LayOutRec();
    RequestReport report;
    report.network = std::string(TrimBlanks(rec[TLayOut::lay000_000]));
    report.function = std::string(TrimBlanks(rec[TLayOut::lay000_001]));
    const auto network = NetworkOf(report.network);
    const bool served = network && (*network == TCodigodaRede::cdr00 || *network == TCodigodaRede::cdr05);
    report.outcome = ClassifyOutcome(served, current.called, current.call_end, ResultCodeAsSet());
    report.called = current.called;
    report.call_ms = current.call_ms;
    report.message = rec[TLayOut::lay030_000];
    report.unreachable = current.unreachable;
    report.certificate_expiry = current.certificate_expiry;
    TellAll([&report](Recorder& r) { r.RequestServed(report); });
  } catch (...) {
    // Nothing of the fleet view may reach the request.
  }
}

void RecordCycleEnded() {
  TellAll([](Recorder& r) { r.CycleEnded(); });
}

}  // namespace travix
