// SPDX-License-Identifier: Apache-2.0
// Texts the network clients' tests share: the status lines, a settings section's keys, and answer
// text for the fake services' envelopes.
#pragma once

#include <string>
#include <vector>

#include "exchange/exchange_file.h"
#include "exchange/status.h"
#include "platform/codepage.h"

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

// Text for XML character data: Windows-1252 to UTF-8, markup characters and CR as references.
inline std::string XmlText(const std::string& cp1252) {
  std::string out;
  for (const char c : platform::Cp1252ToUtf8(cp1252)) {
    if (c == '&') out += "&amp;";
    else if (c == '<') out += "&lt;";
    else if (c == '>') out += "&gt;";
    else if (c == '\r') out += "&#13;";
    else out += c;
  }
  return out;
}

}  // namespace travix::testing
