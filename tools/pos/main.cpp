// SPDX-License-Identifier: Apache-2.0
// travix-pos: a point-of-sale program on the command line. It writes one request file into the
// request folder of a travix configuration (under another name first, then renamed, as a careful
// point-of-sale program does), waits for the response, prints it and exits with a status that
// says approved, refused, error or time-out.
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/read_only_platform.h"
#include "exchange/config.h"
#include "exchange/exchange_file.h"
#include "platform/codepage.h"
#include "platform/console.h"
#include "platform/platform.h"
#include "util/text.h"
#include "util/utilities.h"

namespace {

using namespace travix;

// Builds one exchange request from a file and KEY=VALUE arguments, hands it over through the
// request folder and reports the reply. main reads the configuration first, collects the lines,
// clears an old response, writes the request under a work name and renames it, then polls until
// the response can be read or the deadline passes. The reply becomes a flat list of key and value
// pairs, kept in Windows-1252 and converted at output, from which the outcome, the readable
// listing and the JSON are derived. The values here are the process's exit statuses and must agree
// with the list that Usage prints.
enum Exit { kApproved = 0, kRefused = 1, kError = 2, kTimeOut = 3, kUsage = 64 };

struct Options {
  // Empty means that no file was given; "-" stands for standard input.
  std::string file;
  // Kept as typed and in order; RequestLines converts them and merges them into the lines of the
  // file.
  std::vector<std::string> assignments;
  // Empty means the request name of the configuration, which serves only if it holds no wildcard.
  std::string name;
  std::string program = "travix";
  // Fractions count: 0.5 becomes a deadline of 500 ms in main.
  double timeout_s = 90;
  bool json = false;
  bool keep = false;
};

void Usage(FILE* out) {
  std::fprintf(out,
      "Usage: travix-pos [options] [KEY=VALUE ...]\n"
      "\n"
      "Writes a request file (CR LF, Windows-1252) into travix's request folder, waits for the\n"
      "response and prints it. The request is the file given with --file, with each KEY=VALUE\n"
      "argument replacing the line of that key or added at the end. Folders and the request name\n"
      "come from travix's settings ($TRAVIX_ROOT/c/windows/travix.ini, $TRAVIX_ROOT default\n"
      "~/.travix), read and never changed.\n"
      "\n"
      "  -f, --file FILE   request lines (Windows-1252, or UTF-8 which is converted); - for stdin\n"
      "  --name NAME       request file name (needed when \"Arquivo TRN\" holds * or ?)\n"
      "  --timeout SEC     how long to wait for the response (default 90)\n"
      "  --json            print the response as JSON\n"
      "  --keep            leave the response file in place (default: removed once read)\n"
      "  --program NAME    the travix program whose settings to read (default travix)\n"
      "\n"
      "Exit status: 0 approved, 1 refused, 2 error (travix's own codes, -999xxx, or no result\n"
      "code), 3 time-out, 64 usage or setup error.\n");
}

// Throws on an unknown argument, a missing value or an empty request; main turns that into the
// usage status. --help and --version end the process from here, before the configuration is read.
Options ParseArgs(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    // Holds the loop's index by reference, so taking a value also moves the loop past it. An
    // option in last place throws instead of reading beyond argv.
    const auto value = [&]() -> std::string {
      if (i + 1 >= argc) throw std::runtime_error(a + " needs a value");
      return argv[++i];
    };
    if (a == "--help" || a == "-h") {
      Usage(stdout);
      std::exit(0);
    } else if (a == "--version") {
      std::printf("travix-pos %s\n", TRAVIX_VERSION);
      std::exit(0);
    } else if (a == "-f" || a == "--file") {
      o.file = value();
    } else if (a == "--name") {
      o.name = value();
    } else if (a == "--timeout") {
      // std::stod throws on text that does not begin with a number, which reaches main's handler
      // like the other argument errors.
      o.timeout_s = std::stod(value());
    } else if (a == "--json") {
      o.json = true;
    } else if (a == "--keep") {
      o.keep = true;
    } else if (a == "--program") {
      o.program = value();
    } else if (a.find('=') != std::string::npos && a[0] != '-') {
      // An argument that begins with a dash never gets here, so "--name=x" is reported as unknown
      // rather than sent as a request line.
      o.assignments.push_back(a);
    } else {
      throw std::runtime_error("unknown argument " + a);
    }
  }
  if (o.file.empty() && o.assignments.empty()) throw std::runtime_error("no request: give --file or KEY=VALUE lines");
  return o;
}

// Valid UTF-8 with at least one multi-byte character: a Windows-1252 text with accented letters
// almost never is, so such a file is taken as UTF-8 and converted.
bool LooksUtf8(const std::string& s) {
  // Plain ASCII gives false, which costs nothing: its bytes are the same in both encodings, so no
  // conversion is needed.
  bool multibyte = false;
  for (std::size_t i = 0; i < s.size();) {
    const auto c = static_cast<unsigned char>(s[i]);
    // The lead byte's high bits give the sequence length, and 0 marks a byte that cannot start
    // one. UTF-8 "é" is C3 A9: C3 >> 5 is 6, so two bytes. In Windows-1252 it is E9, which
    // announces three bytes and fails when plain letters or the end of the text follow.
    std::size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    // The length test keeps the loop below from reading past the end when the text stops in the
    // middle of a sequence.
    if (n == 0 || i + n > s.size()) return false;
    for (std::size_t k = 1; k < n; ++k) {
      // Continuation bytes have 10 as their top two bits, so shifting them by six must leave 2.
      if ((static_cast<unsigned char>(s[i + k]) >> 6) != 2) return false;
    }
    multibyte = multibyte || n > 1;
    i += n;
  }
  return multibyte;
}

std::string ReadInput(const std::string& file) {
  std::string data;
  // Binary mode leaves CR LF and accented bytes as they are, since the encoding is judged from the
  // raw bytes later.
  FILE* in = file == "-" ? stdin : std::fopen(file.c_str(), "rb");
  if (!in) throw std::runtime_error("cannot open " + file);
  char buf[4096];
  for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, in)) > 0;) data.append(buf, n);
  // Standard input was not opened here, so it is left open.
  if (in != stdin) std::fclose(in);
  return data;
}

// Lines of the file come first, then the arguments in the order given, all in Windows-1252. An
// argument takes over the position of the line it replaces, so the order of the file is kept.
std::vector<std::string> RequestLines(const Options& o) {
  std::vector<std::string> lines;
  if (!o.file.empty()) {
    std::string text = ReadInput(o.file);
    if (LooksUtf8(text)) text = platform::Utf8ToCp1252(text);
    lines = SplitExchangeLines(text);
  }
  for (const std::string& a : o.assignments) {
    // Converted before the comparison, so that key and lines are in the same encoding. Unlike the
    // file, an argument is taken as UTF-8 without a test.
    const std::string line = platform::Utf8ToCp1252(a);
    // The key ends at the first "=", so the value may hold further ones.
    const std::string key = line.substr(0, line.find('='));
    bool replaced = false;
    for (std::string& l : lines) {
      // The "=" is part of the comparison, so that key "009-00" does not match the line
      // "009-000=1". There is no break: if the file repeats the key, each of its lines gets the
      // new value.
      if (l.compare(0, key.size() + 1, key + "=") == 0) {
        l = line;
        replaced = true;
      }
    }
    // An appended line takes part in the search for later arguments, so of two arguments with the
    // same new key the second one wins.
    if (!replaced) lines.push_back(line);
  }
  return lines;
}

// ---- showing the response ---------------------------------------------------------------------

struct Field {
  std::string key, value;  // value in Windows-1252
};

// The first field of that key wins. An absent key and an empty value both give an empty string,
// which OutcomeOf treats as a missing result code.
std::string Value(const std::vector<Field>& fields, const std::string& key) {
  for (const Field& f : fields) {
    if (f.key == key) return f.value;
  }
  return {};
}

// `reversal`: a network-00 reversal (CNC), whose 013-000 holds the reversal's number.
const char* FieldName(const std::string& key, bool network05, bool reversal) {
  static const std::map<std::string, const char*> common = {
      {"000-000", "network"}, {"000-001", "function"}, {"001-001", "travix window handle"},
      {"001-004", "terminal"}, {"001-010", "layout version"}, {"002-000", "fiscal receipt number"},
      {"009-000", "result code"}, {"010-000", "network name"}, {"012-000", "pharmacy's request code"},
      {"013-000", "authorisation number"}, {"022-000", "date"}, {"023-000", "time"},
      {"029-000", "receipt line"}, {"030-000", "result message"}, {"040-000", "project"},
      {"090-000", "pharmacy CNPJ"}, {"090-002", "service user"}, {"090-004", "patient CPF"},
      {"090-005", "patient name"}, {"090-006", "authentication"}, {"090-053", "card or CPF"},
      {"090-500", "prescriber's state"}, {"090-501", "prescriber's registration"},
      {"090-502", "prescription date"}, {"090-503", "prescriber type"}, {"500-000", "search from"},
      {"500-001", "search to"}, {"700-005", "company"}, {"700-006", "modality"},
      {"700-007", "prescriber required"}, {"901-000", "number of items"}};
  // These two keys are in the table as well, so their special names must be tested before the
  // lookup.
  if (network05 && key == "012-000") return "NSU";
  if (reversal && key == "013-000") return "reversal number";
  const auto it = common.find(key);
  // An unknown key gets an empty name rather than a null pointer, because PrintReadable passes the
  // result straight to printf.
  return it == common.end() ? "" : it->second;
}

// Item groups and their column titles; quantities and amounts are in thousandths.
// A network-00 reversal (CNC) writes the values after the reversal under 910, 911 and 912.
enum class Kind { kText, kQuantity, kMoney };
struct Group {
  const char* code;
  const char* title00;
  // An empty title is shown as "text" by PrintReadable, so group 920 is headed "920 text" on
  // network 00 and "920 code" on network 05.
  const char* title05;
  Kind kind;
  // Set just for groups whose meaning changes in a reversal; when empty, title00 is used.
  const char* title_reversal = "";
};
// The order here is the order of the columns in PrintReadable's table.
constexpr Group kGroups[] = {
    {"902", "EAN", "EAN", Kind::kText},
    {"904", "prescribed", "prescribed", Kind::kQuantity},
    {"905", "quantity", "quantity", Kind::kQuantity},
    {"906", "unit", "unit", Kind::kText},
    {"907", "reversed", "reversed", Kind::kQuantity},
    {"909", "discount", "discount", Kind::kMoney},
    {"910", "price", "gross", Kind::kMoney, "total after reversal"},
    {"911", "patient pays", "net", Kind::kMoney, "patient after reversal"},
    {"912", "subsidy", "receivable", Kind::kMoney, "subsidy after reversal"},
    {"919", "result", "result", Kind::kText},
    {"920", "", "code", Kind::kText},
    {"921", "", "message", Kind::kText},
    {"922", "", "description", Kind::kText},
    {"999", "", "status", Kind::kText}};

// Splits keys such as "910-002" into group 910 and occurrence "002". A result other than null
// guarantees seven characters with the dash in fourth place, which is what lets callers use
// substr(4) and substr(0, 3) without tests of their own.
const Group* GroupOf(const std::string& key) {
  if (key.size() != 7 || key[3] != '-') return nullptr;
  for (const Group& g : kGroups) {
    if (key.compare(0, 3, g.code) == 0) return &g;
  }
  return nullptr;
}

// A value in thousandths as the pharmacy reads it, with the machine's decimal separator (a comma
// with Brazilian settings). A quantity drops the fraction's trailing zeros (12500 is "12,5", 250
// is "0,25"); money keeps two decimals (19900 is "19,90", 0 is "0,00") and shows a third only
// when it is not zero, so that nothing is rounded away.
std::string Thousandths(const std::string& v, Kind kind) {
  char* end = nullptr;
  // strtoll reports overflow through errno but does not clear it, so an old ERANGE would make a
  // good number look too large.
  errno = 0;
  const long long n = std::strtoll(v.c_str(), &end, 10);
  // Text that is not one whole number is shown unchanged. Emptiness needs its own test, since
  // strtoll leaves *end at the terminator for an empty string too.
  if (v.empty() || *end || errno == ERANGE) return v;
  // Negated as unsigned, because the smallest long long has no positive counterpart of its own
  // type.
  const unsigned long long magnitude = n < 0 ? 0ULL - static_cast<unsigned long long>(n) : static_cast<unsigned long long>(n);
  // The sign is written apart from the whole part: -250 has a whole part of 0, and without this it
  // would print as "0,25" instead of "-0,25".
  std::string s = (n < 0 ? "-" : "") + std::to_string(magnitude / 1000);
  // Adding 1000 and dropping the first digit keeps leading zeros: 12050 leaves 50, which becomes
  // 1050 and then "050".
  std::string fraction = std::to_string(1000 + magnitude % 1000).substr(1);
  const std::size_t keep = kind == Kind::kMoney ? 2 : 0;
  while (fraction.size() > keep && fraction.back() == '0') fraction.pop_back();
  // A whole quantity has no fraction left, so 12000 prints as "12" with no separator behind it.
  if (!fraction.empty()) s += platform::Native().Regional().decimal_separator + fraction;
  return s;
}

enum class Outcome { kApproved, kRefused, kError };

// A result code of zeros approves; travix's own negative codes (and a missing code) are errors;
// any other code is the network's refusal.
Outcome OutcomeOf(const std::string& code) {
  if (code.empty() || code[0] == '-') return Outcome::kError;
  // The code is not empty here, so finding no character other than "0" means it is all zeros: "00"
  // and "000" approve, "01" refuses.
  return code.find_first_not_of('0') == std::string::npos ? Outcome::kApproved : Outcome::kRefused;
}
const char* OutcomeText(Outcome o) {
  return o == Outcome::kApproved ? "approved" : o == Outcome::kRefused ? "refused" : "error";
}

// Converting at the moment of printing lets the table measure its texts in Windows-1252, where one
// byte is one character.
std::string Out(const std::string& cp1252) { return platform::ConsoleText(cp1252); }

// A request line as shown: the password of field 090-003 is never printed.
std::string Shown(const std::string& line) {
  const auto field = ParseExchangeLine(line);
  // The key is trimmed first, so blanks around it do not let the password through. The mask has a
  // fixed length and so does not tell the password's; the request file itself is written from the
  // unmasked lines.
  if (!field || TrimBlanks(field->key) != "090-003") return line;
  return field->key + "=********";
}

// Goes through the fields once, printing plain ones as they come while setting aside receipt lines
// and item values, which follow as blocks of their own.
void PrintReadable(const std::vector<Field>& fields, Outcome outcome, bool colour) {
  const bool network05 = Value(fields, "000-000") == "05";
  const bool reversal = !network05 && Value(fields, "000-001") == "CNC";
  const char* bold = colour ? "\033[1m" : "";
  // Green, yellow or red. Without colour these strings are empty, so the same printf calls serve
  // both cases.
  const char* hue = !colour ? "" : outcome == Outcome::kApproved ? "\033[1;32m" : outcome == Outcome::kRefused ? "\033[1;33m" : "\033[1;31m";
  const char* reset = colour ? "\033[0m" : "";

  std::printf("%s%s%s  result %s: %s\n\n", hue, OutcomeText(outcome), reset, Out(Value(fields, "009-000")).c_str(),
              Out(Value(fields, "030-000")).c_str());
  std::map<std::string, std::map<std::string, std::string>> items;  // occurrence -> group -> value
  std::vector<std::string> receipt;
  for (const Field& f : fields) {
    if (const Group* g = GroupOf(f.key)) {
      // Both maps sort by text, so three-digit occurrences come out in numeric order. If a key is
      // repeated, its last value stays.
      items[f.key.substr(4)][g->code] = g->kind == Kind::kText ? f.value : Thousandths(f.value, g->kind);
      continue;
    }
    if (f.key == "029-000") {
      // The key 029-000 may occur once per receipt line, so the values are gathered in the order
      // received.
      receipt.push_back(f.value);
      continue;
    }
    const bool highlight = f.key == "009-000" || f.key == "030-000";
    std::printf("  %s  %-28s %s%s%s\n", f.key.c_str(), FieldName(f.key, network05, reversal), highlight ? bold : "",
                Out(f.value).c_str(), highlight ? reset : "");
  }
  if (!receipt.empty()) {
    std::printf("\n  receipt:\n");
    for (const std::string& l : receipt) std::printf("    | %s\n", Out(l).c_str());
  }
  if (items.empty()) return;
  // Products as a table: one row per occurrence, one column per group present.
  std::vector<const Group*> columns;
  // Keeps the groups that at least one item has. The break stops a group from being added again
  // for the next item.
  for (const Group& g : kGroups) {
    for (const auto& [n, values] : items) {
      if (values.count(g.code)) {
        columns.push_back(&g);
        break;
      }
    }
  }
  // Each column as wide as its widest text (counted in characters, not bytes).
  const auto width = [](const std::string& cp1252) { return static_cast<int>(cp1252.size()); };
  std::vector<std::string> titles;
  std::vector<int> widths;
  for (const Group* g : columns) {
    // A reversal falls back to the ordinary title for groups without one of their own, such as
    // 905.
    const char* title = network05 ? g->title05 : reversal && *g->title_reversal ? g->title_reversal : g->title00;
    titles.push_back(std::string(g->code) + " " + (*title ? title : "text"));
    int w = width(titles.back());
    for (const auto& [n, values] : items) {
      if (const auto it = values.find(g->code); it != values.end()) w = std::max(w, width(it->second));
    }
    widths.push_back(w);
  }
  const auto cell = [](const std::string& cp1252, int w) {
    // Padding is counted from the Windows-1252 size, because the converted text may hold more
    // bytes than characters and printf pads by bytes. The width was taken as the column's maximum,
    // so the difference is never negative.
    std::printf("  %s%*s", Out(cp1252).c_str(), w - static_cast<int>(cp1252.size()), "");
  };
  std::printf("\n  %-4s", "#");
  for (std::size_t c = 0; c < columns.size(); ++c) cell(titles[c], widths[c]);
  std::printf("\n");
  for (const auto& [n, values] : items) {
    std::printf("  %-4s", n.c_str());
    for (std::size_t c = 0; c < columns.size(); ++c) {
      const auto it = values.find(columns[c]->code);
      // An item without this group still prints blanks, which keeps the later columns in line.
      cell(it == values.end() ? std::string() : it->second, widths[c]);
    }
    std::printf("\n");
  }
}

// Values appear as received, not through Thousandths: a quantity of 12500 stays "12500". "lines"
// keeps order and repeated keys, while "fields" holds the last value of a key.
void PrintJson(const std::vector<Field>& fields, Outcome outcome, const std::string& request, const std::string& response) {
  nlohmann::ordered_json j;
  j["outcome"] = OutcomeText(outcome);
  j["code"] = platform::Cp1252ToUtf8(Value(fields, "009-000"));
  j["message"] = platform::Cp1252ToUtf8(Value(fields, "030-000"));
  j["request_file"] = request;
  j["response_file"] = response;
  // ordered_json stores its members in a vector, so adding another key to j may move them. This
  // reference must not be used after j["fields"] is set below.
  auto& lines = j["lines"] = nlohmann::ordered_json::array();
  nlohmann::ordered_json object = nlohmann::ordered_json::object();
  std::map<std::string, nlohmann::ordered_json> items;
  for (const Field& f : fields) {
    const std::string v = platform::Cp1252ToUtf8(f.value);
    // Since lines is already an array, the pair is added as a two-element array of key and value.
    lines.push_back({f.key, v});
    object[f.key] = v;
    if (GroupOf(f.key)) items[f.key.substr(4)][f.key.substr(0, 3)] = v;
  }
  j["fields"] = object;
  auto& list = j["items"] = nlohmann::ordered_json::array();
  for (auto& [n, item] : items) {
    item["occurrence"] = n;
    list.push_back(item);
  }
  std::printf("%s\n", j.dump(2).c_str());
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  try {
    o = ParseArgs(argc, argv);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "travix-pos: %s (see --help)\n", e.what());
    return kUsage;
  }

  // travix's settings, read the way travix reads them; nothing on the machine is changed.
  platform::Platform& sys = platform::Native();
  {
    // The block limits the reader's life to the loading; the settings are used afterwards through
    // Config().
    ReadOnlyPlatform reader(sys, o.program);
    platform::SetCurrent(&reader);
    CreateUtilities();
    LoadConfiguration();
    // The reader is destroyed at the end of this block, so the pointer to it must be withdrawn
    // first.
    platform::SetCurrent(nullptr);
  }
  const Settings& s = Config();

  std::string name = o.name.empty() ? s.request_name : o.name;
  if (name.find_first_of("*?") != std::string::npos) {
    std::fprintf(stderr, "travix-pos: the request name \"%s\" holds wildcards; give --name\n", name.c_str());
    return kUsage;
  }
  // Matters for --name: a request that the mask does not cover would lie unnoticed until the
  // time-out.
  if (!platform::MatchesMask(name, s.request_name)) {
    std::fprintf(stderr, "travix-pos: travix does not look for \"%s\" (\"Arquivo TRN\" is \"%s\")\n", name.c_str(),
                 s.request_name.c_str());
    return kUsage;
  }
  if (!sys.FolderExists(s.request_folder) || !sys.FolderExists(s.response_folder)) {
    std::fprintf(stderr, "travix-pos: missing request or response folder (%s, %s); has travix run here?\n",
                 sys.NativePath(s.request_folder).c_str(), sys.NativePath(s.response_folder).c_str());
    return kUsage;
  }

  std::vector<std::string> lines;
  try {
    // Done before a folder is touched, so input that cannot be read leaves an earlier response in
    // place.
    lines = RequestLines(o);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "travix-pos: %s\n", e.what());
    return kUsage;
  }

  // Folder and name are joined as they are, so the configured folders must end with a separator.
  const std::string request = s.request_folder + name;
  const std::string response = s.response_folder + name;
  // A response of an earlier request under this name would be taken for this one's.
  if (sys.FileExists(response) && !sys.RemoveFile(response)) {
    std::fprintf(stderr, "travix-pos: cannot remove the old response %s\n", sys.NativePath(response).c_str());
    return kError;
  }
  // Written under a name travix does not look for, then renamed: travix never sees half a file.
  std::string work;
  // The process number keeps simultaneous runs apart. The second form, without an extension, is
  // for a mask that covers the first, such as "*.part"; "*" covers both and ends in the error
  // below.
  for (const std::string& candidate : {"travix-pos-" + std::to_string(::getpid()) + ".part", "~pos" + std::to_string(::getpid())}) {
    if (!platform::MatchesMask(candidate, s.request_name)) {
      work = s.request_folder + candidate;
      break;
    }
  }
  if (work.empty()) {
    std::fprintf(stderr, "travix-pos: every work name matches \"%s\"; set a narrower \"Arquivo TRN\"\n", s.request_name.c_str());
    return kUsage;
  }
  if (!sys.WriteFile(work, JoinExchangeLines(lines))) {
    std::fprintf(stderr, "travix-pos: cannot write %s\n", sys.NativePath(work).c_str());
    return kError;
  }
  if (!sys.RenameFile(work, request)) {
    // Without this the work file would stay behind in the request folder after a failed rename.
    sys.RemoveFile(work);
    std::fprintf(stderr, "travix-pos: cannot put the request in place: %s exists already (a request still waiting?)\n",
                 sys.NativePath(request).c_str());
    return kError;
  }

  // Progress uses carriage returns and escape codes, so it is left out when stderr goes to a file
  // or pipe.
  const bool progress = !o.json && ::isatty(STDERR_FILENO);
  if (!o.json) {
    std::printf("request  %s\n", sys.NativePath(request).c_str());
    for (const std::string& l : lines) std::printf("  %s\n", Out(Shown(l)).c_str());
    // Shows the request before the wait begins, even when stdout is a buffered pipe.
    std::fflush(stdout);
  }
  // A steady clock, so that setting the system time neither shortens nor lengthens the wait.
  const auto start = std::chrono::steady_clock::now();
  const auto deadline = start + std::chrono::milliseconds(static_cast<long long>(o.timeout_s * 1000));
  static const char spinner[] = "|/-\\";
  bool claimed = false;
  std::optional<std::string> content;
  for (int tick = 0;; ++tick) {
    // Looked for before the deadline is tested, so even a time-out of 0 checks once. A response
    // that exists but cannot be read yet is tried again in the next round.
    if (sys.FileExists(response)) {
      content = sys.ReadFile(response);
      if (content) break;
    }
    // Stays true once the request file has been seen to be gone.
    claimed = claimed || !sys.FileExists(request);
    if (std::chrono::steady_clock::now() >= deadline) break;
    // Rounds are about 100 ms apart and every second one draws, so the spinner turns once in about
    // 800 ms.
    if (progress && tick % 2 == 0) {
      const auto secs = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - start).count();
      std::fprintf(stderr, "\r%c %s (%llds of %.0fs)\033[K", spinner[(tick / 2) % 4],
                   claimed ? "travix has claimed the request; waiting for the response" : "waiting for travix to claim the request",
                   static_cast<long long>(secs), o.timeout_s);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  if (progress) std::fprintf(stderr, "\r\033[K");

  if (!content) {
    // An unclaimed request is taken back, so that it is not served after the point of sale gave up.
    const bool withdrawn = !claimed && sys.RemoveFile(request);
    const std::string why = claimed ? "travix claimed the request but wrote no response (refused requests get none; see its trace log)"
                          : withdrawn ? "travix did not claim the request (is it running on this TRAVIX_ROOT?); request withdrawn"
                                      : "no response";
    if (o.json) {
      nlohmann::ordered_json j{{"outcome", "time-out"}, {"message", why}, {"request_file", sys.NativePath(request)}};
      std::printf("%s\n", j.dump(2).c_str());
    } else {
      std::printf("\ntime-out after %.0fs: %s\n", o.timeout_s, why.c_str());
    }
    return kTimeOut;
  }

  std::vector<Field> fields;
  for (const std::string& l : SplitExchangeLines(*content)) {
    // Lines that do not parse are dropped; order and repeated keys are kept.
    if (auto f = ParseExchangeLine(l)) fields.push_back({f->key, f->value});
  }
  const Outcome outcome = OutcomeOf(Value(fields, "009-000"));
  if (o.json) {
    PrintJson(fields, outcome, sys.NativePath(request), sys.NativePath(response));
  } else {
    std::printf("\nresponse %s\n", sys.NativePath(response).c_str());
    PrintReadable(fields, outcome, platform::StdoutIsTerminal());
    const std::string log = s.TraceOn() ? sys.NativePath(s.log_file) : std::string("off (\"Trace Log\" is not S)");
    std::printf("\ntrace log %s\n", log.c_str());
  }
  // With --keep the file stays until a later request under the same name clears it before
  // starting.
  if (!o.keep) sys.RemoveFile(response);
  return outcome == Outcome::kApproved ? kApproved : outcome == Outcome::kRefused ? kRefused : kError;
}
