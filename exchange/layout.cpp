// SPDX-License-Identifier: Apache-2.0
// Lookups from texts to the exchange enumerations, and the exchange record's helpers.
#include "exchange/layout.h"

#include "platform/platform.h"
#include "util/text.h"
#include "util/utilities.h"

namespace travix {
namespace {

// "prefix" + text with every blank turned into "_".
std::string BlanksToUnderscores(std::string_view prefix, std::string_view text) {
  std::string name(prefix);
  for (char c : text) name += c == ' ' ? '_' : c;
  return name;
}

}  // namespace

// The text is matched against the enumeration's member names, so "05" is looked up as "cdr05"; a
// code that names no member gives nothing.
std::optional<TCodigodaRede> NetworkOf(std::string_view code) {
  return MemberOf<TCodigodaRede>(BlanksToUnderscores("cdr", code));
}

std::optional<TFuncao> FunctionOf(std::string_view code) {
  std::string name = "cdf";
  name += code;
  return MemberOf<TFuncao>(name);
}

std::optional<TVersao> VersionOf(std::string_view version) {
  return MemberOf<TVersao>(BlanksToUnderscores("ver", version));
}

std::optional<TDadosComplementares> ComplementOf(std::string_view item_name) {
  return MemberOf<TDadosComplementares>(BlanksToUnderscores("dad", item_name));
}

std::string NetworkDescription(std::string_view code) {
  const auto network = NetworkOf(code);
  // The cast holds only while TRedes lists its members in the order of TCodigodaRede: a network
  // added to one must be added to the other at the same position.
  if (!network) return {};
  // The description member at the code's position, without "des" and the code, "_" as blanks.
  const auto name = MemberName(static_cast<TRedes>(static_cast<std::size_t>(*network)));
  // "cdr" and "des" are equally long, so the code member's length is also that of the part to
  // drop: "cdr05" has 5 characters, and des05PharmaLink leaves "PharmaLink".
  std::string description(name.substr(MemberName(*network).size()));
  for (char& c : description) c = c == '_' ? ' ' : c;
  return description;
}

void ClearLayout(TLayOutRec& record) {
  // An unset field differs from an empty one: AddFieldLine leaves out the first and writes the
  // second as "KEY=".
  for (auto& field : record.fields) field = kUnset;
}

std::string ImpliedDecimals(int decimals, double value) {
  const char separator = platform::Current().Regional().decimal_separator;
  // The separator given to the formatting is the one erased afterwards, so the digits don't depend
  // on the regional setting.
  std::string text = TSAuxiliar::FormatFixed(value, decimals, separator);
  std::erase(text, separator);
  return text;
}

void ReadComplements(std::string_view text, TLayOutRec& record) {
  const auto& strings = SStrings();
  // One more item than separators; an empty text or a trailing ";" gives an empty item, skipped
  // below.
  const int items = strings.CountChar(text, ';') + 1;
  for (int i = 1; i <= items; ++i) {
    const std::string item(TrimBlanks(strings.GetField(text, ';', i)));
    if (item.empty()) continue;
    // Only the item's ends were trimmed: in "CRM : 123" the blank before ":" becomes "_", and the
    // item is skipped as unknown.
    const auto name = ComplementOf(strings.GetField(item, ':', 1));
    if (!name) continue;
    const std::string value = strings.GetField(item, ':', 2);
    // A name that occurs twice keeps its last value, and a field whose name does not occur keeps
    // what the record held.
    switch (*name) {
      case TDadosComplementares::dadUFCRM: record[TLayOut::lay090_500] = value; break;
      case TDadosComplementares::dadCRM: record[TLayOut::lay090_501] = value; break;
      case TDadosComplementares::dadDTREC: record[TLayOut::lay090_502] = value; break;
    }
  }
}

}  // namespace travix
