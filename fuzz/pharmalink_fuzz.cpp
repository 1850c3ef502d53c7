// SPDX-License-Identifier: Apache-2.0
// Fuzzing network 05's answer translation: any answer text, for any function, through the
// expansion, the parse, the walk and the response lines must neither crash nor break what the
// response promises: at most 999 products, product lines last and in order of number and group, and
// a refused answer leaves no line of its own.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

#include "exchange/config.h"
#include "exchange/exchange_file.h"
#include "exchange/result.h"
#include "fuzz/check.h"
#include "pharmalink/pharmalink.h"
#include "platform/posix/posix_platform.h"

namespace {

using namespace travix;

bool Digits(const std::string& text, std::size_t from, std::size_t count) {
  for (std::size_t i = from; i < from + count; ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
  }
  return true;
}

// One machine for the whole run: the DSV setters read its (empty) settings file.
void SetUpOnce() {
  static const bool done = [] {
    static std::string root = (std::filesystem::temp_directory_path() / "travix-fuzz-XXXXXX").string();
    if (!::mkdtemp(root.data())) std::abort();
    static auto platform = platform::MakePosixPlatform({root, "TRAVIX.exe"});
    platform::SetCurrent(platform.get());
    LoadConfiguration();
    Config().trace_switch = "N";
    return true;
  }();
  (void)done;
}

constexpr const char* kFunctions[] = {"ELE", "AUT", "EPR", "CNF", "CFR", "NCN", "INC", "CNC", "CNA", "NCA", "PJT", "XYZ"};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  SetUpOnce();
  if (size == 0) return 0;
  // The first byte picks the function; the rest is the answer.
  const std::string function = kFunctions[data[0] % std::size(kFunctions)];
  const std::string answer(reinterpret_cast<const char*>(data) + 1, size - 1);

  auto& st = pl::State();
  st.Reset();
  st.read = true;
  st[TCampos::lay000_000] = "05";
  st[TCampos::lay000_001] = function;
  st[TCampos::lay012_000] = "777";
  ClearLayout(LayOutRec());

  pl::prcTraduzMsg(pl::fncVerifiqueXML(answer));
  const std::vector<std::string> lines = pl::ResponseLines();

  const bool refused = LayOutRec()[TLayOut::lay009_000] == "-999901" &&
                       (LayOutRec()[TLayOut::lay030_000] == pl::kTooManyProducts ||
                        LayOutRec()[TLayOut::lay030_000].starts_with("[PRCTRADUZMSG]: Resposta grande demais"));
  if (refused) {
    Check(st.receipt_lines.empty() && st.extra_lines.empty() && st.product_lines.empty());
    Check(st[TCampos::lay012_000] == "777");
  }
  // Product lines come last, GGG-NNN=value, in ascending order of number and group.
  std::string previous;
  for (const std::string& line : st.product_lines) {
    Check(line.size() >= 8 && line.compare(6, 2, "-=") == 0);
  }
  bool in_products = false;
  for (const std::string& line : lines) {
    // A product line's key is digits, "-", digits. A raw line of an unknown element may start the
    // same way ("902-x|=..." from an element named 902-x), but its key always holds the "|".
    const bool product = line.size() >= 8 && Digits(line, 0, 3) && line[3] == '-' && Digits(line, 4, 3) &&
                         line[7] == '=' &&
                         (line.starts_with("90") || line.starts_with("91") || line.starts_with("92") ||
                          line.starts_with("999"));
    if (in_products) Check(product);
    if (!product || line.starts_with("901-")) continue;
    in_products = true;
    const std::string key = line.substr(4, 3) + line.substr(0, 3);
    Check(key >= previous);
    previous = key;
  }
  return 0;
}
