// SPDX-License-Identifier: Apache-2.0
// Keeping and writing the metrics file.
#include "metrics/prometheus_writer.h"

#include <algorithm>
#include <charconv>
#include <utility>

#include "exchange/trace.h"
#include "platform/codepage.h"
#include "util/text.h"

namespace travix::metrics {
namespace {

// FunctionLabel compares these with text already put in capitals, so a code added here in small
// letters would never match.
constexpr std::array<std::string_view, 6> kNetwork00Functions = {"AUT", "CFR", "CNC", "CNF", "ELE", "PAT"};
constexpr std::array<std::string_view, 11> kNetwork05Functions = {"AUT", "CFR", "CNA", "CNC", "CNF", "ELE",
                                                                  "EPR", "INC", "NCA", "NCN", "PJT"};
constexpr std::array<const char*, 2> kNetworks = {"00", "05"};
// kServiceUnreachable is left out because its series also carry a reason; the constructor adds one
// for each of kUnreachableReasons instead.
constexpr std::array<Outcome, 4> kAnsweredOrRefused = {Outcome::kApproved, Outcome::kRefusedByService,
                                                       Outcome::kRefusedByTravix, Outcome::kAnswerUnreadable};
constexpr std::array<Unreachable, 5> kUnreachableReasons = {Unreachable::kConnect, Unreachable::kDns,
                                                            Unreachable::kTls, Unreachable::kTimeout,
                                                            Unreachable::kHttp};

template <std::size_t N>
bool Known(const std::array<std::string_view, N>& codes, std::string_view code) {
  return std::find(codes.begin(), codes.end(), code) != codes.end();
}

// Shortest text that reads back as the same number; never in a locale's form.
std::string Number(double value) {
  // The shortest form of a double takes at most 24 characters, so 64 always suffice and the error
  // code need not be checked. 0.005 gives "0.005" and 60 gives "60".
  char buffer[64];
  const auto end = std::to_chars(buffer, buffer + sizeof buffer, value).ptr;
  return std::string(buffer, end);
}

// Days from 1970-01-01 to a civil date (proleptic Gregorian).
std::int64_t DaysFromCivil(std::int64_t y, unsigned m, unsigned d) {
  // January and February count as the last months of the year before, which puts the leap day at
  // the year's end. 1970-01-01 becomes year 1969: era 4, year of era 369, day of year 306, day of
  // era 135080, and 4 * 146097 + 135080 - 719468 = 0.
  y -= m <= 2;
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const auto yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

double Now() { return UnixSeconds(platform::Current().Now()); }

// Windows file time (100 ns since 1601) as seconds since 1970.
double FileTimeSeconds(std::uint64_t file_time) {
  // The integer division cuts to whole milliseconds before the value becomes a double.
  // 116444736000000000 gives 11644473600000 ms, then 11644473600.0 s, and so 0, the start of 1970.
  return static_cast<double>(file_time / 10000) / 1000.0 - 11644473600.0;
}

class Family {
 public:
  // The heading goes out on construction, before any sample, so a family without samples still
  // shows its two heading lines. The object keeps a reference to `out`, which must outlive it.
  Family(std::string& out, const char* name, const char* type, const char* help) : out_(out), name_(name) {
    out_ += std::string("# HELP ") + name + " " + help + "\n# TYPE " + name + " " + type + "\n";
  }
  // `labels` as written between the braces, already made of fixed values.
  void Sample(const std::string& labels, const std::string& value, const char* suffix = "") {
    out_ += name_ + suffix;
    if (!labels.empty()) out_ += "{" + labels + "}";
    out_ += " " + value + "\n";
  }

 private:
  std::string& out_;
  std::string name_;
};

}  // namespace

std::string NetworkLabel(std::string_view code) {
  code = TrimBlanks(code);
  return code == "00" || code == "05" ? std::string(code) : "other";
}

std::string FunctionLabel(std::string_view network_label, std::string_view code) {
  // Blanks and case are evened out before the lookup. " epr " gives "EPR" for network "05" and for
  // "other", whose lookup tries both lists, but "other" for network "00".
  const std::string upper = platform::AnsiUpperCase(std::string(TrimBlanks(code)));
  const bool known = network_label == "00"   ? Known(kNetwork00Functions, upper)
                     : network_label == "05" ? Known(kNetwork05Functions, upper)
                                             : Known(kNetwork00Functions, upper) || Known(kNetwork05Functions, upper);
  return known ? upper : "other";
}

const char* OutcomeLabel(Outcome outcome) {
  switch (outcome) {
    case Outcome::kApproved: return "approved";
    case Outcome::kRefusedByService: return "refused_by_service";
    case Outcome::kRefusedByTravix: return "refused_by_travix";
    case Outcome::kServiceUnreachable: return "service_unreachable";
    case Outcome::kAnswerUnreadable: return "answer_unreadable";
  }
  return "refused_by_travix";
}

const char* ClaimRefusalLabel(ClaimRefusal reason) {
  switch (reason) {
    case ClaimRefusal::kWriterOpen: return "writer_open";
    case ClaimRefusal::kWriterUnknown: return "writer_unknown";
    case ClaimRefusal::kNotPlain: return "not_plain_file";
  }
  return "not_plain_file";
}

const char* UnreachableLabel(Unreachable reason) {
  switch (reason) {
    case Unreachable::kConnect: return "connect";
    case Unreachable::kDns: return "dns";
    case Unreachable::kTls: return "tls";
    case Unreachable::kTimeout: return "timeout";
    case Unreachable::kHttp: return "http";
  }
  return "connect";
}

double UnixSeconds(const platform::LocalTime& t) {
  const std::int64_t days = DaysFromCivil(t.year, static_cast<unsigned>(t.month), static_cast<unsigned>(t.day));
  const std::int64_t seconds =
      days * 86400 + t.hour * 3600 + t.minute * 60 + t.second - std::int64_t{t.utc_offset_minutes} * 60;
  return static_cast<double>(seconds) + t.millisecond / 1000.0;
}

PrometheusWriter::PrometheusWriter(std::string metrics_folder, std::string response_pattern)
    : folder_(std::move(metrics_folder)), response_pattern_(std::move(response_pattern)), start_time_(Now()) {
  // Every series a request can add is written at zero from the start, so that the first failure
  // after a start shows as an increase (a series that appears at 1 shows none).
  const std::string unreachable = OutcomeLabel(Outcome::kServiceUnreachable);
  for (const char* network : kNetworks) {
    // Naming the key is enough: operator[] inserts a zeroed histogram, so the network's buckets
    // are in the file before its first call. The requests_ lines below work the same way.
    durations_[network];
    for (Outcome outcome : kAnsweredOrRefused) requests_[{network, OutcomeLabel(outcome), ""}];
    for (Unreachable reason : kUnreachableReasons) requests_[{network, unreachable, UnreachableLabel(reason)}];
  }
  // A request of any other network is refused before any call.
  requests_[{"other", OutcomeLabel(Outcome::kRefusedByTravix), ""}];
}

void PrometheusWriter::RequestServed(const RequestReport& report) {
  const std::string network = NetworkLabel(report.network);
  const char* outcome = OutcomeLabel(report.outcome);
  // The reason must be empty for the other outcomes, as in the keys the constructor made; a
  // different third part would start a second series beside the zeroed one.
  ++requests_[{network, outcome,
               report.outcome == Outcome::kServiceUnreachable ? UnreachableLabel(report.unreachable) : ""}];
  ++by_function_[{network, FunctionLabel(network, report.function), outcome}];
  const double now = Now();
  times_[network].last_request = now;
  // A report without an expiry leaves the one known from an earlier call in place.
  if (report.certificate_expiry && network != "other") times_[network].certificate_expiry = report.certificate_expiry;
  if (report.called && network != "other") {
    Histogram& h = durations_[network];
    const double seconds = report.call_ms / 1000.0;
    // Buckets are cumulative: a call adds to every bucket whose bound it does not exceed. One of
    // 30 ms passes over 0.005, 0.01 and 0.025 and adds to the eleven from 0.05 to 60. One longer
    // than 60 s adds to none of them and shows in `count` alone.
    for (std::size_t i = 0; i < kDurationBuckets.size(); ++i) {
      if (seconds <= kDurationBuckets[i]) ++h.buckets[i];
    }
    ++h.count;
    h.sum += seconds;
    // A refusal by the service counts as a success here, since its answer was read; an unreadable
    // answer or an unreachable service leaves the time as it was.
    if (report.outcome == Outcome::kApproved || report.outcome == Outcome::kRefusedByService) {
      times_[network].last_success = now;
    }
  }
  changed_ = true;
  busy_ = true;
}

void PrometheusWriter::ClaimRefused(ClaimRefusal reason) {
  // The reason's numeric value is the index, so the enumerators must stay within 0 to 2, the three
  // slots of claims_refused_.
  ++claims_refused_[static_cast<std::size_t>(reason)];
  changed_ = true;
  busy_ = true;
}

bool PrometheusWriter::WaitingCollected() {
  auto& sys = platform::Current();
  // waiting_ is what the last Text() left. When it is empty, no file is looked up and the answer
  // is false.
  return std::any_of(waiting_.begin(), waiting_.end(), [&sys](const std::string& path) { return !sys.Stamp(path); });
}

void PrometheusWriter::CycleEnded() {
  // Taken and reset before the early returns, so a cycle that writes nothing does not pass its
  // busy mark on to the next one.
  const bool busy = std::exchange(busy_, false);
  // The file tells what waits now: a response taken since the last write is news.
  if (!changed_ && WaitingCollected()) changed_ = true;
  const std::uint32_t tick = platform::Current().TickCount();
  // The unsigned difference stays right when the tick count wraps: from 4294967000 to 704 it is
  // 1000. Before the first write there is no last tick, and neither interval holds the write back.
  if (!changed_ && last_write_tick_ && tick - *last_write_tick_ < kRewriteIntervalMs) return;
  // Requests back to back: one write a second. The change stays to be written by a later cycle.
  if (busy && last_write_tick_ && tick - *last_write_tick_ < kBusyWriteIntervalMs) return;
  WriteAt(tick);
}

void PrometheusWriter::WriteHeldBack() {
  if (changed_) WriteAt(platform::Current().TickCount());
}

void PrometheusWriter::WriteAt(std::uint32_t tick) {
  // Tried again only at the next interval when it failed, not at every cycle.
  last_write_tick_ = tick;
  // Cleared even if Write() fails. No count is lost by that, as Text() renders the full totals
  // each time, and a new change sets the mark again.
  changed_ = false;
  Write();
}

// Not const, because it refills waiting_, which WaitingCollected checks at later cycles. The maps
// are walked in key order, so unchanged values give the same text, which the comparison in Write()
// relies on.
std::string PrometheusWriter::Text() {
  std::string out;
  {
    Family f(out, "travix_requests_total", "counter",
             "Requests served since travix started, by network and outcome; why for service_unreachable.");
    for (const auto& [key, count] : requests_) {
      const auto& [network, outcome, reason] = key;
      std::string labels = "network=\"" + network + "\",outcome=\"" + outcome + "\"";
      if (!reason.empty()) labels += ",reason=\"" + reason + "\"";
      f.Sample(labels, std::to_string(count));
    }
  }
  {
    Family f(out, "travix_requests_by_function_total", "counter",
             "The same requests by network, function and outcome; a series appears at its first request.");
    for (const auto& [key, count] : by_function_) {
      const auto& [network, function, outcome] = key;
      f.Sample("network=\"" + network + "\",function=\"" + function + "\",outcome=\"" + outcome + "\"",
               std::to_string(count));
    }
  }
  {
    Family f(out, "travix_service_call_duration_seconds", "histogram",
             "How long the calls to each network's service took, answered or failed.");
    for (const auto& [network, h] : durations_) {
      const std::string label = "network=\"" + network + "\"";
      for (std::size_t i = 0; i < kDurationBuckets.size(); ++i) {
        f.Sample(label + ",le=\"" + Number(kDurationBuckets[i]) + "\"", std::to_string(h.buckets[i]), "_bucket");
      }
      // The +Inf bucket is the total count, so it includes calls longer than the last bound.
      f.Sample(label + ",le=\"+Inf\"", std::to_string(h.count), "_bucket");
      f.Sample(label, Number(h.sum), "_sum");
      f.Sample(label, std::to_string(h.count), "_count");
    }
  }
  {
    Family f(out, "travix_last_request_timestamp_seconds", "gauge",
             "When the last request of each network was served (Unix time).");
    for (const auto& [network, t] : times_) {
      // A network without a time yet gets no sample, rather than a zero that would read as 1970.
      if (t.last_request) f.Sample("network=\"" + network + "\"", Number(*t.last_request));
    }
  }
  {
    Family f(out, "travix_last_successful_call_timestamp_seconds", "gauge",
             "When each network's service last gave an answer that was read (Unix time).");
    for (const auto& [network, t] : times_) {
      if (t.last_success) f.Sample("network=\"" + network + "\"", Number(*t.last_success));
    }
  }
  {
    Family f(out, "travix_service_certificate_expiry_timestamp_seconds", "gauge",
             "When the certificate of each network's service ends (Unix time), as the last call over https saw it.");
    for (const auto& [network, t] : times_) {
      if (t.certificate_expiry) f.Sample("network=\"" + network + "\"", Number(*t.certificate_expiry));
    }
  }
  {
    // Responses published and not yet collected by the point-of-sale program. Those counted are
    // looked for again at every cycle, and the file rewritten once one has gone.
    waiting_.clear();
    std::uint64_t waiting = 0;
    std::optional<std::uint64_t> oldest;
    auto& sys = platform::Current();
    // List() gives names without their folder, so the folder is cut from the pattern:
    // "C:\Resp\ped*" leaves "C:\Resp\". Without a backslash, npos + 1 wraps to 0 and the folder is
    // empty.
    const std::string folder = response_pattern_.substr(0, response_pattern_.find_last_of('\\') + 1);
    for (const auto& entry : sys.List(response_pattern_)) {
      if (entry.is_folder || !platform::IsPlainName(entry.name)) continue;
      const auto stamp = sys.Stamp(folder + entry.name);
      // A response may be collected between the listing and this look; without a stamp it is
      // neither counted nor remembered.
      if (!stamp) continue;
      ++waiting;
      waiting_.push_back(folder + entry.name);
      // File times are compared as they come, the smaller being the older, and just the final one
      // is converted to Unix time.
      if (!oldest || stamp->write_time < *oldest) oldest = stamp->write_time;
    }
    Family f(out, "travix_responses_waiting", "gauge",
             "Response files in the response folder that the point-of-sale program has not collected yet.");
    f.Sample("", std::to_string(waiting));
    // Built after f's sample because both append to the same text: its heading would otherwise
    // come between f's heading and f's sample.
    Family g(out, "travix_oldest_response_waiting_timestamp_seconds", "gauge",
             "When the oldest response still waiting was written (Unix time); absent when none waits.");
    if (oldest) g.Sample("", Number(FileTimeSeconds(*oldest)));
  }
  {
    Family f(out, "travix_claims_refused_total", "counter",
             "Request files not taken: their writer still had them open, it could not be told, or not a plain file.");
    // Walks the reasons rather than the array, so all three series are there from the first write,
    // at zero if need be.
    for (ClaimRefusal reason : {ClaimRefusal::kWriterOpen, ClaimRefusal::kWriterUnknown, ClaimRefusal::kNotPlain}) {
      f.Sample(std::string("reason=\"") + ClaimRefusalLabel(reason) + "\"",
               std::to_string(claims_refused_[static_cast<std::size_t>(reason)]));
    }
  }
  {
    Family f(out, "travix_start_time_seconds", "gauge",
             "When this travix process started (Unix time); the counters start from zero then.");
    f.Sample("", Number(start_time_));
  }
  {
    Family f(out, "travix_build_info", "gauge", "The running travix's version.");
    f.Sample(std::string("version=\"") + TRAVIX_VERSION + "\"", "1");
  }
  return out;
}

bool PrometheusWriter::Write() {
  const std::string path = FilePath();
  auto& sys = platform::Current();
  // If the renewal fails, the code goes on to publish the whole text again.
  std::string text = Text();
  // The same text as the file holds (an idle rewrite): only its time is renewed.
  if (!written_.empty() && text == written_ && sys.RenewPublished(path)) return true;
  // Emptied before publishing, so that after a failure the next call cannot take the renewal path
  // on the strength of a text the file may not hold.
  written_.clear();
  if (sys.PublishFile(path, text)) {
    written_ = std::move(text);
    return true;
  }
  TraceOnce("Metricas: nao foi possivel gravar " + path +
            " (a pasta de \"Metricas\" nao existe ou nao pode ser gravada); os pedidos seguem sem metricas");
  return false;
}

}  // namespace travix::metrics
