// SPDX-License-Identifier: Apache-2.0
// Text helpers for fields joined by a separator and fixed-width numbers. Positions count from 1;
// texts are byte strings.
#pragma once

#include <string>
#include <string_view>

namespace travix {

class TSStrings {
 public:
  // The n-th field (from 1) of `text` split at `separator`, untrimmed; empty pieces count. Empty
  // for n below 1 or past the last field.
  std::string GetField(std::string_view text, char separator, int n) const;
  // `text` right-justified to `width` with `fill`; a longer text is cut to its first `width`
  // characters.
  std::string PadLeft(std::string_view text, int width, char fill) const;
  int CountChar(std::string_view text, char c) const;
  // Position of the n-th occurrence of `c`; 0 when there is none or n is below 1.
  int CharPosition(char c, std::string_view text, int n) const;
  // Each character of `set` in turn, letters without regard to case, replaced by `replacement`
  // in the result of the previous step.
  std::string ReplaceChars(std::string_view text, std::string_view set,
                           std::string_view replacement) const;
  std::string Replicate(std::string_view text, int count) const;
};

}  // namespace travix
