// Writing and cleaning the trace log.
#include "exchange/trace.h"

#include <algorithm>
#include <cmath>
#include <set>

#include "exchange/config.h"
#include "exchange/leftover.h"
#include "platform/platform.h"
#include "util/text.h"
#include "util/utilities.h"

namespace travix {

namespace {
constexpr std::uint16_t kTraceTimeout = 10000;

// The entry as it goes into the log: cut to kTraceEntryLimit characters with a marker saying how
// much was left out, and every lone CR or LF (a line break inside a traced value or answer) as
// "|", so that only the entry's own CR LF pairs begin continuation lines.
std::string BoundedEntry(const std::string& text) {
  std::string entry;
  const std::size_t kept = std::min(text.size(), kTraceEntryLimit);
  entry.reserve(kept + 64);
  for (std::size_t i = 0; i < kept; ++i) {
    const char c = text[i];
    if (c == '\r' && i + 1 < kept && text[i + 1] == '\n') {
      entry += "\r\n";
      ++i;
    } else {
      entry += c == '\r' || c == '\n' ? '|' : c;
    }
  }
  if (kept < text.size()) {
    entry += " [... entrada cortada: " + std::to_string(text.size() - kept) + " caracteres omitidos]";
  }
  return entry;
}

}  // namespace

void TraceLine(const std::string& text) {
  const Settings& s = Config();
  if (!s.TraceOn() || s.log_file.empty()) return;
  const std::string entry = BoundedEntry(text);
  TSFiles::Handle file;
  const bool opened = platform::Current().FileExists(s.log_file)
                          ? SFiles().OpenFileWait(file, s.log_file, kTraceTimeout)
                          : SFiles().CreateFileWait(file, s.log_file, kTraceTimeout);
  if (!opened || !file->SeekToEnd()) return;
  const auto& d = SDatas();
  SFiles().WriteFileWait(*file, "[" + d.DateToDmy(d.Now()) + " " + d.TimeText() + "] " + entry + "\r\n",
                         kTraceTimeout);
}

void TraceOnce(const std::string& text) {
  static std::set<std::string> traced;
  constexpr std::size_t kRemembered = 1000;
  if (traced.size() >= kRemembered || !traced.insert(text).second) return;
  TraceLine(text);
}

void CleanOldLogs() {
  try {
    const Settings& s = Config();
    const std::string today = SDatas().DateToYmd(SDatas().Now());
    std::string last;
    SIniFiles().IniValue(kGeneralSection, "Data", last, s.ini_file, "R");
    if (!TrimBlanks(last).empty() && last == today) return;
    if (s.TraceOn() && !s.log_file.empty()) {
      const auto slash = s.log_file.find_last_of('\\');
      SFiles().DeleteOldFiles(s.log_file.substr(0, slash + 1) + "*.log", '3', 30);
    }
    // Kept whatever the switch says: they may be all that is left of an authorisation.
    CleanOldLeftovers(30);
    std::string value = today;
    SIniFiles().IniValue(kGeneralSection, "Data", value, s.ini_file, "W");
  } catch (const std::exception&) {
    // Not reported: "Data" stays as it was and the cleanup runs again at the next start.
  }
}

std::string MaskExchangePassword(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t start = 0;
  while (start <= text.size()) {
    auto end = text.find_first_of("\r\n", start);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view line = text.substr(start, end - start);
    const auto eq = line.find('=');
    // The key compared trimmed, as the most lenient reader of requests does.
    if (eq != std::string_view::npos && TrimBlanks(line.substr(0, eq)) == "090-003") {
      out.append(line.substr(0, eq + 1)).append(kPasswordMask);
    } else {
      out.append(line);
    }
    if (end == text.size()) break;
    out += text[end];
    start = end + 1;
  }
  return out;
}

std::string TraceExchangeText(std::string_view text_with_crlf) {
  std::string out = "   ";
  out.reserve(text_with_crlf.size() + 3);
  for (std::size_t i = 0; i < text_with_crlf.size(); ++i) {
    if (text_with_crlf[i] == '\r' && i + 1 < text_with_crlf.size() && text_with_crlf[i + 1] == '\n') {
      out += '&';
      ++i;
    } else {
      out += text_with_crlf[i];
    }
  }
  return out;
}

}  // namespace travix
