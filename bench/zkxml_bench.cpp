// Speed of the XML document tree on an answer-sized document (about 1 MB, 5,000 elements), beside
// pugixml reading the same text. Each benchmark reports its time per MB of text as "s/MB".
#include <benchmark/benchmark.h>

#include <pugixml.hpp>

#include <string>
#include <vector>

#include "xml/zkxml.h"

namespace travix {
namespace {

constexpr double kMegabyte = 1024.0 * 1024.0;

// A PharmaLink-like answer: a header and 800 products of five leaves each, the texts long
// enough to make the whole about 1 MB, with a reference now and then.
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
      doc += "      <mens_prod>Produto &lt;" + n + "&gt; &quot;ok&quot; " + filler + filler +
             filler + "</mens_prod>\r\n";
      doc += "    </produto>\r\n";
    }
    doc += "  </produtos>\r\n</resposta>\r\n";
    return doc;
  }();
  return text;
}

void SetPerMegabyte(benchmark::State& state, std::size_t bytes) {
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
  state.counters["s/MB"] = benchmark::Counter(static_cast<double>(bytes) / kMegabyte,
                                              benchmark::Counter::kIsIterationInvariantRate |
                                                  benchmark::Counter::kInvert);
}

// One 1 MB value with a special character about every 12 characters.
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

void BM_SetText(benchmark::State& state) {
  TZkXmlNode node;
  for (auto _ : state) {
    node.SetText(Value());
    benchmark::DoNotOptimize(node.Text().data());
  }
  SetPerMegabyte(state, Value().size());
}
BENCHMARK(BM_SetText)->Unit(benchmark::kMillisecond);

void BM_DecodedText(benchmark::State& state) {
  TZkXmlNode node;
  node.SetText(Value());
  for (auto _ : state) {
    std::string decoded = node.DecodedText();
    benchmark::DoNotOptimize(decoded);
  }
  // Per MB of the value given, as for SetText; the stored text it reads is longer.
  SetPerMegabyte(state, Value().size());
}
BENCHMARK(BM_DecodedText)->Unit(benchmark::kMillisecond);

void BM_GetXmlText(benchmark::State& state) {
  TZkXML xml;
  xml.ParseXml(Answer());
  std::size_t bytes = 0;
  for (auto _ : state) {
    std::string text = xml.GetXmlText();
    bytes = text.size();
    benchmark::DoNotOptimize(text);
  }
  SetPerMegabyte(state, bytes);
}
BENCHMARK(BM_GetXmlText)->Unit(benchmark::kMillisecond);

// Parsing into a fresh document, its destruction included (as the client uses it).
void BM_ParseXml(benchmark::State& state) {
  const std::string& text = Answer();
  for (auto _ : state) {
    TZkXML xml;
    xml.ParseXml(text);
    benchmark::DoNotOptimize(xml.Nodes().Count());
  }
  SetPerMegabyte(state, text.size());
}
BENCHMARK(BM_ParseXml)->Unit(benchmark::kMillisecond);

// Parsing and then decoding every leaf, the whole work of reading an answer.
void BM_ParseXmlAndDecode(benchmark::State& state) {
  const std::string& text = Answer();
  for (auto _ : state) {
    TZkXML xml;
    xml.ParseXml(text);
    std::vector<const TZkXmlNodeList*> lists = {&xml.Nodes()};
    std::size_t decoded = 0;
    while (!lists.empty()) {
      const TZkXmlNodeList* list = lists.back();
      lists.pop_back();
      for (int i = 0; i < list->Count(); ++i) {
        const TZkXmlNode& node = (*list)[i];
        if (node.IsLeaf()) {
          decoded += node.DecodedText().size();
        } else {
          lists.push_back(&node.Children());
        }
      }
    }
    benchmark::DoNotOptimize(decoded);
  }
  SetPerMegabyte(state, text.size());
}
BENCHMARK(BM_ParseXmlAndDecode)->Unit(benchmark::kMillisecond);

void BM_PugixmlParse(benchmark::State& state) {
  const std::string& text = Answer();
  for (auto _ : state) {
    pugi::xml_document doc;
    const pugi::xml_parse_result result = doc.load_buffer(text.data(), text.size());
    if (!result) state.SkipWithError(result.description());
    benchmark::DoNotOptimize(doc.first_child());
  }
  SetPerMegabyte(state, text.size());
}
BENCHMARK(BM_PugixmlParse)->Unit(benchmark::kMillisecond);

void BM_DocumentShape(benchmark::State& state) {
  // Not a timing: reports the size of the document the others use.
  TZkXML xml;
  xml.ParseXml(Answer());
  std::size_t elements = 0;
  std::vector<const TZkXmlNodeList*> lists = {&xml.Nodes()};
  while (!lists.empty()) {
    const TZkXmlNodeList* list = lists.back();
    lists.pop_back();
    elements += static_cast<std::size_t>(list->Count());
    for (int i = 0; i < list->Count(); ++i) lists.push_back(&(*list)[i].Children());
  }
  for (auto _ : state) benchmark::DoNotOptimize(elements);
  state.counters["elements"] = static_cast<double>(elements);
  state.counters["MB"] = static_cast<double>(Answer().size()) / kMegabyte;
}
BENCHMARK(BM_DocumentShape)->Iterations(1);

}  // namespace
}  // namespace travix

BENCHMARK_MAIN();
