// SPDX-License-Identifier: Apache-2.0
// The text rules of INI files as the Windows private-profile functions apply them, on a file's
// content in memory. The Linux platform reads and writes files around these; tests use them
// directly.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace travix::platform {

// Longest value a read returns (the Windows functions fill a 2048-byte buffer).
inline constexpr std::size_t kIniMaxValue = 2047;

// The value of `key` in `section` of an INI text: blanks around it dropped, one pair of enclosing
// single or double quotes removed, cut to kIniMaxValue characters. Section and key names are
// compared without regard to case; the first matching section and key count. Nothing when the
// section or the key is missing.
std::optional<std::string> IniLookup(std::string_view content, std::string_view section,
                                     std::string_view key);

// The INI text with `key`=`value` stored in `section`: an existing key keeps its place and its
// spelling and gets the new value; a missing key is added after the last line of its section; a
// missing section is added at the end. All other lines (comments included) are kept; every line of
// the result ends in CR LF.
std::string IniUpdate(std::string_view content, std::string_view section, std::string_view key,
                      std::string_view value);

}  // namespace travix::platform
