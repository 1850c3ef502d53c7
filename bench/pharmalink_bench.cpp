// SPDX-License-Identifier: Apache-2.0
// Network 05's answer translation: from the answer text to the response text (empty elements
// expanded, parsed into the XML tree, walked into values and lines, product lines sorted, response
// lines composed and joined), beside pugixml just parsing (and freeing) the same text in the same
// iteration. Times are the thread's CPU time; each benchmark reports the translation's time,
// pugixml's, and "x_pugixml", how many times pugixml's time the translation took. The trace log
// is off: its disk writes are not the translation's.
#include <benchmark/benchmark.h>

#include <pugixml.hpp>

#include <cstdio>
#include <ctime>
#include <filesystem>
#include <string>

#include "exchange/config.h"
#include "exchange/exchange_file.h"
#include "exchange/result.h"
#include "pharmalink/pharmalink.h"
#include "platform/posix/posix_platform.h"
#include "util/utilities.h"

namespace {

namespace fs = std::filesystem;
using namespace travix;

// A machine root of its own, so that the DSV setters read an empty settings file.
struct Machine {
  Machine() {
    root = (fs::temp_directory_path() / "travix-bench-XXXXXX").string();
    if (!::mkdtemp(root.data())) throw std::runtime_error("no temporary folder");
    platform = platform::MakePosixPlatform({root, "TRAVIX.exe"});
    platform::SetCurrent(platform.get());
    LoadConfiguration();
    Config().trace_switch = "N";
  }
  ~Machine() {
    platform::SetCurrent(nullptr);
    fs::remove_all(root);
  }
  std::string root;
  std::unique_ptr<platform::Platform> platform;
};

// An AUT answer of `products` products of about `product_size` bytes each (at least 190), one
// product a line.
std::string Answer(int products, std::size_t product_size) {
  std::string doc = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<resposta>\r\n<header><status>00</status>"
                    "<instrucoes>Transacao aprovada</instrucoes><nsu_host>123456</nsu_host>"
                    "<autorizacao>A0001</autorizacao><empresa/></header>\r\n<produtos>\r\n";
  for (int i = 0; i < products; ++i) {
    char ean[32];
    std::snprintf(ean, sizeof ean, "789100%07d", i);
    std::string p = std::string("<produto><ean>") + ean + "</ean><qtdade>2</qtdade><prc_bruto>1250</prc_bruto>"
                    "<prc_liquido>1000</prc_liquido><status_prod>00</status_prod><mens_prod>Aprovado &amp; ok";
    constexpr std::size_t kTail = sizeof("</mens_prod></produto>\r\n") - 1;
    if (p.size() + kTail < product_size) p += std::string(product_size - p.size() - kTail, 'x');
    doc += p + "</mens_prod></produto>\r\n";
  }
  return doc + "</produtos>\r\n</resposta>\r\n";
}

// The calling thread's CPU time in seconds: the machine is shared, and the time others take from
// it is not the translation's.
double CpuSeconds() {
  timespec t;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

void Translate(benchmark::State& state, int products, std::size_t product_size) {
  Machine machine;
  const std::string answer = Answer(products, product_size);
  double translate_s = 0, pugixml_s = 0;
  std::size_t response_size = 0;
  for (auto _ : state) {
    auto& st = pl::State();
    st.Reset();
    st.read = true;
    st[TCampos::lay000_000] = "05";
    st[TCampos::lay000_001] = "AUT";
    ClearLayout(LayOutRec());
    ResponseWritten() = false;

    const double t0 = CpuSeconds();
    pl::prcTraduzMsg(pl::fncVerifiqueXML(answer));
    const std::string response = JoinExchangeLines(pl::ResponseLines());
    const double t1 = CpuSeconds();
    {
      pugi::xml_document doc;
      benchmark::DoNotOptimize(doc.load_buffer(answer.data(), answer.size()));
    }
    const double t2 = CpuSeconds();

    response_size = response.size();
    translate_s += t1 - t0;
    pugixml_s += t2 - t1;
    state.SetIterationTime(t1 - t0);
  }
  state.counters["answer_KB"] = static_cast<double>(answer.size()) / 1024;
  state.counters["response_KB"] = static_cast<double>(response_size) / 1024;
  state.counters["pugixml_ms"] = pugixml_s / static_cast<double>(state.iterations()) * 1e3;
  state.counters["x_pugixml"] = translate_s / pugixml_s;
  state.counters["us/product"] = translate_s / static_cast<double>(state.iterations()) / products * 1e6;
  if (LayOutRec()[TLayOut::lay009_000] != (products > pl::kMaxProducts ? "-999901" : "00")) {
    state.SkipWithError("the answer was not translated as expected");
  }
}

// The size the speed goal is set for: about 1 MB and 5,000 products. More than the layout can number, so the
// answer is walked whole and then refused; no product line is sorted or written.
void BM_Translate_1MB_5000Products(benchmark::State& state) { Translate(state, 5000, 200); }
BENCHMARK(BM_Translate_1MB_5000Products)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);

// The largest answer the layout can carry: 999 products in about 1 MB, every step done, about
// 8,000 product lines sorted and written.
void BM_Translate_1MB_999Products(benchmark::State& state) { Translate(state, 999, 1000); }
BENCHMARK(BM_Translate_1MB_999Products)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);

// Cost per product as the count grows (products of about 200 bytes): flat when linear.
void BM_Translate_Products(benchmark::State& state) { Translate(state, static_cast<int>(state.range(0)), 200); }
BENCHMARK(BM_Translate_Products)
    ->Arg(125)->Arg(250)->Arg(500)->Arg(999)->Arg(2500)->Arg(10000)
    ->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(1.0);

// The product-line sort when keys repeat (one product, ten groups): n log n, not n * n.
void BM_SortLines_EqualKeys(benchmark::State& state) {
  std::vector<std::string> lines;
  for (int i = 0; i < state.range(0); ++i) {
    lines.push_back("001" + std::to_string(900 + i % 10) + "-=" + std::to_string(i));
  }
  for (auto _ : state) {
    std::vector<std::string> copy = lines;
    SAuxiliar().SortLines(copy, false, 1, 6);
    benchmark::DoNotOptimize(copy.data());
  }
  state.counters["per_line"] = benchmark::Counter(static_cast<double>(state.range(0)),
                                                 benchmark::Counter::kIsIterationInvariantRate |
                                                     benchmark::Counter::kInvert);
}
BENCHMARK(BM_SortLines_EqualKeys)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
