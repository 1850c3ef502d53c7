// SPDX-License-Identifier: Apache-2.0
// The installer's settings on their way from msiexec's properties to TRAVIX.exe /instalar-ini.
// The package's check (installer/setup_actions.cpp) reads each property as typed, refuses what
// the settings file could not hold or read back, and passes the values hex-encoded, so that no
// value can ever be read as a separator or as another field; TRAVIX.exe decodes them strictly and
// checks them again (it can be run by hand as well).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace travix {

// One installer property and the setting it becomes.
struct InstallField {
  const char* name;     // the property: "FP_URL"
  const char* network;  // "00", "05", "*" (both), or "" for the installer's own (GRUPO, GRUPO_AMPLO)
  const char* key;      // the key of the network's section
  bool secret;          // a password: its value is never named in a message
};

// Every field, in the order the settings are written (the order the program reads them).
const std::vector<InstallField>& InstallFields();

// Why a value (Windows-1252 text) cannot be written as given, or empty when it can: a control
// character (a tab or a line break would forge keys and sections), more characters than the
// settings file reads back (2047), blanks around it or enclosing quotes (dropped on reading).
std::string ValueProblem(std::string_view value);

// The command-line text of the fields: "NAME=HEX NAME=HEX ...", each value as the hexadecimal
// digits of its Windows-1252 bytes (empty for an empty value), every field of InstallFields()
// once, in its order. `values` are in that order too.
std::string EncodeFields(const std::vector<std::string>& values);

// The values of an encoded text, in the order of InstallFields(); nothing, with `error` saying why,
// when a field is unknown, missing, given twice, badly encoded, or its value has a ValueProblem.
// The message names the field, never a value.
std::optional<std::vector<std::string>> DecodeFields(std::string_view text, std::string& error);

}  // namespace travix
