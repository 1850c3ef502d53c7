// SPDX-License-Identifier: Apache-2.0
// Exchange files on disk: single-byte text read and written without conversion, one KEY=VALUE
// field a line.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"

namespace travix {

// Bounds of a request, far above any real one (a request of 999 medicines of nine lines each is
// about 250 KB) and low enough that no request file can take the program's memory. A request
// beyond them is refused with -999901 and a text that names the bound.
inline constexpr std::size_t kMaxRequestBytes = 1024 * 1024;
// A request or response of this many lines (some 50 items) is a large one: its memory is made
// present when it is claimed, and the cycle gives what it took back to the system when it ends.
inline constexpr std::size_t kLargeExchangeLines = 200;
inline constexpr std::size_t kMaxRequestLineLength = 4096;
// Medicines (network 00) or products (network 05) of one request: the layout numbers them with
// three digits.
inline constexpr std::size_t kMaxRequestItems = 999;
// The refusal of a request of more than kMaxRequestItems `items` ("medicamentos", "produtos").
std::string TooManyRequestItemsText(std::string_view items);

// Splits file content into lines: CR LF, a lone LF and a lone CR each end a line, and a NUL byte
// ends the text. A last line without an end counts.
std::vector<std::string> SplitExchangeLines(std::string_view content);
// The number of lines SplitExchangeLines makes of `content`.
std::size_t CountExchangeLines(std::string_view content);
// The lines joined, each ended by CR LF (the last one too).
std::string JoinExchangeLines(const std::vector<std::string>& lines);

// Reads a request file into lines, as the platform's ReadPlainFile reads a file of a shared folder:
// only a regular file, never through a link, at most kMaxRequestBytes. For kTooLarge the lines are
// those of the part read, without its cut last line. `stamp`, when given, receives the file's
// stamp as it was looked at before the read (platform Stamp).
platform::ReadResult LoadRequestFile(const std::string& path, std::vector<std::string>& lines,
                                     std::optional<platform::FileStamp>* stamp = nullptr);
// Claims a request file (platform ClaimAndRead) and reads it into lines as LoadRequestFile does,
// the claimed file's stamp into `stamp`. `read` is set only when it was claimed.
platform::ClaimResult ClaimRequestFile(const std::string& path, const std::string& claimed, std::vector<std::string>& lines,
                                       platform::ReadResult& read, std::optional<platform::FileStamp>& stamp);
// The refusal text of a request beyond the bounds above (too large, or a line too long); empty
// when it is within them.
std::string RequestBoundError(platform::ReadResult read, const std::vector<std::string>& lines);
// Writes the lines as an exchange file, flushed to the disk. False on failure.
bool SaveExchangeFile(const std::string& path, const std::vector<std::string>& lines);

struct ExchangeLine {
  std::string key;    // the text before the first "=", untrimmed
  std::string value;  // the text between the first and a second "=", untrimmed
};
// The key and value of a line; nothing for a blank line or a comment (";" first).
std::optional<ExchangeLine> ParseExchangeLine(std::string_view line);

}  // namespace travix
