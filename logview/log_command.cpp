// SPDX-License-Identifier: Apache-2.0
// The "travix log" command: arguments, the choice of log files, filters, and the table, the
// exchange view and the JSON lines.
#include "logview/log_command.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdarg>
#include <cstdint>
#include <deque>
#include <optional>

#include "exchange/config.h"
#include "exchange/trace_format.h"
#include "logview/sale_summary.h"
#include "logview/trace_reader.h"
#include "platform/codepage.h"
#include "platform/platform.h"
#include "util/text.h"
#include "util/tsdatas.h"
#include "util/utilities.h"

namespace travix::logview {

namespace tf = trace_format;

namespace {

// Exit status for arguments that cannot be used. It is kept apart from 1, which Show and List
// return when a log cannot be read or the request is not in it, so a calling script can tell the
// two cases apart.
constexpr int kUsageError = 64;

const char kUsage[] =
    "Usage: travix log [--date DAY] [--since HH:MM[:SS]] [--until HH:MM[:SS]] [--network NN]\n"
    "                  [--function FFF] [--code CODE|approved|refused|error] [--card DIGITS]\n"
    "                  [--grep TEXT] [--last N] [--file LOG] [--wide] [--unmasked] [--json]\n"
    "       travix log show ID [--file LOG] [--unmasked] [--json]\n"
    "\n"
    "Lists the requests of a day (default today) from the trace log, one row each: when it was\n"
    "claimed, network, function, customer, result code, what became of the response and the\n"
    "message; --wide adds the NSU, the authorisation and the call's duration and never cuts the\n"
    "message. `show ID` prints why the request ended as it did, then its whole exchange in order.\n"
    "--card finds the requests whose card number (090-053) or CPF (090-004) ends in DIGITS (4 or\n"
    "more); --grep any text. Cards and CPFs are masked (card ...0001, CPF ***.456.789-**) unless\n"
    "--unmasked is given; passwords are always masked. DAY is YYYY-MM-DD, YYYYMMDD or DD/MM/YYYY;\n"
    "--file reads one log file (a copy from another machine, say) instead of the day's. --json\n"
    "writes one JSON object per request. The logs are only read, never changed, and may be read\n"
    "while travix runs.\n";

// ---- text for the terminal and for JSON ------------------------------------------------------

// Windows-1252 as UTF-8, with control characters (which a service answer could carry to move the
// cursor or retitle the terminal) shown as "?".
std::string Shown(std::string_view text) {
  // The replacement runs on the single-byte text, before the conversion: in UTF-8 the bytes 0x81
  // to 0x9D also occur inside valid multi-byte characters. Line feeds and tabs are below 0x20 and
  // become "?" too, so a caller with text of several lines must split it first, as ShowLines does.
  std::string safe(text);
  for (char& c : safe) {
    const auto b = static_cast<unsigned char>(c);
    if (b < 0x20 || b == 0x7F || b == 0x81 || b == 0x8D || b == 0x8F || b == 0x90 || b == 0x9D) c = '?';
  }
  return platform::Cp1252ToUtf8(safe);
}

// Unlike Shown, this does not replace control characters; the converted text goes to JsonString
// whole, so a JSON reader gets what the log held.
std::string Json(std::string_view text) { return JsonString(platform::Cp1252ToUtf8(text)); }

// An empty field means the log gave no value, so it is written as a bare null rather than as an
// empty string.
std::string JsonOrNull(const std::string& text) { return text.empty() ? "null" : Json(text); }

// A Windows-1252 text cut to `width` characters (one byte each) and padded to it.
std::string Column(std::string_view text, std::size_t width) {
  // Cutting counts bytes, which equals characters only while the text is Windows-1252, so Column
  // has to run before Shown. Column("ABCDE", 4) gives "ABC~" and Column("AB", 4) gives "AB" and
  // two spaces. At width 1 the marker is left out, as it would replace the only character.
  std::string cell(text.substr(0, width));
  if (text.size() > width && width > 1) cell.back() = '~';
  cell.resize(width, ' ');
  return cell;
}

// ---- dates and times -------------------------------------------------------------------------

// YYYY-MM-DD, YYYYMMDD or DD/MM/YYYY as YYYYMMDD.
std::optional<std::string> ParseDay(const std::string& text) {
  std::string ymd;
  if (text.size() == 10 && text[4] == '-' && text[7] == '-') {
    ymd = text.substr(0, 4) + text.substr(5, 2) + text.substr(8, 2);
  } else if (text.size() == 10 && text[2] == '/' && text[5] == '/') {
    ymd = text.substr(6, 4) + text.substr(3, 2) + text.substr(0, 2);
  } else {
    // Any other form goes on unchanged and is left to YmdToDate below, whose 0 means "not a date".
    // "31/12/2024" has become "20241231" by then, so one check covers the three spellings.
    ymd = text;
  }
  if (SDatas().YmdToDate(ymd) == 0) return std::nullopt;
  // The result stays text, because YYYYMMDD strings sort in date order: DayFiles compares them
  // with < and >, and Matches compares them with StampYmd.
  return ymd;
}

// HH:MM or HH:MM:SS as seconds of the day.
std::optional<int> ParseClock(const std::string& text) {
  // Two digits at a position as a number, or -1 when they are missing or not digits. The -1 then
  // fails the range check below, so no separate error path is needed.
  const auto two = [&](std::size_t at) -> int {
    if (at + 2 > text.size() || !std::isdigit(static_cast<unsigned char>(text[at])) ||
        !std::isdigit(static_cast<unsigned char>(text[at + 1]))) {
      return -1;
    }
    return (text[at] - '0') * 10 + (text[at + 1] - '0');
  };
  // The length test comes first and ends the condition for other sizes, so text[2] and text[5] are
  // read only where they exist.
  if ((text.size() != 5 && text.size() != 8) || text[2] != ':' || (text.size() == 8 && text[5] != ':')) {
    return std::nullopt;
  }
  const int h = two(0), m = two(3), s = text.size() == 8 ? two(6) : 0;
  // 24:00 and a 60th second are refused, so the result lies between 0 and 86399, the same range
  // Matches computes for a request's clock. "08:30" gives 8 * 3600 + 30 * 60 = 30600.
  if (h < 0 || h > 23 || m < 0 || m > 59 || s < 0 || s > 59) return std::nullopt;
  return h * 3600 + m * 60 + s;
}

// "DD/MM/YYYY HH:MM:SS" -> "YYYYMMDD" and -> "YYYY-MM-DD".
std::string StampYmd(const std::string& stamp) {
  // A stamp too short to hold a date gives "", which equals no parsed day, so such a request drops
  // out whenever a day is asked for.
  return stamp.size() < 10 ? "" : stamp.substr(6, 4) + stamp.substr(3, 2) + stamp.substr(0, 2);
}
std::string StampIsoDate(const std::string& stamp) {
  return stamp.size() < 10 ? "" : stamp.substr(6, 4) + "-" + stamp.substr(3, 2) + "-" + stamp.substr(0, 2);
}
// The clock begins at position 11, after the ten characters of the date and a space, and ends at
// 19; a shorter stamp gives "" instead of a partial time.
std::string StampClock(const std::string& stamp) { return stamp.size() < 19 ? "" : stamp.substr(11, 8); }

// ---- options ---------------------------------------------------------------------------------

struct Options {
  bool show = false;
  std::string id;
  // Without a value there is no filter by day. List fills in today when neither --date nor --file
  // is given, so a file named with --file is listed whole unless --date is given too.
  std::optional<std::string> day;  // YYYYMMDD
  // Seconds of the day, both ends included. They are optional rather than 0 by default because 0
  // is a real time, midnight.
  std::optional<int> since, until;
  // Empty means that the option was not given, and Matches then skips that test.
  std::string network, function, code, grep, file, card;
  // 0 means no limit; ParseOptions refuses 0 as a typed value, so the two cannot be confused.
  std::size_t last = 0;
  bool json = false, wide = false, unmasked = false;
};

// An empty text is refused explicitly, because all_of is true for an empty range.
bool AllDigits(const std::string& v) {
  return !v.empty() && std::all_of(v.begin(), v.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// A result code as the log holds them (digits, negative for travix's own), or one of the words.
bool CodeArgument(std::string& v) {
  // The argument is changed only when it is one of the words, so that Matches can compare it
  // exactly with r.Class(). A numeric code stays as typed, sign and leading zeros included, and is
  // compared as text: "5" does not find "05".
  std::string lower = v;
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (lower == "approved" || lower == "refused" || lower == "error") {
    v = lower;
    return true;
  }
  // The sign is taken off for the check alone: "-999901" is tested as the six digits "999901", and
  // the limit of 10 does not count the minus.
  const std::string digits = v.starts_with("-") ? v.substr(1) : v;
  return AllDigits(digits) && digits.size() <= 10;
}

// Reads the arguments from left to right into `o` and stops at the first mistake, with its text in
// `error`. `error` must be empty on entry, since the loop takes any text in it as a failure. A
// repeated option overwrites its earlier value.
bool ParseOptions(const std::vector<std::string>& args, Options& o, std::string& error) {
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    // Only the first "show" is the subcommand; a second one falls through to the unknown-argument
    // error.
    if (a == "show" && !o.show) {
      o.show = true;
      // A word that begins with "-" is not taken as the ID, so in "show --json" the option is not
      // swallowed and the missing ID is reported.
      if (i + 1 >= args.size() || args[i + 1].empty() || args[i + 1][0] == '-') {
        error = "show needs a request ID (as the list gives it)";
        return false;
      }
      o.id = args[++i];
      continue;
    }
    if (a == "--json" || a == "--wide" || a == "--unmasked") {
      (a == "--json" ? o.json : a == "--wide" ? o.wide : o.unmasked) = true;
      continue;
    }
    const bool valued = a == "--date" || a == "--since" || a == "--until" || a == "--network" ||
                        a == "--function" || a == "--code" || a == "--grep" || a == "--last" || a == "--file" ||
                        a == "--card";
    if (!valued) {
      error = "unknown argument: " + a;
      return false;
    }
    if (i + 1 >= args.size()) {
      error = a + " needs a value";
      return false;
    }
    // The value is taken even when it begins with "-", which --code needs for codes such as
    // -999901.
    const std::string& v = args[++i];
    if (a == "--date") {
      o.day = ParseDay(v);
      if (!o.day) error = "not a date (YYYY-MM-DD, YYYYMMDD or DD/MM/YYYY): " + v;
    } else if (a == "--since" || a == "--until") {
      (a == "--since" ? o.since : o.until) = ParseClock(v);
      if (!(a == "--since" ? o.since : o.until)) error = "not a time of day (HH:MM or HH:MM:SS): " + v;
    } else if (a == "--network") {
      o.network = v;
    } else if (a == "--function") {
      o.function = v;
    } else if (a == "--code") {
      o.code = v;
      if (!CodeArgument(o.code)) {
        error = "--code takes a result code (00, 05, -999901, ...) or approved, refused, error: " + v;
      }
    } else if (a == "--card") {
      o.card = v;
      if (!AllDigits(v) || v.size() < 4) error = "--card takes the last 4 or more digits of a card or CPF: " + v;
    } else if (a == "--grep") {
      o.grep = v;
    } else if (a == "--file") {
      o.file = v;
    } else if (a == "--last") {
      const bool number = AllDigits(v);
      // Fewer than 10 digits keeps the number within the range of stoul. Anything longer, not
      // numeric or equal to zero ends up as 0 and is reported by the next line.
      o.last = number && v.size() < 10 ? static_cast<std::size_t>(std::stoul(v)) : 0;
      if (o.last == 0) error = "--last needs a whole number above 0: " + v;
    }
    if (!error.empty()) return false;
  }
  // show takes one request: the list's filters do not apply to it.
  if (o.show && (o.day || o.since || o.until || !o.network.empty() || !o.function.empty() || !o.code.empty() ||
                 !o.grep.empty() || o.last || !o.card.empty() || o.wide)) {
    error = "show takes only --file, --unmasked and --json";
    return false;
  }
  return true;
}

// Ignores case by raising both sides with the platform's ANSI rules, so both must be Windows-1252.
// An empty part is found in every text.
bool Contains(std::string_view text, std::string_view part) {
  if (part.empty()) return true;
  const std::string upper_text = platform::AnsiUpperCase(text), upper_part = platform::AnsiUpperCase(part);
  return upper_text.find(upper_part) != std::string::npos;
}

// A request must pass every filter that was given. The tests are independent of one another, and
// an option left out is skipped.
bool Matches(const Request& r, const Options& o) {
  if (o.day && StampYmd(r.stamp) != *o.day) return false;
  // The second addition and remainder keep the result in 0 to 86399 even for a negative time,
  // since % keeps the sign in C++: -1 becomes -1, then 86399, and stays 86399.
  const int clock = static_cast<int>(((r.at % 86400) + 86400) % 86400);
  if (o.since && clock < *o.since) return false;
  // A request at exactly the --until second is kept. The range does not wrap past midnight: with
  // --since later than --until, no clock passes both tests.
  if (o.until && clock > *o.until) return false;
  if (!o.network.empty() && r.network != o.network) return false;
  if (!o.function.empty() && !platform::AnsiSameText(r.function, o.function)) return false;
  if (!o.code.empty()) {
    const bool by_class = o.code == "approved" || o.code == "refused" || o.code == "error";
    // A word is compared with the request's class, anything else with the code itself.
    // CodeArgument has already put the words in lower case, so plain equality is enough.
    if (by_class ? r.Class() != o.code : r.code != o.code) return false;
  }
  if (!o.card.empty() && !HolderEndsWith(r, o.card)) return false;
  if (!o.grep.empty()) {
    // The command line's text is UTF-8 while the log's fields are Windows-1252; without the
    // conversion an accented letter typed by the user would not match.
    const std::string grep = platform::Utf8ToCp1252(o.grep);
    bool hit = false;
    for (const std::string* field : {&r.id, &r.request_file, &r.request_text, &r.response_file, &r.response_text,
                                     &r.message, &r.failure, &r.nsu, &r.authorization, &r.code}) {
      hit = hit || Contains(*field, grep);
    }
    for (const auto& note : r.notes) hit = hit || Contains(note, grep);
    if (!hit) return false;
  }
  return true;
}

// ---- the files of a day ----------------------------------------------------------------------

struct LogFile {
  std::string path, date;  // date: the YYYYMMDD its name begins with (the day its run started)
};

std::string LogFolder() {
  const std::string& log = Config().log_file;
  // The trailing backslash is kept, so a file name can be appended directly. With no backslash in
  // the path, npos + 1 wraps to 0 and the folder is "".
  return log.substr(0, log.find_last_of('\\') + 1);
}
// What follows the date in the logs' names: "-TRAVIX.LOG".
std::string LogSuffix() {
  const std::string& log = Config().log_file;
  const std::string name = log.substr(log.find_last_of('\\') + 1);
  // The first 8 characters of the configured log's name are its date. A name no longer than that
  // has no such prefix and is used whole.
  return name.size() > 8 ? name.substr(8) : name;
}

std::string NameDate(const std::string& path) {
  // Both separators are accepted, because the path may be one the user typed after --file.
  const auto slash = path.find_last_of("\\/");
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  // substr shortens itself for a short name, and the size test then turns that case away. A name
  // without a date gives "log", the one word Show accepts in place of the date in a request ID.
  const std::string date = name.substr(0, 8);
  return date.size() == 8 && std::all_of(date.begin(), date.end(), [](char c) { return c >= '0' && c <= '9'; })
             ? date
             : "log";
}

// The day's log, and the logs of runs started earlier that were still written on that day (a run
// keeps the file of its start day past midnight).
std::vector<LogFile> DayFiles(const std::string& day) {
  auto& sys = platform::Current();
  const std::string folder = LogFolder();
  std::vector<LogFile> files;
  for (const auto& entry : sys.List(folder + "*" + LogSuffix())) {
    if (entry.is_folder || !platform::IsPlainName(entry.name)) continue;
    const std::string date = NameDate(entry.name);
    // A run cannot have written to a day before its own start, so files with a later date are left
    // out. The comparison is on text, which works because both sides are YYYYMMDD.
    if (date == "log" || date > day) continue;
    // An earlier file counts only if its last write falls on the day or after it. If that time
    // cannot be had, the file is skipped. Such a file holds other days too, so Matches still
    // checks each request's own stamp.
    if (date < day) {
      const auto stamp = sys.Stamp(folder + entry.name);
      TDateTime written = 0;
      if (!stamp || !SDatas().FileTimeToDate(stamp->write_time, written) || SDatas().DateToYmd(written) < day) {
        continue;
      }
    }
    files.push_back({folder + entry.name, date});
  }
  return files;
}

// ---- the table -------------------------------------------------------------------------------

std::string CallText(const Request& r) {
  const auto s = r.CallSeconds();
  // A call that was sent and has no answer shows "?", to set it apart from "-", where the log
  // gives no duration and no open call.
  if (r.sent_at && !r.answered_at) return "?";
  return s ? std::to_string(*s) + "s" : "-";
}

std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string Format(const char* format, ...) {
  va_list args;
  va_start(args, format);
  va_list again;
  // The first vsnprintf, which only measures, uses up `args`; the second pass needs a list of its
  // own, and each list must be closed with va_end.
  va_copy(again, args);
  const int size = std::vsnprintf(nullptr, 0, format, args);
  va_end(args);
  std::string text(size > 0 ? static_cast<std::size_t>(size) : 0, '\0');
  // The + 1 lets vsnprintf write its ending null onto the one std::string already keeps after its
  // last character. A measuring error leaves the text empty.
  if (size > 0) std::vsnprintf(text.data(), text.size() + 1, format, again);
  va_end(again);
  return text;
}

// The default table fits a terminal of this many columns: the message takes what the other
// columns leave and is cut with a marker; --wide shows every column and the whole message.
constexpr std::size_t kTableWidth = 100;
// A minimum rather than a limit: TableRow pads the ID to this width but does not cut it, so it can
// still be copied into `show`.
constexpr std::size_t kIdWidth = 12;  // "YYYYMMDD-NNN"; a longer ID takes from the message
constexpr std::size_t kMaskedWidth = 14, kUnmaskedWidth = 19, kStateWidth = 14;

// The response's message; without one, what the log tells of why there is none.
std::string RowMessage(const Request& r) {
  if (!r.message.empty()) return r.message;
  if (!r.failure.empty()) return r.failure;
  if (r.state != ResponseState::kPublished) {
    // The last of the reasons is the one shown here; `show` prints the whole list.
    if (const auto why = WhyLines(r); !why.empty()) return why.back();
  }
  if (!r.notes.empty()) return r.notes.front();
  return {};
}

std::string TableHead(const Options& o) {
  // An int, because "%-*s" reads its width as one. The widths in both heads must stay equal to
  // those in TableRow, or the titles drift from their columns.
  const int customer = static_cast<int>(o.unmasked ? kUnmaskedWidth : kMaskedWidth);
  if (o.wide) {
    return Format("%-14s %-8s %-3s %-4s %-*s %-8s %-12s %-13s %5s  %-30s %s\n", "ID", "TIME", "NET", "FUNC", customer,
                  "CUSTOMER", "CODE", "NSU", "AUTHORIZATION", "CALL", "RESPONSE", "MESSAGE");
  }
  return Format("%-12s %-8s %-3s %-4s %-*s %-7s %-14s %s\n", "ID", "TIME", "NET", "FUNC", customer, "CUSTOMER", "CODE",
                "RESPONSE", "MESSAGE");
}

std::string TableRow(const Request& r, const Options& o) {
  const Masker mask(r, !o.unmasked);
  const std::size_t customer = o.unmasked ? kUnmaskedWidth : kMaskedWidth;
  // Masked while still whole, before Column cuts it, so the masker does not have to recognise a
  // number that has lost its end.
  const std::string message = mask.Text(RowMessage(r));
  if (o.wide) {
    std::string state = StateName(r.state);
    if (r.request_left) state += " (request left)";
    if (r.cut) state += " [cut]";
    // Each cell is cut and padded by Column first and converted by Shown afterwards. Giving printf
    // a width for converted text would count UTF-8 bytes and shift the columns after an accented
    // letter.
    return Format("%-14s %-8s %s %s %s %s %s %s %5s  %-30s %s\n", Shown(r.id).c_str(), StampClock(r.stamp).c_str(),
                  Shown(Column(r.network, 3)).c_str(), Shown(Column(r.function, 4)).c_str(),
                  Shown(Column(mask.Customer(), customer)).c_str(), Shown(Column(r.code, 8)).c_str(),
                  Shown(Column(r.nsu, 12)).c_str(), Shown(Column(r.authorization, 13)).c_str(), CallText(r).c_str(),
                  state.c_str(), Shown(message).c_str());
  }
  // The flags only where they fit: show and --wide tell them in full.
  std::string state = StateName(r.state);
  for (const auto& [on, flag] : {std::pair<bool, const char*>{r.request_left, "+left"}, {r.cut, "+cut"}}) {
    // A flag is added whole or not at all. With 14 columns, a state of 9 letters takes "+left" and
    // is then full, so "+cut" is left out.
    if (on && state.size() + std::string_view(flag).size() <= kStateWidth) state += flag;
  }
  // The row stays in Windows-1252 until the end, so that row.size() below is its width in columns;
  // Shown converts it once complete.
  std::string row = Format("%-*s %-8s %s %s %s %s %s ", static_cast<int>(kIdWidth), r.id.c_str(),
                           StampClock(r.stamp).c_str(), Column(r.network, 3).c_str(), Column(r.function, 4).c_str(),
                           Column(mask.Customer(), customer).c_str(), Column(r.code, 7).c_str(),
                           Column(state, kStateWidth).c_str());
  // With an ID of 12 characters and masked customers, the columns and their spaces take 69, which
  // leaves 31 for the message; unmasked they take 74 and leave 26. A row that is already too wide
  // still gets 1, so the subtraction cannot wrap below zero.
  const std::size_t room = row.size() < kTableWidth ? kTableWidth - row.size() : 1;
  row += Column(message, room);
  while (!row.empty() && row.back() == ' ') row.pop_back();
  return Shown(row) + "\n";
}

// ---- JSON ------------------------------------------------------------------------------------

// The version of the JSON objects' form; raised when a field changes meaning or goes away.
constexpr int kJsonSchema = 1;

std::string JsonArray(const std::vector<std::string>& items, const Masker& mask) {
  std::string j = "[";
  for (std::size_t i = 0; i < items.size(); ++i) j += (i ? "," : "") + Json(mask.Text(items[i]));
  return j + "]";
}

// Returns the object without its closing brace, so that ShowRequestJson can append the entries to
// the same object. Each caller has to close it: List adds "}" and a line feed, ShowRequestJson
// adds "]}".
std::string RequestJson(const Request& r, const Masker& mask) {
  std::string j = "{\"schema\":" + std::to_string(kJsonSchema) + ",\"id\":" + Json(r.id) +
                  ",\"log_file\":" + Json(platform::Current().NativePath(r.log_file)) +
                  ",\"date\":" + Json(StampIsoDate(r.stamp)) + ",\"time\":" + Json(StampClock(r.stamp)) +
                  ",\"network\":" + JsonOrNull(r.network) + ",\"function\":" + JsonOrNull(r.function) +
                  ",\"customer\":" + JsonOrNull(mask.Customer()) + ",\"code\":" + JsonOrNull(r.code) +
                  ",\"class\":" + Json(r.Class()) + ",\"message\":" + JsonOrNull(mask.Text(r.message)) +
                  ",\"nsu\":" + JsonOrNull(r.nsu) + ",\"authorization\":" + JsonOrNull(r.authorization) +
                  ",\"call_seconds\":";
  const auto s = r.CallSeconds();
  // A call without a known duration is null, not 0, because a call can really take 0 whole seconds
  // by the log's stamps.
  j += s ? std::to_string(*s) : "null";
  j += ",\"response\":" + Json(StateName(r.state)) + ",\"response_file\":" + JsonOrNull(r.response_file) +
       ",\"request_file\":" + JsonOrNull(r.request_file) + ",\"failure\":" + JsonOrNull(mask.Text(r.failure)) +
       ",\"request_left\":" + (r.request_left ? "true" : "false") + ",\"cut\":" + (r.cut ? "true" : "false") +
       ",\"why\":" + JsonArray(WhyLines(r), mask) +
       ",\"request_lines\":" + JsonArray(ExchangeLines(r.request_text), mask) +
       ",\"response_lines\":" + JsonArray(ExchangeLines(r.response_text), mask) +
       ",\"notes\":" + JsonArray(r.notes, mask);
  return j;
}

// Classifies an entry by how its text begins; the first matching prefix decides. For network 00 an
// answer entry counts as a call failure, and a response entry with no further lines is only a
// status. Both ShowRequest and the JSON go by these names, so changing one changes both outputs.
std::string EntryKind(const Entry& e, const Request& r) {
  if (e.text.starts_with(tf::kRequestEntry)) return "request";
  if (e.text.starts_with(tf::kEnvelopeEntry)) return "envelope";
  if (e.text.starts_with(tf::kAnswerEntry)) return r.network == "00" ? "call-failure" : "answer";
  if (e.text.starts_with(tf::kSendFailureEntry)) return "call-failure";
  if (e.text.starts_with(tf::kResponseEntry)) return e.more.empty() ? "response-status" : "response";
  if (e.text.starts_with(tf::kLeftoverEntry)) return "leftover";
  return "other";
}

// ---- the exchange view -----------------------------------------------------------------------

std::string Unescape(std::string_view text) {
  // Undoes exactly one level of escaping in a single pass from left to right. "&amp;lt;" becomes
  // "&lt;" and not "<", because the "&" just written is not looked at again; PrettyXmlAt relies on
  // this to count levels. An unknown entity is copied as it stands.
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '&') {
      bool done = false;
      for (auto [from, to] : {std::pair<std::string_view, char>{"&lt;", '<'}, {"&gt;", '>'}, {"&amp;", '&'},
                              {"&quot;", '"'}, {"&apos;", '\''}}) {
        if (text.substr(i, from.size()) == from) {
          out += to;
          // One less than the entity's length, since the loop's own ++i adds the last step.
          i += from.size() - 1;
          done = true;
          break;
        }
      }
      // The break above leaves only the inner loop; without this test the character after the
      // entity's end would not be reached correctly, as the code below would copy its last one as
      // well.
      if (done) continue;
    }
    out += text[i];
  }
  return out;
}

// Splits at line feeds before calling Shown, which would turn them into "?". A line feed at the
// very end does not produce an extra empty line.
void ShowLines(std::FILE* out, const std::string& text, int indent) {
  std::size_t start = 0;
  while (start < text.size()) {
    auto nl = text.find('\n', start);
    if (nl == std::string::npos) nl = text.size();
    std::fprintf(out, "%*s%s\n", indent, "", Shown(std::string_view(text).substr(start, nl - start)).c_str());
    start = nl + 1;
  }
}

// Takes the log's mark for continued lines off the front; a line without the mark is returned
// unchanged.
std::string Continuation(const std::string& line) {
  return line.starts_with(tf::kContinuation) ? line.substr(tf::kContinuation.size()) : line;
}

void ShowRequest(std::FILE* out, const Request& r, const Masker& mask) {
  // Masking comes before the conversion, so that the masker works on the log's own bytes.
  const auto shown = [&](std::string_view text) { return Shown(mask.Text(text)); };
  const std::string customer = mask.Customer();
  std::fprintf(out, "Request %s  %s  network %s  function %s%s\n", Shown(r.id).c_str(), r.stamp.c_str(),
               Shown(r.network.empty() ? "?" : r.network).c_str(), Shown(r.function.empty() ? "?" : r.function).c_str(),
               customer.empty() ? "" : ("  customer " + Shown(customer)).c_str());
  std::fprintf(out, "Result  %s %s\n", Shown(r.code.empty() ? "(no response: no code in the log)" : r.code).c_str(),
               shown(r.message).c_str());
  // Why it ended so comes first: each item refused or authorised in part, the failure, the lack of
  // a response.
  const auto why = WhyLines(r);
  for (std::size_t i = 0; i < why.size(); ++i) {
    std::fprintf(out, "%s%s\n", i == 0 ? "Why     " : "        ", shown(why[i]).c_str());
  }
  if (!r.nsu.empty() || !r.authorization.empty()) {
    std::fprintf(out, "NSU %s  authorization %s\n", Shown(r.nsu.empty() ? "-" : r.nsu).c_str(),
                 Shown(r.authorization.empty() ? "-" : r.authorization).c_str());
  }
  std::string call = "no call in the log";
  // A sent envelope with nothing after it is told apart from a request with no call at all,
  // because in the first case the network may have received it.
  if (const auto s = r.CallSeconds()) call = std::to_string(*s) + " s (from the log's whole-second stamps)";
  else if (r.sent_at) call = "envelope sent, nothing after it in the log";
  std::fprintf(out, "Call    %s\nResponse %s%s\n", call.c_str(), StateName(r.state),
               r.response_file.empty() ? "" : (" " + Shown(platform::Current().NativePath(r.response_file))).c_str());
  for (const auto& note : r.notes) std::fprintf(out, "Note    %s\n", shown(note).c_str());
  std::fprintf(out, "\n");
  bool answer_seen = false;
  for (const Entry& e : r.entries) {
    const std::string kind = EntryKind(e, r);
    std::fprintf(out, "%s +%llds  %s\n", StampClock(e.stamp).c_str(), static_cast<long long>(e.at - r.at),
                 shown(e.text).c_str());
    if (kind == "request" || kind == "response") {
      // An entry with no further lines is read as an empty text, which avoids calling front() on
      // an empty vector.
      for (const auto& line : ExchangeLines(Continuation(e.more.empty() ? std::string() : e.more.front()))) {
        std::fprintf(out, "    %s\n", shown(line).c_str());
      }
    } else if (kind == "envelope" || kind == "answer") {
      // The XML is laid out first and masked afterwards, so the masker sees the unpacked inner XML
      // rather than its escaped form. PrettyXml has already indented by 4, hence the 0 for
      // ShowLines.
      for (const auto& line : e.more) ShowLines(out, mask.Text(PrettyXml(Continuation(line), 4)), 0);
      answer_seen = answer_seen || kind == "answer";
      if (kind == "envelope" && r.network == "00") {
        std::fprintf(out, "    (a network-00 answer is traced only when the call fails; the response lines "
                          "show what came of it)\n");
      }
    } else {
      for (const auto& line : e.more) std::fprintf(out, "    %s\n", shown(Continuation(line)).c_str());
    }
    if (e.cut) std::fprintf(out, "    (this entry was cut at the log's size bound)\n");
    if (e.unfinished) std::fprintf(out, "    (the log ends inside this entry: it was being written)\n");
  }
  std::fprintf(out, "\nThe status display's lines are not written to the trace log.\n");
}

void ShowRequestJson(std::FILE* out, const Request& r, const Masker& mask) {
  // RequestJson leaves its object open, and the entries go in as its last field.
  std::string j = RequestJson(r, mask) + ",\"entries\":[";
  for (std::size_t i = 0; i < r.entries.size(); ++i) {
    const Entry& e = r.entries[i];
    // The std::string around the comma is required: two string literals cannot be joined with +.
    j += std::string(i ? "," : "") + "{\"time\":" + Json(StampClock(e.stamp)) +
         ",\"offset_seconds\":" + std::to_string(e.at - r.at) + ",\"kind\":" + Json(EntryKind(e, r)) +
         ",\"text\":" + Json(mask.Text(e.text)) + ",\"lines\":[";
    // The lines are given as the entry holds them, without the XML layout the exchange view
    // applies.
    for (std::size_t k = 0; k < e.more.size(); ++k) j += (k ? "," : "") + Json(mask.Text(e.more[k]));
    j += std::string("],\"cut\":") + (e.cut ? "true" : "false") + "}";
  }
  std::fprintf(out, "%s]}\n", j.c_str());
}

int Show(const Options& o, std::FILE* out, std::FILE* err) {
  // The ID is split at its last dash, so "20240131-007" gives the date "20240131" and the number
  // 7. Leading zeros do not matter, since requests are compared by number.
  const auto dash = o.id.rfind('-');
  const std::string date = dash == std::string::npos ? "" : o.id.substr(0, dash);
  const std::string number_text = dash == std::string::npos ? "" : o.id.substr(dash + 1);
  // At most 8 digits, so std::stoi below can neither overflow an int nor throw.
  const bool number_ok = !number_text.empty() && number_text.size() < 9 &&
                         std::all_of(number_text.begin(), number_text.end(), [](char c) { return c >= '0' && c <= '9'; });
  const bool date_ok = date == "log" || (date.size() == 8 && SDatas().YmdToDate(date) != 0);
  if (!number_ok || !date_ok) {
    std::fprintf(err, "travix log: not a request ID (YYYYMMDD-N, as the list gives it): %s\n\n%s", Shown(o.id).c_str(),
                 kUsage);
    return kUsageError;
  }
  const int number = std::stoi(number_text);
  // Without --file, the date in the ID names the log to open. With it, the option names the file
  // and the ID's number picks the request.
  const std::string file = o.file.empty() ? LogFolder() + date + LogSuffix() : o.file;
  bool found = false;
  const bool read = ReadRequests(
      file, o.file.empty() ? date : NameDate(file), [number](int n) { return n == number; },
      [&](Request&& r) {
        if (r.number != number) return true;
        found = true;
        const Masker mask(r, !o.unmasked);
        if (o.json) {
          ShowRequestJson(out, r, mask);
        } else {
          ShowRequest(out, r, mask);
        }
        // The one request is done, so this returns false where the skipped ones return true.
        return false;
      });
  // Two separate failures: `read` tells whether the file could be read, `found` whether it held
  // the request. Both end with status 1 but with different messages.
  if (!read) {
    std::fprintf(err, "travix log: cannot read %s\n", Shown(platform::Current().NativePath(file)).c_str());
    return 1;
  }
  if (!found) {
    std::fprintf(err, "travix log: no request %s in %s\n", Shown(o.id).c_str(),
                 Shown(platform::Current().NativePath(file)).c_str());
    return 1;
  }
  return 0;
}

// Takes the options by value, because it fills in today's date when no day was given.
int List(Options o, std::FILE* out, std::FILE* err) {
  std::vector<LogFile> files;
  if (!o.file.empty()) {
    files.push_back({o.file, NameDate(o.file)});
  } else {
    if (!o.day) o.day = SDatas().DateToYmd(SDatas().Now());
    files = DayFiles(*o.day);
  }
  std::deque<std::string> rows;  // with --last, only the last N are held
  std::size_t count = 0;
  int status = 0;
  if (!o.json) std::fputs(TableHead(o).c_str(), out);
  for (const auto& f : files) {
    const bool read = ReadRequests(f.path, f.date, [](int) { return false; }, [&](Request&& r) {
      if (!Matches(r, o)) return true;
      // Counts every match, including rows that --last later drops, so the closing line can give
      // the full total.
      ++count;
      std::string row = o.json ? RequestJson(r, Masker(r, !o.unmasked)) + "}\n" : TableRow(r, o);
      // Without --last each row is written as soon as it is read, and memory does not grow with
      // the log.
      if (!o.last) {
        std::fputs(row.c_str(), out);
        return true;
      }
      rows.push_back(std::move(row));
      // Drops the oldest row once there are more than N. The queue is shared by the files, so N
      // applies to the whole listing and not to each log.
      if (rows.size() > o.last) rows.pop_front();
      return true;
    });
    if (!read) {
      std::fprintf(err, "travix log: cannot read %s\n", Shown(platform::Current().NativePath(f.path)).c_str());
      // An unreadable log sets the exit status but does not stop the loop; the remaining files are
      // still listed.
      status = 1;
    }
  }
  for (const auto& row : rows) std::fputs(row.c_str(), out);
  // The head and these closing lines are left out with --json, so that the output holds nothing
  // but one object per line.
  if (!o.json) {
    if (!o.file.empty() && files.empty()) status = 1;
    std::string where;
    for (const auto& f : files) where += (where.empty() ? "" : ", ") + platform::Current().NativePath(f.path);
    // StampIsoDate expects the log's DD/MM/YYYY order, so the day is first turned back: "20240131"
    // becomes "31/01/2024" and then "2024-01-31".
    if (files.empty()) where = "no trace log of " + StampIsoDate(o.day ? o.day->substr(6, 2) + "/" + o.day->substr(4, 2) + "/" + o.day->substr(0, 4) : "") + " in " + platform::Current().NativePath(LogFolder());
    std::fprintf(out, "%zu request(s)%s; %s\n", count, o.last && count > o.last ? (", the last " + std::to_string(o.last) + " shown").c_str() : "", Shown(where).c_str());
    std::fprintf(out, "travix log show ID: why, then the whole exchange; %s\n",
                 o.wide ? "CALL: from the log's whole-second stamps" : "--wide: every column");
  }
  return status;
}

}  // namespace

const char* LogUsage() { return kUsage; }

namespace {
// Bounds that keep what show prints to a small multiple of the entry, however deep an answer
// nests: the indentation stops growing past this many columns, and escaped XML inside escaped XML
// is unpacked this many levels deep, deeper levels shown as they stand.
constexpr int kMaxIndent = 32;
// PrettyXml starts at level 0, so levels 0 to 3 unpack what they find and level 4 prints escaped
// text as it stands.
constexpr int kMaxUnpack = 4;

// Walks the text once, tag by tag, without checking that tags match, so damaged or cut XML is
// still printed. With indent 4, "<a><b>1</b></a>" gives "<a>" at column 4, "<b>1</b>" at 6 and
// "</a>" at 4.
std::string PrettyXmlAt(const std::string& xml, int indent, int unpacked) {
  std::string out;
  int depth = 0;
  const auto line = [&](std::string_view text) {
    // A closing tag without an opening one takes `depth` below 0; max keeps the sum from turning
    // into a huge unsigned count of spaces.
    out.append(static_cast<std::size_t>(std::min(indent + 2 * std::max(depth, 0), kMaxIndent)), ' ').append(text) += '\n';
  };
  std::size_t pos = 0;
  while (pos < xml.size()) {
    if (xml[pos] != '<') {
      const auto next = std::min(xml.find('<', pos), xml.size());
      const std::string_view text = std::string_view(xml).substr(pos, next - pos);
      if (text.find_first_not_of(" \t") != std::string_view::npos) line(text);
      pos = next;
      continue;
    }
    auto close = xml.find('>', pos);
    // A tag without its ">", as in an entry cut short, takes the rest of the text. `pos` then
    // becomes xml.size() and the loop ends.
    if (close == std::string::npos) close = xml.size() - 1;
    const std::string_view tag = std::string_view(xml).substr(pos, close + 1 - pos);
    pos = close + 1;
    if (tag.starts_with("</")) {
      // Lowered before printing, so the closing tag lines up with its opening tag.
      --depth;
      line(tag);
    } else if (tag.starts_with("<?") || tag.starts_with("<!") || tag.ends_with("/>")) {
      line(tag);
    } else {
      // <a>text</a> on one line; a text that is itself escaped XML is unpacked beneath it.
      const auto text_end = std::min(xml.find('<', pos), xml.size());
      const std::string_view text = std::string_view(xml).substr(pos, text_end - pos);
      // The element has text alone, or nothing, when the next "<" starts a closing tag. Opening
      // and closing tag are both consumed here, so `depth` stays as it is.
      if (text_end < xml.size() && xml.compare(text_end, 2, "</") == 0) {
        const auto end_close = xml.find('>', text_end);
        const std::string_view end_tag =
            std::string_view(xml).substr(text_end, end_close == std::string::npos ? std::string::npos : end_close + 1 - text_end);
        if (text.find("&lt;") != std::string_view::npos && unpacked < kMaxUnpack) {
          line(tag);
          // The inner XML starts one step deeper than its tag: with indent 4 and depth 1 the tag
          // stands at 6 and the inner lines start at 8. The level passed on is what ends the
          // recursion.
          out += PrettyXmlAt(Unescape(text), std::min(indent + 2 * (depth + 1), kMaxIndent), unpacked + 1);
          line(end_tag);
        } else {
          line(std::string(tag) + std::string(text) + std::string(end_tag));
        }
        pos = end_close == std::string::npos ? xml.size() : end_close + 1;
      } else {
        line(tag);
        // Raised after printing, so that the children and not the tag itself move in.
        ++depth;
      }
    }
  }
  return out;
}
}  // namespace

std::string PrettyXml(const std::string& xml, int indent) { return PrettyXmlAt(xml, indent, 0); }

int RunLog(const std::vector<std::string>& args, std::FILE* out, std::FILE* err) {
  // Help is looked for before parsing, so it is given even beside wrong arguments. It goes to
  // `out` with status 0, while a usage error goes to `err` with 64.
  for (const auto& a : args) {
    if (a == "--help" || a == "-h") {
      std::fputs(kUsage, out);
      return 0;
    }
  }
  Options o;
  std::string error;
  if (!ParseOptions(args, o, error)) {
    std::fprintf(err, "travix log: %s\n\n%s", Shown(error).c_str(), kUsage);
    return kUsageError;
  }
  return o.show ? Show(o, out, err) : List(o, out, err);
}

}  // namespace travix::logview
