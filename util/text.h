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

// `utf8` as a JSON string: quoted, with the quote, the backslash and every control character
// escaped, C1 ones (U+0080 to U+009F) included, since a terminal that shows the JSON would act on
// them.
inline std::string JsonString(std::string_view utf8) {
  std::string out = "\"";
  out.reserve(utf8.size() + 2);
  const auto escape = [&out](unsigned char code) {
    static constexpr char kHex[] = "0123456789abcdef";
    out += "\\u00";
    out += kHex[code >> 4];
    out += kHex[code & 0xF];
  };
  for (std::size_t i = 0; i < utf8.size(); ++i) {
    const char c = utf8[i];
    const auto b = static_cast<unsigned char>(c);
    if (b == 0xC2 && i + 1 < utf8.size() && static_cast<unsigned char>(utf8[i + 1]) >= 0x80 &&
        static_cast<unsigned char>(utf8[i + 1]) <= 0x9F) {
      escape(static_cast<unsigned char>(utf8[++i]));
      continue;
    }
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (b < 0x20 || b == 0x7F) {
          escape(b);
        } else {
          out += c;
        }
    }
  }
  return out + "\"";
}

}  // namespace travix
