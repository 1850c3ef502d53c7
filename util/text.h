// Small text helpers shared inside the library.
#pragma once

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

}  // namespace travix
