// Exchange files on disk: single-byte text read and written without conversion, one KEY=VALUE
// field a line.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace travix {

// Splits file content into lines: CR LF, a lone LF and a lone CR each end a line, and a NUL byte
// ends the text. A last line without an end counts.
std::vector<std::string> SplitExchangeLines(std::string_view content);
// The lines joined, each ended by CR LF (the last one too).
std::string JoinExchangeLines(const std::vector<std::string>& lines);

// Reads a whole exchange file into lines. False when it cannot be read.
bool LoadExchangeFile(const std::string& path, std::vector<std::string>& lines);
// Writes the lines as an exchange file, flushed to the disk. False on failure.
bool SaveExchangeFile(const std::string& path, const std::vector<std::string>& lines);

struct ExchangeLine {
  std::string key;    // the text before the first "=", untrimmed
  std::string value;  // the text between the first and a second "=", untrimmed
};
// The key and value of a line; nothing for a blank line or a comment (";" first).
std::optional<ExchangeLine> ParseExchangeLine(std::string_view line);

}  // namespace travix
