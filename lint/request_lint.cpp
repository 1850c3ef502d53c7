// SPDX-License-Identifier: Apache-2.0
// The request checks. Each walks the lines the way request intake and the network's reader walk
// them, with the networks' own tables (request_map.h of each client), so that what is reported is
// what travix would do with the file: a line it ignores, a medicine it drops, a field it sends as
// the unset marker.
#include "lint/request_lint.h"

#include <algorithm>
#include <map>
#include <optional>
#include <set>

#include "exchange/exchange_file.h"
#include "farmaciapopular/request_map.h"
#include "pharmalink/pharmalink.h"
#include "pharmalink/request_map.h"
#include "platform/platform.h"
#include "util/text.h"

namespace travix::lint {

// Finding severities are turned into the lower-case words a report prints. The switch has no
// default, so a compiler that warns about unhandled enumerators can point here when one is added.
std::string_view SeverityName(Severity severity) {
  switch (severity) {
    case Severity::kNote: return "note";
    case Severity::kWarning: return "warning";
    case Severity::kError: return "error";
  }
  // Reached only by a value that is none of the enumerators, such as one made by a cast; it gives
  // every path a result.
  return "note";
}

// The worst severity decides: 0 for no findings or notes alone, 1 once there is a warning, 2 for
// an error. An error returns at once because nothing outranks it, while a warning only raises the
// status, since an error may still follow: note, warning, error gives 2.
int ExitStatusOf(const std::vector<Finding>& findings) {
  int status = 0;
  for (const Finding& f : findings) {
    if (f.severity == Severity::kError) return 2;
    if (f.severity == Severity::kWarning) status = 1;
  }
  return status;
}

namespace {

// Empty text is not a number here, so callers may convert or index the text after this test. The
// comparison with '0' and '9' keeps locale rules and bytes above 127 out of it.
bool IsDigits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

int Digit(char c) { return c - '0'; }

}  // namespace

// Checks digits 10 and 11 with weights that fall to 2. For 12345678909 the first sum is 1*10 + 2*9
// + ... + 9*2 = 210, and 2100 % 11 = 10, which the last % 10 turns into 0. The second sum takes in
// that 0, starts at weight 11 and gives 255, and 2550 % 11 = 9. Both match. Punctuation must be
// gone already.
bool CpfCheckDigitsValid(std::string_view d) {
  if (d.size() != 11 || !IsDigits(d)) return false;
  // Eleven equal digits satisfy the arithmetic and need their own refusal: for eleven ones the
  // sums are 54 and 65, and 540 % 11 and 650 % 11 are both 1.
  if (std::all_of(d.begin(), d.end(), [&](char c) { return c == d[0]; })) return false;
  for (std::size_t n : {9u, 10u}) {
    int sum = 0;
    for (std::size_t i = 0; i < n; ++i) sum += Digit(d[i]) * static_cast<int>(n + 1 - i);
    if ((sum * 10) % 11 % 10 != Digit(d[n])) return false;
  }
  return true;
}

// Checks digits 13 and 14 by weighted sums modulo 11. For 11222333000181 the first twelve digits
// sum to 102, 102 % 11 = 3 and 11 - 3 = 8; with that 8 included the sum is 120, 120 % 11 = 10 and
// 11 - 10 = 1. The number ends in 81, so it passes.
bool CnpjCheckDigitsValid(std::string_view d) {
  if (d.size() != 14 || !IsDigits(d)) return false;
  // Fourteen zeros would pass the sums below, as both are 0 and ask for check digit 0.
  if (std::all_of(d.begin(), d.end(), [&](char c) { return c == d[0]; })) return false;
  static constexpr int kWeights[] = {6, 5, 4, 3, 2, 9, 8, 7, 6, 5, 4, 3, 2};
  for (std::size_t n : {12u, 13u}) {
    int sum = 0;
    // One table serves both passes: the weights for 12 digits start at its second entry (5), those
    // for 13 digits at its first (6). Both passes thus end on weight 2.
    const int* weights = kWeights + (13 - n);
    for (std::size_t i = 0; i < n; ++i) sum += Digit(d[i]) * weights[i];
    const int rest = sum % 11;
    // A remainder of 0 or 1 would give 11 or 10, which is no single digit, so both stand for check
    // digit 0.
    if ((rest < 2 ? 0 : 11 - rest) != Digit(d[n])) return false;
  }
  return true;
}

// One rule covers the four accepted lengths because the weights are counted from the right end.
// For 12345670 the sum is 7*3 + 6 + 5*3 + 4 + 3*3 + 2 + 1*3 = 60, which asks for check digit 0,
// the last digit.
bool GtinCheckDigitValid(std::string_view d) {
  if (!IsDigits(d) || (d.size() != 8 && d.size() != 12 && d.size() != 13 && d.size() != 14)) return false;
  int sum = 0;
  // From the digit left of the check digit leftwards, weights 3, 1, 3, ...
  for (std::size_t i = 0; i + 1 < d.size(); ++i) {
    // The loop stops before the check digit, so this unsigned difference cannot go below zero; it
    // is 0 for the digit just left of the check digit, which takes weight 3.
    const std::size_t from_right = d.size() - 2 - i;
    sum += Digit(d[i]) * (from_right % 2 == 0 ? 3 : 1);
  }
  // The outer % 10 is for sums that are a multiple of ten, where 10 - 0 would be 10 rather than
  // the digit 0.
  return (10 - sum % 10) % 10 == Digit(d.back());
}

namespace {

bool IsLeap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

// YYYYMMDD, a day of the calendar.
bool IsYmd(std::string_view s) {
  // Length and digits are tested first, so the conversions below cannot throw and the substrings
  // have their full width.
  if (s.size() != 8 || !IsDigits(s)) return false;
  const int y = std::stoi(std::string(s.substr(0, 4))), m = std::stoi(std::string(s.substr(4, 2))),
            d = std::stoi(std::string(s.substr(6, 2)));
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (y < 1 || m < 1 || m > 12 || d < 1) return false;
  // The month was bounded above, which keeps the table index within its twelve entries. February
  // gains a day in a leap year: 20240229 passes because 29 <= 28 + 1, and 20230229 does not.
  return d <= kDays[m - 1] + (m == 2 && IsLeap(y) ? 1 : 0);
}

// HHMMSS.
bool IsHms(std::string_view s) {
  // Hours stop at 23, minutes and seconds at 59: 235959 passes, while 240000 and 235960 do not.
  if (s.size() != 6 || !IsDigits(s)) return false;
  return std::stoi(std::string(s.substr(0, 2))) < 24 && std::stoi(std::string(s.substr(2, 2))) < 60 &&
         std::stoi(std::string(s.substr(4, 2))) < 60;
}

std::string Quoted(std::string_view s) { return "\"" + std::string(s) + "\""; }

std::string VersionText(TVersao v) { return v == TVersao::ver001 ? "001" : "002"; }

// Bytes Windows-1252 leaves undefined.
bool Undefined1252(unsigned char c) { return c == 0x81 || c == 0x8D || c == 0x8F || c == 0x90 || c == 0x9D; }

// The length of a well-formed UTF-8 sequence of two or more bytes at `at`, or 0.
std::size_t Utf8SequenceAt(std::string_view s, std::size_t at) {
  // The conversion to unsigned matters: where char is signed, bytes from 0x80 up would be negative
  // and match none of the ranges below.
  const auto c = static_cast<unsigned char>(s[at]);
  // The first byte sets the length. C0, C1 and F5 upwards start no sequence, nor does a
  // continuation byte. The bytes C3 A7 give 2; a single E7 followed by an ASCII letter, as in
  // Windows-1252 text, gives 0.
  const std::size_t n = c >= 0xC2 && c <= 0xDF ? 2 : c >= 0xE0 && c <= 0xEF ? 3 : c >= 0xF0 && c <= 0xF4 ? 4 : 0;
  // The whole sequence must fit in the text before its other bytes are read, so one cut off at the
  // end counts as none.
  if (n == 0 || at + n > s.size()) return 0;
  for (std::size_t i = 1; i < n; ++i) {
    if ((static_cast<unsigned char>(s[at + i]) & 0xC0) != 0x80) return 0;
  }
  return n;
}

// Holds one pass over one request. The name and content are views and the context is a reference,
// so all three must outlive the object. Intake fills the members that the network checks read, and
// Run gives the findings away, so an object is meant for a single Run.
class Linter {
 public:
  Linter(std::string_view name, std::string_view content, const Context& context)
      : name_(name), content_(content), context_(context) {}

  // Byte and line checks run for any content. The network checks depend on Intake having set the
  // network and function, and run only when it found both codes and a served network: a request
  // refused there is never read by a client.
  std::vector<Finding> Run() {
    FileChecks();
    lines_ = SplitExchangeLines(content_);
    for (std::size_t i = 0; i < lines_.size(); ++i) LineChecks(i + 1, lines_[i]);
    const bool intake_ok = Intake();
    if (intake_ok) {
      if (network_ == TCodigodaRede::cdr00) Network00();
      if (network_ == TCodigodaRede::cdr05) Network05();
    }
    std::stable_sort(findings_.begin(), findings_.end(),
                     [](const Finding& a, const Finding& b) { return a.line < b.line; });
    // A member is not moved by a plain return, so the move is spelled out to avoid copying the
    // list. The object's own list is not to be used afterwards.
    return std::move(findings_);
  }

 private:
  // Every finding goes in through here. Lines count from 1, and 0 stands for a finding about the
  // file as a whole or about something it does not carry.
  void Add(Severity s, const char* rule, std::size_t line, std::string_view key, std::string message) {
    findings_.push_back({s, rule, line, std::string(key), std::move(message)});
  }
  void Error(const char* rule, std::size_t line, std::string_view key, std::string message) {
    Add(Severity::kError, rule, line, key, std::move(message));
  }
  void Warning(const char* rule, std::size_t line, std::string_view key, std::string message) {
    Add(Severity::kWarning, rule, line, key, std::move(message));
  }
  void Note(const char* rule, std::size_t line, std::string_view key, std::string message) {
    Add(Severity::kNote, rule, line, key, std::move(message));
  }

  // ---- the file as bytes ----------------------------------------------------------------------

  void FileChecks() {
    // The name matters only for a file that lies in the request folder; for a file checked
    // elsewhere the mask says nothing.
    if (context_.in_request_folder && !platform::MatchesMask(std::string(name_), context_.request_name)) {
      Warning("file-name", 0, "",
              "travix takes only files named like " + Quoted(context_.request_name) + " (\"Arquivo TRN\"): this one "
              "stays where it is and is never answered");
    }
    // The checks go on after this error, so the other findings about the same file are still
    // reported.
    if (content_.size() > kMaxRequestBytes) {
      Error("too-large", 0, "", "larger than " + std::to_string(kMaxRequestBytes) +
                                    " bytes: travix refuses it whole (-999901)");
    }
    const bool bom = content_.substr(0, 3) == "\xEF\xBB\xBF";
    if (bom) {
      Warning("byte-order-mark", 1, "",
              "starts with a UTF-8 byte-order mark: it becomes part of the first key, which then names no field");
    }
    // Lone LF, lone CR and CR LF pairs are counted apart, because only the lone ones are reported.
    std::size_t lf = 0, cr = 0, crlf = 0, line = 1;
    bool utf8_reported = false;
    // The scan starts behind a byte-order mark: its bytes EF BB BF would otherwise count as a
    // UTF-8 sequence and raise a second warning for the same cause.
    for (std::size_t i = bom ? 3 : 0; i < content_.size(); ++i) {
      const auto c = static_cast<unsigned char>(content_[i]);
      if (c == 0) {
        Warning("nul-byte", line, "", "a NUL byte ends the text for travix: everything after it is lost");
        // What follows the NUL is lost to travix, so bytes and line ends behind it are not
        // examined here.
        break;
      }
      if (c == '\r') {
        if (i + 1 < content_.size() && content_[i + 1] == '\n') {
          ++crlf;
          // The LF of a CR LF pair is stepped over so that the pair counts as one line end. The
          // text a CR LF b CR c thus has three lines, with one pair and one lone CR.
          ++i;
        } else {
          ++cr;
        }
        ++line;
        continue;
      }
      if (c == '\n') {
        ++lf;
        ++line;
        continue;
      }
      if (!utf8_reported) {
        if (const std::size_t n = Utf8SequenceAt(content_, i); n > 0) {
          Warning("utf-8", line, "",
                  "looks like UTF-8 (" + Quoted(content_.substr(i, n)) + "): travix reads Windows-1252, so each of "
                  "these characters arrives as " + std::to_string(n) + " others; write the file in Windows-1252");
          // One such warning is enough for a file, since every accented letter would raise it
          // again. From then on the remaining bytes are only tested one by one.
          utf8_reported = true;
          // Moves to the last byte of the sequence; the loop's own step then goes past it, so its
          // continuation bytes are not tested as single characters.
          i += n - 1;
          continue;
        }
      }
      // The tab is let through, and CR, LF and NUL were dealt with above, so the other bytes below
      // 0x20 and 0x7F remain.
      if ((c < 0x20 && c != '\t') || c == 0x7F) {
        Warning("control-character", line, "", "a control character (byte " + std::to_string(c) + ") in the text");
      } else if (Undefined1252(c)) {
        Warning("code-page", line, "", "byte " + std::to_string(c) + " is no character of Windows-1252");
      }
    }
    if (lf + cr > 0) {
      Note("line-ends", 0, "",
           std::to_string(lf + cr) + " line(s) end in a lone " + (lf && cr ? "LF or CR" : lf ? "LF" : "CR") +
               ": travix reads them, but the exchange's own form is CR LF");
    }
  }

  // These checks need no network and so run on each line, whatever Intake later decides. The
  // length is tested before the line is parsed, because a line that is no KEY=VALUE still counts
  // towards it.
  void LineChecks(std::size_t n, const std::string& line) {
    if (line.size() > kMaxRequestLineLength) {
      Error("line-too-long", n, "", "longer than " + std::to_string(kMaxRequestLineLength) +
                                        " characters: travix refuses the request whole (-999901)");
    }
    const auto field = ParseExchangeLine(line);
    if (!field) return;
    if (const std::size_t first = line.find('='); first != std::string::npos) {
      // For 090-004=1=2 the value read is 1, and the finding quotes the lost part from the second
      // sign on, =2.
      if (const std::size_t second = line.find('=', first + 1); second != std::string::npos) {
        Warning("equals-in-value", n, TrimBlanks(field->key),
                "a second \"=\": the value ends before it, and " + Quoted(std::string_view(line).substr(second)) +
                    " is lost");
      }
    }
    // Trimming only removes characters at the ends, so comparing lengths is enough to tell that
    // something was there.
    if (!field->value.empty() && TrimBlanks(field->value).size() != field->value.size()) {
      Note("blank-in-value", n, TrimBlanks(field->key), "blanks at the ends of the value are part of it");
    }
  }

  // ---- request intake ---------------------------------------------------------------------------

  // The common fields as intake reads them: exact keys, the last line of each wins.
  bool Intake() {
    // 0 means that no line had the key. Text and line number are overwritten together at each
    // match, so a finding points at the line whose value counted.
    std::size_t network_line = 0, function_line = 0;
    for (std::size_t i = 0; i < lines_.size(); ++i) {
      const auto field = ParseExchangeLine(lines_[i]);
      if (!field) continue;
      const auto member = FieldOf(field->key);
      if (member == TLayOut::lay000_000) {
        network_text_ = field->value;
        network_line = i + 1;
      } else if (member == TLayOut::lay000_001) {
        function_text_ = field->value;
        function_line = i + 1;
      } else if (!member) {
        // Reached only when the exact key names no field. The trimmed key serves the warning alone
        // and sets nothing, so a request whose only 000-000 line has blanks around its key is also
        // reported as having no network code.
        const auto trimmed = FieldOf(TrimBlanks(field->key));
        if (trimmed == TLayOut::lay000_000 || trimmed == TLayOut::lay000_001) {
          Warning("blank-in-key", i + 1, TrimBlanks(field->key),
                  "blanks around the key: request intake reads no " + std::string(TrimBlanks(field->key)) +
                      " from this line (write KEY=VALUE)");
        }
      }
    }
    // Kept for the network checks, which report an unknown function, or one without an operation,
    // at this line.
    function_line_ = function_line;
    // A blank value and the unset marker count the same as no line at all.
    const auto missing = [](const std::string& v) {
      const auto t = TrimBlanks(v);
      return t.empty() || t == kUnset;
    };
    // Both codes are tested before the result is returned, so a request that lacks both gets both
    // errors in one run.
    bool ok = true;
    if (network_line == 0 || missing(network_text_)) {
      Error("missing-network", network_line, "000-000",
            "no network code (000-000): travix refuses the request (-999505 \"Arquivo de Solicitacao Invalido\")");
      ok = false;
    }
    if (function_line == 0 || missing(function_text_)) {
      Error("missing-function", function_line, "000-001",
            "no function code (000-001): travix refuses the request (-999505 \"Arquivo de Solicitacao Invalido\")");
      ok = false;
    }
    // A missing network code was reported above; looking it up as well would add an
    // unknown-network error for the same cause.
    if (network_line != 0 && !missing(network_text_)) {
      network_ = NetworkOf(network_text_);
      if (network_ != TCodigodaRede::cdr00 && network_ != TCodigodaRede::cdr05) {
        Error("unknown-network", network_line, "000-000",
              "network " + Quoted(network_text_) + " has no client: \"Rede Invalida\", and no response is written "
              "(00 and 05 are served)");
        ok = false;
      }
    }
    return ok;
  }

  // ---- network 00 -------------------------------------------------------------------------------

  // Where the value of a complementary item of 914 comes from, and its line.
  struct Complement {
    // Tells an item that was never given from one given with an empty value, which the two checks
    // of the message fields treat differently.
    bool present = false;
    std::size_t line = 0;
    std::string value;
  };

  void Network00() {
    // Starts at the configured version and changes when a 001-010 line is read, so its value
    // depends on how far the reading has come. What it holds after the last line selects the
    // function's mapping.
    std::string version_field = VersionText(context_.configured_version);
    std::size_t version_line = 0;
    struct Medicine {
      bool has_barcode = false;
      // The families already read for this medicine, apart from 902, to notice a line that
      // overrides another.
      std::set<TLayOut> seen;
    };
    std::vector<Medicine> medicines;
    std::vector<std::pair<std::size_t, std::string>> medicine_lines;  // of the medicines so far
    std::map<TLayOut, std::size_t> stored;                            // first line of each field
    // The last text of each field. For a repeated field this and the line kept above belong to
    // different lines: the first line number, the latest value.
    std::map<TLayOut, std::string> values;
    std::size_t complements_line = 0;
    std::map<TDadosComplementares, Complement> complements;
    std::size_t network_lines = 0, function_lines = 0;
    bool too_many = false;

    const auto rules_apply = [&] {
      return context_.configured_version == TVersao::ver001 || version_field == "002";
    };

    for (std::size_t i = 0; i < lines_.size(); ++i) {
      const std::size_t n = i + 1;
      const auto field = ParseExchangeLine(lines_[i]);
      // The order of the tests matters: front() may be called only once the trimmed key is known
      // not to be empty. Lines whose key starts with ";" are passed over without a finding.
      if (!field || TrimBlanks(field->key).empty() || TrimBlanks(field->key).front() == ';') continue;
      const std::string& key = field->key;
      const std::string& value = field->value;
      if (const auto family = FamilyOf(key); family && fp::IsMedicineFamily(*family)) {
        // The 914 line is handled ahead of the version test below, so its items are read whatever
        // 001-010 says.
        if (*family == TLayOut::lay914_000) {
          if (complements_line) {
            Note("repeated-914", n, key, "another 914 line: its items replace those of line " +
                                             std::to_string(complements_line) + " of the same name");
          }
          complements_line = n;
          ReadComplements00(n, value, complements);
          continue;
        }
        if (!rules_apply()) {
          Warning("medicine-skipped", n, key,
                  "skipped: the version 002 reader reads medicine lines only while 001-010 is 002 (line " +
                      std::to_string(version_line) + " set " + Quoted(version_field) + ")");
          continue;
        }
        if (*family == TLayOut::lay902_000) {
          // A 902 line opens a new medicine only if the last one has its barcode. An empty 902-001
          // followed by a filled 902-002 therefore makes one medicine, not two. The number after
          // the family plays no part in this grouping; the order of the lines decides.
          if (medicines.empty() || medicines.back().has_barcode) {
            // Reported once, at the first medicine beyond the limit. The medicine is added all the
            // same, so that the lines after it are checked against their own medicine.
            if (medicines.size() == kMaxRequestItems && !too_many) {
              Error("too-many-items", n, key, "more than " + std::to_string(kMaxRequestItems) +
                                                  " medicines: travix refuses the request (-999901)");
              too_many = true;
            }
            medicines.emplace_back();
          }
          medicines.back().has_barcode = !value.empty();
          CheckEan(n, key, value);
          medicine_lines.push_back({n, key});
          continue;
        }
        if (medicines.empty()) {
          Warning("orphan-item-line", n, key, "no 902 line before it: there is no medicine for it, and it is ignored");
          continue;
        }
        // insert gives false in its second member when the family was already there, which makes
        // this one step both the test and the record.
        if (!medicines.back().seen.insert(*family).second) {
          Warning("repeated-key", n, key, "a second " + FieldKey(*family).substr(0, 3) +
                                              " line for the same medicine: it overrides the first");
        }
        // 906 values are not tested as thousandths. Of the others, 904, 905 and 907 are quantities
        // and so also get the test for less than one unit.
        if (*family != TLayOut::lay906_000) {
          CheckThousandths(n, key, value, *family == TLayOut::lay904_000 || *family == TLayOut::lay905_000 ||
                                              *family == TLayOut::lay907_000, false);
        }
        medicine_lines.push_back({n, key});
        continue;
      }
      const auto member = FieldOf(key);
      if (!member) {
        UnknownKey00(n, key);
        continue;
      }
      if (*member == TLayOut::lay000_000) {
        if (++network_lines > 1) Warning("repeated-key", n, key, "000-000 again: the last line wins");
        // This holds for the first 000-000 line as well as for a repeated one: medicine lines
        // belong after it. They are lost only while the reader handles medicines at all, hence the
        // version test.
        if (rules_apply() && !medicine_lines.empty()) {
          for (const auto& [line, k] : medicine_lines) {
            Warning("discarded-before-network", line, k,
                    "a medicine line before the 000-000 line of line " + std::to_string(n) +
                        ": that line empties the medicine list, so it is lost");
          }
          // Both lists are emptied together: the medicines because later lines must start anew,
          // and their lines so that another 000-000 does not report them twice.
          medicines.clear();
          medicine_lines.clear();
        }
        continue;
      }
      if (*member == TLayOut::lay000_001) {
        if (++function_lines > 1) Warning("repeated-key", n, key, "000-001 again: the last line wins");
        continue;
      }
      if (fp::IsStoredField(*member)) {
        if (const auto it = stored.find(*member); it != stored.end()) {
          Warning("repeated-key", n, key, "also on line " + std::to_string(it->second) + ": this later value overrides it");
        } else {
          stored[*member] = n;
        }
        values[*member] = value;
        // The new version acts on the lines that follow; medicine lines already read stay as they
        // are.
        if (*member == TLayOut::lay001_010) {
          version_field = value;
          version_line = n;
        }
        continue;
      }
      IgnoredKey00(n, key, *member);
    }

    // The version that sends and answers: the field as the reading left it.
    const auto version = VersionOf(version_field);
    // Without a version there is no mapping to compare the fields with, so the checks end here;
    // findings made so far stay.
    if (!version) {
      Error("unknown-version", version_line, "001-010",
            "layout version " + Quoted(version_field) + " is neither 001 nor 002: the request is read but neither "
            "sent nor answered (no response file)");
      return;
    }
    const auto function = FunctionOf(function_text_);
    if (!function) {
      Error("unknown-function", function_line_, "000-001",
            "function " + Quoted(function_text_) + " is not one of network 00's (AUT, CNF, CNC, CFR, PAT): no call; "
            "the response carries -999100");
      return;
    }
    const fp::FunctionMapping* mapping = fp::MappingOf(*version, function);
    // The second lookup, by function alone, only picks the wording: it finds a mapping when the
    // function exists but not in version 001, and none when the network has no operation for it,
    // as for ELE.
    if (!mapping) {
      Error("no-operation", function_line_, "000-001",
            std::string(fp::MappingOf(*function) ? "layout version 001 has no operation for " : "network 00 has no operation for ") +
                Quoted(function_text_) + ": no call; the response carries -999100");
      return;
    }

    // What the function's message is made of.
    std::set<TLayOut> used;
    // One note speaks for the entire missing 914 line; without the flag each field filled from it
    // would raise the same note.
    bool complement_note = false;
    for (const fp::MessageField& f : mapping->fields) {
      used.insert(f.field);
      // Fields filled from 914 items have no request line of their own, so they are checked
      // against the items and must not fall through to the test for stored fields.
      const auto complement = ComplementOfField(f.field);
      if (complement) {
        if (!complements_line) {
          if (!complement_note) {
            Note("not-in-request", 0, "914-000",
                 "no 914 line (UFCRM, CRM, DTREC): the prescriber's state and number go as \"?\" and "
                 "the prescription date (dtEmissaoReceita) as 30/12/1899");
            complement_note = true;
          }
        } else if (!complements[*complement].present) {
          // The first three letters of the enumerator's name are cut off, leaving the item's name
          // as the request spells it: dadCRM becomes CRM.
          Note("not-in-request", complements_line, "914-000",
               "the 914 line has no item " + std::string(MemberName(*complement).substr(3)) + ": " +
                   std::string(f.element) + " goes as \"?\"");
        } else if (f.source == fp::FieldSource::kPrescriptionDate) {
          const Complement& c = complements[*complement];
          // A blank date is passed over, while any other text must be a calendar date exactly as
          // written, blanks included.
          if (!TrimBlanks(c.value).empty() && !IsYmd(c.value)) {
            Warning("bad-date", c.line, "914-000", "DTREC " + Quoted(c.value) + " is no date YYYYMMDD: "
                                                    "dtEmissaoReceita goes as 30/12/1899");
          }
        }
        continue;
      }
      if (!stored.count(f.field)) {
        const bool date = f.source != fp::FieldSource::kText;
        Note("not-in-request", 0, FieldKey(f.field),
             "no " + FieldKey(f.field) + ": " + std::string(f.element) + " goes as " +
                 (date ? "30/12/1899 00:00" : "\"?\""));
      } else if (f.source != fp::FieldSource::kText && !TrimBlanks(values[f.field]).empty() &&
                 !IsYmd(values[f.field])) {
        Warning("bad-date", stored[f.field], FieldKey(f.field),
                Quoted(values[f.field]) + " is no date YYYYMMDD: " + std::string(f.element) + " goes as 30/12/1899");
      }
    }
    if (mapping->medicines && medicines.empty()) {
      Note("no-items", 0, "902-000", "no medicine lines (902-NNN): the message goes with an empty medicine list");
    }
    // One note at the first medicine line stands for all of them.
    if (!mapping->medicines && !medicine_lines.empty()) {
      Note("not-read-by-function", medicine_lines.front().first, medicine_lines.front().second,
           "medicine lines are not sent by " + function_text_);
    }
    // Fields that some function sends but this one does not: echoed in the response, nothing more.
    std::set<TLayOut> sent_by_some;
    for (TFuncao f : {TFuncao::cdfAUT, TFuncao::cdfCNF, TFuncao::cdfCNC, TFuncao::cdfCFR, TFuncao::cdfPAT}) {
      // The result is used without a null test, so this list may hold only functions that have an
      // operation; ELE here would be a null pointer.
      for (const fp::MessageField& m : fp::MappingOf(f)->fields) sent_by_some.insert(m.field);
    }
    for (const auto& [member, line] : stored) {
      // Only a field that another function would send is worth a note. Stored fields that no
      // function sends raise nothing here.
      if (sent_by_some.count(member) && !used.count(member)) {
        Note("not-read-by-function", line, FieldKey(member), "not sent by " + function_text_ + " (echoed in the response)");
      }
    }
    // The settings win over the request for both credentials; these two notes name the field
    // without quoting its value.
    if (auto it = stored.find(fp::kUserField); it != stored.end()) {
      Note("replaced-by-settings", it->second, FieldKey(fp::kUserField), "the user comes from the settings (\"Usuario\")");
    }
    if (auto it = stored.find(fp::kPasswordField); it != stored.end()) {
      Note("replaced-by-settings", it->second, FieldKey(fp::kPasswordField), "the password comes from the settings (\"Acesso\")");
    }
    if (auto it = stored.find(TLayOut::lay090_004); it != stored.end()) CheckCpf(it->second, "090-004", values[TLayOut::lay090_004]);
    if (auto it = stored.find(TLayOut::lay090_000); it != stored.end()) CheckCnpj(it->second, "090-000", values[TLayOut::lay090_000]);
  }

  // Links the three message fields that network 00 fills from the 914 line to their items. An
  // empty result means that the field comes from its own request line.
  static std::optional<TDadosComplementares> ComplementOfField(TLayOut field) {
    switch (field) {
      case TLayOut::lay090_500: return TDadosComplementares::dadUFCRM;
      case TLayOut::lay090_501: return TDadosComplementares::dadCRM;
      case TLayOut::lay090_502: return TDadosComplementares::dadDTREC;
      default: return std::nullopt;
    }
  }

  // The items of a 914 line, as ReadComplements takes them.
  void ReadComplements00(std::size_t n, const std::string& text, std::map<TDadosComplementares, Complement>& out) {
    // Items are parted by ";" and name from value by ":"; a second colon ends the value.
    // UFCRM:SP;CRM:123:9; gives UFCRM = SP and CRM = 123, and the empty piece after the last ";"
    // is passed over.
    std::size_t start = 0;
    for (;;) {
      const std::size_t end = text.find(';', start);
      const std::string item(TrimBlanks(std::string_view(text).substr(start, end == std::string::npos ? std::string::npos : end - start)));
      if (!item.empty()) {
        const std::size_t colon = item.find(':');
        // Without a colon the whole item is the name. It then counts as present, with an empty
        // value.
        const std::string name = item.substr(0, colon);
        std::string value;
        if (colon != std::string::npos) {
          const std::size_t second = item.find(':', colon + 1);
          value = item.substr(colon + 1, second == std::string::npos ? std::string::npos : second - colon - 1);
        }
        if (const auto member = ComplementOf(name)) {
          // An item of the same name is replaced and others stay, so several 914 lines add up item
          // by item.
          out[*member] = {true, n, value};
        } else {
          Warning("unknown-complement", n, "914-000",
                  "item " + Quoted(name) + " is none of UFCRM, CRM, DTREC: it is ignored");
        }
      }
      if (end == std::string::npos) break;
      start = end + 1;
    }
  }

  void UnknownKey00(std::size_t n, const std::string& key) {
    // The trimmed key is tried only to choose the message: either way the line gives network 00
    // nothing.
    if (FieldOf(TrimBlanks(key))) {
      Warning("blank-in-key", n, TrimBlanks(key), "blanks around the key: network 00 reads no field from this line "
                                                  "(write KEY=VALUE)");
    } else {
      Warning("unknown-key", n, key, "no field of network 00's layout: the line is ignored");
    }
  }

  void IgnoredKey00(std::size_t n, const std::string& key, TLayOut member) {
    std::string why;
    // Only fields that the layout knows but the reader does not store get here. The cases give a
    // more exact reason where there is one; a field without a case gets the general one.
    switch (member) {
      case TLayOut::lay010_000: why = "the network name is set by travix"; break;
      case TLayOut::lay030_000: why = "the result message is written by travix"; break;
      case TLayOut::lay090_005: why = "the patient's name comes from the answer"; break;
      case TLayOut::lay090_500: case TLayOut::lay090_501: case TLayOut::lay090_502:
        why = "the prescriber's data is read only from the items of 914-000 (UFCRM, CRM, DTREC)";
        break;
      case TLayOut::lay919_000: case TLayOut::lay920_000: why = "an item result key of the response"; break;
      default: why = "not read from a network-00 request"; break;
    }
    Warning("ignored-key", n, key, why + ": the line is ignored");
  }

  // ---- network 05 -------------------------------------------------------------------------------

  void Network05() {
    // The reading differs from network 00 in three ways: keys are trimmed before they are looked
    // up, no version switches product lines off, and a 000-000 line does not empty the product
    // list. Afterwards the stored fields are compared with what the function's message needs.
    std::map<TCampos, std::size_t> stored;
    std::map<TCampos, std::string> values;
    struct Product {
      bool has_ean = false;
      std::set<TCampos> seen;
    };
    std::vector<Product> products;
    std::size_t first_product_line = 0;
    bool too_many = false;

    for (std::size_t i = 0; i < lines_.size(); ++i) {
      const std::size_t n = i + 1;
      const auto field = ParseExchangeLine(lines_[i]);
      if (!field) continue;
      const std::string key(TrimBlanks(field->key));
      if (key.empty() || key.front() == ';') continue;
      const std::string& value = field->value;
      // The two common keys are left out because Intake has already warned about blanks around
      // them, and there they do cost the field. For the other keys it is only a note, since
      // network 05 reads the line.
      if (key.size() != field->key.size() && FieldOfKey<TCampos>(key) != TCampos::lay000_000 &&
          FieldOfKey<TCampos>(key) != TCampos::lay000_001) {
        Note("blank-in-key", n, key, "blanks around the key: network 05 trims them, request intake and network 00 "
                                     "do not (write KEY=VALUE)");
      }
      if (const auto group = FamilyOfKey<TCampos>(key); group && pl::IsProductGroup(*group)) {
        if (!first_product_line) first_product_line = n;
        if (*group == TCampos::lay902_000) {
          // Same rule as in network 00: an empty barcode leaves the product open, and the next 902
          // line fills it instead of starting another.
          if (products.empty() || products.back().has_ean) {
            if (products.size() == kMaxRequestItems && !too_many) {
              Error("too-many-items", n, key, "more than " + std::to_string(kMaxRequestItems) +
                                                  " products: travix refuses the request (-999901)");
              too_many = true;
            }
            products.emplace_back();
          }
          products.back().has_ean = !value.empty();
          CheckEan(n, key, value);
          continue;
        }
        if (products.empty()) {
          Warning("orphan-item-line", n, key, "no 902 line before it: there is no product for it, and it is ignored");
          continue;
        }
        if (!products.back().seen.insert(*group).second) {
          Warning("repeated-key", n, key, "a second " + key.substr(0, 3) + " line for the same product: it overrides the first");
        }
        // 905 is tested as a quantity, 910 and 911 as amounts that are sent in cents; the other
        // product groups have no number test.
        if (*group == TCampos::lay905_000) CheckThousandths(n, key, value, true, false);
        if (*group == TCampos::lay910_000 || *group == TCampos::lay911_000) CheckThousandths(n, key, value, false, true);
        continue;
      }
      const auto member = FieldOfKey<TCampos>(key);
      if (!member) {
        // An item line of a family network 05 knows but does not read (904-001, 914-001).
        if (const auto family = FamilyOfKey<TCampos>(key); family && key.front() == '9') {
          IgnoredKey05(n, key, *family);
        } else {
          Warning("unknown-key", n, key, "no field of network 05's layout: the line is ignored");
        }
        continue;
      }
      if (!pl::IsRequestField(*member)) {
        IgnoredKey05(n, key, *member);
        continue;
      }
      if (const auto it = stored.find(*member); it != stored.end()) {
        Warning("repeated-key", n, key, "also on line " + std::to_string(it->second) + ": this later value overrides it");
      } else {
        stored[*member] = n;
      }
      values[*member] = value;
    }

    const auto function = pl::FunctionOf(function_text_);
    if (!function) {
      Error("unknown-function", function_line_, "000-001",
            "function " + Quoted(function_text_) + " is not one of network 05's (ELE, AUT, EPR, CNF, CFR, NCN, INC, "
            "CNC, CNA, NCA, PJT): no call, and the response carries an error");
      return;
    }
    const pl::FunctionMapping& mapping = pl::MappingOf(*function);
    // The count comes first so that asking about a field does not insert an empty entry for it. A
    // field can thus have a line and still not be present, which is why stored and present are
    // asked separately below.
    const auto present = [&](TCampos f) { return values.count(f) && pl::Present(values[f]); };
    const auto key_of = [](TCampos f) { return FieldKeyOf(f); };
    const std::string fn(TrimBlanks(function_text_));

    // What this function sends, and what some function sends.
    const auto used_by = [](const pl::FunctionMapping& m) {
      // Built from the mapping's flags alone, so the same code describes the function at hand and
      // each of the others. The text names the message element for the findings; date and time
      // share cTimestamp.
      std::map<TCampos, std::string> used;  // field -> where it goes
      for (const auto& leaf : pl::IdentificationLeaves()) used[leaf.field] = std::string("the identifica leaf ") + leaf.element;
      if (m.credentials) {
        for (const auto& leaf : pl::CredentialLeaves()) used[leaf.field] = std::string("the identifica leaf ") + leaf.element;
      }
      if (m.common) {
        used[pl::kProjectField] = "cProjeto";
        used[pl::kDateField] = "cTimestamp";
        used[pl::kTimeField] = "cTimestamp";
        used[pl::kHolderField] = "cCartao or nCPF";
        // An eligibility call has no such argument, so a request for it is not told that the
        // number is lacking.
        if (!m.eligibility) used[pl::kNsuField] = "nNSU_host";
      }
      if (m.fiscal_document) {
        used[pl::kFiscalDocumentField] = "nDocFiscal";
        for (const auto& leaf : pl::PrescriberLeaves()) used[leaf.field] = std::string("cDadosComplemen's ") + leaf.element;
      }
      return used;
    };
    const auto used = used_by(mapping);
    // The union over the functions listed below. A stored field found here but not in this
    // function's own set gets a note; one that no function sends stays silent.
    std::set<TCampos> sent_by_some;
    for (TFuncoes f : {TFuncoes::fncELE, TFuncoes::fncAUT, TFuncoes::fncEPR, TFuncoes::fncCNF, TFuncoes::fncCFR,
                       TFuncoes::fncNCN, TFuncoes::fncINC, TFuncoes::fncCNC, TFuncoes::fncCNA, TFuncoes::fncNCA,
                       TFuncoes::fncPJT}) {
      for (const auto& [field, where] : used_by(pl::MappingOf(f))) sent_by_some.insert(field);
    }

    bool prescriber_checked = false;
    for (const auto& [field, where] : used) {
      const auto& this_field = field;  // a lambda may not capture a structured binding (C++20)
      const bool is_prescriber = std::any_of(pl::PrescriberLeaves().begin(), pl::PrescriberLeaves().end(),
                                             [&](const pl::PayloadLeaf& l) { return l.field == this_field; });
      if (is_prescriber) {
        // The prescriber's fields are judged as a group when the first of them comes up, and the
        // flag passes over the rest.
        if (prescriber_checked) continue;
        prescriber_checked = true;
        std::size_t count = 0;
        std::string missing;
        for (const auto& leaf : pl::PrescriberLeaves()) {
          if (present(leaf.field)) {
            ++count;
          } else {
            missing += (missing.empty() ? "" : ", ") + key_of(leaf.field);
          }
        }
        // None at all is a plain absence and only a note. Some but not all is a warning, because
        // data that was given is dropped: with 090-500 and 090-501 alone the count is 2 and the
        // finding names 090-503.
        if (count == 0) {
          Note("not-in-request", 0, "090-503", "no prescriber (090-500, 090-501, 090-503): cDadosComplemen goes empty");
        } else if (count < pl::PrescriberLeaves().size()) {
          Warning("partial-prescriber", 0, "090-503",
                  "the prescriber goes only with all of 090-500, 090-501 and 090-503; without " + missing +
                      " cDadosComplemen goes empty");
        }
        continue;
      }
      if (!present(field)) {
        // The default wording holds for fields whose element simply disappears; the tests below
        // replace it where something is still sent in the field's place.
        std::string goes = "it is left out";
        if (field == pl::kProjectField) goes = "cProjeto goes as \"?\"";
        if (field == pl::kHolderField) goes = "no card, and nCPF goes as 0";
        if (field == pl::kNsuField) goes = "nNSU_host goes as 0";
        if (field == pl::kFiscalDocumentField) goes = "nDocFiscal goes as 0";
        if (field == pl::kDateField || field == pl::kTimeField) goes = "cTimestamp goes without it";
        Note("not-in-request", 0, key_of(field), "no " + key_of(field) + " (" + where + "): " + goes);
      }
    }
    for (const auto& [field, line] : stored) {
      if (sent_by_some.count(field) && !used.count(field)) {
        Note("not-read-by-function", line, key_of(field), "not sent by " + fn + " (echoed in the response)");
      }
    }
    if (mapping.products && products.empty()) {
      Note("no-items", 0, "902-000", "no product lines (902-NNN): cDadosProd goes as an empty produtos element");
    }
    if (!mapping.products && first_product_line) {
      Note("not-read-by-function", first_product_line, "902-000", "product lines are not sent by " + fn);
    }

    // The values' forms.
    if (stored.count(pl::kDateField) && used.count(pl::kDateField) && !IsYmd(values[pl::kDateField])) {
      Warning("bad-date", stored[pl::kDateField], key_of(pl::kDateField),
              Quoted(values[pl::kDateField]) + " is no date YYYYMMDD: cTimestamp is made from its characters 7-8, "
              "5-6 and 1-4, so the service gets a wrong date");
    }
    if (stored.count(pl::kTimeField) && used.count(pl::kTimeField) && !IsHms(values[pl::kTimeField])) {
      Note("time-form", stored[pl::kTimeField], key_of(pl::kTimeField),
           Quoted(values[pl::kTimeField]) + " is not HHMMSS: it goes into cTimestamp as written");
    }
    if (stored.count(pl::kHolderField)) CheckHolder(stored[pl::kHolderField], values[pl::kHolderField]);
    const auto check_integer = [&](TCampos field, const char* argument, bool int32) {
      // Absent values were dealt with above, and a field that this function does not send cannot
      // go wrong in its message.
      if (!stored.count(field) || !used.count(field) || !present(field)) return;
      const std::string v(TrimBlanks(values[field]));
      const bool digits = IsDigits(v) || (v.size() > 1 && v[0] == '-' && IsDigits(v.substr(1)));
      // The length test stands first so that stoll is never given a number too long for it. Ten
      // digits can still be too large: 3000000000 passes the length and fails against 2147483647.
      if (!digits || (int32 && (v.size() > 10 || std::stoll(v) > 2147483647LL || std::stoll(v) < -2147483648LL))) {
        Warning("not-integer", stored[field], key_of(field),
                Quoted(values[field]) + " is no whole number" + (int32 ? " of at most 10 digits" : "") + ": " +
                    argument + " goes as 0");
      }
    };
    check_integer(pl::kNsuField, "nNSU_host", true);
    check_integer(pl::kFiscalDocumentField, "nDocFiscal", true);
    if (stored.count(TCampos::lay090_000)) CheckCnpj(stored[TCampos::lay090_000], "090-000", values[TCampos::lay090_000]);
  }

  void IgnoredKey05(std::size_t n, const std::string& key, TCampos member) {
    std::string why;
    // The member may be the family of an item line as well as the exact field, so 914-001 and
    // 914-000 get the same reason.
    switch (member) {
      case TCampos::lay914_000:
        why = "network 05 takes the prescriber from 090-500, 090-501 and 090-503, not from 914";
        break;
      case TCampos::lay904_000: case TCampos::lay906_000: case TCampos::lay907_000: case TCampos::lay912_000:
      case TCampos::lay909_000:
        why = "a product line network 05 does not read (it reads 902, 905, 910, 911, 920, 922)";
        break;
      case TCampos::lay001_010: why = "network 05 has one layout: 001-010 is not read"; break;
      case TCampos::lay010_000: why = "the network name is set by travix"; break;
      case TCampos::lay009_000: case TCampos::lay030_000: why = "a result field, written by travix"; break;
      default: why = "a response field, not read from a request"; break;
    }
    Warning("ignored-key", n, key, why + ": the line is ignored");
  }

  void CheckHolder(std::size_t n, const std::string& raw) {
    const std::string v(TrimBlanks(raw));
    if (v.empty() || v == kUnset) return;
    // Length alone decides how the holder is sent: more characters than a CPF has make it a card
    // number, anything up to that is taken as a CPF.
    if (v.size() > pl::kCpfLength) {
      std::string digits;
      for (char c : v) {
        if (c >= '0' && c <= '9') digits += c;
      }
      // A CPF typed with its punctuation falls on the card side: 123.456.789-09 has 14 characters
      // but 11 digits. The dot or hyphen is required so that other long texts with 11 digits are
      // not taken for one.
      if (digits.size() == 11 && v.find_first_of(".-") != std::string::npos) {
        Warning("cpf-as-card", n, "090-053",
                Quoted(v) + " is longer than 11 characters, so it goes as a card number (cCartao) with nCPF 0: "
                "write a CPF as its 11 digits alone");
      } else if (!IsDigits(v)) {
        Note("card-form", n, "090-053", "the card number " + Quoted(v) + " holds characters other than digits");
      }
      return;
    }
    if (!IsDigits(v)) {
      Warning("not-integer", n, "090-053", Quoted(v) + " is no whole number: nCPF goes as 0");
      return;
    }
    // Leading zeros may be left out in the request, so they are put back before the check digits
    // are tested: 1234567890 is checked as 01234567890, which is valid. The length was bounded
    // above, so the subtraction cannot wrap.
    CheckCpf(n, "090-053", std::string(11 - v.size(), '0') + v);
  }

  // ---- forms shared by both networks --------------------------------------------------------

  void CheckThousandths(std::size_t n, std::string_view key, const std::string& raw, bool quantity, bool cents) {
    const std::string v(TrimBlanks(raw));
    // Also catches an empty value, so the code below may convert the text and look at its last
    // character.
    if (!IsDigits(v)) {
      Warning("not-thousandths", n, key,
              Quoted(raw) + " is not a whole number of thousandths: write quantities and amounts as digits alone, "
              "1 unit as 1000 and R$ 12,50 as 12500 (a separator or other text is misread)");
      return;
    }
    // More than 15 digits are not converted, which keeps stoll within its range; the 0 only makes
    // the next test pass over them.
    const long long value = v.size() > 15 ? 0 : std::stoll(v);
    // Typical of a count written as plain units: 2 means two thousandths, not two boxes. Zero is
    // not reported.
    if (quantity && value > 0 && value < 1000) {
      Warning("less-than-one-unit", n, key,
              Quoted(v) + " is " + std::to_string(value) + " thousandths of a unit: quantities are in thousandths "
              "(one unit = 1000)");
    }
    // The last digit is the tenth of a cent: 12500 goes as 1250 cents exactly, while 12505 has to
    // be rounded.
    if (cents && v.back() != '0') {
      Note("price-rounded", n, key, Quoted(v) + " has a fraction of a cent: network 05 sends prices in cents, rounded");
    }
  }

  void CheckEan(std::size_t n, std::string_view key, const std::string& raw) {
    const std::string v(TrimBlanks(raw));
    // Each value gets at most one finding, from the coarsest test that it fails: empty, then form,
    // then check digit.
    if (v.empty()) {
      Warning("empty-ean", n, key, "an empty barcode: the next 902 line fills this item");
      return;
    }
    // The lengths must stay the same as in GtinCheckDigitValid, which answers false for any other
    // length; a wrong form would otherwise be reported as a wrong check digit.
    if (!IsDigits(v) || (v.size() != 8 && v.size() != 12 && v.size() != 13 && v.size() != 14)) {
      Warning("ean-form", n, key, Quoted(v) + " is no barcode of 8, 12, 13 or 14 digits");
      return;
    }
    if (!GtinCheckDigitValid(v)) {
      Warning("ean-check-digit", n, key, "the barcode " + Quoted(v) + " has a wrong check digit: the service is "
                                         "likely to refuse the item");
    }
  }

  void CheckCpf(std::size_t n, std::string_view key, const std::string& raw) {
    const std::string v(TrimBlanks(raw));
    if (v.empty() || v == kUnset) return;
    // The form is tested before the arithmetic because CpfCheckDigitsValid is also false for a
    // wrong length, and the user needs to know which of the two it is.
    if (!IsDigits(v) || v.size() != 11) {
      Warning("cpf-form", n, key, Quoted(v) + " is no CPF of 11 digits (write the digits alone)");
    } else if (!CpfCheckDigitsValid(v)) {
      Warning("cpf-check-digit", n, key, "the CPF " + Quoted(v) + " has wrong check digits: the service is likely "
                                         "to refuse it");
    }
  }

  void CheckCnpj(std::size_t n, std::string_view key, const std::string& raw) {
    const std::string v(TrimBlanks(raw));
    // An empty or unset CNPJ is an absent one, not a malformed one, so it raises nothing here.
    if (v.empty() || v == kUnset) return;
    if (!IsDigits(v) || v.size() != 14) {
      Warning("cnpj-form", n, key, Quoted(v) + " is no CNPJ of 14 digits (write the digits alone)");
    } else if (!CnpjCheckDigitsValid(v)) {
      Warning("cnpj-check-digit", n, key, "the CNPJ " + Quoted(v) + " has wrong check digits: the service is likely "
                                          "to refuse it");
    }
  }

  std::string_view name_;
  std::string_view content_;
  const Context& context_;
  // Filled by Run after the byte checks; the line at index i is reported as line i + 1.
  std::vector<std::string> lines_;
  std::vector<Finding> findings_;
  // The codes as the last matching line gave them, untrimmed. They are set by Intake and quoted in
  // the findings.
  std::string network_text_, function_text_;
  std::size_t function_line_ = 0;
  // Empty until Intake has looked up a network code that is neither blank nor unset.
  std::optional<TCodigodaRede> network_;
};

}  // namespace

// The object lives only for this expression, so the views need to hold just for the call. The
// findings come back in order of line, and ExitStatusOf can turn them into a status.
std::vector<Finding> LintRequest(std::string_view file_name, std::string_view content, const Context& context) {
  return Linter(file_name, content, context).Run();
}

}  // namespace travix::lint
