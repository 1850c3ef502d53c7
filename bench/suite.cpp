// SPDX-License-Identifier: Apache-2.0
// The speed figures of travix, each beside a reference measured in the same run on the same
// machine, so that a ratio says more than a time on a shared, noisy machine can:
//
//   XML tree        ParseXml, SetText, DecodedText, GetXmlText beside pugixml doing the same work
//                   on the same 1 MB;
//   field lookup    the first and the last exchange field looked up by key (constant time: the
//                   ratio stays near 1 however many fields there are);
//   claim→response  one network-00 request through the real client and a loopback service that
//                   answers at once, beside a bare POST of the same bytes to the same service and
//                   beside the bare write, flush and rename of a response (publication's floor).
//
// After the Google Benchmark lines it prints one table: each figure, its reference, the ratio
// and the target. Run: build/bench/travix_bench (see docs/performance.md).
#include <benchmark/benchmark.h>
#include <curl/curl.h>
#include <httplib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <pugixml.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "exchange/config.h"
#include "exchange/cycle.h"
#include "exchange/layout.h"
#include "farmaciapopular/farmacia_popular.h"
#include "platform/posix/posix_platform.h"
#include "xml/zkxml.h"
#include "loopback_service.h"

namespace {

namespace fs = std::filesystem;
using namespace travix;
using Clock = std::chrono::steady_clock;
using bench::kRequest;
using bench::Service;

constexpr double kMegabyte = 1024.0 * 1024.0;
// The computing figures run several times and the table takes each one's fastest run: on a shared
// machine the slower runs measure the neighbours as much as the code.
constexpr int kRepetitions = 7;

// ---- XML: the documents ------------------------------------------------------------------------

// A PharmaLink-like answer of about 1 MB: a header and 800 products of five leaves each, the texts
// long enough to make the size, with a reference now and then.
const std::string& Answer() {
  static const std::string text = [] {
    std::string doc = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<resposta>\r\n";
    doc += "  <header><status>0</status><descricao>Transacao aprovada</descricao></header>\r\n";
    doc += "  <produtos>\r\n";
    const std::string filler(200, 'x');
    for (int i = 0; i < 800; ++i) {
      const std::string n = std::to_string(i);
      doc += "    <produto id=\"" + n + "\">\r\n";
      doc += "      <ean>7891000" + n + "</ean>\r\n";
      doc += "      <prc_bruto>" + n + "00</prc_bruto>\r\n";
      doc += "      <desconto>" + filler + "</desconto>\r\n";
      doc += "      <status_prod>00 &amp; " + filler + "</status_prod>\r\n";
      doc += "      <mens_prod>Produto &lt;" + n + "&gt; &quot;ok&quot; " + filler + filler + filler +
             "</mens_prod>\r\n";
      doc += "    </produto>\r\n";
    }
    doc += "  </produtos>\r\n</resposta>\r\n";
    return doc;
  }();
  return text;
}

// One 1 MB value with a special character about every 12 characters: the worst case of a text.
const std::string& Value() {
  static const std::string value = [] {
    std::string text;
    while (text.size() < static_cast<std::size_t>(kMegabyte)) {
      text += "Descricao do produto & cia. <promocao> 'ok' \"10%\" valida ate 31/12. ";
    }
    return text;
  }();
  return value;
}

// The value as SetText stores it (what DecodedText reads back).
const std::string& EscapedValue() {
  static const std::string escaped = [] {
    TZkXmlNode node;
    node.SetText(Value());
    return node.Text();
  }();
  return escaped;
}

void PerMegabyte(benchmark::State& state, std::size_t bytes) {
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}

struct StringWriter : pugi::xml_writer {
  std::string out;
  void write(const void* data, std::size_t size) override { out.append(static_cast<const char*>(data), size); }
};

// ---- XML: ours ---------------------------------------------------------------------------------

void Xml_ParseXml(benchmark::State& state) {
  for (auto _ : state) {
    TZkXML xml;  // destroyed inside the loop: freeing the tree is part of reading an answer
    xml.ParseXml(Answer());
    benchmark::DoNotOptimize(xml.Nodes().Count());
  }
  PerMegabyte(state, Answer().size());
}
BENCHMARK(Xml_ParseXml)->Unit(benchmark::kMillisecond)->Repetitions(kRepetitions)->MinTime(0.2);

void Xml_SetText(benchmark::State& state) {
  TZkXmlNode node;
  for (auto _ : state) {
    node.SetText(Value());
    benchmark::DoNotOptimize(node.Text().data());
  }
  PerMegabyte(state, Value().size());
}
BENCHMARK(Xml_SetText)->Unit(benchmark::kMillisecond)->Repetitions(kRepetitions)->MinTime(0.2);

void Xml_DecodedText(benchmark::State& state) {
  TZkXmlNode node;
  node.SetText(Value());
  for (auto _ : state) {
    std::string decoded = node.DecodedText();
    benchmark::DoNotOptimize(decoded.data());
  }
  PerMegabyte(state, EscapedValue().size());
}
BENCHMARK(Xml_DecodedText)->Unit(benchmark::kMillisecond)->Repetitions(kRepetitions)->MinTime(0.2);

void Xml_GetXmlText(benchmark::State& state) {
  TZkXML xml;
  xml.ParseXml(Answer());
  for (auto _ : state) {
    std::string text = xml.GetXmlText();
    benchmark::DoNotOptimize(text.data());
  }
}
BENCHMARK(Xml_GetXmlText)->Unit(benchmark::kMillisecond)->Repetitions(kRepetitions)->MinTime(0.2);

// ---- XML: pugixml doing the same work ----------------------------------------------------------

void Pugi_Parse(benchmark::State& state) {
  for (auto _ : state) {
    pugi::xml_document doc;
    if (!doc.load_buffer(Answer().data(), Answer().size())) state.SkipWithError("pugixml refused the answer");
    benchmark::DoNotOptimize(doc.first_child());
  }
  PerMegabyte(state, Answer().size());
}
BENCHMARK(Pugi_Parse)->Unit(benchmark::kMillisecond)->Repetitions(kRepetitions)->MinTime(0.2);

// Escaping: pugixml writing the same value as character data.
void Pugi_Escape(benchmark::State& state) {
  pugi::xml_document doc;
  doc.append_child(pugi::node_pcdata).set_value(Value().c_str());
  StringWriter writer;
  for (auto _ : state) {
    writer.out.clear();
    doc.save(writer, "", pugi::format_raw | pugi::format_no_declaration);
    benchmark::DoNotOptimize(writer.out.data());
  }
  PerMegabyte(state, Value().size());
}
BENCHMARK(Pugi_Escape)->Unit(benchmark::kMillisecond)->Repetitions(kRepetitions)->MinTime(0.2);

// Decoding: pugixml reading the escaped value back as one element's text.
void Pugi_Decode(benchmark::State& state) {
  const std::string text = "<a>" + EscapedValue() + "</a>";
  for (auto _ : state) {
    pugi::xml_document doc;
    doc.load_buffer(text.data(), text.size());
    benchmark::DoNotOptimize(doc.first_child().text().get());
  }
  PerMegabyte(state, EscapedValue().size());
}
BENCHMARK(Pugi_Decode)->Unit(benchmark::kMillisecond)->Repetitions(kRepetitions)->MinTime(0.2);

// Writing: pugixml writing the same document, indented, into one string.
void Pugi_Save(benchmark::State& state) {
  pugi::xml_document doc;
  doc.load_buffer(Answer().data(), Answer().size());
  StringWriter writer;
  for (auto _ : state) {
    writer.out = std::string();
    doc.save(writer, "  ", pugi::format_indent);
    benchmark::DoNotOptimize(writer.out.data());
  }
}
BENCHMARK(Pugi_Save)->Unit(benchmark::kMillisecond)->Repetitions(kRepetitions)->MinTime(0.2);

// ---- field lookup ------------------------------------------------------------------------------

void Field_First(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(FieldOf("000-000"));
}
BENCHMARK(Field_First)->Repetitions(kRepetitions)->MinTime(0.1);

void Field_Last(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(FieldOf("090-502"));
}
BENCHMARK(Field_Last)->Repetitions(kRepetitions)->MinTime(0.1);

// ---- claim → response --------------------------------------------------------------------------

Service& TheService() {
  static Service service;
  return service;
}

// A fresh machine root with the network-00 client pointed at the loopback service.
class Machine {
 public:
  Machine() {
    root_ = (fs::temp_directory_path() / "travix-bench-XXXXXX").string();
    if (!::mkdtemp(root_.data())) std::abort();
    platform_ = platform::MakePosixPlatform({root_, "TRAVIX.exe"});
    platform::SetCurrent(platform_.get());
    LoadConfiguration();
    Config().trace_switch = "S";
    // The measure starts at the claim: the wait for the file to hold still comes before it and
    // belongs to the end-to-end figure (scripts/latency.sh).
    Config().settle_ms = 0;
    RegisterFarmaciaPopularClients();
    platform_->IniWrite(Config().ini_file, "Farmacia Popular", "URL", TheService().Url());
    platform_->IniWrite(Config().ini_file, "Farmacia Popular", "Usuario", "farmacia-0001");
    platform_->IniWrite(Config().ini_file, "Farmacia Popular", "Acesso", "senha");
  }
  ~Machine() {
    platform::SetCurrent(nullptr);
    fs::remove_all(root_);
  }
  fs::path Native(const std::string& path) const { return platform_->NativePath(path); }

 private:
  std::string root_;
  std::unique_ptr<platform::Platform> platform_;
};

struct FileId {
  ino_t ino = 0;
  std::int64_t mtime_ns = 0;
  bool operator==(const FileId&) const = default;
};
FileId IdOf(const fs::path& p) {
  struct stat st {};
  ::stat(p.c_str(), &st);
  return {st.st_ino, static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec};
}

void Percentiles(benchmark::State& state, std::vector<double>& ms) {
  if (ms.empty()) return;
  std::sort(ms.begin(), ms.end());
  state.counters["median_ms"] = ms[ms.size() / 2];
  state.counters["p99_ms"] = ms[std::min(ms.size() - 1, ms.size() * 99 / 100)];
}

void Claim_Network00(benchmark::State& state) {
  Machine machine;
  CycleHost host;
  const fs::path request = machine.Native(Config().request_folder + "intpos.001");
  const fs::path response = machine.Native(Config().response_folder + "intpos.001");
  const fs::path ini = machine.Native(Config().ini_file);
  const auto serve = [&] {
    fs::remove(response);  // the point-of-sale program collected the last one
    std::ofstream(request, std::ios::binary) << kRequest;
  };
  // The first request writes the network's defaults into the settings file.
  serve();
  RunCycle(host);
  const FileId settled = IdOf(ini);
  std::vector<double> ms;
  for (auto _ : state) {
    state.PauseTiming();
    serve();
    state.ResumeTiming();
    const auto start = Clock::now();
    RunCycle(host);
    ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
  }
  if (!fs::exists(response) || std::ifstream(response).rdbuf()->in_avail() == 0) {
    state.SkipWithError("no response was published");
  }
  std::string text((std::istreambuf_iterator<char>(std::ifstream(response, std::ios::binary).rdbuf())), {});
  if (text.find("009-000=00") == std::string::npos) state.SkipWithError(("not approved: " + text).c_str());
  state.counters["ini_rewrites"] = IdOf(ini) == settled ? 0 : 1;
  Percentiles(state, ms);
}
BENCHMARK(Claim_Network00)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();

// The same envelope POSTed by a bare libcurl call on a fresh connection, as the client makes one.
void Claim_RawPost(benchmark::State& state) {
  if (TheService().LastBody().empty()) {
    // One request through the client gives the envelope to post.
    Machine machine;
    CycleHost host;
    std::ofstream(machine.Native(Config().request_folder + "intpos.001"), std::ios::binary) << kRequest;
    RunCycle(host);
  }
  const std::string body = TheService().LastBody();
  if (body.empty()) {
    state.SkipWithError("the client sent nothing");
    return;
  }
  const std::string url = TheService().Url() + "farmaciapopular/services/ServicoSolicitacaoWS";
  std::vector<double> ms;
  for (auto _ : state) {
    const auto start = Clock::now();
    CURL* curl = curl_easy_init();
    std::string answer;
    curl_slist* headers = curl_slist_append(nullptr, "Content-Type: text/xml; charset=utf-8");
    headers = curl_slist_append(headers, "SOAPAction: \"\"");
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.data());
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE, static_cast<long>(body.size()));
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION,
                     +[](char* p, std::size_t s, std::size_t n, void* out) {
                       static_cast<std::string*>(out)->append(p, s * n);
                       return s * n;
                     });
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &answer);
    if (curl_easy_perform(curl) != CURLE_OK) state.SkipWithError("POST failed");
    curl_slist_free_all(headers);
    curl_easy_cleanup(curl);
    benchmark::DoNotOptimize(answer.data());
    ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
  }
  Percentiles(state, ms);
}
BENCHMARK(Claim_RawPost)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();

// Publication's floor: a response-sized work file written and flushed, then renamed into place.
void Claim_PublishFloor(benchmark::State& state) {
  const fs::path folder = fs::temp_directory_path() / ("travix-floor-" + std::to_string(::getpid()));
  fs::create_directories(folder);
  const std::string text(400, 'x');
  std::vector<double> ms;
  for (auto _ : state) {
    const auto start = Clock::now();
    std::FILE* f = std::fopen((folder / "intpos.wrk").c_str(), "wb");
    std::fwrite(text.data(), 1, text.size(), f);
    std::fflush(f);
    ::fsync(::fileno(f));
    std::fclose(f);
    fs::rename(folder / "intpos.wrk", folder / "intpos.001");
    ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
  }
  fs::remove_all(folder);
  Percentiles(state, ms);
}
BENCHMARK(Claim_PublishFloor)->Unit(benchmark::kMillisecond)->MinTime(1.0)->UseRealTime();

// The claim alone, with the point-of-sale program's request file owned by another account. Run as
// travix's own account (`travix_user`, not root) the file lease is refused, so the claim looks at
// the processes that could be writing it instead; run as the file's owner, the lease answers. Each
// claim runs in a child process under that account and reports its time through a pipe; needs
// root to take the accounts. No process of the point-of-sale account runs meanwhile (one that did
// would make travix refuse the claim: it could not see that process's open files).
void ClaimAs(benchmark::State& state, uid_t travix_user) {
  if (::geteuid() != 0) {
    state.SkipWithError("needs root, to run as two accounts");
    return;
  }
  constexpr uid_t kPointOfSale = 65534;
  const fs::path folder = fs::temp_directory_path() / ("travix-claim-" + std::to_string(::getpid()));
  fs::create_directories(folder);
  ::chmod(folder.c_str(), 0777);
  const std::string from = (folder / "intpos.001").string(), to = (folder / "intpos.tmp").string();
  std::ofstream(from, std::ios::binary) << kRequest;
  if (::chown(from.c_str(), kPointOfSale, kPointOfSale) != 0 || ::chmod(from.c_str(), 0666) != 0) {
    state.SkipWithError("cannot give the request file to the other account");
    return;
  }
  int ask[2], tell[2];
  if (::pipe(ask) != 0 || ::pipe(tell) != 0) std::abort();
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(ask[1]);
    ::close(tell[0]);
    if (::setuid(travix_user) != 0) ::_exit(1);
    const auto sys = platform::MakePosixPlatform({"/", "TRAVIX.exe"});
    char go = 0;
    while (::read(ask[0], &go, 1) == 1) {
      const auto start = Clock::now();
      const bool claimed = sys->ClaimFile(from, to) == platform::ClaimResult::kClaimed;
      double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
      if (!claimed || ::rename(to.c_str(), from.c_str()) != 0) ms = -1;
      if (::write(tell[1], &ms, sizeof ms) != sizeof ms) break;
    }
    ::_exit(0);
  }
  ::close(ask[0]);
  ::close(tell[1]);
  std::vector<double> ms;
  for (auto _ : state) {
    double taken = -1;
    if (::write(ask[1], "c", 1) != 1 || ::read(tell[0], &taken, sizeof taken) != sizeof taken || taken < 0) {
      state.SkipWithError("the claim failed");
      break;
    }
    state.SetIterationTime(taken / 1000);
    ms.push_back(taken);
  }
  ::close(ask[1]);
  ::close(tell[0]);
  ::waitpid(child, nullptr, 0);
  fs::remove_all(folder);
  Percentiles(state, ms);
}
void Claim_OtherAccount(benchmark::State& state) { ClaimAs(state, 65533); }
BENCHMARK(Claim_OtherAccount)->Unit(benchmark::kMillisecond)->MinTime(1.0)->UseManualTime();
void Claim_SameAccount(benchmark::State& state) { ClaimAs(state, 65534); }
BENCHMARK(Claim_SameAccount)->Unit(benchmark::kMillisecond)->MinTime(1.0)->UseManualTime();

// An idle cycle: what travix costs each time it looks and finds nothing.
void Cycle_Idle(benchmark::State& state) {
  Machine machine;
  CycleHost host;
  for (auto _ : state) RunCycle(host);
}
BENCHMARK(Cycle_Idle)->Unit(benchmark::kMicrosecond);

// ---- the table ---------------------------------------------------------------------------------

// Keeps every run's time per iteration (ns) and counters while the console shows them.
class Collector : public benchmark::ConsoleReporter {
 public:
  struct Result {
    double ns = 0;
    std::map<std::string, double> counters;
  };
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.error_occurred || run.iterations == 0 || run.run_type == Run::RT_Aggregate) continue;
      Result r;
      // Processor time for the computing figures: on a shared machine it is far steadier than the
      // wall clock. The claim figures count the wall clock (they wait for the disk and the peer).
      const double seconds = !run.run_name.time_type.empty() ? run.real_accumulated_time : run.cpu_accumulated_time;
      r.ns = seconds * 1e9 / static_cast<double>(run.iterations);
      for (const auto& [name, counter] : run.counters) r.counters[name] = counter.value;
      // The fastest repetition counts (see kRepetitions).
      const auto it = results.find(run.run_name.function_name);
      if (it == results.end() || r.ns < it->second.ns) results[run.run_name.function_name] = r;
    }
    ConsoleReporter::ReportRuns(runs);
  }
  std::map<std::string, Result> results;
};
// (Times in the table: processor time, except for the claim figures.)

void PrintTable(const Collector& c) {
  const auto has = [&](const char* n) { return c.results.count(n) != 0; };
  const auto ns = [&](const char* n) { return c.results.at(n).ns; };
  const auto counter = [&](const char* n, const char* k) {
    const auto& m = c.results.at(n).counters;
    const auto it = m.find(k);
    return it == m.end() ? 0.0 : it->second;
  };
  std::printf("\n%-44s %12s %12s %8s %10s\n", "figure (reference)", "ours", "reference", "ratio", "target");
  const auto row = [&](const char* label, const char* ours, const char* ref, double target) {
    if (!has(ours) || !has(ref)) return;
    const double r = ns(ours) / ns(ref);
    std::printf("%-44s %10.3fms %10.3fms %7.2fx %9.2fx %s\n", label, ns(ours) / 1e6, ns(ref) / 1e6, r, target,
                r <= target ? "met" : "MISSED");
  };
  row("ParseXml 1 MB (pugixml parse)", "Xml_ParseXml", "Pugi_Parse", 1.5);
  row("SetText 1 MB (pugixml escaping write)", "Xml_SetText", "Pugi_Escape", 1.5);
  row("DecodedText 1 MB (pugixml decoding parse)", "Xml_DecodedText", "Pugi_Decode", 1.5);
  row("GetXmlText 1 MB (pugixml indented save)", "Xml_GetXmlText", "Pugi_Save", 1.5);
  if (has("Field_Last") && has("Field_First")) {
    const double r = ns("Field_Last") / ns("Field_First");
    std::printf("%-44s %10.1fns %10.1fns %7.2fx %10s %s\n", "field lookup, last field (first field)",
                ns("Field_Last"), ns("Field_First"), r, "~1x", r <= 1.5 ? "met (constant)" : "MISSED");
  }
  if (has("Claim_Network00") && has("Claim_RawPost")) {
    const double med = counter("Claim_Network00", "median_ms");
    const double raw = counter("Claim_RawPost", "median_ms");
    std::printf("%-44s %10.3fms %10.3fms %7.2fx %10s %s\n", "claim->response median (bare POST)", med, raw,
                med / raw, "<=1.5ms", med <= 1.5 ? "met" : "MISSED");
    if (has("Claim_PublishFloor")) {
      const double floor = counter("Claim_PublishFloor", "median_ms");
      std::printf("%-44s %10.3fms %10.3fms %7.2fx\n", "claim->response median (publication floor)", med, floor,
                  med / floor);
    }
    std::printf("%-44s %10.3fms\n", "claim->response p99", counter("Claim_Network00", "p99_ms"));
    const bool rewrites = counter("Claim_Network00", "ini_rewrites") != 0;
    std::printf("%-44s %12s %12s %8s %10s %s\n", "settings file rewritten by a request", rewrites ? "yes" : "no",
                "", "", "no", rewrites ? "MISSED" : "met");
  }
  if (has("Claim_OtherAccount") && has("Claim_SameAccount")) {
    const double other = counter("Claim_OtherAccount", "median_ms");
    std::printf("%-44s %10.3fms %10.3fms %7.2fx %10s %s\n", "claim, writer's account other (same)", other,
                counter("Claim_SameAccount", "median_ms"), other / counter("Claim_SameAccount", "median_ms"),
                "<=1ms", other <= 1.0 ? "met" : "MISSED");
  }
  std::printf("end to end (request written -> response published): scripts/latency.sh\n");
}

}  // namespace

int main(int argc, char** argv) {
  curl_global_init(CURL_GLOBAL_DEFAULT);
  // The repetitions of all figures run in a random order, not each figure's seven in a row: the
  // load of a shared machine drifts, and a figure and its reference must meet the same drift.
  std::vector<char*> args(argv, argv + argc);
  char interleave[] = "--benchmark_enable_random_interleaving=true";
  if (std::none_of(args.begin(), args.end(), [](const char* a) {
        return std::string_view(a).starts_with("--benchmark_enable_random_interleaving");
      })) {
    args.insert(args.begin() + 1, interleave);
  }
  argc = static_cast<int>(args.size());
  args.push_back(nullptr);
  argv = args.data();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  Collector collector;
  benchmark::RunSpecifiedBenchmarks(&collector);
  PrintTable(collector);
  benchmark::Shutdown();
  curl_global_cleanup();
  return 0;
}
