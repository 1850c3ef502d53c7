// SPDX-License-Identifier: Apache-2.0
// The installer's settings fields on TRAVIX.exe's command line: what a value may hold, and a
// decoding that no value can turn into another field.
#include "app/win/install_fields.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace travix {
namespace {

std::vector<std::string> Values(std::size_t index, const std::string& value) {
  std::vector<std::string> values(InstallFields().size());
  values[index] = value;
  return values;
}

std::size_t IndexOf(const std::string& name) {
  for (std::size_t i = 0; i < InstallFields().size(); ++i) {
    if (name == InstallFields()[i].name) return i;
  }
  return InstallFields().size();
}

TEST(InstallFields, ValuesTheSettingsFileCannotHoldAreRefused) {
  struct Case {
    std::string value;
    bool accepted;
  };
  const Case cases[] = {
      {"https://fp.example:9443/", true},
      {"Pa ss\\w#rd;&1 \"q\" 'x'", true},  // blanks, quotes and backslashes inside
      {"caf\xe9", true},                    // Windows-1252 letters
      {std::string(2047, 'a'), true},
      {"", true},
      {"loja1\tGRUPO=S-1-1-0", false},  // a tab would forge a field
      {"x\r\n[PharmaLink]\r\nURL=http://evil/", false},
      {"x\nAcesso=y", false},
      {std::string("a\0b", 3), false},
      {"a\x7f", false},
      {"a\x81", false},  // undefined in Windows-1252: a C1 control
      {std::string(2048, 'a'), false},
      {" loja1", false},  // blanks around a value are dropped on reading
      {"loja1 ", false},
      {"\"s3nha\"", false},  // so are enclosing quotes
      {"'s3nha'", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ValueProblem(c.value).empty(), c.accepted) << c.value.substr(0, 60);
  }
}

TEST(InstallFields, EveryValueComesBackAsGiven) {
  std::vector<std::string> values(InstallFields().size());
  for (std::size_t i = 0; i < values.size(); ++i) values[i] = "v" + std::to_string(i) + " =\\\"x\xe9";
  values[IndexOf("FP_URL")].clear();
  const std::string encoded = EncodeFields(values);
  // Nothing but field names, '=', hexadecimal digits and the blanks between fields.
  EXPECT_EQ(encoded.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ_0123456789= "), std::string::npos) << encoded;
  std::string error;
  const auto decoded = DecodeFields(encoded, error);
  ASSERT_TRUE(decoded) << error;
  EXPECT_EQ(*decoded, values);
}

TEST(InstallFields, ForgedOrBrokenFieldsAreRefusedNamingTheFieldNeverTheValue) {
  const std::string good = EncodeFields(Values(IndexOf("FP_ACESSO"), "segredo"));
  const std::string hex_secret = "7365677265646F";  // "segredo"
  struct Case {
    std::string text;
    std::string error;
  };
  const Case cases[] = {
      {good + " GRUPO=532D312D312D30", "GRUPO is given twice"},
      {good + " FP_ACESSO=" + hex_secret, "FP_ACESSO is given twice"},
      {good + " URL=41", "unknown setting \"URL\""},
      {good + " GRUPO", "unknown setting \"GRUPO\""},
      // The earlier tab-separated form of the same settings.
      {"GRUPO=S-1-5-32-545\tFP_ACESSO=segredo", "GRUPO is not encoded as the installer encodes it"},
      {EncodeFields(Values(IndexOf("FP_USUARIO"), "abc")).substr(0, good.size() - 20), ""},  // cut short
      {EncodeFields(Values(IndexOf("FP_ACESSO"), "seg\tredo")), "FP_ACESSO holds a control character"},
      {EncodeFields(Values(IndexOf("FP_ACESSO"), "seg\nredo")), "FP_ACESSO holds a control character"},
      {EncodeFields(Values(IndexOf("PL_URL"), std::string(2048, 'u'))), "PL_URL is longer than"},
      {"FP_URL=4", "FP_URL is not encoded as the installer encodes it"},
      {"FP_URL=ZZ", "FP_URL is not encoded as the installer encodes it"},
      {"", "GRUPO is missing"},
  };
  for (const Case& c : cases) {
    std::string error;
    EXPECT_FALSE(DecodeFields(c.text, error)) << c.text;
    EXPECT_EQ(error.rfind(c.error, 0), 0u) << "\"" << error << "\" for " << c.text;
    EXPECT_EQ(error.find("segredo"), std::string::npos) << error;
    EXPECT_EQ(error.find(hex_secret), std::string::npos) << error;
  }
}

}  // namespace
}  // namespace travix
