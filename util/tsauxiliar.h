// SPDX-License-Identifier: Apache-2.0
// Tolerant number conversions, fixed-decimal formatting, folder helpers and the line sort used by
// the response writers.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace travix {

class TSAuxiliar {
 public:
  // Whole numbers with an optional sign, blanks around them allowed; anything else (other
  // characters, out of range) gives 0. Never throws.
  std::int32_t TextToInt(std::string_view text) const;
  std::int64_t TextToInt64(std::string_view text) const;
  // A decimal number whose separators may be "." or ","; with both present, the system's
  // thousands separator is dropped first. Anything else gives 0. Never throws.
  double TextToFloat(std::string_view text) const;
  // The number in `text` (system decimal separator) with exactly `decimals` decimals, rounded
  // half away from zero, no thousands separator. Throws std::invalid_argument for a text that is
  // not a number.
  std::string FormatDecimal(std::string_view text, int decimals) const;
  // `value` with exactly `decimals` decimals and the given decimal separator, rounded half away
  // from zero on its shortest decimal form (so 2.675 gives 2.68, as written, not 2.67).
  static std::string FormatFixed(double value, int decimals, char decimal_separator);

  // True when every character is a digit or a minus sign (the empty text too).
  bool IsInteger(std::string_view text) const;
  // For a number: true for the integer kinds int8, int16, int32 and uint8 only.
  template <typename T>
    requires std::is_arithmetic_v<T>
  bool IsInteger(T) const {
    return std::is_same_v<T, std::int8_t> || std::is_same_v<T, std::int16_t> ||
           std::is_same_v<T, std::int32_t> || std::is_same_v<T, std::uint8_t>;
  }

  // Trims the path and ends a non-empty one with a backslash.
  void AddBackslash(std::string& path) const;
  // The Windows folder and the system folder, without a trailing backslash.
  void GetSystemFolders(std::string& windows_folder, std::string& system_folder) const;
  // Creates the folder with every missing parent; true when it exists afterwards.
  bool ForceFolders(const std::string& path) const;
  // The name after the last folder separator, without its extension.
  std::string FileNameOnly(std::string_view path) const;
  // Sorts in place by the key that starts at `start` (from 1) and is `length` long, byte by byte,
  // ascending or descending. The order of lines with equal keys is that of the exchange sort the
  // response layouts were defined with (not a stable sort).
  void SortLines(std::vector<std::string>& lines, bool descending, int start, int length) const;
  // The order SortLines puts the lines in, as their positions, leaving the lines as they are.
  std::vector<std::size_t> SortedOrder(const std::vector<std::string>& lines, bool descending, int start,
                                       int length) const;
};

}  // namespace travix
