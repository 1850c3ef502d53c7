// Number conversions, folder helpers and the response line sort.
#include "util/tsauxiliar.h"

#include <algorithm>
#include <charconv>
#include <cctype>
#include <cmath>
#include <optional>
#include <set>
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
  // The shortest decimal form that reads back as the value, in scientific notation.
  char buf[64];
  const auto res = std::to_chars(buf, buf + sizeof buf, std::fabs(value), std::chars_format::scientific);
  const std::string sci(buf, res.ptr);
  const auto e = sci.find('e');
  std::string digits;
  for (char c : sci.substr(0, e)) {
    if (c != '.') digits += c;
  }
  long point = std::stol(sci.substr(e + 1)) + 1;  // digits before the decimal point
  if (point <= 0) {
    digits.insert(0, static_cast<std::size_t>(1 - point), '0');
    point = 1;
  }
  if (static_cast<std::size_t>(point) > digits.size()) digits.resize(static_cast<std::size_t>(point), '0');
  const std::string fraction = digits.substr(static_cast<std::size_t>(point));
  std::string number = digits.substr(0, static_cast<std::size_t>(point)) + fraction.substr(0, std::min(n, fraction.size()));
  number.append(n - std::min(n, fraction.size()), '0');
  if (fraction.size() > n && fraction[n] >= '5') {
    std::size_t i = number.size();
    while (i > 0 && number[i - 1] == '9') number[--i] = '0';
    if (i == 0) {
      number.insert(number.begin(), '1');  // 9.99 -> 10.00: one more whole digit
    } else {
      ++number[i - 1];
    }
  }
  std::string int_part = number.substr(0, number.size() - n);
  const auto first = int_part.find_first_not_of('0');
  int_part = first == std::string::npos ? "0" : int_part.substr(first);
  const std::string frac_part = number.substr(number.size() - n);
  const bool zero = number.find_first_not_of('0') == std::string::npos;
  std::string out = (value < 0 && !zero) ? "-" : "";
  out += int_part;
  if (n > 0) out += decimal_separator + frac_part;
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
  const std::size_t from = static_cast<std::size_t>(std::max(start, 1) - 1);
  const std::size_t len = static_cast<std::size_t>(std::max(length, 0));
  const auto before = [&](const std::string& a, const std::string& b) {
    return descending ? Key(a, from, len) > Key(b, from, len) : Key(a, from, len) < Key(b, from, len);
  };
  // With all keys distinct the exchange sort gives the plain sorted order.
  std::set<std::string_view> keys;
  for (const auto& line : lines) keys.insert(Key(line, from, len));
  if (keys.size() == lines.size()) {
    std::sort(lines.begin(), lines.end(), before);
    return;
  }
  // Equal keys: their final order depends on the exchanges themselves, so run them as defined.
  const std::size_t n = lines.size();
  for (std::size_t i = 0; i < n; ++i) {
    for (std::size_t j = 0; j < n; ++j) {
      if (before(lines[i], lines[j])) std::swap(lines[i], lines[j]);
    }
  }
}

}  // namespace travix
