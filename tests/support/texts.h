// Texts the network clients' tests read back: the status lines and a settings section's keys.
#pragma once

#include <string>
#include <vector>

#include "exchange/exchange_file.h"
#include "exchange/status.h"

namespace travix::testing {

// The status lines of the last cycle, each followed by "\n".
inline std::string StatusText() {
  std::string text;
  for (const std::string& line : Status().Lines()) text += line + "\n";
  return text;
}

// The keys of `section` in a settings file's text, in file order.
inline std::vector<std::string> SectionKeys(const std::string& ini_text, const std::string& section) {
  std::vector<std::string> keys;
  bool inside = false;
  for (const std::string& line : SplitExchangeLines(ini_text)) {
    if (line.starts_with("[")) {
      inside = line == "[" + section + "]";
    } else if (inside && line.find('=') != std::string::npos) {
      keys.push_back(line.substr(0, line.find('=')));
    }
  }
  return keys;
}

}  // namespace travix::testing
