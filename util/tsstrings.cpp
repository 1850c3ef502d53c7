// SPDX-License-Identifier: Apache-2.0
// Text helpers for separated fields and padding.
#include "util/tsstrings.h"

#include "platform/codepage.h"

namespace travix {

std::string TSStrings::GetField(std::string_view text, char separator, int n) const {
  if (n < 1) return {};
  // Field n lies between the (n-1)-th and the n-th separator of the text (the text's start and end
  // standing for the separators framed around it).
  std::size_t start = 0;
  // Each pass skips one field. In "a;b;;c" field 3 starts at offset 4, right on a separator, and
  // is empty; field 4 starts at 5 and runs to the end.
  for (int i = 1; i < n; ++i) {
    const auto pos = text.find(separator, start);
    if (pos == std::string_view::npos) return {};
    start = pos + 1;
  }
  const auto end = text.find(separator, start);
  return std::string(text.substr(start, end == std::string_view::npos ? text.size() - start
                                                                      : end - start));
}

std::string TSStrings::PadLeft(std::string_view text, int width, char fill) const {
  // A negative width counts as 0 and gives an empty text; cast directly, it would become a huge
  // size.
  const auto w = static_cast<std::size_t>(width < 0 ? 0 : width);
  // "7" to width 3 with '0' gives "007".
  if (text.size() < w) return Replicate(std::string(1, fill), static_cast<int>(w - text.size())) + std::string(text);
  return std::string(text.substr(0, w));
}

int TSStrings::CountChar(std::string_view text, char c) const {
  int count = 0;
  for (char x : text) count += x == c;
  return count;
}

int TSStrings::CharPosition(char c, std::string_view text, int n) const {
  if (n < 1) return 0;
  int count = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // The count rises only on a match, as && skips it otherwise. The second '/' of "01/02/2024" is
    // at index 5, so 6 is returned.
    if (text[i] == c && ++count == n) return static_cast<int>(i + 1);
  }
  return 0;
}

std::string TSStrings::ReplaceChars(std::string_view text, std::string_view set,
                                    std::string_view replacement) const {
  std::string result(text);
  // Inserted text is searched again for the later characters of `set`: with set "ab" and
  // replacement "xb", "a" becomes "xb" and then "xxb". The order of `set` therefore matters.
  for (char c : set) {
    const char upper = platform::AnsiUpper(c);
    std::string next;
    next.reserve(result.size());
    for (char x : result) {
      if (platform::AnsiUpper(x) == upper) {
        next.append(replacement);
      } else {
        next += x;
      }
    }
    result = std::move(next);
  }
  return result;
}

std::string TSStrings::Replicate(std::string_view text, int count) const {
  std::string out;
  // Must precede the cast below, which would turn a negative count into an enormous reservation.
  if (count <= 0) return out;
  out.reserve(text.size() * static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) out.append(text);
  return out;
}

}  // namespace travix
