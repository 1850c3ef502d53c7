// SPDX-License-Identifier: Apache-2.0
// What the request cycle tells of each request for the fleet view (metrics files, system logs):
// its network, its function, its outcome in a small fixed set and how long the service call took.
// Recorders are told after the response is published; nothing a recorder does can fail, slow or
// change a request.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace travix {

// How a request ended, as a chain's monitoring sees it.
enum class Outcome {
  kApproved,            // the service answered with a result code of zero
  kRefusedByService,    // the service answered with another code, or with a SOAP fault
  kRefusedByTravix,     // refused before any call: invalid request, network or function
  kServiceUnreachable,  // no answer: connection, TLS, time-out, HTTP error status
  kAnswerUnreadable,    // an answer came but could not be read
};

// How one service call ended, as the SOAP runtime reports it.
enum class CallEnd { kAnswered, kUnreachable, kFault, kUnreadable };

// Why a call found no service (CallEnd::kUnreachable): a small fixed set a chain's monitoring can
// tell apart. kConnect also takes a connection lost before the answer and a URL that cannot be
// used; kHttp an HTTP error status (a proxy's included) without a SOAP fault.
enum class Unreachable { kConnect, kDns, kTls, kTimeout, kHttp };

// Why a request file was not claimed or not read.
enum class ClaimRefusal {
  kWriterOpen,     // its writer still has it open
  kWriterUnknown,  // whether its writer has closed it cannot be told
  kNotPlain,       // a link, folder, pipe or device
};

struct RequestReport {
  std::string network;   // the request's network code, trimmed, as written (outside input)
  std::string function;  // the request's function code, trimmed, as written (outside input)
  Outcome outcome = Outcome::kRefusedByTravix;
  bool called = false;         // the service was called
  std::uint32_t call_ms = 0;   // how long the call took, when it was made
  std::string message;         // the result message of the response (field 030-000)
  Unreachable unreachable = Unreachable::kConnect;  // why, when the outcome is kServiceUnreachable
  // When the service's certificate ends (Unix seconds), as the call's TLS connection showed it.
  std::optional<double> certificate_expiry;
};

class Recorder {
 public:
  virtual ~Recorder() = default;
  virtual void RequestServed(const RequestReport& report) = 0;
  virtual void ClaimRefused(ClaimRefusal reason) = 0;
  // After every cycle, whether it served a request or found none: a recorder that writes on its
  // own schedule does it here.
  virtual void CycleEnded() = 0;
};

// Adds or removes a recorder; each must outlive its registration.
void AddRecorder(Recorder* recorder);
void RemoveRecorder(Recorder* recorder);

// The cycle's hooks. None of them throws; a recorder's exception is swallowed.
void RecordRequestClaimed();
void RecordClaimRefused(ClaimRefusal reason);
// A service call of the current request ended (told by the SOAP runtime's call observer).
// `reason` tells why when `end` is kUnreachable; `certificate_expiry` as in RequestReport.
void RecordServiceCall(CallEnd end, std::uint32_t milliseconds, Unreachable reason = Unreachable::kConnect,
                       std::optional<double> certificate_expiry = std::nullopt);
// The claimed request is done (its response published or waiting): classifies it and tells
// every recorder. Nothing when no request was claimed in this cycle.
void RecordRequestDone();
void RecordCycleEnded();

// The outcome of a request from what is known of it: whether a call was made and how it ended,
// and the result code set for it (before any "DSV ERRO CD" override).
Outcome ClassifyOutcome(bool served_network, bool called, CallEnd call_end, const std::string& result_code);

}  // namespace travix
