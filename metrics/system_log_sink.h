// SPDX-License-Identifier: Apache-2.0
// Failed requests in the system's application log (the Windows event log), for a chain's event
// forwarding: the first of a run of identical failures of a network, then one entry when the
// network is served again; never one entry per request of a long outage.
#pragma once

#include <functional>
#include <map>
#include <string>

#include "exchange/recorder.h"
#include "platform/console.h"

namespace travix::metrics {

class SystemLogSink : public Recorder {
 public:
  using Writer = std::function<void(platform::SystemLogKind kind, const std::string& text)>;
  explicit SystemLogSink(Writer write = platform::WriteSystemLog) : write_(std::move(write)) {}

  void RequestServed(const RequestReport& report) override;
  void ClaimRefused(ClaimRefusal /*reason*/) override {}
  void CycleEnded() override {}

 private:
  struct Run {
    std::string failure;  // what the run's entry said
    unsigned count = 0;   // requests that failed so
  };
  Writer write_;
  std::map<std::string, Run> runs_;  // by network label
};

}  // namespace travix::metrics
