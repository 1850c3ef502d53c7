// SPDX-License-Identifier: Apache-2.0
// Writing and cleaning the trace log.
#include "exchange/trace.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <deque>
#include <memory>
#include <cstdint>
#include <cstring>
#include <set>
#include <vector>

#include "exchange/config.h"
#include "exchange/leftover.h"
#include "exchange/status.h"
#include "platform/codepage.h"
#include "platform/console.h"
#include "platform/platform.h"
#include "util/kept_buffers.h"
#include "util/scan.h"
#include "util/text.h"
#include "util/utilities.h"

namespace travix {

namespace {
// How long an entry waits while another program (a log viewer) holds the log.
constexpr std::uint32_t kTraceTimeout = 10000;
// After an entry is lost, the entries that follow make one attempt each, without waiting, for this
// long: a request whose every entry waited its 10 s would be served long after the point of sale
// gave up on it.
constexpr std::uint32_t kNoWaitAfterLossMs = 30000;

// The entry as it goes into the log, made in place from the first characters of a text of `whole`
// characters: cut to kTraceEntryLimit characters with a marker saying how much was left out, and
// framed so that nothing in it can be read as the start of another entry. Only the text's own
// CR LF pairs begin continuation lines; a lone CR or LF inside a value is written as kEscape
// followed by "r" or "n", a continuation line that begins with "[" (a service's text shaped like
// an entry's time stamp) gets kEscape before it, and kEscape itself is written twice. The reader
// undoes each exactly. A text with none of these (every ordinary entry) is left as it is.
void BoundEntry(std::string& text, std::size_t whole) {
  namespace tf = trace_format;
  const std::size_t kept = std::min(text.size(), kTraceEntryLimit);
  text.resize(kept);  // what is left out is only counted
  const auto needs_escape = [&](std::size_t i) {
    const char c = text[i];
    if (c == tf::kEscape) return true;
    if (c == '\r') return !(i + 1 < kept && text[i + 1] == '\n');
    if (c == '\n') return !(i > 0 && text[i - 1] == '\r');
    return c == '[' && i >= 2 && text[i - 1] == '\n' && text[i - 2] == '\r';
  };
  // Only these bytes can need an escape; the runs between them are taken whole.
  static constexpr ByteStops kCandidates(tf::kEscape, '\r', '\n', '[', false);
  const std::string_view view(text.data(), kept);
  const auto next_escape = [&](std::size_t from) {
    std::size_t i = kCandidates.Find(view, from);
    while (i < kept && !needs_escape(i)) i = kCandidates.Find(view, i + 1);
    return i;
  };
  std::size_t first = next_escape(0);
  if (first < kept) {
    std::string out;
    out.reserve(kept + 64 + kTraceStampRoom);
    std::size_t copied = 0;  // text before this is in `out`
    for (std::size_t i = first; i < kept; i = next_escape(i + 1)) {
      out.append(view.substr(copied, i - copied));
      const char c = text[i];
      out += tf::kEscape;
      if (c == '\r' || c == '\n') {
        out += c == '\r' ? tf::kEscapedCr : tf::kEscapedLf;
      } else {
        out += c;
      }
      copied = i + 1;
    }
    out.append(view.substr(copied));
    text.replace(0, kept, out);
  }
  if (kept < whole) {
    text.append(tf::kCutOpen).append(std::to_string(whole - kept)).append(tf::kCutClose);
  }
}

bool TraceWanted() {
  const Settings& s = Config();
  return s.TraceOn() && !s.log_file.empty();
}

// Entries not written when they came. Each is kept, with its own time stamp, and written before
// the next entry that can be; past the bound they are lost, and only counted.
struct LogHealth {
  std::deque<std::string> held;  // stamped entries, each with its line end
  std::size_t held_bytes = 0;
  std::size_t lost = 0;          // truly lost: beyond the bound
  std::uint32_t failed_at = 0;   // when the last one failed
  std::string why;
  bool torn = false;  // an append fell short and could not be cut back: part of an entry stays
  bool failing() const { return !held.empty() || lost > 0; }
};
LogHealth& Health() {
  static LogHealth health;
  return health;
}
constexpr std::size_t kHeldBytes = std::size_t{4} << 20;
constexpr std::size_t kHeldEntries = 1000;

// The log as opened for the last entry, kept for the next ones where the platform allows it.
std::unique_ptr<platform::LogFile>& OpenedLog() {
  static std::unique_ptr<platform::LogFile> log;
  return log;
}
std::string& OpenedPath() {
  static std::string path;
  return path;
}
platform::Platform*& OpenedBy() {
  static platform::Platform* by = nullptr;
  return by;
}
// Whether a hold is on (HoldTraceLog), and whether the kept log was looked at during it.
struct LogHold {
  bool on = false;
  bool looked = false;
};
LogHold& Hold() {
  static LogHold hold;
  return hold;
}

// Opens the log for one entry. Only a sharing violation (another program holds the file) is worth
// waiting for; a read-only file, a folder that is missing or is a file, a link: each fails at once.
platform::OpenResult OpenLog(std::unique_ptr<platform::LogFile>& file, const std::string& log_file, bool wait) {
  auto& sys = platform::Current();
  const std::uint32_t start = sys.TickCount();
  for (;;) {
    const platform::OpenResult r = sys.OpenLog(log_file, file);
    if (r != platform::OpenResult::kBusy || !wait || sys.TickCount() - start >= kTraceTimeout) return r;
    sys.Sleep(10);
  }
}

std::string LossReason(platform::OpenResult r) {
  switch (r) {
    case platform::OpenResult::kBusy: return "em uso por outro programa";
    case platform::OpenResult::kNotFound: return "pasta inexistente";
    case platform::OpenResult::kError: return "sem permissao de escrita, ou nao e um arquivo comum";
    case platform::OpenResult::kOk: break;
  }
  return "falha na gravacao";
}

// An entry that could not be written is kept for later, or counted as lost past the bound. When
// the trouble begins (and again after a quiet while) a status line and the system's log say so,
// with the counts: the trace log itself hears of it once it can be written.
void EntryFailed(std::string&& stamped, const std::string& why) {
  auto& sys = platform::Current();
  LogHealth& h = Health();
  const bool begins = !h.failing() || sys.TickCount() - h.failed_at >= kNoWaitAfterLossMs;
  if (h.held.size() < kHeldEntries && h.held_bytes + stamped.size() <= kHeldBytes) {
    h.held_bytes += stamped.size();
    h.held.push_back(std::move(stamped));
  } else {
    ++h.lost;
  }
  h.failed_at = sys.TickCount();
  h.why = why;
  if (!begins) return;
  const std::string line = "Log de rastreamento nao gravado (" + why + "): " + std::to_string(h.held.size()) +
                           " entrada(s) aguardando, " + std::to_string(h.lost) + " perdida(s): " + Config().log_file;
  AddStatus(line);
  platform::WriteSystemLog(platform::SystemLogKind::kError, line);
}

// The line that tells of a gap: "LOG: " + how many entries come late, how many were lost, why.
std::string GapLine(const std::string& stamp, const LogHealth& h) {
  std::string text = stamp + std::string(trace_format::kLogGapEntry);
  if (h.lost > 0) text += std::to_string(h.lost) + " entrada(s) perdida(s)";
  if (h.lost > 0 && !h.held.empty()) text += ", ";
  if (!h.held.empty()) text += std::to_string(h.held.size()) + " entrada(s) gravada(s) com atraso";
  text += " (" + h.why + ")";
  if (h.torn) text += trace_format::kLogGapTorn;
  return text + std::string(trace_format::kLineEnd);
}

// Appends one whole entry (or line): kOk, or the failure recorded (torn when part of it stays).
bool AppendWhole(platform::LogFile& file, const std::string& data) {
  const platform::AppendResult written = file.Append(data);
  if (written == platform::AppendResult::kTorn) Health().torn = true;
  return written == platform::AppendResult::kOk;
}

// Appends the bounded entry to the log under its time stamp, in the entry's own storage. Entries
// kept from before go first, after a line that tells of the gap. Each goes in an append of its
// own, so that an append that fails and cannot be cut back leaves at most one entry in part: the
// gap line that follows it says so, and the entry comes again whole.
void WriteEntry(std::string& entry) {
  auto& sys = platform::Current();
  const std::string& log_file = Config().log_file;
  LogHealth& h = Health();
  const auto& d = SDatas();
  const std::string stamp = std::string(trace_format::kStampOpen) + d.DateToDmy(d.Now()) + " " + d.TimeText() +
                            std::string(trace_format::kStampClose);
  entry.insert(0, stamp);
  entry.append(trace_format::kLineEnd);
  auto& file = OpenedLog();
  LogHold& hold = Hold();
  if (file && (OpenedPath() != log_file || OpenedBy() != &sys || (!(hold.on && hold.looked) && !file->Current()))) {
    file.reset();
  }
  hold.looked = hold.on;  // the file kept or opened now is the one the path names
  if (!file) {
    const bool wait = !h.failing() || sys.TickCount() - h.failed_at >= kNoWaitAfterLossMs;
    const platform::OpenResult opened = OpenLog(file, log_file, wait);
    if (opened != platform::OpenResult::kOk) return EntryFailed(std::move(entry), LossReason(opened));
    OpenedPath() = log_file;
    OpenedBy() = &sys;
  }
  const auto failed = [&] {
    file.reset();
    EntryFailed(std::move(entry), LossReason(platform::OpenResult::kOk));
  };
  if (h.failing() || h.torn) {
    const std::size_t late = h.held.size(), lost = h.lost;
    const std::string why = h.why;
    // What a torn append left ends here: the gap line begins on a line of its own.
    const std::string gap = (h.torn ? std::string(trace_format::kLineEnd) : std::string()) + GapLine(stamp, h);
    if (!AppendWhole(*file, gap)) return failed();
    h.torn = false;
    h.lost = 0;
    while (!h.held.empty()) {
      if (!AppendWhole(*file, h.held.front())) return failed();
      h.held_bytes -= h.held.front().size();
      h.held.pop_front();
    }
    platform::WriteSystemLog(platform::SystemLogKind::kWarning,
                             "Log de rastreamento gravado de novo: " + std::to_string(late) + " entrada(s) com atraso, " +
                                 std::to_string(lost) + " perdida(s) (" + why + "): " + log_file);
  }
  if (!AppendWhole(*file, entry)) return failed();
  h = LogHealth{};
  // Where the platform holds a log only for one entry (Windows), another program reads it now.
  // A kept log is looked at again before the next entry.
  if (!file->Kept()) file.reset();
}

}  // namespace

std::string TraceName(std::string_view name) {
  std::string out;
  out.reserve(name.size());
  for (const char ch : name) {
    const auto c = static_cast<unsigned char>(ch);
    if (c < 0x20) {
      out += '^';
      out += static_cast<char>(c + 0x40);
    } else if (c == 0x7F) {
      out += "^?";
    } else {
      out += ch;
    }
  }
  return out;
}

bool TraceEnabled() { return TraceWanted(); }

void HoldTraceLog(bool hold) { Hold() = LogHold{hold, false}; }

void LookAtTraceLogAgain() { Hold().looked = false; }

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
  GiveBackBuffer(std::move(text));  // an envelope's entry keeps its memory for the next one
}

void TraceOnce(const std::string& text) {
  static std::set<std::string> traced;
  constexpr std::size_t kRemembered = 1000;
  if (traced.size() >= kRemembered || !traced.insert(text).second) return;
  TraceLine(text);
}

namespace {

// A file the daily cleanup may delete: a regular file (never a link, never through one) of a
// folder that is itself no link.
struct AgedFile {
  std::string path;
  std::string name;   // the file name without extension, whose first eight characters date it
  TDateTime written;  // its own modification time, local; 0 when unknown
};

std::vector<AgedFile> AgedFiles(const std::string& folder, const std::string& mask) {
  auto& sys = platform::Current();
  std::vector<AgedFile> files;
  if (sys.KindOf(folder) != platform::EntryKind::kFolder) return files;
  for (const auto& entry : sys.List(folder + mask)) {
    if (entry.is_folder || !platform::IsPlainName(entry.name)) continue;
    const std::string path = folder + entry.name;
    if (sys.KindOf(path) != platform::EntryKind::kFile) continue;
    TDateTime written = 0;
    if (const auto stamp = sys.Stamp(path)) SDatas().FileTimeToDate(stamp->write_time, written);
    files.push_back({path, SAuxiliar().FileNameOnly(entry.name), written});
  }
  return files;
}

}  // namespace

void CleanOldLogs() {
  constexpr int kDays = 30;
  try {
    const Settings& s = Config();
    const TDateTime now = SDatas().Now();
    const std::string today = SDatas().DateToYmd(now);
    std::string last;
    SIniFiles().IniValue(kGeneralSection, "Data", last, s.ini_file, "R");
    if (!TrimBlanks(last).empty() && last == today) return;

    std::vector<AgedFile> files;
    if (s.TraceOn() && !s.log_file.empty()) {
      const auto slash = s.log_file.find_last_of('\\');
      files = AgedFiles(s.log_file.substr(0, slash + 1), "*.log");
    }
    // Leftovers age whatever the switch says: they are kept only while tracing is on.
    for (auto& f : AgedFiles(LeftoverFolder(), "*.*")) files.push_back(std::move(f));

    // The clock is judged against the newest record of earlier runs (this run's own log and copies
    // carry its clock, right or wrong). A clock behind that record, or so far ahead that every
    // record would go, is more likely wrong than the records: a machine that starts with a flat
    // clock battery must not lose them. The cleanup waits for a plausible clock ("Data" stays).
    const auto own_log = [&](const AgedFile& f) { return platform::AnsiSameText(f.path, s.log_file); };
    TDateTime newest = 0;
    for (const auto& f : files) {
      if (!own_log(f) && !KeptThisRun(f.path)) newest = std::max(newest, f.written);
    }
    if (newest > 0 && (newest > now + 1 || newest < now - kDays)) {
      TraceOnce("Limpeza diaria adiada: o relogio (" + SDatas().DateToDmy(now) + ") nao combina com o registro mais recente (" +
                SDatas().DateToDmy(newest) + ")");
      return;
    }
    // Old by its name and by its own modification time, and never this run's log or one of today.
    const std::string cutoff = SDatas().DateToYmd(std::trunc(now) - kDays);
    for (const auto& f : files) {
      platform::Current().ResetAttributes(f.path);
      if (own_log(f) || f.name.substr(0, 8) >= cutoff || f.name.rfind(today, 0) == 0) continue;
      if (f.written == 0 || f.written > now - kDays) continue;
      platform::Current().RemoveFile(f.path);
    }
    std::string value = today;
    SIniFiles().IniValue(kGeneralSection, "Data", value, s.ini_file, "W");
  } catch (const std::exception&) {
    // Not reported: "Data" stays as it was and the cleanup runs again at the next start.
  }
}

// The key of the password line of a request.
constexpr std::string_view kPasswordKey = "090-003";

// The password line is found by its key, not by walking every line: a response of a thousand
// medicines is a megabyte of lines, and only a line whose key, trimmed, is "090-003" changes.
std::string MaskExchangePassword(std::string_view text) {
  const auto blank = [](char c) { return static_cast<unsigned char>(c) <= ' ' && c != '\r' && c != '\n'; };
  std::string out;
  std::size_t copied = 0;  // text before this is in `out`
  for (std::size_t pos = text.find(kPasswordKey); pos != std::string_view::npos;
       pos = text.find(kPasswordKey, pos + 1)) {
    // Only blanks between the line's start and the key, and between the key and the first "=".
    std::size_t before = pos;
    while (before > 0 && blank(text[before - 1])) --before;
    if (before > 0 && text[before - 1] != '\r' && text[before - 1] != '\n') continue;
    std::size_t eq = pos + kPasswordKey.size();
    while (eq < text.size() && blank(text[eq])) ++eq;
    if (eq == text.size() || text[eq] != '=') continue;
    std::size_t end = eq + 1;
    while (end < text.size() && text[end] != '\r' && text[end] != '\n') ++end;
    if (copied == 0) out.reserve(text.size() + std::string_view(kPasswordMask).size());
    out.append(text.substr(copied, eq + 1 - copied)).append(kPasswordMask);
    copied = end;
    pos = end;
  }
  if (copied == 0) return std::string(text);
  out.append(text.substr(copied));
  return out;
}

namespace {

void AppendTraceExchangeText(std::string& out, std::string_view text_with_crlf) {
  out += trace_format::kContinuation;
  const char* const data = text_with_crlf.data();
  const std::size_t size = text_with_crlf.size();
  std::size_t i = 0;
  while (i < size) {
    const void* cr = std::memchr(data + i, '\r', size - i);
    const std::size_t at = cr ? static_cast<std::size_t>(static_cast<const char*>(cr) - data) : size;
    out.append(data + i, at - i);
    if (at == size) break;
    if (at + 1 < size && data[at + 1] == '\n') {
      out += trace_format::kExchangeLineEnd;
      i = at + 2;
    } else {
      out += '\r';
      i = at + 1;
    }
  }
}

}  // namespace

std::string TraceExchangeText(std::string_view text_with_crlf) {
  std::string out;
  out.reserve(trace_format::kContinuation.size() + text_with_crlf.size());
  AppendTraceExchangeText(out, text_with_crlf);
  return out;
}

std::string ExchangeTraceEntry(std::string head, std::string_view text_with_crlf) {
  // Masking copies the text only when a password line is in it (a request's; a response never
  // holds one).
  std::string masked;
  if (text_with_crlf.find(kPasswordKey) != std::string_view::npos) {
    masked = MaskExchangePassword(text_with_crlf);
    text_with_crlf = masked;
  }
  head.reserve(head.size() + 2 + trace_format::kContinuation.size() + text_with_crlf.size() + kTraceStampRoom);
  head += "\r\n";
  AppendTraceExchangeText(head, text_with_crlf);
  return head;
}

namespace {
bool XmlNameChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-' ||
         c == '.' || c == ':';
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
