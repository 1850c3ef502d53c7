// SPDX-License-Identifier: Apache-2.0
// The installer's settings fields: checks, and their encoding on TRAVIX.exe's command line.
#include "app/win/install_fields.h"

#include <cstddef>

#include "platform/ini_text.h"

namespace travix {
namespace {

// Takes both letter cases, although EncodeFields writes upper case only. -1 marks any other
// character, so callers must test before combining digits.
int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

bool IsBlank(char c) { return c == ' '; }

}  // namespace

const std::vector<InstallField>& InstallFields() {
  // The order is a contract: EncodeFields takes its values, and DecodeFields returns them, by
  // position in this table. Moving or inserting an entry shifts the index of those after it.
  static const std::vector<InstallField> fields = {
      {"GRUPO", "", "", false},
      {"GRUPO_AMPLO", "", "", false},
      {"FP_VERSAO", "00", "Versao", false},
      {"FP_URL", "00", "URL", false},
      {"FP_USUARIO", "00", "Usuario", false},
      {"FP_ACESSO", "00", "Acesso", true},
      {"PL_URL", "05", "URL", false},
      {"PL_PORTA", "05", "Porta", false},
      {"PL_SERVICO", "05", "Servico", false},
      {"PROXY", "*", "Proxy", false},
      {"PROXY_PORTA", "*", "Proxy Porta", false},
      {"PROXY_USUARIO", "*", "Proxy Usuario", false},
      {"PROXY_ACESSO", "*", "Proxy Acesso", true},
  };
  return fields;
}

// Returns the first problem found, worded to follow a field's name, or an empty text when there is
// none. An empty value passes.
std::string ValueProblem(std::string_view value) {
  for (const char ch : value) {
    const auto c = static_cast<unsigned char>(ch);
    // C0 controls (tab, CR, LF among them), DEL, and the five bytes Windows-1252 leaves undefined
    // (they stand for C1 controls).
    if (c < 0x20 || c == 0x7f || c == 0x81 || c == 0x8d || c == 0x8f || c == 0x90 || c == 0x9d) {
      return "holds a control character (tab, line break or other)";
    }
  }
  if (value.size() > platform::kIniMaxValue) {
    return "is longer than the settings file can read back (" + std::to_string(platform::kIniMaxValue) +
           " characters)";
  }
  // The empty test must come first, since front and back are undefined on an empty view.
  if (!value.empty() && (IsBlank(value.front()) || IsBlank(value.back()))) {
    return "begins or ends with a blank, which the settings file drops on reading";
  }
  // At least two characters are required, so a lone quote is not taken as enclosing itself. Quotes
  // that differ at the two ends pass.
  if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front()) {
    return "is enclosed in quotes, which the settings file drops on reading";
  }
  return {};
}

// Writes each value as hex pairs, so blanks and quotes inside it cannot split the command line:
// "A1" for GRUPO gives "GRUPO=4131".
std::string EncodeFields(const std::vector<std::string>& values) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  const auto& fields = InstallFields();
  std::string text;
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (i) text += ' ';
    text += fields[i].name;
    text += '=';
    // A field with no value still leaves "NAME=" behind, because DecodeFields refuses a text in
    // which a name is absent.
    if (i >= values.size()) continue;
    for (const char ch : values[i]) {
      // Without the cast, a byte such as 0xE9 could be negative and index outside kDigits.
      const auto c = static_cast<unsigned char>(ch);
      text += kDigits[c >> 4];
      text += kDigits[c & 15];
    }
  }
  return text;
}

// Reverses EncodeFields but accepts the fields in any order. Each must appear exactly once, and
// the first problem sets error and ends the decoding.
std::optional<std::vector<std::string>> DecodeFields(std::string_view text, std::string& error) {
  const auto& fields = InstallFields();
  std::vector<std::string> values(fields.size());
  std::vector<bool> seen(fields.size(), false);
  std::size_t pos = 0;
  while (pos < text.size()) {
    auto end = text.find(' ', pos);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view field = text.substr(pos, end - pos);
    // After the last field this passes the end of the text, which stops the loop.
    pos = end + 1;
    if (field.empty()) continue;
    const auto eq = field.find('=');
    // Without "=", eq is npos and the whole field becomes the name. The test below refuses it
    // before eq + 1 is used, which would wrap to 0.
    const std::string_view name = field.substr(0, eq);
    std::size_t index = fields.size();
    for (std::size_t i = 0; i < fields.size(); ++i) {
      if (name == fields[i].name) index = i;
    }
    // Never the value in a message: it may be a password.
    if (index == fields.size() || eq == std::string_view::npos) {
      error = "unknown setting \"" + std::string(name.substr(0, 40)) + "\"";
      return std::nullopt;
    }
    if (seen[index]) {
      error = std::string(fields[index].name) + " is given twice";
      return std::nullopt;
    }
    seen[index] = true;
    const std::string_view hex = field.substr(eq + 1);
    // An even length guarantees that hex[i + 1] exists in the loop below.
    if (hex.size() % 2) {
      error = std::string(fields[index].name) + " is not encoded as the installer encodes it";
      return std::nullopt;
    }
    std::string& value = values[index];
    for (std::size_t i = 0; i < hex.size(); i += 2) {
      const int hi = HexDigit(hex[i]);
      const int lo = HexDigit(hex[i + 1]);
      if (hi < 0 || lo < 0) {
        error = std::string(fields[index].name) + " is not encoded as the installer encodes it";
        return std::nullopt;
      }
      // "41" gives 4 * 16 + 1 = 65, the letter A.
      value += static_cast<char>(hi * 16 + lo);
    }
    if (const std::string problem = ValueProblem(value); !problem.empty()) {
      error = std::string(fields[index].name) + " " + problem;
      return std::nullopt;
    }
  }
  // Only an absent name counts as missing; "NAME=" is an empty value and is accepted.
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (!seen[i]) {
      error = std::string(fields[i].name) + " is missing";
      return std::nullopt;
    }
  }
  return values;
}

}  // namespace travix
