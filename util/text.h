// SPDX-License-Identifier: Apache-2.0
// Small text helpers shared inside the library.
#pragma once

#include <string>
#include <string_view>

namespace travix {

// The text without the blanks and control characters at both ends (what the settings and
// exchange rules call "trimmed").
inline std::string_view TrimBlanks(std::string_view s) {
  const auto blank = [](char c) { return static_cast<unsigned char>(c) <= ' '; };
  while (!s.empty() && blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && blank(s.back())) s.remove_suffix(1);
  return s;
}

// The text with every line break (a CR LF pair, a lone CR, a lone LF) replaced by `with`: what a
// value needs before it goes on one line of a file that ends its lines with any of the three.
inline std::string ReplaceLineBreaks(std::string_view text, std::string_view with) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c != '\r' && c != '\n') {
      out += c;
      continue;
    }
    if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    out.append(with);
  }
  return out;
}

}  // namespace travix
