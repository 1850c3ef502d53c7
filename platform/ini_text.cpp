// SPDX-License-Identifier: Apache-2.0
// INI text rules shared by every platform that has no private-profile functions of its own.
#include "platform/ini_text.h"

#include <vector>

#include "platform/codepage.h"

namespace travix::platform {
namespace {

std::string_view Trim(std::string_view s) {
  const auto blank = [](char c) { return c == ' ' || c == '\t'; };
  while (!s.empty() && blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && blank(s.back())) s.remove_suffix(1);
  return s;
}

std::vector<std::string_view> SplitLines(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' || text[i] == '\n') {
      lines.push_back(text.substr(start, i - start));
      if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
      start = i + 1;
    }
  }
  if (start < text.size()) lines.push_back(text.substr(start));
  return lines;
}

// A section header's name, or nothing when the line is no header.
std::optional<std::string_view> SectionName(std::string_view line) {
  line = Trim(line);
  if (line.empty() || line.front() != '[') return std::nullopt;
  line.remove_prefix(1);
  const auto close = line.find(']');
  return Trim(close == std::string_view::npos ? line : line.substr(0, close));
}

// A key line's name and raw value; comments and blank lines are no key lines.
struct KeyLine {
  std::string_view name, value;
};
std::optional<KeyLine> ParseKeyLine(std::string_view line) {
  const auto trimmed = Trim(line);
  if (trimmed.empty() || trimmed.front() == ';') return std::nullopt;
  const auto eq = trimmed.find('=');
  if (eq == std::string_view::npos) return KeyLine{trimmed, {}};
  return KeyLine{Trim(trimmed.substr(0, eq)), Trim(trimmed.substr(eq + 1))};
}

// Where a section and a key lie in the lines: indexes, npos when missing.
struct Position {
  std::size_t section = std::string_view::npos;  // header line
  std::size_t last = std::string_view::npos;     // last non-blank line of the section
  std::size_t key = std::string_view::npos;      // the key's line
};
Position Locate(const std::vector<std::string_view>& lines, std::string_view section,
                std::string_view key) {
  Position pos;
  const auto wanted_section = Trim(section);
  const auto wanted_key = Trim(key);
  bool inside = false;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (auto name = SectionName(lines[i])) {
      if (inside) break;  // the first matching section is the one used
      inside = AnsiSameText(*name, wanted_section);
      if (inside) pos.section = pos.last = i;
      continue;
    }
    if (!inside) continue;
    if (!Trim(lines[i]).empty()) pos.last = i;
    if (pos.key == std::string_view::npos) {
      if (auto kl = ParseKeyLine(lines[i]); kl && AnsiSameText(kl->name, wanted_key)) pos.key = i;
    }
  }
  return pos;
}

}  // namespace

std::optional<std::string> IniLookup(std::string_view content, std::string_view section,
                                     std::string_view key) {
  const auto lines = SplitLines(content);
  const auto pos = Locate(lines, section, key);
  if (pos.key == std::string_view::npos) return std::nullopt;
  auto value = ParseKeyLine(lines[pos.key])->value;
  if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
      value.back() == value.front()) {
    value = value.substr(1, value.size() - 2);
  }
  return std::string(value.substr(0, kIniMaxValue));
}

std::string IniUpdate(std::string_view content, std::string_view section, std::string_view key,
                      std::string_view value) {
  const auto lines = SplitLines(content);
  const auto pos = Locate(lines, section, key);
  std::string out;
  out.reserve(content.size() + section.size() + key.size() + value.size() + 16);
  const auto add = [&out](std::string_view a, std::string_view b = {}, std::string_view c = {}) {
    out.append(a).append(b).append(c).append("\r\n");
  };
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i == pos.key) {
      add(ParseKeyLine(lines[i])->name, "=", value);
      continue;
    }
    add(lines[i]);
    if (pos.key == std::string_view::npos && i == pos.last) add(Trim(key), "=", value);
  }
  if (pos.section == std::string_view::npos) {
    add("[", Trim(section), "]");
    add(Trim(key), "=", value);
  }
  return out;
}

}  // namespace travix::platform
