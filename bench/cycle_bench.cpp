// Time from a request's claim to its published response, with a client that answers at once: the
// cost travix itself adds to every request (folder search, claim by rename, reading, settings
// write-back, trace log, flushed work file and publication).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "exchange/config.h"
#include "exchange/cycle.h"
#include "exchange/dispatch.h"
#include "exchange/exchange_file.h"
#include "exchange/result.h"
#include "platform/posix/posix_platform.h"
#include "util/utilities.h"

namespace {

namespace fs = std::filesystem;
using namespace travix;

// It keeps no state of its own: what ParseRequest reads goes into the shared LayOutRec(), and
// WriteResponse takes the published fields from there. SendRequest makes no network call, so a
// measured cycle holds no waiting for a service.
class InstantClient : public NetworkClient {
 public:
  bool ParseRequest(const std::vector<std::string>& lines) override {
    for (const auto& line : lines) {
      // A line that does not parse, or whose key belongs to no field, is skipped and does not fail
      // the request.
      if (const auto f = ParseExchangeLine(line); f && FieldOf(f->key)) LayOutRec()[*FieldOf(f->key)] = f->value;
    }
    return true;
  }
  void SendRequest() override {
    SetDsvErrorCode("00");
    SetDsvErrorMessage("APROVADO");
  }
  void TraceRequestEnvelope(const std::string&) override {}
  void WriteResponse(const std::string& path) override {
    PublishResponse(
        path,
        [] {
          std::vector<std::string> lines;
          for (TLayOut f : {TLayOut::lay000_000, TLayOut::lay000_001, TLayOut::lay009_000, TLayOut::lay030_000}) {
            AddField(lines, f, LayOutRec()[f]);
          }
          return lines;
        },
        ResponseStyle{.blank_line_after_trace = true});
  }
};

void ClaimToResponse(benchmark::State& state) {
  const bool trace = state.range(0) != 0;
  // mkdtemp overwrites the six X characters in place, so the path is held in a string that can be
  // written to.
  std::string root = (fs::temp_directory_path() / "travix-bench-XXXXXX").string();
  if (!::mkdtemp(root.data())) {
    state.SkipWithError("no temporary folder");
    return;
  }
  auto platform = platform::MakePosixPlatform({root, "TRAVIX.exe"});
  platform::SetCurrent(platform.get());
  LoadConfiguration();
  Config().trace_switch = trace ? "S" : "N";
  InstantClient client;
  // The client is registered by its address and lives on this stack frame, so the null
  // registration after the loop has to come before the function returns.
  RegisterClient(TCodigodaRede::cdr00, TVersao::ver002, &client);
  CycleHost host;
  const fs::path request = platform->NativePath(Config().request_folder + "intpos.001");
  const fs::path response = platform->NativePath(Config().response_folder + "intpos.001");
  const std::string content = "000-000=00\r\n000-001=AUT\r\n090-000=12345678000199\r\n902-001=7891234567890\r\n";
  for (auto _ : state) {
    // Collecting the old response and writing the new request stay outside the clock. On the first
    // pass there is no response yet; fs::remove then just returns false.
    state.PauseTiming();
    fs::remove(response);  // the point-of-sale program collected the last one
    std::ofstream(request, std::ios::binary) << content;
    state.ResumeTiming();
    RunCycle(host);
  }
  // Each pass deletes the response before its cycle, so a file found here was published by the
  // last pass; earlier passes are not checked.
  if (!fs::exists(response)) state.SkipWithError("no response was published");
  RegisterClient(TCodigodaRede::cdr00, TVersao::ver002, nullptr);
  platform::SetCurrent(nullptr);
  fs::remove_all(root);
}
BENCHMARK(ClaimToResponse)->Arg(1)->Arg(0)->ArgName("trace")->Unit(benchmark::kMillisecond)->MinTime(2.0);

// An idle cycle: what travix costs every second while no request comes.
void IdleCycle(benchmark::State& state) {
  std::string root = (fs::temp_directory_path() / "travix-bench-XXXXXX").string();
  if (!::mkdtemp(root.data())) return;
  auto platform = platform::MakePosixPlatform({root, "TRAVIX.exe"});
  platform::SetCurrent(platform.get());
  LoadConfiguration();
  CycleHost host;
  // Nothing puts a request into the new temporary folder, so each cycle looks for one and finds
  // none.
  for (auto _ : state) RunCycle(host);
  platform::SetCurrent(nullptr);
  fs::remove_all(root);
}
BENCHMARK(IdleCycle)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
