// SPDX-License-Identifier: Apache-2.0
// Fuzzing the exchange-file reader and the trace texts made of exchange text: any file content
// splits into lines that hold no line break, that write back and read again unchanged, and that
// trace as one continuation line with the password masked.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "exchange/exchange_file.h"
#include "exchange/trace.h"
#include "fuzz/check.h"
#include "util/text.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view content(reinterpret_cast<const char*>(data), size);
  const auto lines = travix::SplitExchangeLines(content);
  for (const std::string& line : lines) {
    Check(line.find_first_of(std::string_view("\r\n\0", 3)) == std::string::npos);
    if (const auto field = travix::ParseExchangeLine(line)) {
      Check(field->key.find('=') == std::string::npos);
      Check(field->value.find('=') == std::string::npos);
      Check(field->key.size() + field->value.size() <= line.size());
    }
  }
  const std::string written = travix::JoinExchangeLines(lines);
  Check(travix::SplitExchangeLines(written) == lines);

  // The trace text: one line, and no password value left in it.
  const std::string masked = travix::MaskExchangePassword(written);
  for (const std::string& line : travix::SplitExchangeLines(masked)) {
    const auto eq = line.find('=');
    if (eq != std::string::npos && travix::TrimBlanks(std::string_view(line).substr(0, eq)) == "090-003") {
      Check(line.substr(eq + 1) == travix::kPasswordMask);
    }
  }
  const std::string traced = travix::TraceExchangeText(masked);
  Check(traced.find("\r\n") == std::string::npos);
  return 0;
}
