// SPDX-License-Identifier: Apache-2.0
// Reading and writing exchange files.
#include "exchange/exchange_file.h"

#include "platform/platform.h"
#include "util/scan.h"
#include "util/text.h"
#include "util/utilities.h"

namespace travix {

namespace {
// Calls `line` with each line of `content` as SplitExchangeLines makes them.
template <typename Line>
void ForEachExchangeLine(std::string_view content, Line&& line) {
  if (const auto nul = content.find('\0'); nul != std::string_view::npos) content = content.substr(0, nul);
  static constexpr ByteStops kLineBreak('\r', '\n', '\r', '\n', false);
  std::size_t start = 0;
  for (std::size_t i = kLineBreak.Find(content, 0); i < content.size(); i = kLineBreak.Find(content, i + 1)) {
    line(content.substr(start, i - start));
    if (content[i] == '\r' && i + 1 < content.size() && content[i + 1] == '\n') ++i;
    start = i + 1;
  }
  if (start < content.size()) line(content.substr(start));
}

std::vector<std::string> SplitExchangeLines(std::string_view content, std::size_t count) {
  std::vector<std::string> lines;
  lines.reserve(count);
  ForEachExchangeLine(content, [&lines](std::string_view line) { lines.emplace_back(line); });
  return lines;
}
}  // namespace

std::size_t CountExchangeLines(std::string_view content) {
  std::size_t count = 0;
  ForEachExchangeLine(content, [&count](std::string_view) { ++count; });
  return count;
}

std::vector<std::string> SplitExchangeLines(std::string_view content) {
  // Counted first, so that the list is made once: a request of a thousand items has five thousand.
  return SplitExchangeLines(content, CountExchangeLines(content));
}

std::string JoinExchangeLines(const std::vector<std::string>& lines) {
  std::size_t size = 0;
  for (const auto& line : lines) size += line.size() + 2;
  std::string text;
  text.reserve(size);
  for (const auto& line : lines) text.append(line).append("\r\n");
  return text;
}

namespace {
// The lines of a request file's text as read: for kTooLarge those of the part read, without its
// cut last line; none when it was not read.
// `claimed`: read by the cycle, which gives a large request's memory back when it is done.
platform::ReadResult RequestLines(platform::ReadResult read, std::string& content, std::vector<std::string>& lines,
                                  bool claimed) {
  lines.clear();
  if (read != platform::ReadResult::kOk && read != platform::ReadResult::kTooLarge) return read;
  if (read == platform::ReadResult::kTooLarge) {
    const auto end = content.find_last_of("\r\n");
    content.resize(end == std::string::npos ? 0 : end);
  }
  const std::size_t count = CountExchangeLines(content);
  // A large request's memory is made present before its lines are made from it.
  if (claimed && count >= kLargeExchangeLines) platform::PrepareMemory(count);
  lines = SplitExchangeLines(content, count);
  return read;
}
}  // namespace

platform::ReadResult LoadRequestFile(const std::string& path, std::vector<std::string>& lines,
                                     std::optional<platform::FileStamp>* stamp) {
  std::string content;
  auto& sys = platform::Current();
  const auto read = stamp ? sys.ReadPlainFileStamped(path, kMaxRequestBytes, content, *stamp)
                          : sys.ReadPlainFile(path, kMaxRequestBytes, content);
  return RequestLines(read, content, lines, false);
}

platform::ClaimResult ClaimRequestFile(const std::string& path, const std::string& claimed, std::vector<std::string>& lines,
                                       platform::ReadResult& read, std::optional<platform::FileStamp>& stamp) {
  std::string content;
  lines.clear();
  const auto claim = platform::Current().ClaimAndRead(path, claimed, kMaxRequestBytes, content, read, stamp);
  if (claim == platform::ClaimResult::kClaimed) read = RequestLines(read, content, lines, true);
  return claim;
}

std::string TooManyRequestItemsText(std::string_view items) {
  return "Arquivo de Solicitacao com mais de " + std::to_string(kMaxRequestItems) + " " + std::string(items);
}

std::string RequestBoundError(platform::ReadResult read, const std::vector<std::string>& lines) {
  if (read == platform::ReadResult::kTooLarge) {
    return "Arquivo de Solicitacao maior que o limite de " + std::to_string(kMaxRequestBytes) + " bytes";
  }
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (lines[i].size() > kMaxRequestLineLength) {
      return "Linha " + std::to_string(i + 1) + " do Arquivo de Solicitacao maior que o limite de " +
             std::to_string(kMaxRequestLineLength) + " caracteres";
    }
  }
  return {};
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
