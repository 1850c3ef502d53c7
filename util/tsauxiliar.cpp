// SPDX-License-Identifier: Apache-2.0
// Number conversions, folder helpers and the response line sort.
#include "util/tsauxiliar.h"

#include <algorithm>
#include <charconv>
#include <cctype>
#include <cmath>
#include <deque>
#include <optional>
#include <stdexcept>

#include "platform/platform.h"
#include "util/text.h"
#include "util/tsstrings.h"

namespace travix {
namespace {

template <typename Int>
Int ParseWhole(std::string_view text) {
  std::string_view t = TrimBlanks(text);
  if (t.empty()) return 0;
  if (t.front() == '+') {
    t.remove_prefix(1);
    if (t.empty() || t.front() == '-' || t.front() == '+') return 0;  // one sign at most
  }
  Int value = 0;
  const auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), value);
  return (ec == std::errc() && end == t.data() + t.size()) ? value : 0;
}

// Reads a decimal number written with `separator` as decimal point: sign, digits, an optional
// fraction and an optional exponent, nothing else. Nothing for any other text.
std::optional<double> ParseDecimal(std::string_view t, char separator) {
  std::string c;
  c.reserve(t.size());
  std::size_t i = 0;
  if (i < t.size() && (t[i] == '+' || t[i] == '-')) c += t[i++] == '-' ? "-" : "";
  bool digits = false;
  while (i < t.size() && std::isdigit(static_cast<unsigned char>(t[i]))) c += t[i++], digits = true;
  if (i < t.size() && t[i] == separator) {
    c += '.', ++i;
    while (i < t.size() && std::isdigit(static_cast<unsigned char>(t[i]))) c += t[i++], digits = true;
  }
  if (!digits) return std::nullopt;
  if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
    c += t[i++];
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) c += t[i++];
    if (i == t.size() || !std::isdigit(static_cast<unsigned char>(t[i]))) return std::nullopt;
    while (i < t.size() && std::isdigit(static_cast<unsigned char>(t[i]))) c += t[i++];
  }
  if (i != t.size()) return std::nullopt;
  double value = 0;
  const auto [end, ec] = std::from_chars(c.data(), c.data() + c.size(), value);
  if (ec != std::errc() || end != c.data() + c.size() || !std::isfinite(value)) return std::nullopt;
  return value;
}

std::string_view Key(const std::string& line, std::size_t start, std::size_t length) {
  if (start >= line.size()) return {};
  return std::string_view(line).substr(start, length);
}

}  // namespace

std::int32_t TSAuxiliar::TextToInt(std::string_view text) const {
  return ParseWhole<std::int32_t>(text);
}

std::int64_t TSAuxiliar::TextToInt64(std::string_view text) const {
  return ParseWhole<std::int64_t>(text);
}

double TSAuxiliar::TextToFloat(std::string_view text) const {
  const auto regional = platform::Current().Regional();
  const TSStrings strings;
  std::string t(text);
  if (t.find('.') != std::string::npos && t.find(',') != std::string::npos) {
    t = strings.ReplaceChars(t, std::string(1, regional.thousands_separator), "");
  }
  t = strings.ReplaceChars(t, ".,", std::string(1, regional.decimal_separator));
  std::string_view trimmed = TrimBlanks(t);
  if (trimmed.empty()) return 0;
  return ParseDecimal(trimmed, regional.decimal_separator).value_or(0);
}

std::string TSAuxiliar::FormatDecimal(std::string_view text, int decimals) const {
  const char separator = platform::Current().Regional().decimal_separator;
  const auto value = ParseDecimal(TrimBlanks(text), separator);
  if (!value) throw std::invalid_argument("'" + std::string(text) + "' is not a valid floating point value");
  return FormatFixed(*value, decimals, separator);
}

std::string TSAuxiliar::FormatFixed(double value, int decimals, char decimal_separator) {
  if (!std::isfinite(value)) return std::isnan(value) ? "NAN" : value > 0 ? "INF" : "-INF";
  const std::size_t n = static_cast<std::size_t>(std::max(decimals, 0));
  // The shortest decimal form that reads back as the value, in scientific notation: its digits
  // (the point left out) and the exponent.
  char sci[64];
  const char* const sci_end = std::to_chars(sci, sci + sizeof sci, std::fabs(value), std::chars_format::scientific).ptr;
  const char* const e = std::find(static_cast<const char*>(sci), sci_end, 'e');
  char digits[32];
  std::size_t count = 0;
  for (const char* c = sci; c != e; ++c) {
    if (*c != '.') digits[count++] = *c;
  }
  const bool negative_exponent = e[1] == '-';
  long exponent = 0;
  std::from_chars(e + (e[1] == '+' || negative_exponent ? 2 : 1), sci_end, exponent);
  const long point = (negative_exponent ? -exponent : exponent) + 1;  // digits before the decimal point
  // The number's digits up to the last decimal kept: zeros before the significant digits when the
  // value is below one (one whole digit, zero), zeros after them up to the point and the decimals.
  const std::size_t lead = point <= 0 ? static_cast<std::size_t>(1 - point) : 0;
  const std::size_t whole = point <= 0 ? 1 : static_cast<std::size_t>(point);
  const auto digit_at = [&](std::size_t i) { return i < lead || i - lead >= count ? '0' : digits[i - lead]; };
  std::string number(whole + n, '0');
  for (std::size_t i = 0; i < number.size(); ++i) number[i] = digit_at(i);
  if (digit_at(whole + n) >= '5') {
    std::size_t i = number.size();
    while (i > 0 && number[i - 1] == '9') number[--i] = '0';
    if (i == 0) {
      number.insert(number.begin(), '1');  // 9.99 -> 10.00: one more whole digit
    } else {
      ++number[i - 1];
    }
  }
  const std::size_t int_size = number.size() - n;
  std::size_t first = 0;
  while (first < int_size && number[first] == '0') ++first;
  const bool zero = first == int_size && number.find_first_not_of('0', int_size) == std::string::npos;
  std::string out;
  out.reserve(2 + int_size - first + n + (first == int_size ? 1 : 0));
  if (value < 0 && !zero) out += '-';
  if (first == int_size) {
    out += '0';
  } else {
    out.append(number, first, int_size - first);
  }
  if (n > 0) {
    out += decimal_separator;
    out.append(number, int_size, n);
  }
  return out;
}

bool TSAuxiliar::IsInteger(std::string_view text) const {
  return std::all_of(text.begin(), text.end(), [](char c) { return (c >= '0' && c <= '9') || c == '-'; });
}

void TSAuxiliar::AddBackslash(std::string& path) const {
  path = std::string(TrimBlanks(path));
  if (!path.empty() && path.back() != '\\') path += '\\';
}

void TSAuxiliar::GetSystemFolders(std::string& windows_folder, std::string& system_folder) const {
  auto& sys = platform::Current();
  windows_folder = sys.WindowsFolder();
  system_folder = sys.SystemFolder();
}

bool TSAuxiliar::ForceFolders(const std::string& path) const {
  std::string full = path;
  AddBackslash(full);
  if (full.empty()) return false;
  auto& sys = platform::Current();
  // Every prefix that ends before a separator is created in turn; one that exists already, or a
  // drive, simply fails. "/" counts as a separator as well, as it does for Windows itself.
  for (std::size_t i = 0; i < full.size(); ++i) {
    if ((full[i] == '\\' || full[i] == '/') && i > 0) sys.CreateFolder(full.substr(0, i));
  }
  return sys.FolderExists(full);
}

std::string TSAuxiliar::FileNameOnly(std::string_view path) const {
  const auto slash = path.find_last_of("\\/:");
  std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  const auto dot = name.rfind('.');
  return std::string(dot == std::string_view::npos ? name : name.substr(0, dot));
}

void TSAuxiliar::SortLines(std::vector<std::string>& lines, bool descending, int start,
                           int length) const {
  if (lines.size() < 2) return;
  const std::vector<std::size_t> order = SortedOrder(lines, descending, start, length);
  std::vector<std::string> sorted;
  sorted.reserve(lines.size());
  for (std::size_t line : order) sorted.push_back(std::move(lines[line]));
  lines = std::move(sorted);
}

std::vector<std::size_t> TSAuxiliar::SortedOrder(const std::vector<std::string>& lines, bool descending,
                                                 int start, int length) const {
  const std::size_t from = static_cast<std::size_t>(std::max(start, 1) - 1);
  const std::size_t len = static_cast<std::size_t>(std::max(length, 0));
  const auto before = [&](std::string_view a, std::string_view b) { return descending ? a > b : a < b; };
  const std::size_t n = lines.size();
  if (n < 2) return std::vector<std::size_t>(n, 0);

  // The lines in key order. Keys are read from the lines where they stand, not copied out: a
  // thousand products' lines are ten thousand keys.
  const auto key = [&](std::size_t i) { return Key(lines[i], from, len); };
  std::vector<std::size_t> by_key(n);
  for (std::size_t i = 0; i < n; ++i) by_key[i] = i;
  std::sort(by_key.begin(), by_key.end(), [&](std::size_t a, std::size_t b) { return before(key(a), key(b)); });
  std::size_t groups = 1;
  for (std::size_t i = 1; i < n; ++i) groups += key(by_key[i]) != key(by_key[i - 1]);
  if (groups == n) return by_key;  // all keys distinct: the exchange sort gives the plain sorted order
  // The rank of each line's key among the distinct keys.
  std::vector<std::size_t> rank(n);
  for (std::size_t i = 0, r = 0; i < n; ++i) {
    if (i > 0 && key(by_key[i]) != key(by_key[i - 1])) ++r;
    rank[by_key[i]] = r;
  }
  // Equal keys: their final order is the one the exchange sort the response layouts were defined
  // with gives (for i, for j: swap when line i comes before line j), reached without its n*n
  // steps. Its first pass (i = 0) carries a line of the last key to the front, swapping as it
  // goes; we run it as it is. Every later pass inserts line i into the sorted prefix behind the
  // lines of its own key, and on its way moves the first line of each later key to the end of
  // that key's lines. So each key's lines form a queue that turns by one whenever a line of an
  // earlier key is inserted; the turns are counted per key and made only when the queue next
  // changes, which keeps equal keys from costing n*n.
  std::vector<std::size_t> order(n);
  for (std::size_t i = 0; i < n; ++i) order[i] = i;
  for (std::size_t j = 1; j < n; ++j) {
    if (before(key(order[0]), key(order[j]))) std::swap(order[0], order[j]);
  }
  std::vector<std::size_t> inserted(groups + 1, 0);  // Fenwick tree: insertions per key rank
  const auto count_before = [&](std::size_t r) {      // insertions of ranks below r
    std::size_t total = 0;
    for (std::size_t k = r; k > 0; k -= k & (~k + 1)) total += inserted[k];
    return total;
  };
  struct Queue {
    std::deque<std::size_t> lines;
    std::size_t turns_seen = 0;
  };
  std::vector<Queue> queues(groups);
  const auto settle = [&](std::size_t r) {
    Queue& q = queues[r];
    const std::size_t now = count_before(r);
    if (!q.lines.empty()) {
      for (std::size_t t = (now - q.turns_seen) % q.lines.size(); t > 0; --t) {
        q.lines.push_back(q.lines.front());
        q.lines.pop_front();
      }
    }
    q.turns_seen = now;
  };
  queues[rank[order[0]]].lines.push_back(order[0]);
  for (std::size_t i = 1; i < n; ++i) {
    const std::size_t r = rank[order[i]];
    settle(r);
    queues[r].lines.push_back(order[i]);
    for (std::size_t k = r + 1; k <= groups; k += k & (~k + 1)) ++inserted[k];
  }
  std::vector<std::size_t> result;
  result.reserve(n);
  for (std::size_t r = 0; r < groups; ++r) {
    settle(r);
    result.insert(result.end(), queues[r].lines.begin(), queues[r].lines.end());
  }
  return result;
}

}  // namespace travix
