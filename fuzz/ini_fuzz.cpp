// SPDX-License-Identifier: Apache-2.0
// Fuzzing the INI text rules: any settings file content gives bounded values, and a value stored
// in it is read back as stored, whatever else the file holds.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/check.h"
#include "platform/ini_text.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view content(reinterpret_cast<const char*>(data), size);
  using travix::platform::IniLookup;
  using travix::platform::IniUpdate;
  static constexpr std::string_view kSections[] = {"Geral", "Farmacia Popular", "PharmaLink"};
  static constexpr std::string_view kKeys[] = {"Trace Log", "URL", "Acesso", "Data"};
  for (const auto section : kSections) {
    for (const auto key : kKeys) {
      if (const auto value = IniLookup(content, section, key)) {
        Check(value->size() <= travix::platform::kIniMaxValue);
      }
    }
  }
  // Store a value and read it back: the key keeps one place, and other keys keep their values.
  const auto before = IniLookup(content, "PharmaLink", "URL");
  const std::string updated = IniUpdate(content, "Geral", "Data", "20261215");
  const auto read = IniLookup(updated, "Geral", "Data");
  Check(read && *read == "20261215");
  Check(IniUpdate(updated, "Geral", "Data", "20261215") == updated);
  Check(IniLookup(updated, "PharmaLink", "URL") == before);
  return 0;
}
