// SPDX-License-Identifier: Apache-2.0
// Starting the fleet view.
#include "metrics/fleet_view.h"

#include <memory>

#include "exchange/config.h"
#include "metrics/system_log_sink.h"
#include "soap/soap_client.h"

namespace travix::metrics {
namespace {

SystemLogSink& TheSystemLog() {
  static SystemLogSink sink;
  return sink;
}

std::unique_ptr<PrometheusWriter>& TheWriter() {
  static std::unique_ptr<PrometheusWriter> writer;
  return writer;
}

void CallEnded(const soap::SoapError::Kind* failure, std::chrono::milliseconds took) {
  CallEnd end = CallEnd::kAnswered;
  if (failure) {
    switch (*failure) {
      case soap::SoapError::Kind::kTransport:
      case soap::SoapError::Kind::kHttp: end = CallEnd::kUnreachable; break;
      case soap::SoapError::Kind::kFault: end = CallEnd::kFault; break;
      case soap::SoapError::Kind::kAnswer: end = CallEnd::kUnreadable; break;
    }
  }
  RecordServiceCall(end, static_cast<std::uint32_t>(took.count()));
}

}  // namespace

void StartFleetView() {
  StopFleetView();
  soap::SetCallObserver(&CallEnded);
#ifdef _WIN32
  // Linux's journal takes the status lines with their priorities instead.
  AddRecorder(&TheSystemLog());
#endif
  const Settings& s = Config();
  if (s.metrics_folder.empty()) return;
  TheWriter() = std::make_unique<PrometheusWriter>(s.metrics_folder, s.response_folder + s.request_name);
  AddRecorder(TheWriter().get());
}

void StopFleetView() {
  soap::SetCallObserver(nullptr);
  RemoveRecorder(&TheSystemLog());
  if (TheWriter()) RemoveRecorder(TheWriter().get());
  TheWriter().reset();
}

PrometheusWriter* Writer() { return TheWriter().get(); }

}  // namespace travix::metrics
