// SPDX-License-Identifier: Apache-2.0
// The exchange file's fields and codes: the field enumerations (member layNNN_MMM is key NNN-MMM),
// the code enumerations, the exchange record and the lookups from texts to members.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "exchange/enum_names.h"

namespace travix {

// The fields of the exchange record: the common fields and those of network 00. The member order
// is the record's index.
#define TRAVIX_TLAYOUT(X)                                                                       \
  X(lay000_000) X(lay000_001) X(lay001_000) X(lay001_001) X(lay001_002) X(lay001_003)          \
  X(lay001_004) X(lay001_010) X(lay002_000) X(lay009_000) X(lay010_000) X(lay012_000)          \
  X(lay013_000) X(lay022_000) X(lay023_000) X(lay028_000) X(lay030_000) X(lay500_000)          \
  X(lay500_001) X(lay901_000) X(lay902_000) X(lay904_000) X(lay905_000) X(lay906_000)          \
  X(lay907_000) X(lay909_000) X(lay910_000) X(lay911_000) X(lay912_000) X(lay914_000)          \
  X(lay919_000) X(lay920_000) X(lay090_000) X(lay090_001) X(lay090_002) X(lay090_003)          \
  X(lay090_004) X(lay090_005) X(lay090_500) X(lay090_501) X(lay090_502)
TRAVIX_NAMED_ENUM(TLayOut, TRAVIX_TLAYOUT)

// The fields of network 05.
#define TRAVIX_TCAMPOS(X)                                                                       \
  X(lay000_000) X(lay000_001) X(lay001_000) X(lay001_001) X(lay001_002) X(lay001_003)          \
  X(lay001_004) X(lay001_010) X(lay002_000) X(lay009_000) X(lay010_000) X(lay012_000)          \
  X(lay013_000) X(lay022_000) X(lay023_000) X(lay029_000) X(lay030_000) X(lay040_000)          \
  X(lay040_001) X(lay090_000) X(lay090_001) X(lay090_002) X(lay090_003) X(lay090_004)          \
  X(lay090_005) X(lay090_006) X(lay090_053) X(lay090_500) X(lay090_501) X(lay090_502)          \
  X(lay090_503) X(lay700_000) X(lay700_001) X(lay700_002) X(lay700_003) X(lay700_004)          \
  X(lay700_005) X(lay700_006) X(lay700_007) X(lay700_008) X(lay700_009) X(lay700_010)          \
  X(lay901_000) X(lay902_000) X(lay904_000) X(lay905_000) X(lay906_000) X(lay907_000)          \
  X(lay909_000) X(lay910_000) X(lay911_000) X(lay912_000) X(lay914_000) X(lay920_000)          \
  X(lay921_000) X(lay922_000) X(lay999_000)
TRAVIX_NAMED_ENUM(TCampos, TRAVIX_TCAMPOS)

#define TRAVIX_TCODIGODAREDE(X) X(cdr00) X(cdr05) X(cdr98) X(cdr99)
TRAVIX_NAMED_ENUM(TCodigodaRede, TRAVIX_TCODIGODAREDE)

// Network descriptions, in the order of the network codes.
#define TRAVIX_TREDES(X) X(des00Farmacia_Popular) X(des05PharmaLink) X(des98Exemplo_1) X(des99Outros)
TRAVIX_NAMED_ENUM(TRedes, TRAVIX_TREDES)

#define TRAVIX_TFUNCAO(X) X(cdfAUT) X(cdfCNF) X(cdfCNC) X(cdfCFR) X(cdfELE) X(cdfPAT)
TRAVIX_NAMED_ENUM(TFuncao, TRAVIX_TFUNCAO)

#define TRAVIX_TVERSAO(X) X(ver001) X(ver002)
TRAVIX_NAMED_ENUM(TVersao, TRAVIX_TVERSAO)

#define TRAVIX_TDADOSCOMPLEMENTARES(X) X(dadUFCRM) X(dadCRM) X(dadDTREC)
TRAVIX_NAMED_ENUM(TDadosComplementares, TRAVIX_TDADOSCOMPLEMENTARES)

// The marker of a field that holds no value.
inline constexpr std::string_view kUnset = "?";

// The exchange record: one text per TLayOut field.
struct TLayOutRec {
  std::array<std::string, MemberCount<TLayOut>()> fields;
  std::string& operator[](TLayOut f) { return fields[static_cast<std::size_t>(f)]; }
  const std::string& operator[](TLayOut f) const { return fields[static_cast<std::size_t>(f)]; }
};

// ---- lookups (texts to members) --------------------------------------------------------------

// "lay" + the key with every "-" turned into "_": the member name of key NNN-MMM.
inline std::string FieldMemberName(std::string_view key) {
  std::string name = "lay";
  for (char c : key) name += c == '-' ? '_' : c;
  return name;
}

// The key text NNN-MMM of a field member (of TLayOut or TCampos).
template <typename Field>
std::string FieldKeyOf(Field member) {
  std::string key(MemberName(member).substr(3));
  for (char& c : key) c = c == '_' ? '-' : c;
  return key;
}
// The number NNNMMM of a key NNN-MMM written in digits, the form of nearly every request line's
// key; nothing for any other text.
inline std::optional<std::uint32_t> KeyNumber(std::string_view key) {
  if (key.size() != 7 || key[3] != '-') return std::nullopt;
  std::uint32_t number = 0;
  for (const std::size_t i : {0, 1, 2, 4, 5, 6}) {
    if (key[i] < '0' || key[i] > '9') return std::nullopt;
    number = number * 10 + static_cast<std::uint32_t>(key[i] - '0');
  }
  return number;
}
// The members named "lay" + NNN_MMM (letter case ignored) by the number NNNMMM, made once; the
// first member of a number wins, as in the lookup by name. Every request line's key is looked up
// two or three times: by number it is neither spelt out nor folded to capitals.
template <typename Field>
const std::unordered_map<std::uint32_t, Field>& FieldsByNumber() {
  static const std::unordered_map<std::uint32_t, Field> fields = [] {
    std::unordered_map<std::uint32_t, Field> map;
    for (std::size_t i = 0; i < MemberCount<Field>(); ++i) {
      const auto member = static_cast<Field>(i);
      if (!platform::AnsiSameText(MemberName(member).substr(0, 3), "lay")) continue;
      if (const auto number = KeyNumber(FieldKeyOf(member))) map.emplace(*number, member);
    }
    return map;
  }();
  return fields;
}
template <typename Field>
std::optional<Field> FieldOfNumber(std::uint32_t number) {
  const auto& fields = FieldsByNumber<Field>();
  const auto it = fields.find(number);
  return it == fields.end() ? std::nullopt : std::optional<Field>(it->second);
}
// The member of exactly that key.
template <typename Field>
std::optional<Field> FieldOfKey(std::string_view key) {
  if (const auto number = KeyNumber(key)) return FieldOfNumber<Field>(*number);
  return MemberOf<Field>(FieldMemberName(key));
}
// The member NNN-000 of the key's field number NNN.
template <typename Field>
std::optional<Field> FamilyOfKey(std::string_view key) {
  if (const auto number = KeyNumber(key)) return FieldOfNumber<Field>(*number / 1000 * 1000);
  return MemberOf<Field>(FieldMemberName(key).substr(0, 7) + "000");
}
// Appends key=value to `lines` unless the value is the unset marker.
template <typename Field>
void AddFieldLine(std::vector<std::string>& lines, Field member, std::string_view value) {
  if (value != kUnset) lines.push_back(FieldKeyOf(member) + "=" + std::string(value));
}

inline std::string FieldKey(TLayOut member) { return FieldKeyOf(member); }
inline std::optional<TLayOut> FieldOf(std::string_view key) { return FieldOfKey<TLayOut>(key); }
inline std::optional<TLayOut> FamilyOf(std::string_view key) { return FamilyOfKey<TLayOut>(key); }
inline void AddField(std::vector<std::string>& lines, TLayOut member, std::string_view value) {
  AddFieldLine(lines, member, value);
}

std::optional<TCodigodaRede> NetworkOf(std::string_view code);
std::optional<TFuncao> FunctionOf(std::string_view code);
std::optional<TVersao> VersionOf(std::string_view version);
std::optional<TDadosComplementares> ComplementOf(std::string_view item_name);
// "Farmacia Popular" for 00, "PharmaLink" for 05, "Exemplo 1" for 98, "Outros" for 99; empty for
// any other text.
std::string NetworkDescription(std::string_view code);

// ---- the record --------------------------------------------------------------------------------

// Sets every field to the unset marker.
void ClearLayout(TLayOutRec& record);
// The value as digits with `decimals` implied decimal places: 12.5 with 2 gives 1250.
std::string ImpliedDecimals(int decimals, double value);
// Fills 090-500, 090-501 and 090-502 from the items "NAME:value" of field 914-000's text.
void ReadComplements(std::string_view text, TLayOutRec& record);

}  // namespace travix
