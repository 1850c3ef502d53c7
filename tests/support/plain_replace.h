// SPDX-License-Identifier: Apache-2.0
// The escaping and decoding of the XML tree done the plain, quadratic way (delete the occurrence,
// insert the replacement, search on after it): the oracle that the tree's linear versions are
// checked against, by the tests and by the fuzz target.
#pragma once

#include <string>
#include <string_view>

namespace travix::testing {

inline std::string PlainReplaceAll(std::string target, std::string_view find, std::string_view by) {
  std::size_t at = target.find(find);
  while (at != std::string::npos) {
    target.erase(at, find.size());
    target.insert(at, by);
    at = target.find(find, at + by.size());
  }
  return target;
}

inline std::string PlainEscape(std::string text) {
  text = PlainReplaceAll(text, "&", "&amp;");
  text = PlainReplaceAll(text, "<", "&lt;");
  text = PlainReplaceAll(text, ">", "&gt;");
  text = PlainReplaceAll(text, "'", "&apos;");
  return PlainReplaceAll(text, "\"", "&quot;");
}

inline std::string PlainDecode(std::string text) {
  text = PlainReplaceAll(text, "&amp;", "&");
  text = PlainReplaceAll(text, "&lt;", "<");
  text = PlainReplaceAll(text, "&gt;", ">");
  text = PlainReplaceAll(text, "&apos;", "'");
  return PlainReplaceAll(text, "&quot;", "\"");
}

}  // namespace travix::testing
