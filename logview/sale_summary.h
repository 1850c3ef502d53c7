// SPDX-License-Identifier: Apache-2.0
// What a support desk asks of one sale, from what the log holds of it: who it was for (the card or
// the CPF, masked as payment and data-protection practice expects), whether a card or CPF ends in
// given digits, and why it was refused or only partly authorised (each item with its own code and
// message) or why no response was written. Texts are Windows-1252, as the log holds them.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "logview/trace_reader.h"

namespace travix::logview {

// The exchange keys that name a customer: the card number (network 05, where a value of up to 11
// characters is a CPF) and the patient's CPF.
inline constexpr std::string_view kCardKey = "090-053";
inline constexpr std::string_view kCpfKey = "090-004";

// A card as its last four digits after an ellipsis ("\x85" in Windows-1252): "\x85" "0001".
std::string MaskCard(std::string_view value);
// A CPF of 11 digits (formatted or not) as "***.456.789-**"; any other value as one "*" per
// character.
std::string MaskCpf(std::string_view value);
// The value of `key` (kCardKey or kCpfKey) masked as what it holds.
std::string MaskHolder(std::string_view key, std::string_view value);

// The value of a key among exchange lines ("KEY=VALUE"); the last line of the key wins. Empty
// when there is none.
std::string LineValue(const std::vector<std::string>& lines, std::string_view key);

// The customer of a request: the key it was found under and its value as the log holds it, from
// the request's lines, else from the response's. A card comes before a CPF.
struct Customer {
  std::string key, value;
  bool empty() const { return value.empty(); }
};
Customer CustomerOf(const Request& r);

// Whether the request's card number (090-053) or CPF (090-004), its digits only, ends with
// `digits`. Nothing else of the request is looked at.
bool HolderEndsWith(const Request& r, std::string_view digits);

// Hides a request's card and CPF in any text shown of it: the values of the keys above in
// exchange text, and the same values (and a CPF's digits without its leading zeros, as network 05
// sends them) wherever else they appear as a whole number. Off, it changes nothing.
class Masker {
 public:
  Masker(const Request& r, bool on);
  std::string Text(std::string_view text) const;
  std::string Customer() const;  // the customer's value, masked when on

 private:
  bool on_;
  logview::Customer customer_;
  std::map<std::string, std::string> literal_;  // a value as written -> its mask
  std::map<std::string, std::string> digits_;   // a value's digits -> its mask
};

// Why the request ended as it did, one line each, in the order a support person reads them:
// every item refused or authorised in part (its own code and message), the failed call's text,
// and for a request that got no response, what the log says of why. Empty for a request fully
// authorised. Windows-1252, unmasked.
std::vector<std::string> WhyLines(const Request& r);

}  // namespace travix::logview
