// SPDX-License-Identifier: Apache-2.0
// Field keys, code lookups and the exchange record helpers.
#include <gtest/gtest.h>

#include <cstdio>

#include "exchange/layout.h"
#include "support/temp_root.h"

namespace travix {
namespace {

TEST(Layout, EnumerationsHaveTheirMembersInOrder) {
  EXPECT_EQ(MemberCount<TLayOut>(), 41u);
  EXPECT_EQ(MemberCount<TCampos>(), 57u);
  EXPECT_EQ(FieldKey(TLayOut::lay000_000), "000-000");
  EXPECT_EQ(FieldKey(TLayOut::lay090_502), "090-502");
  EXPECT_EQ(static_cast<int>(TLayOut::lay030_000), 16);
  EXPECT_EQ(static_cast<int>(TCampos::lay999_000), 56);
  EXPECT_EQ(FieldKeyOf(TCampos::lay700_010), "700-010");
  // The common fields stand at the same places in both.
  EXPECT_EQ(static_cast<int>(TCampos::lay000_001), static_cast<int>(TLayOut::lay000_001));
}

TEST(Layout, KeyLookups) {
  EXPECT_EQ(FieldOf("000-000"), TLayOut::lay000_000);
  EXPECT_EQ(FieldOf("001-010"), TLayOut::lay001_010);
  EXPECT_EQ(FieldOf("905-012"), std::nullopt);
  EXPECT_EQ(FieldOf("000-000 "), std::nullopt);  // a blank before "=" spoils the key
  EXPECT_EQ(FieldOf("777-000"), std::nullopt);
  EXPECT_EQ(FieldOf(""), std::nullopt);
  EXPECT_EQ(FamilyOf("905-012"), TLayOut::lay905_000);
  EXPECT_EQ(FamilyOf("902-003"), TLayOut::lay902_000);
  EXPECT_EQ(FamilyOf("090-003"), TLayOut::lay090_000);
  EXPECT_EQ(FamilyOf("90"), std::nullopt);
  EXPECT_EQ(FieldOfKey<TCampos>("999-000"), TCampos::lay999_000);
  EXPECT_EQ(FamilyOfKey<TCampos>("700-009"), TCampos::lay700_000);
  EXPECT_EQ(FieldOf("090_003"), TLayOut::lay090_003);  // the member name's own spelling
  EXPECT_EQ(FamilyOf("902-1"), TLayOut::lay902_000);    // the family by the first four characters
  EXPECT_EQ(FamilyOf("902_0x1"), TLayOut::lay902_000);
  EXPECT_EQ(FieldOf("9O2-000"), std::nullopt);
  // A key in digits is looked up by its number: the same member as by its spelt-out name.
  for (int field = 0; field < 1000; ++field) {
    for (const char* item : {"000", "001", "003", "500"}) {
      char key[16];
      std::snprintf(key, sizeof key, "%03d-%s", field, item);
      const std::string name = FieldMemberName(key);
      EXPECT_EQ(FieldOf(key), MemberOf<TLayOut>(name)) << key;
      EXPECT_EQ(FieldOfKey<TCampos>(key), MemberOf<TCampos>(name)) << key;
      EXPECT_EQ(FamilyOf(key), MemberOf<TLayOut>(name.substr(0, 7) + "000")) << key;
      EXPECT_EQ(FamilyOfKey<TCampos>(key), MemberOf<TCampos>(name.substr(0, 7) + "000")) << key;
    }
  }
  // Every member is found by its key and by its name in either case, and a longer text is not.
  for (std::size_t i = 0; i < MemberCount<TCampos>(); ++i) {
    const auto member = static_cast<TCampos>(i);
    const std::string name(MemberName(member));
    EXPECT_EQ(FieldOfKey<TCampos>(FieldKeyOf(member)), member) << name;
    EXPECT_EQ(MemberOf<TCampos>(platform::AnsiUpperCase(name)), member) << name;
    EXPECT_EQ(MemberOf<TCampos>(name + "0"), std::nullopt) << name;
  }
}

TEST(Layout, CodeLookups) {
  EXPECT_EQ(NetworkOf("00"), TCodigodaRede::cdr00);
  EXPECT_EQ(NetworkOf("05"), TCodigodaRede::cdr05);
  EXPECT_EQ(NetworkOf(" 00"), std::nullopt);
  EXPECT_EQ(NetworkOf("5"), std::nullopt);
  EXPECT_EQ(NetworkOf("?"), std::nullopt);
  EXPECT_EQ(FunctionOf("cnf"), TFuncao::cdfCNF);
  EXPECT_EQ(FunctionOf("AUT"), TFuncao::cdfAUT);
  EXPECT_EQ(FunctionOf("AUT "), std::nullopt);
  EXPECT_EQ(VersionOf("2"), std::nullopt);
  EXPECT_EQ(VersionOf("001"), TVersao::ver001);
  EXPECT_EQ(ComplementOf("crm"), TDadosComplementares::dadCRM);
  EXPECT_EQ(ComplementOf("DT REC"), std::nullopt);

  const struct {
    const char* code;
    const char* description;
  } networks[] = {{"00", "Farmacia Popular"}, {"05", "PharmaLink"}, {"98", "Exemplo 1"},
                  {"99", "Outros"},           {"07", ""},           {"", ""}};
  for (const auto& n : networks) EXPECT_EQ(NetworkDescription(n.code), n.description) << n.code;
}

TEST(Layout, RecordHelpers) {
  TLayOutRec rec;
  rec[TLayOut::lay009_000] = "x";
  ClearLayout(rec);
  for (const auto& f : rec.fields) EXPECT_EQ(f, "?");

  std::vector<std::string> lines;
  AddField(lines, TLayOut::lay009_000, "?");
  AddField(lines, TLayOut::lay009_000, "");
  AddField(lines, TLayOut::lay030_000, "a=b");
  EXPECT_EQ(lines, (std::vector<std::string>{"009-000=", "030-000=a=b"}));
}

TEST(Layout, ImpliedDecimals) {
  testing::TempRoot root;
  testing::ControlledPlatform sys(root.platform());
  const struct {
    int n;
    double value;
    const char* expected;
  } cases[] = {{2, 12.5, "1250"}, {3, 0, "0000"}, {3, 1.5, "1500"}, {2, -2.25, "-225"},
               {3, 10.1235, "10124"}, {0, 7.6, "8"}, {3, 1234567.891, "1234567891"}};
  for (const auto& c : cases) EXPECT_EQ(ImpliedDecimals(c.n, c.value), c.expected) << c.value;
  sys.regional.decimal_separator = '.';
  EXPECT_EQ(ImpliedDecimals(2, 12.5), "1250");
}

TEST(Layout, ReadComplements) {
  const struct {
    const char* text;
    const char* uf;
    const char* crm;
    const char* dtrec;
  } cases[] = {
      {"UFCRM:SP;CRM:123;DTREC:20261201", "SP", "123", "20261201"},
      {" CRM:123 ; ;UFCRM:RJ", "RJ", "123", "?"},
      {"DTREC", "?", "?", ""},
      {"CRM:1;CRM:2", "?", "2", "?"},           // the later item wins
      {"CRM:1:extra;OTHER:x", "?", "1", "?"},  // the value ends at a second ":"
      {"", "?", "?", "?"},
  };
  for (const auto& c : cases) {
    TLayOutRec rec;
    ClearLayout(rec);
    ReadComplements(c.text, rec);
    EXPECT_EQ(rec[TLayOut::lay090_500], c.uf) << c.text;
    EXPECT_EQ(rec[TLayOut::lay090_501], c.crm) << c.text;
    EXPECT_EQ(rec[TLayOut::lay090_502], c.dtrec) << c.text;
  }
}

}  // namespace
}  // namespace travix
