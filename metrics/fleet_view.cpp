// SPDX-License-Identifier: Apache-2.0
// Starting the fleet view.
#include "metrics/fleet_view.h"

#include <memory>

#include "exchange/config.h"
#include "metrics/system_log_sink.h"
#include "soap/soap_client.h"

namespace travix::metrics {
namespace {

// The sink is built at the first call and stays the same object afterwards, so the address
// StopFleetView hands to RemoveRecorder is the one StartFleetView gave to AddRecorder.
SystemLogSink& TheSystemLog() {
  static SystemLogSink sink;
  return sink;
}

std::unique_ptr<PrometheusWriter>& TheWriter() {
  static std::unique_ptr<PrometheusWriter> writer;
  return writer;
}

// The kind is looked at before the failure, so an HTTP failure never reaches the switch. A
// transport failure without a case of its own counts as kConnect.
Unreachable ReasonOf(const soap::SoapError& error) {
  using Failure = soap::SoapError::Failure;
  if (error.kind() == soap::SoapError::Kind::kHttp) return Unreachable::kHttp;
  switch (error.failure()) {
    case Failure::kNameNotResolved: return Unreachable::kDns;
    case Failure::kTimeout: return Unreachable::kTimeout;
    case Failure::kCertificateUntrusted:
    case Failure::kCertificateExpired:
    case Failure::kCertificateWrongName:
    case Failure::kCertificateRevoked:
    case Failure::kCertificateInvalid:
    case Failure::kSecureChannel: return Unreachable::kTls;
    default: return Unreachable::kConnect;
  }
}

void CallEnded(const soap::CallSummary& call) {
  CallEnd end = CallEnd::kAnswered;
  // Stays as it is for a call that did not end as kUnreachable; ReasonOf replaces it just for the
  // two kinds that did.
  Unreachable reason = Unreachable::kConnect;
  if (call.failure) {
    switch (call.failure->kind()) {
      case soap::SoapError::Kind::kTransport:
      case soap::SoapError::Kind::kHttp:
        end = CallEnd::kUnreachable;
        reason = ReasonOf(*call.failure);
        break;
      case soap::SoapError::Kind::kFault: end = CallEnd::kFault; break;
      case soap::SoapError::Kind::kAnswer: end = CallEnd::kUnreadable; break;
    }
  }
  RecordServiceCall(end, static_cast<std::uint32_t>(call.took.count()), reason, call.certificate_expiry);
}

}  // namespace

void StartFleetView() {
  // Clears an earlier start first: assigning TheWriter below destroys the old writer, which must
  // no longer be registered by then.
  StopFleetView();
  soap::SetCallObserver(&CallEnded);
#ifdef _WIN32
  // Linux's journal takes the status lines with their priorities instead.
  AddRecorder(&TheSystemLog());
#endif
  const Settings& s = Config();
  // Without a metrics folder the call observer stays set, and Writer() returns nullptr.
  if (s.metrics_folder.empty()) return;
  TheWriter() = std::make_unique<PrometheusWriter>(s.metrics_folder, s.response_folder + s.request_name);
  AddRecorder(TheWriter().get());
}

void StopFleetView() {
  soap::SetCallObserver(nullptr);
  RemoveRecorder(&TheSystemLog());
  if (TheWriter()) {
    // Unregistered first, then written, then destroyed: WriteHeldBack needs the writer alive, and
    // the recorder's pointer must be withdrawn before reset() frees it.
    RemoveRecorder(TheWriter().get());
    TheWriter()->WriteHeldBack();
  }
  TheWriter().reset();
}

PrometheusWriter* Writer() { return TheWriter().get(); }

}  // namespace travix::metrics
