// SPDX-License-Identifier: Apache-2.0
// The customer of a sale, masked, and the reasons for its outcome, read from its exchange lines.
#include "logview/sale_summary.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <optional>

namespace travix::logview {

namespace {

// Works on the two traced texts of a Request, request and response, each split into KEY=VALUE
// lines by ExchangeLines. Customer lookups read the two holder keys from the request first, then
// from the response. Masker gathers the masks for those values once, in its constructor, and its
// Text then applies them to whatever string is shown. WhyLines takes a separate path: it groups
// numbered lines into items, pairs answered items with requested ones by EAN, then adds the call
// failure and the response state. Hiding the customer in those lines takes a separate pass through
// Masker::Text.
constexpr char kEllipsis = '\x85';  // Windows-1252 "..."
// A value's digits are looked for elsewhere in a text only when there are this many: a shorter
// number would mask unrelated text.
constexpr std::size_t kMinSearchDigits = 6;
// In network 05's card field, a longer value is a card, a shorter one a CPF.
constexpr std::size_t kCpfLength = 11;

// Plain comparisons do not depend on the locale and are defined for Windows-1252 bytes above 0x7F,
// which are negative where char is signed.
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

std::string DigitsOf(std::string_view value) {
  std::string digits;
  for (char c : value) {
    if (IsDigit(c)) digits += c;
  }
  return digits;
}

// The result is a view into the argument, so the text behind it must outlive it. Only blanks and
// tabs go; a carriage return stays.
std::string_view Trimmed(std::string_view v) {
  while (!v.empty() && (v.front() == ' ' || v.front() == '\t')) v.remove_prefix(1);
  while (!v.empty() && (v.back() == ' ' || v.back() == '\t')) v.remove_suffix(1);
  return v;
}

// Empty text is not a code of zeros, so callers test for a missing status separately.
bool AllZeros(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c == '0'; });
}

// ---- items -------------------------------------------------------------------------------------

// One item of an exchange text: its occurrence number and its values by field number.
struct Item {
  std::string number;
  std::map<std::string, std::string> values;  // "902" -> EAN, ...
  // A missing group and a group with an empty value both give an empty string.
  std::string Get(const char* group) const {
    const auto it = values.find(group);
    return it == values.end() ? std::string() : it->second;
  }
  bool Has(const char* group) const { return values.count(group) != 0; }
};

bool IsItemGroup(std::string_view group) {
  static constexpr std::string_view kGroups[] = {"902", "904", "905", "906", "907", "909", "910",
                                                 "911", "912", "919", "920", "921", "922", "999"};
  return std::find(std::begin(kGroups), std::end(kGroups), group) != std::end(kGroups);
}

// The items of exchange lines, in the order their numbers first appear.
std::vector<Item> ItemsOf(const std::vector<std::string>& lines) {
  std::vector<Item> items;
  for (const auto& line : lines) {
    // The form is "905-001=2500": group at 0, number at 4, value from 8. The size test comes
    // first, as it makes the fixed positions readable; a line of exactly 8 characters has an empty
    // value.
    if (line.size() < 8 || line[3] != '-' || line[7] != '=') continue;
    const std::string group = line.substr(0, 3), number = line.substr(4, 3);
    if (!IsItemGroup(group) || !std::all_of(number.begin(), number.end(), IsDigit)) continue;
    // Numbers are compared as text. The linear search over a vector is what keeps the order of
    // first appearance, which a map would lose.
    auto it = std::find_if(items.begin(), items.end(), [&](const Item& i) { return i.number == number; });
    if (it == items.end()) {
      items.push_back({number, {}});
      // The iterator is taken again because push_back may have moved the items.
      it = items.end() - 1;
    }
    // A repeated key overwrites the earlier value, the same last-wins rule as LineValue.
    it->values[group] = line.substr(8);
  }
  return items;
}

// A quantity in thousandths ("2500") as units; nothing when it is no number.
std::optional<double> Quantity(const std::string& text) {
  const std::string_view t = Trimmed(text);
  if (t.empty()) return std::nullopt;
  std::size_t i = t.front() == '-' ? 1 : 0;
  // A lone "-" has no digits and is refused. The limit of 18 characters keeps std::stoll below
  // from overflowing, since a 64-bit integer holds any number of 18 digits.
  if (i >= t.size() || t.size() > 18) return std::nullopt;
  for (std::size_t k = i; k < t.size(); ++k) {
    if (!IsDigit(t[k])) return std::nullopt;
  }
  return static_cast<double>(std::stoll(std::string(t))) / 1000;
}

std::string QuantityText(double q) {
  char text[32];
  // %g drops trailing zeros: "2500" was read as 2.5 and prints as "2.5", "2000" prints as "2".
  std::snprintf(text, sizeof text, "%g", q);
  return text;
}

// The quantity the request asked for of an answered item: the first request item of the same EAN
// not matched yet.
std::optional<double> Requested(const Item& answered, const std::vector<Item>& asked, std::vector<bool>& used) {
  // Without an EAN there is nothing to pair by, and no request item is used up.
  const std::string ean = answered.Get("902");
  if (ean.empty()) return std::nullopt;
  for (std::size_t i = 0; i < asked.size(); ++i) {
    if (!used[i] && asked[i].Get("902") == ean) {
      // Marked as used even if its quantity turns out unreadable. With the same EAN requested
      // twice, for 1 and then 3 units, the first answered item is held against 1 and the second
      // against 3.
      used[i] = true;
      return Quantity(asked[i].Get("905"));
    }
  }
  return std::nullopt;
}

std::string ItemHead(const Item& item) {
  std::string head = "item " + item.number;
  if (const std::string ean = item.Get("902"); !ean.empty()) head += " EAN " + ean;
  return head + ": ";
}

std::string OfAuthorised(double authorised, const std::optional<double>& requested) {
  return requested ? QuantityText(authorised) + " of " + QuantityText(*requested) + " authorised"
                   : QuantityText(authorised) + " authorised";
}

// Network 00: an item whose authorised quantity is none, or below what was asked; its own result
// text (919, continued in 920) tells why.
void Network00Items(const std::vector<Item>& asked, const std::vector<Item>& answered,
                    std::vector<std::string>& why) {
  std::vector<bool> used(asked.size(), false);
  for (const Item& item : answered) {
    const auto authorised = Quantity(item.Get("905"));
    if (!authorised) continue;  // a reversal's lines carry no authorised quantity
    const auto requested = Requested(item, asked, used);
    // Skips what was authorised in full. 3 of 3 is skipped, 2 of 3 and 0 of 3 are reported; with
    // no known requested quantity, anything above zero counts as full.
    if (*authorised > 0 && !(requested && *authorised < *requested)) continue;
    std::string line = ItemHead(item) + OfAuthorised(*authorised, requested);
    // The two parts are joined with no blank between them, as 920 carries on the text of 919.
    const std::string text = item.Get("919") + item.Get("920");
    if (!text.empty()) line += ": " + text;
    why.push_back(std::move(line));
  }
}

// Network 05: a product whose status (999) is not a code of zeros, or whose quantity is below
// what was asked; its status and message (921) tell why.
void Network05Items(const std::vector<Item>& asked, const std::vector<Item>& answered,
                    std::vector<std::string>& why) {
  std::vector<bool> used(asked.size(), false);
  for (const Item& item : answered) {
    const std::string status = item.Get("999");
    const auto quantity = Quantity(item.Get("905"));
    // Called before any item is skipped, so that a fully authorised item still uses up its request
    // item and later ones of the same EAN pair correctly.
    const auto requested = Requested(item, asked, used);
    const bool partly = quantity && requested && *quantity < *requested;
    // A missing status is not a refusal; such an item is reported only when its quantity falls
    // short.
    const bool refused = !status.empty() && !AllZeros(Trimmed(status));
    if (!refused && !partly) continue;
    std::string line = ItemHead(item) + (status.empty() ? std::string("(no status)") : status);
    if (const std::string message = item.Get("921"); !message.empty()) line += " " + message;
    // The quantities are added only when the status does not already explain the outcome, as with
    // status "000" and 1 of 2 units.
    if (partly && !refused) line += " (" + OfAuthorised(*quantity, requested) + ")";
    why.push_back(std::move(line));
  }
}

// Why a request has no response, from what the log holds of it.
std::string NoResponseReason(const Request& r, const std::vector<std::string>& request_lines) {
  for (const auto& note : r.notes) {
    // Must match the start of the note that Assembler::StartRequest adds in trace_reader.cpp;
    // changing one text alone breaks this case.
    if (note.starts_with("request file refused")) {
      return "not a request file (a link, folder, pipe or device): refused, no response is written";
    }
  }
  if (r.request_text.empty()) return "no response in the log";
  const std::string network(Trimmed(r.network));
  if (network.empty()) return "no network code (000-000): the request is invalid and no response is written";
  if (network != "00" && network != "05") return "network " + network + " is not served: no response is written";
  const std::string version = LineValue(request_lines, "001-010");
  if (network == "00" && !version.empty() && version != "001" && version != "002") {
    return "network 00 layout version " + version + " is not served: no response is written";
  }
  // Tested after the network and version checks because a refused request can leave its claimed
  // file behind too, and the more specific reason should win.
  if (r.request_left) {
    return "travix stopped while serving it: its claimed file was found at the next start, no response was "
           "written";
  }
  if (network == "00") {
    return "no response in the log: network 00's configured layout version (\"Versao\") is neither 001 nor "
           "002, travix stopped while serving it, or the log ends here";
  }
  return "no response in the log: travix stopped while serving it, or the log ends here";
}

}  // namespace

std::string MaskCard(std::string_view value) {
  const std::string digits = DigitsOf(value);
  // More than four digits are required, so a value of four or fewer is never shown whole.
  if (digits.size() > 4) return std::string(1, kEllipsis) + digits.substr(digits.size() - 4);
  return std::string(1, kEllipsis) + "****";
}

std::string MaskCpf(std::string_view value) {
  const std::string digits = DigitsOf(value);
  // "12345678909" gives "***.456.789-**": the digits at positions 3 to 8 stay visible.
  if (digits.size() == 11) return "***." + digits.substr(3, 3) + "." + digits.substr(6, 3) + "-**";
  return std::string(Trimmed(value).size(), '*');
}

std::string MaskHolder(std::string_view key, std::string_view value) {
  // The length counts characters after trimming, not digits.
  if (key == kCardKey && Trimmed(value).size() > kCpfLength) return MaskCard(value);
  return MaskCpf(value);
}

std::string LineValue(const std::vector<std::string>& lines, std::string_view key) {
  std::string value;
  for (const auto& line : lines) {
    // The size test guards the index, and the "=" right after the key rules out a longer key with
    // the same beginning.
    if (line.size() > key.size() && line[key.size()] == '=' && line.compare(0, key.size(), key) == 0) {
      value = line.substr(key.size() + 1);
    }
  }
  return value;
}

// Both keys are tried in the request before the response is looked at, so a CPF in the request
// wins over a card in the response. A blank value or "?" counts as none.
Customer CustomerOf(const Request& r) {
  for (const std::string* text : {&r.request_text, &r.response_text}) {
    const auto lines = ExchangeLines(*text);
    for (std::string_view key : {kCardKey, kCpfKey}) {
      const std::string value(Trimmed(LineValue(lines, key)));
      if (!value.empty() && value != "?") return {std::string(key), value};
    }
  }
  return {};
}

bool HolderEndsWith(const Request& r, std::string_view digits) {
  for (const std::string* text : {&r.request_text, &r.response_text}) {
    const auto lines = ExchangeLines(*text);
    for (std::string_view key : {kCardKey, kCpfKey}) {
      const std::string value = DigitsOf(LineValue(lines, key));
      // Every holder value is tried, not just the one CustomerOf would pick. Empty `digits` must
      // be ruled out, since every string ends with the empty one.
      if (!digits.empty() && value.ends_with(digits)) return true;
    }
  }
  return false;
}

Masker::Masker(const Request& r, bool on) : on_(on), customer_(CustomerOf(r)) {
  if (!on_) return;
  for (const std::string* text : {&r.request_text, &r.response_text}) {
    for (const auto& line : ExchangeLines(*text)) {
      for (std::string_view key : {kCardKey, kCpfKey}) {
        // Goes through every line of a key, not only the last one as LineValue does, so that an
        // overwritten value is masked as well.
        if (line.size() <= key.size() || line[key.size()] != '=' || line.compare(0, key.size(), key) != 0) continue;
        const std::string value(Trimmed(std::string_view(line).substr(key.size() + 1)));
        const std::string digits = DigitsOf(value);
        // Short values are left out of both maps; Text still masks them where they follow their
        // key.
        if (digits.size() < kMinSearchDigits) continue;
        const std::string mask = MaskHolder(key, value);
        literal_[value] = mask;
        digits_[digits] = mask;
        // Network 05 sends a CPF as a number: without its leading zeros.
        const auto first = digits.find_first_not_of('0');
        if (first != std::string::npos && first > 0 && digits.size() - first >= kMinSearchDigits) {
          // "01234567890" is also stored as "1234567890", with the same mask "***.345.678-**".
          digits_[digits.substr(first)] = mask;
        }
      }
    }
  }
}

std::string Masker::Customer() const {
  if (customer_.empty()) return {};
  return on_ ? MaskHolder(customer_.key, customer_.value) : customer_.value;
}

// Works in three passes: values after their key, values as written, then whole runs of digits. The
// second is needed for formatted values, since "123.456.789-09" splits into runs too short to
// match in the third.
std::string Masker::Text(std::string_view text) const {
  if (!on_) return std::string(text);
  // The customer keys' values in exchange text, whatever they hold.
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    bool masked = false;
    for (std::string_view key : {kCardKey, kCpfKey}) {
      // A key counts only at the start of the text or after "&", a blank or a newline, so the same
      // characters inside a longer number are not taken for one.
      const bool at_line_start = i == 0 || text[i - 1] == '&' || text[i - 1] == ' ' || text[i - 1] == '\n';
      if (!at_line_start || text.substr(i, key.size()) != key || i + key.size() >= text.size() ||
          text[i + key.size()] != '=') {
        continue;
      }
      const std::size_t start = i + key.size() + 1;
      std::size_t end = text.find('&', start);
      if (end == std::string_view::npos) end = text.size();
      out.append(text.substr(i, key.size() + 1));
      const std::string_view value = text.substr(start, end - start);
      // A blank value or "?" is copied unchanged, which keeps it visible that no customer was
      // given.
      if (!Trimmed(value).empty() && Trimmed(value) != "?") out += MaskHolder(key, value);
      else out.append(value);
      // Stops on the "&" itself, which the next turn copies as an ordinary character.
      i = end;
      masked = true;
      break;
    }
    if (!masked) out += text[i++];
  }
  // The same values written elsewhere as they are.
  for (const auto& [value, mask] : literal_) {
    // The search resumes after the inserted mask, so it always moves forward. The stored values
    // are not empty, as each has at least kMinSearchDigits digits.
    for (auto at = out.find(value); at != std::string::npos; at = out.find(value, at + mask.size())) {
      out.replace(at, value.size(), mask);
    }
  }
  // And as whole numbers (an XML element's text, a message that quotes them).
  if (digits_.empty()) return out;
  std::string result;
  result.reserve(out.size());
  for (std::size_t i = 0; i < out.size();) {
    if (!IsDigit(out[i])) {
      result += out[i++];
      continue;
    }
    std::size_t end = i;
    while (end < out.size() && IsDigit(out[end])) ++end;
    const std::string run = out.substr(i, end - i);
    // The whole run must match: a CPF's digits inside a longer number stay. The short runs left in
    // masks, such as "456" or "0001", cannot match, because the stored keys have six digits or
    // more.
    const auto it = digits_.find(run);
    result += it == digits_.end() ? run : it->second;
    i = end;
  }
  return result;
}

std::vector<std::string> WhyLines(const Request& r) {
  std::vector<std::string> why;
  const auto request_lines = ExchangeLines(r.request_text);
  // Items are compared only when there is a response; otherwise the state below gives the reason.
  if (!r.response_text.empty()) {
    const auto asked = ItemsOf(request_lines);
    const auto answered = ItemsOf(ExchangeLines(r.response_text));
    if (Trimmed(r.network) == "00") Network00Items(asked, answered, why);
    if (Trimmed(r.network) == "05") Network05Items(asked, answered, why);
  }
  if (!r.failure.empty()) why.push_back("the call failed: " + r.failure);
  // Published, late and leftover responses add no line here, since a response was written for
  // them.
  switch (r.state) {
    case ResponseState::kNotWritten:
      why.push_back(NoResponseReason(r, request_lines));
      break;
    case ResponseState::kPending:
      why.push_back("the response still waits: the point of sale had not taken the previous one when the log ends");
      break;
    case ResponseState::kRemoved:
      why.push_back("the waiting response was removed by another program: the point of sale never got it");
      break;
    default:
      break;
  }
  return why;
}

}  // namespace travix::logview
