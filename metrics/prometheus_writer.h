// SPDX-License-Identifier: Apache-2.0
// The metrics file: what the request cycle reports, kept as counters, a histogram and times, and
// written in the Prometheus text format to travix.prom in the "Metricas" folder, where a
// monitoring agent's text-file collector (node_exporter, windows_exporter) picks it up. travix
// opens no port of its own.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "exchange/recorder.h"
#include "platform/platform.h"

namespace travix::metrics {

inline constexpr const char* kMetricsFileName = "travix.prom";
// While idle the file is rewritten this often, so that a stale file tells that travix stopped.
inline constexpr std::uint32_t kRewriteIntervalMs = 30000;
// While requests follow each other, the file is written at most this often: a cycle that served a
// request writes only when the last write is this old, and what it held back is written by the
// next cycle that can (an idle tick at the latest), so the file is never much more than this stale.
inline constexpr std::uint32_t kBusyWriteIntervalMs = 1000;
// The upper bounds of the service-call duration histogram, in seconds: from a healthy call on a
// near network (a few milliseconds) to the transport's own bound.
inline constexpr std::array<double, 14> kDurationBuckets = {0.005, 0.01, 0.025, 0.05, 0.1, 0.25, 0.5,
                                                            1,     2.5,  5,     10,   20,  30,   60};

// Label values, each from a small fixed set: request texts never become label values as they are.
// "00", "05", or "other" for any other text.
std::string NetworkLabel(std::string_view code);
// The function code in capitals when the network knows it (any network's codes for "other"),
// else "other".
std::string FunctionLabel(std::string_view network_label, std::string_view code);
const char* OutcomeLabel(Outcome outcome);
const char* ClaimRefusalLabel(ClaimRefusal reason);
// "connect", "dns", "tls", "timeout" or "http".
const char* UnreachableLabel(Unreachable reason);

// Seconds since 1970-01-01 UTC of a local time with its offset.
double UnixSeconds(const platform::LocalTime& local);

class PrometheusWriter : public Recorder {
 public:
  // `metrics_folder` (ending in a backslash) receives the file; `response_pattern` (folder and
  // name mask) finds the responses still waiting for the point-of-sale program.
  PrometheusWriter(std::string metrics_folder, std::string response_pattern);

  void RequestServed(const RequestReport& report) override;
  void ClaimRefused(ClaimRefusal reason) override;
  // Writes the file when something changed since the last write (a response it counted as
  // waiting has been collected since, too), or when the last write is kRewriteIntervalMs old; after
  // a cycle that served a request only once the last write is kBusyWriteIntervalMs old.
  void CycleEnded() override;
  // The program is ending: a change a busy cycle held back is written now, as no later cycle will.
  void WriteHeldBack();

  // The file's content as it would be written now.
  std::string Text();
  // Writes the file now. A folder that cannot be written is traced once; false then.
  bool Write();
  std::string FilePath() const { return folder_ + kMetricsFileName; }

 private:
  struct Histogram {
    std::array<std::uint64_t, kDurationBuckets.size()> buckets{};  // cumulative counts
    std::uint64_t count = 0;
    double sum = 0;
  };
  struct NetworkTimes {
    std::optional<double> last_request;
    std::optional<double> last_success;
    std::optional<double> certificate_expiry;
  };
  // Writes the file as of `tick`, the change then counted as written.
  void WriteAt(std::uint32_t tick);
  // Whether a response the file last counted as waiting is gone (the point of sale took it).
  bool WaitingCollected();

  std::string folder_;
  std::string response_pattern_;
  double start_time_;
  // Every request once, by network and outcome (and, for service_unreachable, the reason): the
  // series every network can have are there from the start, at zero.
  std::map<std::tuple<std::string, std::string, std::string>, std::uint64_t> requests_;
  // The same requests by function too; a series appears at its function's first request.
  std::map<std::tuple<std::string, std::string, std::string>, std::uint64_t> by_function_;
  std::map<std::string, Histogram> durations_;  // by network label
  std::map<std::string, NetworkTimes> times_;    // by network label
  std::array<std::uint64_t, 3> claims_refused_{};
  std::vector<std::string> waiting_;  // the responses the last text counted as waiting (full paths)
  bool changed_ = true;  // the first cycle writes at once
  bool busy_ = false;    // the current cycle served a request or refused a claim
  std::optional<std::uint32_t> last_write_tick_;
  std::string written_;  // the text the file was last published with; empty when unknown
};

}  // namespace travix::metrics
