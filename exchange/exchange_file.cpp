// Reading and writing exchange files.
#include "exchange/exchange_file.h"

#include "platform/platform.h"
#include "util/text.h"
#include "util/utilities.h"

namespace travix {

std::vector<std::string> SplitExchangeLines(std::string_view content) {
  if (const auto nul = content.find('\0'); nul != std::string_view::npos) content = content.substr(0, nul);
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t i = 0; i < content.size(); ++i) {
    const char c = content[i];
    if (c != '\r' && c != '\n') continue;
    lines.emplace_back(content.substr(start, i - start));
    if (c == '\r' && i + 1 < content.size() && content[i + 1] == '\n') ++i;
    start = i + 1;
  }
  if (start < content.size()) lines.emplace_back(content.substr(start));
  return lines;
}

std::string JoinExchangeLines(const std::vector<std::string>& lines) {
  std::size_t size = 0;
  for (const auto& line : lines) size += line.size() + 2;
  std::string text;
  text.reserve(size);
  for (const auto& line : lines) text.append(line).append("\r\n");
  return text;
}

bool LoadExchangeFile(const std::string& path, std::vector<std::string>& lines) {
  auto content = platform::Current().ReadFile(path);
  if (!content) return false;
  lines = SplitExchangeLines(*content);
  return true;
}

bool SaveExchangeFile(const std::string& path, const std::vector<std::string>& lines) {
  return platform::Current().WriteFile(path, JoinExchangeLines(lines));
}

std::optional<ExchangeLine> ParseExchangeLine(std::string_view line) {
  const auto trimmed = TrimBlanks(line);
  if (trimmed.empty() || trimmed.front() == ';') return std::nullopt;
  const auto& strings = SStrings();
  return ExchangeLine{strings.GetField(line, '=', 1), strings.GetField(line, '=', 2)};
}

}  // namespace travix
