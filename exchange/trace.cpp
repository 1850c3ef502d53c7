// Writing and cleaning the trace log.
#include "exchange/trace.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <set>

#include "exchange/config.h"
#include "exchange/leftover.h"
#include "platform/codepage.h"
#include "platform/platform.h"
#include "util/text.h"
#include "util/utilities.h"

namespace travix {

namespace {
constexpr std::uint16_t kTraceTimeout = 10000;

// The entry as it goes into the log, made in place from the first characters of a text of `whole`
// characters: cut to kTraceEntryLimit characters with a marker saying how much was left out, and
// every lone CR or LF (a line break inside a traced value or answer) as "|", so that only the
// entry's own CR LF pairs begin continuation lines.
void BoundEntry(std::string& text, std::size_t whole) {
  const std::size_t kept = std::min(text.size(), kTraceEntryLimit);
  for (std::size_t i = 0; i < kept; ++i) {
    const char c = text[i];
    if (c == '\r' && i + 1 < kept && text[i + 1] == '\n') {
      ++i;
    } else if (c == '\r' || c == '\n') {
      text[i] = trace_format::kLoneBreak;
    }
  }
  if (kept < whole) {
    text.resize(kept);
    text.append(trace_format::kCutOpen).append(std::to_string(whole - kept)).append(trace_format::kCutClose);
  }
}

bool TraceWanted() {
  const Settings& s = Config();
  return s.TraceOn() && !s.log_file.empty();
}

// Appends the bounded entry to the log under its time stamp, in the entry's own storage.
void WriteEntry(std::string& entry) {
  const std::string& log_file = Config().log_file;
  TSFiles::Handle file;
  const bool opened = platform::Current().FileExists(log_file)
                          ? SFiles().OpenFileWait(file, log_file, kTraceTimeout)
                          : SFiles().CreateFileWait(file, log_file, kTraceTimeout);
  if (!opened || !file->SeekToEnd()) return;
  const auto& d = SDatas();
  entry.insert(0, std::string(trace_format::kStampOpen) + d.DateToDmy(d.Now()) + " " + d.TimeText() +
                     std::string(trace_format::kStampClose));
  entry.append(trace_format::kLineEnd);
  SFiles().WriteFileWait(*file, entry, kTraceTimeout);
}

}  // namespace

void TraceLine(const std::string& text) {
  if (!TraceWanted()) return;
  // Only what the entry keeps is copied, with room for the marker and the time stamp.
  const std::size_t kept = std::min(text.size(), kTraceEntryLimit);
  std::string entry;
  entry.reserve(kept + 64 + kTraceStampRoom);
  entry.append(text, 0, kept);
  BoundEntry(entry, text.size());
  WriteEntry(entry);
}

void TraceLine(std::string&& text) {
  if (!TraceWanted()) return;
  BoundEntry(text, text.size());
  WriteEntry(text);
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
  std::string out(trace_format::kContinuation);
  out.reserve(text_with_crlf.size() + 3);
  for (std::size_t i = 0; i < text_with_crlf.size(); ++i) {
    if (text_with_crlf[i] == '\r' && i + 1 < text_with_crlf.size() && text_with_crlf[i + 1] == '\n') {
      out += trace_format::kExchangeLineEnd;
      ++i;
    } else {
      out += text_with_crlf[i];
    }
  }
  return out;
}

namespace {
bool XmlNameChar(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-' || c == '.' || c == ':';
}
}  // namespace

void MaskElementContent(std::string& text, std::string_view element, std::string_view open, std::string_view close) {
  const std::string_view mask = kPasswordMask;
  const std::string end_open = std::string(open) + "/";
  std::size_t pos = 0;
  while ((pos = text.find(open, pos)) != std::string::npos) {
    const std::size_t name_start = pos + open.size();
    std::size_t name_end = name_start;
    while (name_end < text.size() && XmlNameChar(text[name_end])) ++name_end;
    std::string_view name = std::string_view(text).substr(name_start, name_end - name_start);
    if (const auto colon = name.rfind(':'); colon != std::string_view::npos) name.remove_prefix(colon + 1);
    if (!platform::AnsiSameText(name, element)) {
      pos = name_start;
      continue;
    }
    const std::size_t tag_end = text.find(close, name_end);
    if (tag_end == std::string::npos) return;
    if (text[tag_end - 1] == '/') {
      pos = tag_end + close.size();
      continue;
    }
    const std::size_t content = tag_end + close.size();
    std::size_t content_end = text.find(end_open, content);
    if (content_end == std::string::npos) content_end = text.size();
    text.replace(content, content_end - content, mask);
    pos = content + mask.size();
  }
}

}  // namespace travix
